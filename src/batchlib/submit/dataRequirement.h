#pragma once

#include <stddef.h>

#include "batchlib/base/vyList.h"
#include "batchlib/submit/dataStaging.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReq.h"

// The data requirement of a submission: each word of the option's text is a
// tag ("tag:NAME"), a file or folder ("[host:]/path", "/path/" a folder,
// "/path/*" its listing), or a data specification file ("#@dataspec" on its
// first line) whose lines are requirements of their own ("[host:]/path
// [signature [size in MB]]"). "%I" in a path stands for each index of the job
// array.

// Checks the caller's data requirement, gathers what is known of every file
// and fills the outgoing request's staged inputs (numDataFiles, dataFiles).
// 0 with vyqerrno 0 (the list emptied when the request has no requirement or
// removes it); else the error number, also in vyqerrno, with the outgoing
// list untouched and, for a failing file or specification line, one line on
// standard error naming it.
int parseDataReq(struct jobSubReq* jobSubReq, struct submitReq* submitReq);

// Parses one requirement (a word of the option, or a specification file's
// line) for the job name's array indices and appends its requirements to the
// list. 0, or the error number with a detail text cut to the buffer's size.
int parseDataSpecPath(const char* jobName, const char* requirement, vyList* specs, char* detail,
                      size_t size);
