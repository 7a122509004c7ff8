#pragma once

#include <stdint.h>
#include <stdio.h>

#include "batchlib/comm/siteProgs.h"

// The runs of the site's submission programs through mesub of the server
// directory: esub before a request is sent, epsub after the master answered,
// eswitch when a job moves to another queue. They talk through files: the
// request in a parameter file, answers in the two files the programs write.
//
// Every file of a run lives in a folder of the run's own (0700, made with
// mkdtemp under the library's temporary directory), so no other user can
// read the request or plant an answer; the folder goes when the answers were
// read or the run failed.

typedef struct lenData esubOutput;

// 1 while the answer-file variables name files of an esub run.
extern int isSetModifyFile;
extern int isSetModifyEnvFile;
// Non-zero while the requests of a pack file are handled.
extern int packMode;

// The answer-file names of this process's current run (empty when none).
const char* esubParamAnswerFile(void);
const char* esubEnvAnswerFile(void);
// Opens an answer file for reading when it is a regular file of the run's
// folder owned by the real user; null otherwise.
FILE* openEsubAnswerFile(const char* path);
// Removes the run's answer files and folder.
void removeEsubRunFiles(void);

// Prepares an esub run: a fresh folder, VYQ_SUB_MODIFY_FILE and
// VYQ_SUB_MODIFY_ENVFILE naming the answer files in it, VYQ_SUB_POST=N.
void makeCleanToRunEsub(void);
// Prepares an epsub run: no answer files, VYQ_SUB_POST=Y and the job id,
// queue and error number in the environment.
void makeCleanToRunEpsub(const char* jobId, const char* queue);

struct jobSubReq;
// Whether the esub (post 0) or epsub (post 1) has to run; a configured
// method list is stored with the request (pair 1060) before an esub run.
int isEsubRequired(struct jobSubReq* req, int post);
// One run in mode 0 (esub or epsub) or 2 (eswitch): 0 when it took place or
// no mesub is installed, -1 when the parameter file could not be made
// (vyqerrno 54) or the programs refused the request (vyqerrno 120, every
// file of the run removed).
int runBatchEsub(esubOutput* out, struct jobSubReq* req, int mode);

// A job to switch: its id, its array index ranges (count 0 for none) and
// the target queue.
typedef struct eswitchReq {
    int64_t jobId;
    int count;
    const int* starts;
    const int* ends;
    const int* steps;
    const char* queue;
} eswitchReq;
// 1 when no eswitch applies (no program, no -a, no configured method); 0
// after a run, *queueOut a new copy of the queue the programs left; -1.
int runEswitch(const struct eswitchReq* job, char** queueOut);
