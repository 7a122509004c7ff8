#pragma once

#include "batchlib/liveconf/confModel.h"

// Edits of one item the way an administrator edits the file by hand: a
// value replaced in place keeping its line shape, a key's lines removed, a
// key added as a line of a key = value item or as a column of a table, a new
// row of defaults.

// The first and last value token of the key; -1 (both null) when absent.
int LiC_findEntryFromItem(LiC_item* item, const char* key, LiC_itemInfoEntry** begin,
                          LiC_itemInfoEntry** end);
// Where FAIRSHARE's value starts, given the token its look-up begins at: the
// word before the bracketed list when the file writes the value without outer
// brackets, begin itself otherwise.
LiC_itemInfoEntry* LiC_fairshareStart_(LiC_item* item, LiC_itemInfoEntry* begin);
// 0 when the token is a bracketed value ("[" for FAIRSHARE), -1 otherwise.
int LiC_isBracketValue(const char* key, LiC_itemInfoEntry* token);
// Sets the key's value; an empty value removes the key ("-" in a table or a
// Limit section). 0, or -1 after a message.
[[nodiscard]] int LiC_updateOneKeyInItem(LiC_item* item, const char* key, const char* value);
[[nodiscard]] int LiC_addNewKeyToSection(LiC_item* item, const char* key, const char* value);
// The newline after which a key = value line goes to the top of an item.
LiC_itemInfoEntry* LiC_findTopPosition(vyList* itemInfoList);
// A new row of defaults under the item key, or null.
LiC_item* LiC_CreateEmptyItemInSection(LiC_section* section, const char* itemKey);
// A new table value keyed by the column: the whole bracket list when the value
// holds inner white space or "[", else its first value; null after a message
// under the caller's name.
LiC_itemInfoEntry* LiC_makeTableValue_(LiC_section* section, const char* key, const char* value,
                                       const char* fn);
