#pragma once

#include "batchlib/calls/masterName.h"

#include <stddef.h>

// Small text operations of the submission client.

// Two lower-case hexadecimal digits per byte into text (room for 2 × count
// + 1), NUL-terminated; the empty text for a count of 0.
void bytesToHex(const unsigned char* bytes, size_t count, char* text);

// The words of the text without repeats, in their first order and separated
// by single blanks, as a new text in *out (a text already there is freed
// first). A "[" ... "]" group stays inside its word. 0; -1 for a null
// argument or a text without words; -2 when memory runs out (vyqerrno 55).
int uniqueWords(const char* text, char** out);

// The master host name the submission name cache loaded or will write, and
// its cluster name (owned texts, null when none), subCachedMasterName and
// subCachedClusterName, live with the calls' master name (calls/masterName.h).

// Frees subCachedMasterName and clears it.
void freeSubCachedMasterName(void);
