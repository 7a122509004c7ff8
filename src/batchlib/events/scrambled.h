#pragma once

#include <cstdio>

struct eventRec;

// Scrambled event-log lines: "_", the scrambled header ("VERSION" TIME) as
// one word, a blank, and the scrambled type name and body, keyed by the
// line's time. The scrambler keeps a line printable and blank-free.

// The plain form of the last scrambled record's line, for other components
// of the batch system; null before the first.
extern char* vqtapdEventBuf;

// Scrambles a text in place: 1, or -1 for an empty text.
int encryptRecord(char* text, int key);
// Restores the first length characters of a scrambled text in place (a "~"
// comes back as a blank): 1, or -1 for a null text.
int decryptRecord(char* text, int key, int length);

// Restores a scrambled line in place, from its "_", and fills rec's version,
// time and type; *linePtr is left at the body. 1, or -1 with vyqerrno 45, 46
// or 55.
int decryptLine(char** linePtr, struct eventRec* rec);

// Writes a record as one scrambled line: 0 (also when there was nothing to
// write), or -1 with vyqerrno (45 for a type it does not write, 54 or 55, or
// the body writer's number; nothing is written then).
int vyq_puteventrec_encrypt(FILE* file, const struct eventRec* rec);
