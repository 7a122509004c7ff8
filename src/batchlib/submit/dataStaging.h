#pragma once

// The stage option of the submit command: items "storage", "in" and "out"
// with their values, separated by ":".

// Parses "storage=MIN[,MAX]:in=PATH:out=PATH" (keywords in any case, each at
// most once, at least one). The storage values are set to 0 first and must
// lie strictly between 0 and 2147483646 with MIN <= MAX (one number gives
// both); the input and output paths, when their slots are given, receive new
// copies that the caller frees. 0 when valid; -2 when malformed (the path
// slots then hold nothing new); -1 for a missing text or storage slot.
int parseStageReq(const char* text, int* storageMin, int* storageMax, char** inPath,
                  char** outPath);
