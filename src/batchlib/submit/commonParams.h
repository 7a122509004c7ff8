#pragma once

#include <sys/resource.h>

// Checks and conversions of the common part of a submission.

// The VYQ_SUCCESS_EXIT_VALUES words: blank-separated decimal integers from 0
// to 255, none repeated. 0, or -1 with vyqerrno 296 (a word out of range or
// not a number, the word and ": " on standard error), 297 (a repeated word)
// or 298 (no word; the whole text and ": " on standard error).
int checkSuccessExitValues(const char* text);

// A resource limit in bytes as the wire's units: divided by 1024 to the power
// of the unit exponent (1024 for an exponent below 2), rounded up. Unlimited
// stays -1, and so does a quotient above 2147483647.
int limitToKB(rlim_t value, int unit);
