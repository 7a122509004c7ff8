#pragma once

#include <stddef.h>

#include "batchlib/submit/esubRun.h"
#include "batchlib/xdr/jobSubReq.h"

// The one parser of the option words of the submit, modify and restart
// commands. The caller zeroes the request, sets every rLimits entry to -1 and,
// for a modify or restart request, VYQ_SUB_MODIFY or VYQ_SUB_RESTART in
// options; it resets optind before each call. String fields point into argv,
// which must outlive the request.

// The five precedence masks: an option whose mask bit is clear is skipped
// silently, so that embedded options keep what the command line gave.
struct subMasks {
    unsigned int m1;
    unsigned int m2;
    unsigned int m3;
    unsigned int m4;
    unsigned int m5;
};
// All ones: the command line's masks.
extern const struct subMasks SUB_ALL_MASKS;

// 0 when every option was taken; -1 after a reported error (into errBuf, cut
// to errSize, when one is given, else on standard error); or the failing
// result of the -R section sort. The request may be partly filled on failure.
int parseSubmitOptions(int argc, char** argv, const char* optionSpec, struct jobSubReq* req,
                       struct subMasks masks, char* errBuf, size_t errSize);

// The option specifications of the three commands for my_getopt. Longer names
// stand before their prefixes, since my_getopt takes an argument glued to a
// name.
extern const char* const VQSUB_OPTION_SPEC;
extern const char* const VQMOD_OPTION_SPEC;
extern const char* const VQRESTART_OPTION_SPEC;

// Process-wide state of the parser (packMode of esubRun.h besides): the pack
// file name,
// the -O text of a first -O, spooling switched off.
extern char* pFile;
extern int optionFlag;
enum { SUB_OPTION_O_SIZE = 1024 };
extern char optionOText[SUB_OPTION_O_SIZE];
extern int disableSpoolDir;

// In pack mode askedHosts and askedClusters are the request's own arrays of
// copies (the requests of a pack live side by side); they are freed with
// this. Outside pack mode they are the splitters' process-wide arrays.
void freeSubmitWordList(char** words, int count);

// Frees the parser's process-wide file transfer array (the requests that
// point to it must be gone).
void freeSubmitXfArray(void);

// The record raised with VYQ_BAD_VQSUBARGS.
struct subUsageRecord {
    unsigned int options;
    char* errBuf;
};

// Prints the usage of the command the options word names and ends the
// process with status 255; returns at once when an error buffer is given.
void printSubmitUsage(unsigned int options, const char* errBuf);

// The submit command's handler of a bad argument (a subUsageRecord): prints
// the usage of the command the record's options name and ends the process
// with 255; with the record's error buffer set it prints nothing. Gives 0.
int mySubUsage_(void* argument);
// The submit command's general help, the synopsis of every option it takes,
// on standard error.
void printSubmitHelp(void);
