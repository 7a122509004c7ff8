// Checkpoint, migration, occupation and reservation records.
#include "batchlib/events/chkpntMig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "batchlib/events/eventRec.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kChkpntMembers[] = {
    ownText_(offsetof(chkpntRec, srcCluster)),
    ownText_(offsetof(chkpntRec, dstCluster)),
};

#define M_(f) offsetof(migRec, f)
const ownedMember_ kMigMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownText_(M_(acActionStr)),
};
#undef M_

const ownedMember_ kJobOccupyReqMembers[] = {
    ownOne_(OWN_OCCUPY_QUEUE, offsetof(jobOccupyReqRec, occupyReqQueue), OWN_STOP_55),
};

#define M_(f) offsetof(eventAdrsvFinishRec, f)
const ownedMember_ kEventAdrsvFinishMembers[] = {
    ownText_(M_(rsvId)),
    ownText_(M_(name)),
    ownList_(OWN_RSV_ALLOCS, M_(alloc), M_(numReses)),
    ownText_(M_(timeWindow)),
    ownText_(M_(creator)),
    ownText_(M_(rsvUnit)),
    ownText_(M_(users)),
};
#undef M_

occupyReq* copyOccupyReq(const occupyReq* src) {
    auto* copy = static_cast<occupyReq*>(calloc(1, sizeof(occupyReq)));
    if (copy == nullptr) {
        return nullptr;
    }
    copy->jobId = src->jobId;
    copy->execJid = src->execJid;
    copy->numOccupyHosts = src->numOccupyHosts;
    bool failed = false;
    if (src->execCluster != nullptr) {
        copy->execCluster = strdup(src->execCluster);
        failed = copy->execCluster == nullptr;
    }
    if (!failed && src->numOccupyHosts > 0) {
        copy->occupyHosts = static_cast<char**>(calloc(src->numOccupyHosts, sizeof(char*)));
        failed = copy->occupyHosts == nullptr;
        for (int i = 0; !failed && i < src->numOccupyHosts; ++i) {
            if (src->occupyHosts != nullptr && src->occupyHosts[i] != nullptr) {
                copy->occupyHosts[i] = strdup(src->occupyHosts[i]);
                failed = copy->occupyHosts[i] == nullptr;
            }
        }
    }
    if (failed) {
        freeOccupyReq(copy);
        return nullptr;
    }
    return copy;
}

}  // namespace

int occupyReqCompare(const void* key, const void* entry, int mode) {
    const auto* request = static_cast<const occupyReq*>(entry);
    if (request == nullptr) {
        return 1;
    }
    if (mode == 0) {
        return static_cast<int64_t>(reinterpret_cast<intptr_t>(key)) == request->execJid ? 0 : 1;
    }
    if (mode == 1) {
        const char* cluster = request->execCluster != nullptr ? request->execCluster : "";
        return strcmp(key != nullptr ? static_cast<const char*>(key) : "", cluster);
    }
    return 1;
}

void freeOccupyReq(void* entry) {
    auto* request = static_cast<occupyReq*>(entry);
    if (request == nullptr) {
        return;
    }
    free(request->execCluster);
    if (request->occupyHosts != nullptr) {
        for (int i = 0; i < request->numOccupyHosts; ++i) {
            free(request->occupyHosts[i]);
        }
        free(request->occupyHosts);
    }
    free(request);
}

int copyOccupyQueue_(struct lockedQueue** dst, struct lockedQueue* src) {
    *dst = nullptr;
    if (src == nullptr) {
        return 0;
    }
    lockedQueue* queue = nullptr;
    if (lockedQueueCreate(&queue, occupyReqCompare, freeOccupyReq) != 0) {
        return 55;
    }
    const void* entry;
    for (int i = 0; (entry = lockedQueueNth(i, src)) != nullptr; ++i) {
        occupyReq* copy = copyOccupyReq(static_cast<const occupyReq*>(entry));
        if (copy == nullptr || lockedQueueAppend(copy, queue) != 0) {
            freeOccupyReq(copy);
            lockedQueueDestroy(queue);
            return 55;
        }
    }
    *dst = queue;
    return 0;
}

void freeChkpntRec_(struct chkpntRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kChkpntMembers));
}

void freeMigRec_(struct migRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kMigMembers));
}

void freeJobOccupyReqRec_(struct jobOccupyReqRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobOccupyReqMembers));
}

void freeEventAdrsvFinishRec(struct eventAdrsvFinishRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kEventAdrsvFinishMembers));
}

int copyChkpntRec_(struct chkpntRec* dst, const struct chkpntRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kChkpntMembers));
}

int copyMigRec_(struct migRec* dst, const struct migRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kMigMembers));
}

int copyJobOccupyReqRec_(struct jobOccupyReqRec* dst, const struct jobOccupyReqRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobOccupyReqMembers));
}

namespace {

// The longest cluster or host word of an occupation request.
constexpr size_t kMaxWord = 1023;

// A user's name: from the line above 4, else looked up by the user's id.
int readUserName(bodyReader_& r, int userId, char* userName, const char* reader) {
    if (versionAbove_(4)) {
        return readField_(r, userName, 60, 1, "userName");
    }
    return userNameFromId_(userId, userName, false, reader);
}

// One occupation request: the cluster, the job's id there and the host count
// as one group, then the host words.
int readOccupyRequest(bodyReader_& r, occupyReq* request) {
    const char* start = r.pos();
    int failedField = 0;
    if (!r.word(&request->execCluster) || strlen(request->execCluster) > kMaxWord) {
        failedField = 1;
    } else if (!r.numbers({asInt64_(&request->execJid), asInt_(&request->numOccupyHosts)})) {
        failedField = r.failedField() + 1;
    }
    if (failedField != 0) {
        r.failGroup(start, failedField);
        request->numOccupyHosts = 0;
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: execCluster execJid numOccupyHosts");
    }
    int hosts = request->numOccupyHosts;
    return readEntries_(r, hosts, 2, &request->occupyHosts, &request->numOccupyHosts,
                        [&r](char*& host, int i) {
                            const char* at = r.pos();
                            if (!r.word(&host) || strlen(host) > kMaxWord) {
                                r.failGroup(at, 1);
                                return NUMBERS_ERR_(r, "%s offset[%d:%d]: occupyHosts[%d]", i);
                            }
                            return 0;
                        });
}

}  // namespace

int readChkpnt(const char* body, struct chkpntRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asTime32_(&rec->period), asInt_(&rec->pid),
                    asInt_(&rec->ok), asInt_(&rec->flags)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 5 fields: jobId period pid ok flags");
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    return readClusterIds_(r, versionFrom_(9.1), &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                           &rec->dstJobId);
}

int readmig(const char* body, struct migRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->numAskedHosts)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 2 fields: jobId numAskedHosts");
    }
    if (rec->numAskedHosts < 0) {
        rec->numAskedHosts = 0;
        return 55;
    }
    READ_STEP_(readTextList_(r, &rec->numAskedHosts, &rec->askedHosts, "askedHosts"));
    rec->userId = -1;
    if (versionFrom_(2.2)) {
        READ_STEP_(readInt_(r, &rec->userId, "%s offset[%d:%d]: userId"));
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    READ_STEP_(readUserName(r, rec->userId, rec->userName, "readmig"));
    rec->acAction = -1;
    if (versionFrom_(8)) {
        READ_STEP_(
            readInt_(r, &rec->sig1Flags, "%s offset[%d:%d]: signal related 1 field: sig1Flags"));
        READ_STEP_(
            readInt_(r, &rec->acAction, "%s offset[%d:%d]: signal related 1 field: acAction"));
    }
    READ_STEP_(readClusterIds_(r, versionFrom_(9.1), &rec->srcCluster, &rec->srcJobId,
                               &rec->dstCluster, &rec->dstJobId));
    return gatedText_(r, versionFrom_(9.12), &rec->acActionStr, "acActionStr");
}

int readMigTimeout(const char* body, struct migTimeoutRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx");
    }
    return 0;
}

int readJobOccupyReq(const char* body, struct jobOccupyReqRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->userId), asInt_(&rec->numOccupyRequests)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: jobId userId numOccupyRequests");
    }
    if (lockedQueueCreate(&rec->occupyReqQueue, occupyReqCompare, freeOccupyReq) != 0) {
        return 55;
    }
    for (int i = 0; i < rec->numOccupyRequests; ++i) {
        auto* request = static_cast<occupyReq*>(calloc(1, sizeof(occupyReq)));
        if (request == nullptr) {
            return 55;
        }
        request->jobId = rec->jobId;
        int result = readOccupyRequest(r, request);
        if (result != 0) {
            freeOccupyReq(request);
            return result;
        }
        if (lockedQueueAppend(request, rec->occupyReqQueue) != 0) {
            freeOccupyReq(request);
            return 55;
        }
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    return readUserName(r, rec->userId, rec->userName, "readJobOccupyReq");
}

int readJobVacated(const char* body, struct jobVacatedRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->userId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jobId userId");
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    return readUserName(r, rec->userId, rec->userName, "readJobVacated");
}

int readJobFanoutInfo(const char* body, struct jobFanoutInfoRec* rec) {
    fileHandleType = 0;
    return handleFanoutFileStream(const_cast<char*>(body), rec) < 0 ? 54 : 0;
}

int readEventAdrsvFinish(const char* body, struct eventAdrsvFinishRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asTime32_(&rec->rsvReqTime), asInt_(&rec->options), asInt_(&rec->uid)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: rsvReqTime options uid");
    }
    READ_STEP_(readText_(r, &rec->rsvId, "rsvId"));
    READ_STEP_(readText_(r, &rec->name, "name"));
    READ_STEP_(readText_(r, &rec->timeWindow, "timeWindow"));
    READ_STEP_(readText_(r, &rec->creator, "creator"));
    int reses = 0;
    if (!r.numbers({asTime32_(&rec->duration), asInt_(&reses)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: duration numReses");
    }
    // An entry takes at least its quotes and a count.
    READ_STEP_(readEntries_(r, reses, 4, &rec->alloc, &rec->numReses, [&r](rsvAlloc& entry, int i) {
        READ_STEP_(readText_(r, &entry.resName, "resName"));
        if (!r.numbers({asInt_(&entry.count)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: alloc[%d].count", i);
        }
        return 0;
    }));
    if (reses < 0) {
        rec->numReses = reses;
    }
    if (versionFrom_(9.13)) {
        READ_STEP_(readText_(r, &rec->rsvUnit, "rsvUnit"));
        return readText_(r, &rec->users, "users");
    }
    READ_STEP_(emptyText_(&rec->rsvUnit));
    rec->users = strdup(rec->name != nullptr ? rec->name : "");
    return rec->users != nullptr ? 0 : 55;
}

int writeChkpnt(FILE* out, const struct chkpntRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d %d", rec->jobId, time32_(rec->period), rec->pid, rec->ok, rec->flags,
            rec->idx);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.print("\n");
    return w.finish(out);
}

int writeMig(FILE* out, const struct migRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->jobId, rec->numAskedHosts);
    for (int i = 0; i < rec->numAskedHosts && rec->askedHosts != nullptr; ++i) {
        w.text(rec->askedHosts[i]);
    }
    w.print(" %d %d", rec->userId, rec->idx);
    w.text(rec->userName);
    w.print(" %d %d", rec->sig1Flags, rec->acAction);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.text(rec->acActionStr);
    w.print("\n");
    return w.finish(out);
}

int writeMigTimeout(FILE* out, const struct migTimeoutRec* rec) {
    lineWriter_ w;
    w.print(" %d %d\n", rec->jobId, rec->idx);
    return w.finish(out);
}

int writeJobOccupyReq(FILE* out, const struct jobOccupyReqRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->userId, rec->numOccupyRequests);
    int written = 0;
    const void* entry = nullptr;
    for (int i = 0; rec->occupyReqQueue != nullptr &&
                    (entry = lockedQueueNth(i, rec->occupyReqQueue)) != nullptr;
         ++i) {
        const auto* request = static_cast<const occupyReq*>(entry);
        // Written bare, every word must read back as one word.
        w.check(bareWord_(request->execCluster) ? 0 : -1);
        w.print(" %s %lld %d", request->execCluster != nullptr ? request->execCluster : "",
                static_cast<long long>(request->execJid), request->numOccupyHosts);
        for (int h = 0; h < request->numOccupyHosts && request->occupyHosts != nullptr; ++h) {
            const char* host = request->occupyHosts[h];
            w.check(bareWord_(host) ? 0 : -1);
            w.print(" %s", host != nullptr ? host : "");
        }
        ++written;
    }
    if (written != rec->numOccupyRequests) {
        return 50;
    }
    w.print(" %d", rec->idx);
    w.text(rec->userName);
    w.print("\n");
    return w.finish(out);
}

int writeJobVacated(FILE* out, const struct jobVacatedRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->userId, rec->idx);
    w.text(rec->userName);
    w.print("\n");
    return w.finish(out);
}

int writeJobFanoutInfo(FILE* out, const struct jobFanoutInfoRec* rec) {
    // The fan-out coder writes in pieces; the line goes out whole or not at all.
    lineWriter_ w;
    fileHandleType = 1;
    w.check(handleFanoutFileStream(w.stream(), const_cast<jobFanoutInfoRec*>(rec)) < 0 ? -1 : 0);
    // The fan-out text leaves the end of the line to its record's writer.
    w.print("\n");
    return w.finish(out);
}

int writeEventAdrsvFinish(FILE* out, const struct eventAdrsvFinishRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", time32_(rec->rsvReqTime), rec->options, rec->uid);
    w.text(rec->rsvId);
    w.text(rec->name);
    w.text(rec->timeWindow);
    w.text(rec->creator);
    w.print(" %d %d", time32_(rec->duration), rec->numReses);
    for (int i = 0; i < rec->numReses && rec->alloc != nullptr; ++i) {
        w.text(rec->alloc[i].resName);
        w.print(" %d", rec->alloc[i].count);
    }
    w.text(rec->rsvUnit);
    w.text(rec->users);
    w.print("\n");
    return w.finish(out);
}
