#pragma once

#include "batchlib/base/confPreproc.h"
#include "batchlib/xdr/parameterRecord.h"

// The reader of the batch parameters file (vyq.params): its Parameters
// sections, read through a configuration handle the caller opened, into one
// parameter record.

// The result: one record per process, holding the record of the last read.
typedef struct paramReadResult {
    struct parameterInfo* param;
} paramReadResult;

// Reads every Parameters section of the file into a fresh record (the record
// of the previous call is freed: a kept pointer to it is stale). The result,
// or null with vyqerrno 97 for a null or closed handle or exhausted memory.
// vyqerrno is 0 when every value was taken, 98 after any warning (also when
// no section could be read).
paramReadResult* vyq_readparam(confHandle* conf);

// The last valid FAIRSHARE_ADJUSTMENT_FACTOR and FWD_JOB_FACTOR ever read:
// the queues reader's defaults. 2147483648.0 until one is read; no read
// resets them.
extern float ParamadjustFactor;
extern float ParamfwdJobFactor;
// VYQ_CLEAN_PDONE_TIMEOUT in multiples of CLEAN_PERIOD; 0 when not set.
extern int cleanTimeoutJobWait4PDone;

// The Morphgrid services a hosting daemon may lend the readers. A null
// pointer unregisters; an unregistered one counts as the feature being off.
typedef int (*mgVmMemsizeStepFunc)(const char* value, int* field);
typedef int (*mgVmJobMemReqFunc)(const char* value, int* field);
typedef const char* (*mgConfFileNameFunc)(void);
typedef int (*mgEnabledFunc)(void);
void vyq_setMgVmMemsizeStepFunc(mgVmMemsizeStepFunc func);
void vyq_setMgVmJobMemReqFunc(mgVmJobMemReqFunc func);
void vyq_setMgConfFileNameFunc(mgConfFileNameFunc func);
void vyq_setMgEnabledFunc(mgEnabledFunc func);
mgVmMemsizeStepFunc vyq_getMgVmMemsizeStepFunc(void);
mgVmJobMemReqFunc vyq_getMgVmJobMemReqFunc(void);
mgConfFileNameFunc vyq_getMgConfFileNameFunc(void);
mgEnabledFunc vyq_getMgEnabledFunc(void);

// Non-zero when VYR_STRICT_RESREQ of vyr.conf says "y": the strict resource
// requirement parser, which SCHEDULER_THREADS needs, is in use.
int isNewParserEnabled(void);
