#pragma once

// The library's tests of numeric text, with its exact range rules.

// 1 when the whole text is a decimal integer (an optional sign, leading blanks
// allowed as the C library reads them) from -2147483646 to 2147483647; 0 for
// null, empty, trailing characters and overflow.
int isIntStr_(const char* text);

// The value when isIntStr_ holds and lower < value < upper; else 2147483647.
int intStrInRange_(const char* text, int upper, int lower);
