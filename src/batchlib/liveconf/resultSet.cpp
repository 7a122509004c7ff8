#include "batchlib/liveconf/resultSet.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/liveconf/confModel.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/liveconf/persistState.h"
#include "batchlib/liveconf/workingCopies.h"

vyList* LiC_Psis_ResultSet = nullptr;
pthread_mutex_t LiC_resultSetMutex = PTHREAD_MUTEX_INITIALIZER;
int LiC_Psis_enableThread = 0;
int LiC_resultAdvance = 0;

namespace {

const char kFailed[] = "%s: %s() failed.";

LiC_histCallbackFn g_histCallback = nullptr;
vyrAuth* g_caller = nullptr;
long g_stamp = 0;
char g_histTag[16];

LiC_resultSetEntry* headOf(vyList* list) {
    return reinterpret_cast<LiC_resultSetEntry*>(list);
}

LiC_resultSetEntry* firstLocked() {
    if (LiC_Psis_ResultSet == nullptr || LiC_Psis_ResultSet->numEnts == 0) {
        return nullptr;
    }
    return reinterpret_cast<LiC_resultSetEntry*>(LiC_Psis_ResultSet->forw);
}

int callWriter(LiC_resultSetEntry* e, bool failed) {
    return g_histCallback(e->request, e->caller, e->stamp, g_histTag, e->results, e->numResults,
                          failed ? 2 : -1);
}

const char* orNull(const char* text) {
    return text != nullptr ? text : "NULL";
}

}  // namespace

void dumpLiCPsis_ResultSet(const char* caller) {
    static const char fn[] = "dumpLiCPsis_ResultSet";
    const char* by = caller != nullptr ? caller : fn;
    // Walking the set costs a lock and a pass; nobody reads it unless the
    // log takes its lowest level.
    if (!logMaskHas_(LOG_DEBUG3)) {
        return;
    }
    LiC_lockResultSet();
    if (LiC_Psis_ResultSet == nullptr) {
        LiC_unlockResultSet();
        vy_syslog(LOG_DEBUG3, "%s: LiC_Psis_ResultSet is empty", by);
        return;
    }
    vy_syslog(LOG_DEBUG3, "%s by %s: Begin ...", fn, by);
    int i = 0;
    for (vyListEntry* node = LiC_Psis_ResultSet->forw;
         node != reinterpret_cast<vyListEntry*>(LiC_Psis_ResultSet); node = node->forw, ++i) {
        const LiC_resultSetEntry* e = reinterpret_cast<const LiC_resultSetEntry*>(node);
        const liveConfRequest* req = e->request;
        vy_syslog(LOG_DEBUG3,
                  "i=%d caller=%s action=%d identity=%s obj_type=%d key_value=%s comments=%s "
                  "numResul=%d",
                  i, orNull(e->caller), req != nullptr ? req->action : -1,
                  orNull(req != nullptr ? req->objectName : nullptr),
                  req != nullptr ? req->objectType : -1,
                  orNull(req != nullptr ? req->settings : nullptr),
                  orNull(req != nullptr ? req->text3 : nullptr), e->numResults);
        for (int r = 0; r < e->numResults; ++r) {
            const LiC_result& result = e->results[r];
            vy_syslog(LOG_DEBUG3,
                      "result[%d] object=%d identify=%s action=%d keyvalues=%s impactedFile=%s", i,
                      result.objectType, orNull(result.identity), result.action,
                      orNull(result.keyValues), orNull(result.impactedFile));
        }
    }
    LiC_unlockResultSet();
    vy_syslog(LOG_DEBUG3, "%s by %s: End ...", fn, by);
}

void LiC_lockResultSet(void) {
    if (LiC_Psis_enableThread) {
        pthread_mutex_lock(&LiC_resultSetMutex);
    }
}

void LiC_unlockResultSet(void) {
    if (LiC_Psis_enableThread) {
        pthread_mutex_unlock(&LiC_resultSetMutex);
    }
}

LiC_resultSetEntry* LiC_firstResultSetEntry(void) {
    LiC_lockResultSet();
    LiC_resultSetEntry* e = firstLocked();
    LiC_unlockResultSet();
    return e;
}

void LiC_freeResult(LiC_result* r) {
    if (r == nullptr) {
        return;
    }
    free(r->identity);
    free(r->keyValues);
    free(r->impactedFile);
}

void LiC_freeResultSetEntry(vyListEntry* entry) {
    auto* e = reinterpret_cast<LiC_resultSetEntry*>(entry);
    if (e == nullptr) {
        return;
    }
    LiC_freeLiveConfReq(e->request);
    free(e->caller);
    for (int i = 0; i < e->numResults; ++i) {
        LiC_freeResult(&e->results[i]);
    }
    free(e->results);
    free(e);
}

void LiC_removeResultSetEntry(LiC_resultSetEntry* e) {
    if (e == nullptr || LiC_Psis_ResultSet == nullptr) {
        return;
    }
    LiC_lockResultSet();
    listRemoveEntry(LiC_Psis_ResultSet, LiC_asEntry_(e));
    LiC_unlockResultSet();
    LiC_freeResultSetEntry(LiC_asEntry_(e));
}

int LiC_createResultSet(const char* name) {
    LiC_lockResultSet();
    if (LiC_Psis_ResultSet != nullptr) {
        listDestroy(LiC_Psis_ResultSet, LiC_freeResultSetEntry);
    }
    LiC_Psis_ResultSet = listCreate(name != nullptr ? name : "resultSet");
    int rc = LiC_Psis_ResultSet != nullptr ? 0 : -1;
    LiC_unlockResultSet();
    return rc;
}

LiC_resultSetEntry* LiC_recordReq(const liveConfRequest* req) {
    static const char fn[] = "LiC_recordReq";
    if (req == nullptr || LiC_Psis_ResultSet == nullptr) {
        return nullptr;
    }
    auto* e = static_cast<LiC_resultSetEntry*>(calloc(1, sizeof(LiC_resultSetEntry)));
    if (e == nullptr || (e->request = copyLiveConfReq(req)) == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "calloc");
        free(e);
        return nullptr;
    }
    LiC_lockResultSet();
    listInsertEntryAtBack(LiC_Psis_ResultSet, LiC_asEntry_(e));
    LiC_unlockResultSet();
    dumpLiCPsis_ResultSet(fn);
    return e;
}

void LiC_dropLastRecordedReq(void) {
    if (LiC_Psis_ResultSet == nullptr) {
        return;
    }
    LiC_lockResultSet();
    LiC_resultSetEntry* e = nullptr;
    if (LiC_Psis_ResultSet->numEnts > 0) {
        e = reinterpret_cast<LiC_resultSetEntry*>(LiC_Psis_ResultSet->back);
        listRemoveEntry(LiC_Psis_ResultSet, LiC_asEntry_(e));
    }
    LiC_unlockResultSet();
    LiC_freeResultSetEntry(LiC_asEntry_(e));
}

int LiC_setKeyValues(char** text, const char* key, const char* value) {
    static const char fn[] = "LiC_setKeyValues";
    if (text == nullptr || key == nullptr || value == nullptr) {
        return -1;
    }
    std::string out = *text != nullptr ? *text : "";
    if (!out.empty()) {
        out += "; ";
    }
    out += key;
    out += "=";
    out += value;
    auto* grown = static_cast<char*>(realloc(*text, out.size() + 1));
    if (grown == nullptr) {
        vy_syslog(LOG_ERR, kFailed, fn, "realloc");
        return -1;
    }
    memcpy(grown, out.c_str(), out.size() + 1);
    *text = grown;
    return 0;
}

char* LiC_queryItemAttrValue4Hist(int objectType, const char* identity, const char* key) {
    char* value = LiC_queryItemAttrValue(objectType, identity, key);
    if (value == nullptr) {
        return nullptr;
    }
    std::string out;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c == '\\' && isspace(static_cast<unsigned char>(c[1]))) {
            while (isspace(static_cast<unsigned char>(c[1]))) {
                ++c;
            }
            continue;
        }
        out += *c;
    }
    free(value);
    return strdup(out.c_str());
}

int LiC_collectResults(LiC_resultSetEntry* entry, const liveConfRequest* req,
                       const LiC_keyListEntry* keyList, long stamp, const char* caller) {
    static const char fn[] = "LiC_collectResults";
    dumpLiCPsis_ResultSet("Before LiC_collectResults");
    LiC_resultSetEntry* e = entry != nullptr ? entry : LiC_firstResultSetEntry();
    if (e == nullptr || req == nullptr) {
        return -1;
    }
    // The result is made aside and added under the set's lock: the dump of
    // another thread may be walking the entry's results.
    LiC_result r{};
    r.objectType = req->objectType;
    r.action = req->action < 2 ? 2 : req->action;
    r.identity = req->objectName != nullptr ? strdup(req->objectName) : nullptr;
    char* pairs = nullptr;
    bool createHost = req->action == LIC_CREATE && req->objectType == LIC_OBJ_HOST_MEMBERS;
    for (const LiC_keyListEntry* k = keyList; k != nullptr && k->key != nullptr; ++k) {
        if (k->value == nullptr ||
            (req->action != LIC_CREATE && strstr(k->key, "NAME") != nullptr)) {
            continue;
        }
        int rc;
        if (createHost) {
            rc = LiC_setKeyValues(&pairs, k->key, k->value[0] != '\0' ? k->value : "-");
        } else {
            char* now = LiC_queryItemAttrValue4Hist(req->objectType, req->objectName, k->key);
            rc = LiC_setKeyValues(&pairs, k->key, now != nullptr ? now : "-");
            free(now);
        }
        if (rc != 0) {
            free(pairs);
            LiC_freeResult(&r);
            return -1;
        }
    }
    r.keyValues = pairs != nullptr ? pairs : strdup("");
    LiC_operationTable* op = LiC_getOperationTable4Type(req->objectType);
    const bool known = op != nullptr && op->fileName != nullptr;
    if (known) {
        r.impactedFile = strdup(op->fileName);
    }
    LiC_lockResultSet();
    auto* grown = static_cast<LiC_result*>(
        realloc(e->results, sizeof(LiC_result) * static_cast<size_t>(e->numResults + 1)));
    if (grown == nullptr) {
        LiC_unlockResultSet();
        vy_syslog(LOG_ERR, kFailed, fn, "realloc");
        LiC_freeResult(&r);
        return -1;
    }
    e->results = grown;
    e->results[e->numResults++] = r;
    if (!known) {
        e->flags |= LIC_RESULT_INTERNAL_FAIL;
    } else {
        if (stamp > e->stamp) {
            e->stamp = stamp;
        }
        if (caller != nullptr && (e->caller == nullptr || e->caller[0] == '\0')) {
            free(e->caller);
            e->caller = strdup(caller);
        }
    }
    LiC_unlockResultSet();
    if (!known) {
        vy_syslog(LOG_ERR, kFailed, fn, "LiC_getObjectConf");
        LiC_setPersistFailFlag(1, nullptr);
        return -1;
    }
    dumpLiCPsis_ResultSet("After LiC_collectResults");
    return 0;
}

int LiC_flushResults(int all) {
    if (LiC_Psis_ResultSet == nullptr) {
        return LiC_histFailFlag != 0 ? -1 : 0;
    }
    if (!all) {
        LiC_lockResultSet();
        LiC_resultSetEntry* e = firstLocked();
        LiC_resultAdvance = 0;
        LiC_unlockResultSet();
        if (e != nullptr) {
            bool failed = (e->flags & LIC_RESULT_BATCH_FAILED) != 0;
            e->flags = failed ? LIC_RESULT_BATCH_FAILED : 0;
            if (g_histCallback != nullptr && callWriter(e, failed) < 0) {
                LiC_setHistFailFlag(1);
            }
            LiC_removeResultSetEntry(e);
        }
        return LiC_histFailFlag != 0 ? -1 : 0;
    }
    LiC_lockResultSet();
    LiC_resultSetEntry* e = firstLocked();
    LiC_unlockResultSet();
    while (e != nullptr) {
        LiC_lockResultSet();
        LiC_resultSetEntry* next = e->forw != headOf(LiC_Psis_ResultSet) ? e->forw : nullptr;
        LiC_unlockResultSet();
        if (e->flags == 0 && LiC_getPersistFailFlag() == 0) {
            e = next;
            continue;
        }
        if ((e->flags & (LIC_RESULT_BATCH_DONE | LIC_RESULT_BATCH_FAILED)) != 0 &&
            g_histCallback != nullptr) {
            bool failed = (e->flags & LIC_RESULT_BATCH_FAILED) != 0;
            if (callWriter(e, failed) < 0) {
                LiC_setHistFailFlag(1);
                break;
            }
        }
        LiC_removeResultSetEntry(e);
        e = next;
    }
    return LiC_histFailFlag != 0 ? -1 : 0;
}

int LiC_registerHistCallback(LiC_histCallbackFn function) {
    if (function == nullptr) {
        return -1;
    }
    g_histCallback = function;
    return 0;
}

int LiC_setCallerInfo(vyrAuth* caller) {
    if (caller == nullptr) {
        return -1;
    }
    g_caller = caller;
    return 0;
}

vyrAuth* LiC_getCallerInfo(void) {
    return g_caller;
}

int LiC_setReqStamp(long stamp) {
    g_stamp = stamp;
    return 0;
}

long LiC_getReqStamp(void) {
    return g_stamp;
}

int LiC_setHistTag(const char* tag) {
    snprintf(g_histTag, sizeof g_histTag, "%s", tag != nullptr ? tag : "");
    return 0;
}

int LiC_getHistFailFlag(void) {
    return LiC_histFailFlag;
}

void LiC_getHistFailMsg(char* buffer, int size, const char* histFile) {
    if (buffer == nullptr || size <= 0 || histFile == nullptr) {
        return;
    }
    size_t room = static_cast<size_t>(size);
    if (LiC_histFailFlag == 1) {
        snprintf(buffer, room, "%s",
                 "Live reconfiguration disabled because of history recording failure.");
    } else if (LiC_histFailFlag == 2) {
        snprintf(buffer, room, "Live reconfiguration cannot access history file <%s>", histFile);
    } else {
        buffer[0] = '\0';
    }
}

void LiC_checkHistFile(const char* histFile) {
    if (!LiC_Psis_enablePersist || histFile == nullptr || histFile[0] == '\0') {
        return;
    }
    if (LiC_Psis_chToManagerUser != nullptr) {
        LiC_Psis_chToManagerUser();
    }
    bool bad = LiC_fileExists(histFile) && !LiC_fileOpenableRW(histFile);
    LiC_setHistFailFlag(bad ? 2 : 0);
    if (LiC_Psis_chToBatchUser != nullptr) {
        LiC_Psis_chToBatchUser();
    }
}
