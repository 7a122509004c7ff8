#pragma once

#include <stddef.h>

// Memory, bounded string building, and the command-text helpers of the
// library. None of them sets vyerrno; failures are their results.

// A new copy of the text (malloc); null is copied as ""; null when out of memory.
char* putstr_(const char* text);
// realloc of the block, or malloc when it is null.
void* myrealloc(void* block, size_t size);
// calloc, but null for a count of 0.
void* callocOrNull_(size_t count, size_t size);
// Zeroes the bytes from the first to the last index inclusive.
void zeroRange_(int first, int last, char* buffer);
// Copies at most size bytes and always ends the destination at its last byte.
void strncpyTerm_(char* dest, const char* src, size_t size);
// 0 when the source fits in size - 1 characters; else the destination becomes
// empty and -1 (also for null arguments or size 0).
int strncpyChecked_(char* dest, const char* src, size_t size);
// Appends to the text in a buffer of the size: 0 when all of it fits; -1 when
// it was cut (the buffer ends at its last byte), when the text already fills the
// buffer or when the addition is null.
int strnAppend_(char* text, size_t size, const char* addition);
// 0 when the formatted text fits; else the buffer becomes empty and -1.
int snprintfChecked_(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Appends the formatted text; 0 when it fits; -1 when it was cut, when the
// buffer holds no terminator within its size or when no room is left.
int snprintfAppend_(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The text's length when a terminator lies within the bound, else -1.
int strnlenOrFail_(const char* text, size_t bound);
// The allocated text grown by the addition (realloc); a null text gives a copy
// of the addition; a null addition or a failed realloc gives the text unchanged.
char* strAppendAlloc_(char* text, const char* addition);
void strToLowerInPlace_(char* text);
void strToUpperCopy_(const char* src, char* dest);
// 1 when one of the first count entries (stopping at a null one) equals the text.
int strInList_(const char* text, char** list, int count);
// 1 when the text is null or not "NO" in any case.
int isNotNo_(const char* text);
// Sets the environment variable (a null value sets ""); a null or empty name
// does nothing and gives 0; else the result of setenv.
int setEnv_(const char* name, const char* value);

// The first shell word of a command: blanks, tabs and newlines skipped; a word
// opening with a quote runs to the same quote (without the quotes; an
// unterminated quote takes the rest); else up to ";", white space, "&", "<",
// ">", "|" or the end. Returns its start and sets its length.
const char* shellWordSpan_(const char* text, int* length);
// The command with its first word replaced by the first word of the
// replacement; -1 when the result would not fit, else 0.
int replaceShellWord_(const char* command, const char* replacement, char* dest, size_t size);
// The part of the path before its last "/" or "\\", in a per-thread buffer;
// null when there is neither or the part is empty.
char* dirPart_(const char* path);
// The same under the name the submission code uses.
char* dirNameOf_(const char* path);

// The library's option scanner. The option list holds names each ended by
// "|" (no argument) or ":" (an argument): "c:help|n:". Returns the option's
// name, null when no options are left (a "--" is consumed), or ":" after an
// error, whose message goes into errBuf (at least 256 bytes) when given, else
// to standard error. Advances optind and sets optarg.
char* my_getopt(int argc, char** argv, const char* optionList, char* errBuf);
