#pragma once

// Host-name range expressions of the hosts file: a prefix and a bracketed list
// of numbers, letters and ranges ("node[1-3,5]", "rack[a-c]"). An expression
// that is not valid stands for itself.

// 1 for a valid range expression, 0 otherwise.
int checkRangeSyntax(const char* text);
// 0 number, 1 single letter, -1 invalid; trailing blanks are cut in place.
int chkRangeField(char* field);
// The name after the previous one (an empty buffer asks for the first), in
// the buffer of at least 1025 bytes; null when there is none.
char* nextAlphaNumericRange(char* previous, const char* expression);
// 1 when the name is one of the expression's names.
int isHostInRange_(const char* name, const char* expression);
