#pragma once

#include "batchlib/liveconf/confModel.h"

// Lays out a new value like the one it replaces: as many values per line as
// the old one mostly had, continuation lines indented like its last line.
// Ranges of tokens run from begin up to, not including, end.

// The values per line most often met; 0 for a range on one line.
int LiC_calcPopularNumber(LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end);
// The indentation width of the range's last line (a tab token counts 8).
int LiC_calcIndent(LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end);
// Inserts " \", a newline and the indentation after the token; the last
// token inserted, or null.
LiC_itemInfoEntry* LiC_putLineBreak(vyList* list, LiC_itemInfoEntry* token, int indent);
// Separates the values of the range by blanks and, with valuesPerLine above 0,
// wraps them; begin null takes the whole list.
[[nodiscard]] int LiC_layoutValues(vyList* list, LiC_itemInfoEntry* begin, LiC_itemInfoEntry* end,
                                   int valuesPerLine, int indent);
