#pragma once

#include "batchlib/liveconf/confModel.h"

// Cuts the editable pieces of a configuration file (a key = value block, a
// table row, a title line, a requested value) into tokens, so that an edit
// replaces exactly the characters of one value.

// Appends the tokens of text to the list. The section's type decides the
// reading ('H', 'V', or 'T' for a title line); bracket mode 1 reads the inside
// of a bracket group (the text loses its last character in place). The name
// buffer (LIC_NAME_BUF_SIZE bytes, top level only, or null) receives the
// item's name. 0, 1 for a format error, -1 for a failure; the tokens made
// before a failure stay in the list.
int LiC_fillListWithOneItem(char* text, vyList* list, LiC_section* section, int bracketMode,
                            char* nameBuf);
// "(" value ")" as tokens in bracket mode, the value trimmed in place first;
// null after a message.
vyList* LiC_createBracketValue(LiC_section* section, char* value);
// Replaces the token's text or sub-list by the key's default value.
[[nodiscard]] int LiC_set2DefaultValue(LiC_section* section, LiC_itemInfoEntry* token,
                                       const char* key);
