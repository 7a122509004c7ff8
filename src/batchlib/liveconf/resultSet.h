#pragma once

#include <pthread.h>

#include "batchlib/base/vyList.h"
#include "batchlib/liveconf/liveRequests.h"

struct vyrAuth;

// Every accepted batch of live requests is recorded before it is applied;
// what each request changed is collected as results and, once the batch is
// finished, handed to the history writer the daemon registers.

enum {
    LIC_RESULT_INTERNAL_FAIL = 1,
    LIC_RESULT_BATCH_DONE = 2,
    LIC_RESULT_BATCH_FAILED = 4,
};

typedef struct LiC_result {
    int objectType;
    char* identity;
    int action;       // addmember and rmmember are recorded as update
    char* keyValues;  // "KEY=value; KEY=value" as the object now stands
    char* impactedFile;
} LiC_result;

typedef struct LiC_resultSetEntry {
    struct LiC_resultSetEntry* forw;
    struct LiC_resultSetEntry* back;
    long stamp;
    liveConfRequest* request;
    char* caller;
    int flags;
    int numResults;
    LiC_result* results;
} LiC_resultSetEntry;

// Answers a negative number on failure; status 2 for a failed batch, else -1.
typedef int (*LiC_histCallbackFn)(liveConfRequest* request, const char* caller, long stamp,
                                  const char* tag, LiC_result* results, int numResults, int status);

extern vyList* LiC_Psis_ResultSet;
extern pthread_mutex_t LiC_resultSetMutex;
extern int LiC_Psis_enableThread;
extern int LiC_resultAdvance;

int LiC_createResultSet(const char* name);
LiC_resultSetEntry* LiC_recordReq(const liveConfRequest* req);
void LiC_dropLastRecordedReq(void);
int LiC_collectResults(LiC_resultSetEntry* entry, const liveConfRequest* req,
                       const LiC_keyListEntry* keyList, long stamp, const char* caller);
int LiC_setKeyValues(char** text, const char* key, const char* value);
char* LiC_queryItemAttrValue4Hist(int objectType, const char* identity, const char* key);
int LiC_flushResults(int all);
// The first entry of the result set, read under its lock.
LiC_resultSetEntry* LiC_firstResultSetEntry(void);
void LiC_lockResultSet(void);
void LiC_unlockResultSet(void);

// Logs every entry of the result set and each of its results at
// LOG_DEBUG3 under the caller's name (its own when null).
void dumpLiCPsis_ResultSet(const char* caller);

int LiC_registerHistCallback(LiC_histCallbackFn function);
int LiC_setCallerInfo(struct vyrAuth* caller);
struct vyrAuth* LiC_getCallerInfo(void);
int LiC_setReqStamp(long stamp);
long LiC_getReqStamp(void);
int LiC_setHistTag(const char* tag);

int LiC_getHistFailFlag(void);
void LiC_getHistFailMsg(char* buffer, int size, const char* histFile);
void LiC_checkHistFile(const char* histFile);

void LiC_freeResult(LiC_result* result);
void LiC_freeResultSetEntry(vyListEntry* entry);
void LiC_removeResultSetEntry(LiC_resultSetEntry* entry);
