#pragma once

#include <stdint.h>
#include <stdio.h>

// Readers that cut configuration files and event-log files into logical
// lines: comments cut, quotes tracked, continuation lines joined, white space
// made blanks, line numbers counted. A returned line lives in a per-thread
// buffer until the same reader's next call in that thread. A null result with
// vyerrno 0 means the end of the input; vyerrno 23 means no memory.

// The next logical line (maybe empty or one blank); the filter cuts "#"
// comments outside double quotes and joins backslash-newline continuations.
char* readLine_(FILE* stream, int* lineNum, int filter);
// The next line holding a non-blank character.
char* takeNextLine_(FILE* stream, int* lineNum, int filter);
char* getNextLine_(FILE* stream, int filter);
// The same from a text in memory, advancing the cursor; a NUL ends the input.
char* readLineFromText_(char** cursor, int* lineNum, int filter);
char* takeNextLineFromText_(char** cursor, int* lineNum, int filter);
// As readLine_, reading the stream's descriptor directly through a read-ahead
// buffer of its own (the stream's stdio buffer must not be used in between).
char* readLineFd_(FILE* stream, int* lineNum, int filter);

// The next content line of a section file: blank lines, comments and
// "#include" lines (reported) skipped, continuations joined, the line cut at
// its first "#".
char* getNextLineFilterInclude(FILE* stream, int* lineNum, int unused, const char* fileName,
                               int* included, int* includeSeen);
// The double-quoted path after "#include" into a buffer of 4096 bytes: 1, or 0
// after logging why the line is ignored.
int getIncludeFileName(char** cursor, char* buffer, const char* fileName, int lineNum);
// 0 when the path names an existing regular file; -1 after logging why not.
int checkFilePathAndPermission(const char* fileName, const char* path, int lineNum);
// The line with every trailing backslash replaced by a blank and the next
// non-blank line appended.
char* joinContinuation_(char* line, FILE* stream, int* lineNum);

// Reads the quoted field at the first double quote of the text ("" stands for
// one quote) into the destination of the size: the characters consumed up to
// and including the closing quote; -1 without an opening or closing quote, or
// when the field does not fit (the destination is then empty).
int getQuotedStr_(const char* text, char* dest, int size);
// Writes a blank and the text quoted with its quotes doubled; 0 or -1.
int putQuotedStr_(FILE* stream, const char* text);
void stripNewlines_(char* text);

// A buffered reader of one open file that can read a byte range of it.
typedef struct lineStream {
    char* path;
    FILE* fp;
    int bufSize;
    char* buf;
    int pos;
    int len;
    int64_t startOffset;
    int64_t limit;     // 0 or less: none
    int64_t consumed;  // since the start offset, skipped NUL bytes included
    char* line;
    int lineSize;
} lineStream;

lineStream* streamOpen_(const char* path, const char* mode, int bufSize, int64_t startOffset,
                        int64_t limit);
void streamClose_(lineStream* stream);
char* streamReadLine_(lineStream* stream, int* lineNum, int filter, int* atEof);
char* streamReadWord_(lineStream* stream, char* buffer, int size, int* lineNum, int* atEof);
int streamReadBytes_(lineStream* stream, char* buffer, int count, int* lineNum, int* atEof);
