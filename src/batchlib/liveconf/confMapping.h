#pragma once

#include <pthread.h>

#include "batchlib/base/vyList.h"
#include "batchlib/liveconf/liveRequests.h"

// The entry of live reconfiguration into a daemon: requests are applied to
// the model and their files written either at once in the calling thread,
// or by one worker thread that takes them from a queue and writes each
// changed file once when the queue runs empty.

// What a request does besides editing (see LiC_confMappingReq).
enum {
    LIC_KIND_EDIT_ONLY = -1,
    LIC_KIND_EDIT = 0,
    LIC_KIND_EDIT_CLOSE_OK = 1,
    LIC_KIND_EDIT_CLOSE_FAIL = 2,
    LIC_KIND_COLLECT = 3,
    LIC_KIND_CLOSE_OK = 4,
    LIC_KIND_CLOSE_FAIL = 5,
};

typedef struct LiC_threadReq {
    struct LiC_threadReq* forw;
    struct LiC_threadReq* back;
    liveConfRequest* req;  // null: the stop marker
    LiC_keyListEntry* keyList;
    int numKeys;
    char createFlag;
    char* caller;
    long stamp;
    int kind;
} LiC_threadReq;

extern vyList* LiC_Psis_threadReqList;
extern pthread_mutex_t LiC_Psis_confMappingMutex;
extern pthread_cond_t LiC_Psis_confMapping_cond;
extern pthread_t LiC_Psis_utid;

// daemonName "lim" or "vqm". 0, or -1 (always in the load daemon).
int LiC_confMappingInit(const char* workingDir, int enableThread, const char* daemonName);
// kind: -1 edit only; 0 edit and collect; 1 and 2 also close the batch as
// succeeded or failed; 3 collect only; 4 and 5 only close. A null request
// queues the worker's stop marker. 0 or -1.
int LiC_confMappingReq(LiC_keyListEntry* keyList, int numKeys, liveConfRequest* req,
                       char createFlag, int kind);
void LiC_stopConfMappingThread(void);
void LiC_confMappingCleanup(void);
void* LiC_threadUpdateConfMappingFile(void* arg);

// The model's lock: the worker holds it for every edit and write, and every
// query made while the worker runs takes it too. Recursive; a no-op
// without the worker.
void LiC_lockModel(void);
void LiC_unlockModel(void);

// The model's lock for one scope.
struct LiC_ModelLock {
    LiC_ModelLock() { LiC_lockModel(); }
    ~LiC_ModelLock() { LiC_unlockModel(); }
    LiC_ModelLock(const LiC_ModelLock&) = delete;
    LiC_ModelLock& operator=(const LiC_ModelLock&) = delete;
};
