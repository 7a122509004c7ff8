#pragma once

#include <stdint.h>

// The library's tests and conversions of numeric text, with its exact range
// rules. None of them sets vyerrno; failures are their results.

// 1 when the whole text is a decimal integer (an optional sign, leading blanks
// allowed as the C library reads them) from -2147483646 to 2147483647; 0 for
// null, empty, trailing characters and overflow.
int isIntStr_(const char* text);
// The value when isIntStr_ holds and lower < value < upper; else 2147483647.
int intStrInRange_(const char* text, int upper, int lower);
// 1 when the text is not empty and made of decimal digits only.
int isDigits_(const char* text);
// 1 when isDigits_ holds and the number fits a signed 64-bit integer.
int isInt64Str_(const char* text);
// The signed 64-bit value at the start of the text; 0 for null or empty text,
// an overflow or a value below -9223372036854775806.
long long strToInt64_(const char* text);
// 1 when every character is a digit except at most one "."; true for "".
int isDecimalStr_(const char* text);
// 1 when the whole text is a floating-point number within the float range
// (above -3.4028234663852886e38, at most 3.4028234663852886e38).
int isFloatStr_(const char* text);
// The value when isFloatStr_ holds and lower < value < upper; else 2147483648.0.
float strToFloatInRange_(const char* text, float upper, float lower);
// The value of a floating-point text; 0 when negative or not a number.
float strToPosFloat_(const char* text);
double strToPosDouble_(const char* text);
// "low-high": sets low, and high when below 65536 (else high becomes 0); sets
// nothing for null, texts over 511 characters, no "-" or a part not an integer.
void parsePortRange_(const char* text, uint16_t* low, uint16_t* high);
// The next field of a list separated by ":" or "=" (one leading "=", ":" or
// blank skipped), in a per-thread buffer; the cursor stops before the next
// separator. Null at the end or for a field of more than 511 characters.
char* nextColonField_(char** cursor);
// The next field split at its first "/" or "," into two integers; both outputs
// start at 2147483647 and an empty part is absent. 0 (also for no field), or
// -1 when a part is not an integer or both are absent.
int parseIntPair_(char** cursor, int* first, int* second);
