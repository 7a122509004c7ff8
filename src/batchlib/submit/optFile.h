#pragma once

#include <stddef.h>

// Submit options embedded in a job script: comment lines such as
// "#VQSUB -q night". The file is read by a child that has become the real
// user, so a set-user-id submit command never opens a user's file with its
// own rights; the options it finds fill only what the request leaves unset.

struct jobSubReq;

// The option template of embedded lines.
extern const char* const OPT_FILE_OPTION_SPEC;

// The longest option text a file may carry; a longer one is refused whole,
// never cut, so that no option is silently lost or half taken.
enum { OPT_FILE_TEXT_MAX = 2047 };

// The request (also when the file holds no option lines), or null. The first
// failure's message goes into errBuf (cut to errSize) when one is given, else
// to standard error. The request's texts point into a process-wide argument
// vector that the next call replaces: not reentrant.
struct jobSubReq* parseOptFile_(const char* path, struct jobSubReq* req, char* errBuf,
                                size_t errSize);

// Cuts the collected text ("#VQSUB -q night -J x") into the argument vector
// (entry 0 "vqsub") and hands it to the option parser with the masks of what
// the request leaves unset. The request, or null when the parser refused.
struct jobSubReq* parseLine_(const char* line, struct jobSubReq* req, char* errBuf, size_t errSize);

// The argument vector of the last call, for the curious (null-terminated).
char** optFileArgv_(int* argc);
