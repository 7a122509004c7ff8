/*
 * Applies live reconfiguration requests to the in-memory model and writes the changed files,
 * either in the calling thread or through one worker thread. LiC_confMappingInit prepares the
 * model, the locks and the worker. LiC_confMappingReq then copies a request into the queue, or
 * edits, writes and records it at once when there is no worker. The worker takes requests in
 * order, counts edits per object type, and writes and flushes once the queue is empty. Separate
 * mutexes guard the queue, the model and the result set. Init has to come before requests, and
 * cleanup joins the worker before it frees what the worker uses.
 */
#include "batchlib/liveconf/confMapping.h"

#include <errno.h>
#include <pthread.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <string>
#include <vector>

#include "batchlib/base/cmdDebug.h"
#include "batchlib/base/logThread.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/liveconf/confCreate.h"
#include "batchlib/liveconf/confListener.h"
#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/liveconf/memberEdits.h"
#include "batchlib/liveconf/persistState.h"
#include "batchlib/liveconf/resultSet.h"
#include "batchlib/liveconf/workingCopies.h"

// Requests waiting for the worker, oldest first; it is created only when the worker is enabled and
// stays null otherwise.
vyList* LiC_Psis_threadReqList = nullptr;
pthread_mutex_t LiC_Psis_confMappingMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t LiC_Psis_confMapping_cond = PTHREAD_COND_INITIALIZER;
pthread_t LiC_Psis_utid;

namespace {

const char kFailed[] = "%s: %s() failed.";
// The worker parses and writes whole configuration files: a platform's
// smaller default stack is raised to this.
constexpr size_t kWorkerStack = 2097152;

// The worker's attributes: its stack at least kWorkerStack bytes; the
// scheduling is the creator's.
void prepareWorkerAttr(pthread_attr_t* attr, const char* fn) {
    pthread_attr_init(attr);
    size_t size = 0;
    pthread_attr_getstacksize(attr, &size);
    if (LiC_logOn_()) {
        vy_syslog(LOG_DEBUG, "%s: The default stack size is  <%d>", fn, static_cast<int>(size));
    }
    // A default of 8388608 bytes is kept; one of 1048576, or of exactly 2097152, is set to
    // kWorkerStack.
    if (size <= kWorkerStack) {
        vy_syslog(LOG_INFO,
                  "%s: the stack size is not suitable for VYR, change it to default stack size "
                  "<%d>",
                  fn, static_cast<int>(kWorkerStack));
        int rc = pthread_attr_setstacksize(attr, kWorkerStack);
        if (rc != 0) {
            // pthread functions return their error code instead of setting errno, and %m prints
            // errno, so the code is copied there first. The failure is only logged: the worker
            // then starts with the default stack.
            errno = rc;
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "pthread_attr_setstacksize");
        }
    }
}
const char kInternal[] = "Live reconfiguration disabled because of internal persistence failure.";
// Tries for one file in a round; LiC_delay runs between tries but not after the last, so at most
// four times.
const int kWriteAttempts = 5;

// Tells LiC_confMappingReq whether somebody will take a queued request. It is atomic because the
// worker clears it while other threads read it without a lock.
std::atomic<bool> g_workerAlive{false};
pthread_mutex_t g_modelMutex;
// True from the registration of the mutexes until cleanup. LiC_lockModel tests it so that an early
// call does not touch a mutex that has not been set up.
bool g_modelMutexReady = false;

// True for -1, 0, 1 and 2, and for any value outside the enum, since only 3, 4 and 5 are excluded.
bool edits(int kind) {
    return kind != LIC_KIND_COLLECT && kind != LIC_KIND_CLOSE_OK && kind != LIC_KIND_CLOSE_FAIL;
}
// True for 0, 1, 2 and 3. LIC_KIND_EDIT_ONLY changes the model without recording a result.
bool collects(int kind) {
    return kind != LIC_KIND_CLOSE_OK && kind != LIC_KIND_CLOSE_FAIL && kind != LIC_KIND_EDIT_ONLY;
}
bool closes(int kind) {
    return kind == LIC_KIND_EDIT_CLOSE_OK || kind == LIC_KIND_EDIT_CLOSE_FAIL ||
           kind == LIC_KIND_CLOSE_OK || kind == LIC_KIND_CLOSE_FAIL;
}
// Has a meaning only for a kind that closes() accepts: LIC_KIND_EDIT, for instance, would yield
// LIC_RESULT_BATCH_DONE too, so callers test closes() first.
int closeFlag(int kind) {
    return kind == LIC_KIND_EDIT_CLOSE_FAIL || kind == LIC_KIND_CLOSE_FAIL ? LIC_RESULT_BATCH_FAILED
                                                                           : LIC_RESULT_BATCH_DONE;
}

// Picks the edit function by action and returns its result, 0 for success. An unknown action gives
// -1, which both callers treat as a persistence failure. The edit functions work on the shared
// model, so the worker calls this under the model lock.
int dispatch(LiC_keyListEntry* keyList, liveConfRequest* req, char createFlag) {
    LiC_setMode = 0;
    switch (req->action) {
        case LIC_ADDMEMBER:
            return LiC_addMember(keyList, req);
        case LIC_RMMEMBER:
            return LiC_RmMember(keyList, req);
        case LIC_UPDATE:
            return LiC_Update(keyList, req);
        case LIC_CREATE:
            return LiC_create(keyList, req, createFlag);
        case LIC_DELETE:
            return LiC_Delete(keyList, req);
        // A set is an update that falls back to a create. LiC_create runs only when the update
        // failed and LiC_setItemMissing was raised meanwhile; any other failure of the update is
        // returned as it is.
        case LIC_SET: {
            LiC_setMode = 1;
            LiC_setItemMissing = 0;
            int rc = LiC_Update(keyList, req);
            // Read before the globals are reset; LiC_setMode must be back at 0 by the time
            // LiC_create runs.
            bool missing = LiC_setItemMissing != 0;
            LiC_setMode = 0;
            LiC_setItemMissing = 0;
            return rc != 0 && missing ? LiC_create(keyList, req, createFlag) : rc;
        }
        default:
            return -1;
    }
}

// Frees a queue entry with the request, key list and caller name it owns. The entry must already
// be off the queue, as nothing is unlinked here.
void freeThreadReq(LiC_threadReq* t) {
    if (t == nullptr) {
        return;
    }
    LiC_freeLiveConfReq(t->req);
    LiC_freeKeyList(t->keyList);
    free(t->caller);
    free(t);
}

// Fits freeThreadReq to the callback of listDestroy; the cast relies on forw and back being the
// first members of LiC_threadReq.
void freeThreadReqEntry(vyListEntry* entry) {
    freeThreadReq(reinterpret_cast<LiC_threadReq*>(entry));
}

// The name still belongs to the caller information, so LiC_confMappingReq duplicates it before
// handing it to the worker.
const char* callerName() {
    vyrAuth* caller = LiC_getCallerInfo();
    return caller != nullptr ? caller->vyrUserName : nullptr;
}

// Blocks until a request is there and returns the oldest one, which the worker then owns and must
// free.
LiC_threadReq* takeRequest() {
    pthread_mutex_lock(&LiC_Psis_confMappingMutex);
    // The count is tested again after each wake-up, because a condition wait may return without a
    // signal.
    while (LiC_Psis_threadReqList->numEnts == 0) {
        pthread_cond_wait(&LiC_Psis_confMapping_cond, &LiC_Psis_confMappingMutex);
    }
    auto* t = reinterpret_cast<LiC_threadReq*>(LiC_Psis_threadReqList->forw);
    // The entry is unlinked under the mutex but applied after the unlock, so requesters can go on
    // queueing during a long edit or write.
    listRemoveEntry(LiC_Psis_threadReqList, LiC_asEntry_(t));
    pthread_mutex_unlock(&LiC_Psis_confMappingMutex);
    return t;
}

// The answer is a snapshot: a request queued just afterwards is picked up by the next takeRequest.
bool queueEmpty() {
    pthread_mutex_lock(&LiC_Psis_confMappingMutex);
    bool empty = LiC_Psis_threadReqList->numEnts == 0;
    pthread_mutex_unlock(&LiC_Psis_confMappingMutex);
    return empty;
}

// The worker's note of which batches edited a type since its last write.
struct TypeWork {
    // Edits applied since the type's file was last written. It is reset only by a successful
    // write, so after a failure the file is still due in a later round.
    int count = 0;
    // Borrowed pointers into LiC_Psis_ResultSet, which owns the entries; forgetFlushed removes
    // those that have left that list.
    std::vector<LiC_resultSetEntry*> entries;
};

// Entries flushed to history are gone: no list may keep them.
void forgetFlushed(TypeWork (&work)[LIC_NUM_OBJECT_TYPES]) {
    // The lock is held for the whole search because the result set is shared. The saved pointers
    // are only compared by address, as their entries may be gone already.
    LiC_lockResultSet();
    for (TypeWork& w : work) {
        std::vector<LiC_resultSetEntry*> kept;
        for (LiC_resultSetEntry* e : w.entries) {
            // The list is circular and its head marks the end. With no list, or an empty one,
            // nothing is kept.
            for (vyListEntry* x = LiC_Psis_ResultSet != nullptr ? LiC_Psis_ResultSet->forw
                                                                : nullptr;
                 x != nullptr && x != reinterpret_cast<vyListEntry*>(LiC_Psis_ResultSet);
                 x = x->forw) {
                if (x == LiC_asEntry_(e)) {
                    kept.push_back(e);
                    break;
                }
            }
        }
        w.entries.swap(kept);
    }
    LiC_unlockResultSet();
}

// Flushing and pruning belong together: a pointer left in work could later reach markFailed after
// its entry has gone.
void flushAll(TypeWork (&work)[LIC_NUM_OBJECT_TYPES]) {
    (void)LiC_flushResults(1);
    forgetFlushed(work);
}

// A null entry means that no batch is current, and then there is nothing to mark. The worker also
// calls this while it holds the model lock, so code that needs both locks must take the model lock
// first.
void markFailed(LiC_resultSetEntry* entry) {
    if (entry == nullptr) {
        return;
    }
    LiC_lockResultSet();
    entry->flags |= LIC_RESULT_INTERNAL_FAIL;
    LiC_unlockResultSet();
}

// Writes the counted types; false after a file that could not be written.
bool writeCounted(TypeWork (&work)[LIC_NUM_OBJECT_TYPES]) {
    static const char fn[] = "LiC_threadUpdateConfMappingFile";
    for (int type = 0; type < LIC_NUM_OBJECT_TYPES; ++type) {
        TypeWork& w = work[type];
        if (w.count == 0) {
            continue;
        }
        LiC_operationTable* op = LiC_getOperationTable4Type(type);
        // Without an operation table there is no file name to write to. The failure is recorded on
        // the batches and globally, and the other types still get their turn.
        if (op == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_getObjectConf");
            LiC_setPersistFailFlag(1, nullptr);
            for (LiC_resultSetEntry* e : w.entries) {
                markFailed(e);
            }
            continue;
        }
        bool written = false;
        // The model lock is taken anew for each try and released before the delay, so queries are
        // not blocked while waiting. If two tries fail and the third succeeds, the loop ends with
        // two delays behind it.
        for (int attempt = 1; attempt <= kWriteAttempts && !written; ++attempt) {
            LiC_lockModel();
            written = LiC_dumpObjectConfFile(op) == 0;
            LiC_unlockModel();
            if (!written && attempt < kWriteAttempts) {
                LiC_delay(1);
            }
        }
        // Ends the round at the first file that stays unwritable. The counts of this type and of
        // the later ones remain, so a later round tries them again.
        if (!written) {
            w.entries.clear();
            vy_syslog(LOG_ERR, "%s: %s", fn,
                      "Live reconfiguration disabled due to error writing configuration file");
            return false;
        }
        w.count = 0;
        w.entries.clear();
    }
    return true;
}

}  // namespace

// Tests the same two flags as LiC_unlockModel. They must not change between a lock and its unlock,
// or the pair no longer matches.
void LiC_lockModel(void) {
    if (LiC_Psis_enableThread && g_modelMutexReady) {
        pthread_mutex_lock(&g_modelMutex);
    }
}

void LiC_unlockModel(void) {
    if (LiC_Psis_enableThread && g_modelMutexReady) {
        pthread_mutex_unlock(&g_modelMutex);
    }
}

// The worker's loop, one pass per request: find the batch, apply the edit, record the result, and
// write and flush when no request is waiting. It ends only at the stop marker, and the argument is
// not used.
void* LiC_threadUpdateConfMappingFile(void*) {
    static const char fn[] = "LiC_threadUpdateConfMappingFile";
    if (gCPUBindingEnabled == 1) {
        (void)bindThreadToEnvCpus_(LiC_Psis_daemonType == 1 ? "LIM_OTHER" : "VQMASTER_OTHER", fn);
    }
    TypeWork work[LIC_NUM_OBJECT_TYPES];
    // The batch the present request belongs to. Null makes the next request start again at the
    // front of the result set.
    LiC_resultSetEntry* current = nullptr;
    int lastKind = LIC_KIND_EDIT;
    // Edits applied since the files were last tried. The stop marker writes
    // only these: a file that just failed five times is not tried five more
    // times on the way out, whichever side of the last write the marker came.
    bool unwritten = false;
    for (;;) {
        LiC_threadReq* t = takeRequest();
        if (t->req == nullptr) {
            freeThreadReq(t);
            // The requests before the marker were applied; their files and
            // history must not be lost with the thread.
            if (edits(lastKind) && unwritten) {
                (void)writeCounted(work);
            }
            flushAll(work);
            if (LiC_logOn_()) {
                vy_syslog(LOG_DEBUG, "live update thread quit.");
            }
            break;
        }
        // Kept in a variable because the request is freed before the decision about writing is
        // made.
        lastKind = t->kind;
        LiC_lockResultSet();
        // Within a round the batch changes only after a closing request. With kinds 0, 1, 0 the
        // first two requests share the front entry, the second raises LiC_resultAdvance, and the
        // third moves on to the following entry, or to null if there is none.
        if (current == nullptr) {
            current = LiC_Psis_ResultSet != nullptr && LiC_Psis_ResultSet->numEnts > 0
                          ? reinterpret_cast<LiC_resultSetEntry*>(LiC_Psis_ResultSet->forw)
                          : nullptr;
        } else if (LiC_resultAdvance) {
            current = current->forw != reinterpret_cast<LiC_resultSetEntry*>(LiC_Psis_ResultSet)
                          ? current->forw
                          : nullptr;
        }
        LiC_resultAdvance = 0;
        // Raised after the move above, so the closing request still counts for its own batch and
        // the step is taken by the next one.
        if (closes(t->kind)) {
            LiC_resultAdvance = 1;
            if (current != nullptr) {
                current->flags |= closeFlag(t->kind);
            }
        }
        LiC_unlockResultSet();
        // Stays true for requests that do not edit, so that a collect-only request still gets its
        // results recorded.
        bool applied = true;
        if (edits(t->kind)) {
            LiC_lockModel();
            int rc = dispatch(t->keyList, t->req, t->createFlag);
            if (rc != 0) {
                vy_syslog(LOG_WARNING,
                          "%s: thread failed to handle request. actions<%d>, object_type<%d>, "
                          "identity<%s>, key_value<%s>",
                          fn, t->req->action, t->req->objectType,
                          t->req->objectName != nullptr ? t->req->objectName : "",
                          t->req->settings != nullptr ? t->req->settings : "");
                vy_syslog(LOG_ERR, "%s: %s", fn, kInternal);
                LiC_setPersistFailFlag(1, nullptr);
                markFailed(current);
                applied = false;
            } else if (t->req->objectType >= 0 && t->req->objectType < LIC_NUM_OBJECT_TYPES) {
                // The type has been checked against the bounds of work; an edit of a type outside
                // them is applied but leads to no file write.
                TypeWork& w = work[t->req->objectType];
                w.count++;
                unwritten = true;
                // Comparing with the last entry keeps a batch from being listed once per edit:
                // three edits in one batch give a count of 3 and a single pointer.
                if (current != nullptr && (w.entries.empty() || w.entries.back() != current)) {
                    w.entries.push_back(current);
                }
            }
            LiC_unlockModel();
        }
        // Results are recorded only for an edit that succeeded, with the stamp and caller name
        // saved at queueing time.
        if (applied && collects(t->kind) && current != nullptr) {
            LiC_lockModel();
            (void)LiC_collectResults(current, t->req, t->keyList, t->stamp, t->caller);
            LiC_unlockModel();
        }
        freeThreadReq(t);
        // A failed edit goes on to the writes too: the batch's earlier edits
        // still reach their files and the batch its history.
        if (!queueEmpty()) {
            continue;
        }
        // The last request of the round decides. After a collect or close request the counts stay
        // in work until a round that ends with an edit.
        if (edits(lastKind)) {
            unwritten = false;
            if (!writeCounted(work)) {
                // The batch still gets its history after a failed write. The flush may remove the
                // entry that current points to, so the pointer is dropped as well.
                flushAll(work);
                current = nullptr;
                continue;
            }
        }
        current = nullptr;
        flushAll(work);
    }
    // From here on LiC_confMappingReq refuses requests instead of queueing them for nobody.
    g_workerAlive = false;
    return nullptr;
}

// Builds the model before the worker that uses it, and looks at the working directory last. A
// return of -1 therefore does not mean that nothing was set up: with an empty directory, or in the
// "lim" daemon, the worker may already be running and still needs LiC_confMappingCleanup.
int LiC_confMappingInit(const char* workingDir, int enableThread, const char* daemonName) {
    static const char fn[] = "LiC_confMappingInit";
    if (daemonName != nullptr && strcmp(daemonName, "lim") == 0) {
        LiC_Psis_daemonType = 1;
    } else if (daemonName != nullptr && strcmp(daemonName, "vqm") == 0) {
        LiC_Psis_daemonType = 2;
    }
    if (LiC_createConfCheckSumTable() != 0) {
        vy_syslog(LOG_ERR, kFailed, fn, "calloc");
        LiC_setPersistFailFlag(1, nullptr);
        return -1;
    }
    LiC_Psis_enableThread = enableThread;
    // A model that already exists is kept, so the registrations made in it survive another call.
    if (LiC_Psis_confMappingFile == nullptr) {
        LiC_Psis_confMappingFile = LiC_createConfMappingFile();
        if (LiC_Psis_confMappingFile == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "listCreate");
            LiC_setPersistFailFlag(1, nullptr);
            return -1;
        }
    }
    if (LiC_attrCmpFuncList == nullptr &&
        (LiC_attrCmpFuncList = listCreate("attrCmpFunc list")) == nullptr) {
        return -1;
    }
    if (enableThread) {
        LiC_Psis_threadReqList = listCreate("LiC_Psis_threadReqList");
        if (LiC_Psis_threadReqList == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "listCreate");
            LiC_setPersistFailFlag(1, nullptr);
            return -1;
        }
        // Made through the thread layer, so that a forked child gets them fresh.
        pthread_mutexattr_t recursive;
        // Only the model's mutex gets this attribute: a thread that holds the model lock may take
        // it again, for instance through a nested LiC_ModelLock.
        thrMutexattrInit_(&recursive);
        thrMutexattrSettype_(&recursive, PTHREAD_MUTEX_RECURSIVE);
        if (registerMutex_(&LiC_Psis_confMappingMutex, nullptr) != 0 ||
            registerMutex_(&LiC_resultSetMutex, nullptr) != 0 ||
            registerMutex_(&g_modelMutex, &recursive) != 0 ||
            registerCond_(&LiC_Psis_confMapping_cond) != 0) {
            thrMutexattrDestroy_(&recursive);
            vy_syslog(LOG_ERR, kFailed, fn, "pthread_mutex_init");
            LiC_setPersistFailFlag(1, nullptr);
            return -1;
        }
        thrMutexattrDestroy_(&recursive);
        g_modelMutexReady = true;
        // Set before the thread is created, because the worker clears it on its way out; setting
        // it afterwards could overwrite that.
        g_workerAlive = true;
        pthread_attr_t attr;
        prepareWorkerAttr(&attr, fn);
        int started =
            thrCreateAttr_(&LiC_Psis_utid, &attr, LiC_threadUpdateConfMappingFile, nullptr);
        pthread_attr_destroy(&attr);
        if (started != 0) {
            g_workerAlive = false;
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", fn, "pthread_create");
            LiC_setPersistFailFlag(1, nullptr);
            return -1;
        }
    }
    // Without a directory there is nowhere to write, so any earlier path is dropped and failure
    // state 2 is set; a worker started above keeps running.
    if (workingDir == nullptr || workingDir[0] == '\0') {
        free(LiC_Psis_confWorkingDir);
        LiC_Psis_confWorkingDir = nullptr;
        LiC_setPersistFailFlag(2, nullptr);
        char message[LIC_FAIL_MSG_SIZE];
        LiC_copyPersistFailState(message, sizeof message);
        vy_syslog(LOG_DEBUG, "%s: %s", fn, message);
        return -1;
    }
    int answer = 0;
    if (LiC_Psis_daemonType == 1) {
        answer = -1;
    } else if (LiC_checkWorkingDir(workingDir) != 0) {
        answer = -1;
    }
    // The copy is made before the old path is freed, so running out of memory leaves the old path
    // usable. The path is stored even when the answer is -1.
    char* copy = strdup(workingDir);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "calloc");
        LiC_setPersistFailFlag(1, nullptr);
        return -1;
    }
    free(LiC_Psis_confWorkingDir);
    LiC_Psis_confWorkingDir = copy;
    LiC_Psis_newStart = 1;
    return answer;
}

// With the worker, 0 means only that the request was queued; a later failure shows in the
// persistence state and the batch flags. Without it, the result tells how the edit, the write and
// the flush went. When persistence is disabled nothing is done and 0 is returned.
int LiC_confMappingReq(LiC_keyListEntry* keyList, int numKeys, liveConfRequest* req,
                       char createFlag, int kind) {
    static const char fn[] = "LiC_confMappingReq";
    if (!LiC_Psis_enablePersist) {
        return 0;
    }
    if (LiC_Psis_enableThread) {
        if (!g_workerAlive || LiC_Psis_threadReqList == nullptr) {
            return -1;
        }
        auto* t = static_cast<LiC_threadReq*>(calloc(1, sizeof(LiC_threadReq)));
        bool failed = t == nullptr;
        // A null request leaves t->req null, which is how the worker recognises the stop marker. A
        // failed copy must therefore not be queued, or it would end the worker.
        if (!failed && req != nullptr) {
            const char* caller = callerName();
            // The worker runs later, when the caller may have freed or changed its own data, so it
            // gets copies.
            t->req = copyLiveConfReq(req);
            t->keyList = keyList != nullptr ? copyKeyList(keyList, numKeys) : nullptr;
            t->caller = caller != nullptr ? strdup(caller) : nullptr;
            failed = t->req == nullptr || (keyList != nullptr && t->keyList == nullptr) ||
                     (caller != nullptr && t->caller == nullptr);
        }
        if (failed) {
            vy_syslog(LOG_ERR, kFailed, fn, "calloc");
            freeThreadReq(t);
            return -1;
        }
        t->numKeys = numKeys;
        t->createFlag = createFlag;
        // Taken now rather than in the worker, so that it belongs to the moment of the request.
        t->stamp = LiC_getReqStamp();
        t->kind = kind;
        pthread_mutex_lock(&LiC_Psis_confMappingMutex);
        listInsertEntryAtBack(LiC_Psis_threadReqList, LiC_asEntry_(t));
        pthread_cond_signal(&LiC_Psis_confMapping_cond);
        pthread_mutex_unlock(&LiC_Psis_confMappingMutex);
        return 0;
    }
    // There is no worker to stop in this mode, so a null request is refused.
    if (req == nullptr) {
        return -1;
    }
    bool failed = false;
    if (edits(kind)) {
        if (dispatch(keyList, req, createFlag) != 0) {
            LiC_setPersistFailFlag(1, nullptr);
            vy_syslog(LOG_WARNING,
                      "%s: Failed to handle request. actions<%d>, object_type<%d>, identity<%s>, "
                      "key_value<%s>",
                      fn, req->action, req->objectType,
                      req->objectName != nullptr ? req->objectName : "",
                      req->settings != nullptr ? req->settings : "");
            failed = true;
        }
        LiC_operationTable* op = LiC_getOperationTable4Type(req->objectType);
        if (op == nullptr) {
            vy_syslog(LOG_ERR, kFailed, fn, "LiC_getObjectConf");
            LiC_setPersistFailFlag(1, nullptr);
            // An edit that failed is not written out. Here the file gets one try, unlike in the
            // worker, so the caller does not sit through delays.
            failed = true;
        } else if (!failed && LiC_dumpObjectConfFile(op) != 0) {
            std::string path = LiC_Psis_confWorkingDir != nullptr
                                   ? std::string(LiC_Psis_confWorkingDir) + "/" + op->fileName
                                   : std::string(op->fileName);
            vy_syslog(LOG_ERR, "%s: dump file failed. file name:<%s>", fn, path.c_str());
            failed = true;
        }
    }
    // A failure closes the batch at once: kind 0 with a failed write becomes 2, so the entry gets
    // LIC_RESULT_BATCH_FAILED, the results are flushed and -1 is returned. An edit-only request
    // has no batch to close and keeps its kind.
    if (failed && kind != LIC_KIND_EDIT_ONLY) {
        kind = LIC_KIND_EDIT_CLOSE_FAIL;
    }
    LiC_lockResultSet();
    LiC_resultSetEntry* entry =
        LiC_Psis_ResultSet != nullptr && LiC_Psis_ResultSet->numEnts > 0
            ? reinterpret_cast<LiC_resultSetEntry*>(LiC_Psis_ResultSet->forw)
            : nullptr;
    LiC_resultAdvance = 0;
    LiC_unlockResultSet();
    if (collects(kind) && entry != nullptr && !failed) {
        (void)LiC_collectResults(entry, req, keyList, LiC_getReqStamp(), callerName());
    }
    if (closes(kind)) {
        if (entry != nullptr) {
            entry->flags |= closeFlag(kind);
        }
        int flushed = LiC_flushResults(0);
        return flushed != 0 || failed ? -1 : 0;
    }
    return failed ? -1 : 0;
}

// The marker goes to the end of the queue, so the join waits until all earlier requests have been
// handled. It must not be called from the worker, which cannot join itself.
void LiC_stopConfMappingThread(void) {
    if (!g_workerAlive) {
        return;
    }
    if (LiC_confMappingReq(nullptr, 0, nullptr, 0, 0) == 0) {
        thrJoin_(LiC_Psis_utid, nullptr);
    }
}

// Does nothing when persistence is off or no model exists, so a second call returns at once. The
// worker has to be stopped first, since it uses the model, the lists and the mutexes released
// below.
void LiC_confMappingCleanup(void) {
    if (!LiC_Psis_enablePersist || LiC_Psis_confMappingFile == nullptr) {
        return;
    }
    if (LiC_Psis_enableThread) {
        LiC_stopConfMappingThread();
        if (LiC_Psis_threadReqList != nullptr) {
            // Requests that are still queued when the worker has ended are freed without being
            // applied.
            listDestroy(LiC_Psis_threadReqList, freeThreadReqEntry);
            LiC_Psis_threadReqList = nullptr;
        }
    }
    LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
    LiC_Psis_confMappingFile = nullptr;
    free(LiC_Psis_confWorkingDir);
    LiC_Psis_confWorkingDir = nullptr;
    if (LiC_attrCmpFuncList != nullptr) {
        listDestroy(LiC_attrCmpFuncList, LiC_freeAttrCmpFunc);
        LiC_attrCmpFuncList = nullptr;
    }
    LiC_freeConfCheckSumTable();
    // The mutexes are given back only if init registered them; clearing the flag turns
    // LiC_lockModel into a no-op again.
    if (g_modelMutexReady) {
        unregisterMutex_(&LiC_Psis_confMappingMutex);
        unregisterMutex_(&LiC_resultSetMutex);
        unregisterMutex_(&g_modelMutex);
        unregisterCond_(&LiC_Psis_confMapping_cond);
        g_modelMutexReady = false;
    }
    LiC_Psis_enableThread = 0;
    LiC_setPersistFailFlag(0, nullptr);
    if (LiC_Psis_whichFileReading != nullptr) {
        LiC_Psis_whichFileReading(nullptr);
    }
    LiC_setHistFailFlag(0);
}
