#pragma once

#include "batchlib/base/sectionFile.h"

// Converters the configuration readers share with the submission client.

// One value of a section's keyword table to rewrite: the row and the size
// unit its words are turned into (the units of limitToUnits_).
typedef struct limitUnitItem {
    int row;
    int unit;
} limitUnitItem;

// Rewrites the listed rows' values in place, from the last item to the
// first: each word that is not a whole integer but a size with a unit
// becomes that size in the item's unit; other words stay as written. One
// blank follows each word that a blank followed; leading blanks go. When
// memory runs out the items not reached keep their values.
void convCustomizedUnit4ConfLimit(keywordRow* table, const limitUnitItem* items, int count);

// The batch hosts pattern as the last hosts read compiled it (the compile
// hook's value), or null when there is none. The hosts reader owns it.
void* vyq_getReHostsPattern(void);

// A new copy of the text without surrounding white space and without one pair
// of enclosing double quotes (kept when another double quote stands inside);
// null when memory is exhausted.
char* dupTrimUnquoted(const char* text);
