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

// Fills each of the 12 request limits that is -1 from the calling process's
// own limits, in the request's units: CPU, NOFILE, OPEN_MAX, PROCESS and
// THREAD as they are (-1 past 2147483647), the sizes through limitToKB (FSIZE
// in KB, the others in the configured unit); the run limit never. 0, or -1
// when the process's limits cannot be read.
int getShellLimits(int limits[12]);

struct jobSubReq;
struct submitReq;
struct submitReply;
// Checks the common part of the caller's request and fills the wire record
// from it. The wire record owns what it is given (copies, released by
// freeSubmitReq_), also when the check fails part way. In the wire record's
// names: the job file is reservedBuf, the scheduling host type reservedText1,
// the job information opaque, the flow id reservedText2, the forwarded ticket
// opaque2, the submission working directory cwd2, outdir outDir, the machine
// templates and actions vmTemplate and vmPreemptAction, dataGrp
// dataUserGroup. A refused candidate
// host leaves its index in the reply's number (the bad request index). 0, or
// -1 with vyqerrno set.
int getCommonParams(struct jobSubReq* req, struct submitReq* wire, struct submitReply* reply);
