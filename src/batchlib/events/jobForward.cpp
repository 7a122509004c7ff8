// Job forwarding, force, chunk, provisioning and data-stage records.
#include "batchlib/events/jobForward.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "batchlib/comm/baseServices.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobSwitch.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobForwardRec, f)
const ownedMember_ kJobForwardMembers[] = {
    ownText_(M_(cluster)),
    ownList_(OWN_TEXT_LIST, M_(reserHosts), M_(numReserHosts)),
    ownText_(M_(srcCluster)),
    ownText_(M_(effectiveResReq)),
};
#undef M_

#define M_(f) offsetof(jobForceRec, f)
const ownedMember_ kJobForceMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExecHosts)),
    ownText_(M_(optText42)),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrl), M_(numRmtCtrl)),
};
#undef M_

#define M_(f) offsetof(jobChunkRec, f)
const ownedMember_ kJobChunkMembers[] = {
    ownPod_(M_(memJobId), M_(memSize), sizeof(int64_t), OWN_COUNT_64),
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExHosts), OWN_COUNT_64),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots), OWN_COUNT_64),
};
#undef M_

#define M_(f) offsetof(jobProvisionStartRec, f)
const ownedMember_ kJobProvisionStartMembers[] = {
    ownText_(M_(provision_reqid)),
    ownOne_(OWN_START_RECORD, M_(jobStartLog)),
    ownText_(M_(liveMigrateHost)),
};
#undef M_

#define M_(f) offsetof(jobProvisionEndRec, f)
const ownedMember_ kJobProvisionEndMembers[] = {
    ownText_(M_(provision_reqid)),
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExecHosts)),
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(numHosts)),
    ownText_(M_(liveMigrateHost)),
};
#undef M_

#define M_(f) offsetof(jobProvHostRec, f)
const ownedMember_ kJobProvHostMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(numHost), OWN_SHARED_COUNT),
    ownPod_(M_(hostStatusList), M_(numHost), sizeof(int), OWN_SHARED_COUNT),
    ownOne_(OWN_START_RECORD, M_(jobStartLog)),
};
#undef M_

#define M_(f) offsetof(jobDataStageRec, f)
const ownedMember_ kJobDataStageMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(nHosts)),
    ownText_(M_(userName)),
    ownText_(M_(stageInCmd)),
    ownText_(M_(stageOutCmd)),
};
#undef M_

}  // namespace

void freeJobForwardRec_(struct jobForwardRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobForwardMembers));
}

void freeJobForceRec_(struct jobForceRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobForceMembers));
}

void freeJobChunkRec_(struct jobChunkRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobChunkMembers));
}

void freeJobProvisionStartRec_(struct jobProvisionStartRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobProvisionStartMembers));
}

void freeJobProvisionEndRec_(struct jobProvisionEndRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobProvisionEndMembers));
}

void freeJobProvHostRec_(struct jobProvHostRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobProvHostMembers));
}

void freeJobDataStageRec_(struct jobDataStageRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobDataStageMembers));
}

int copyJobForwardRec_(struct jobForwardRec* dst, const struct jobForwardRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobForwardMembers));
}

int copyJobForceRec_(struct jobForceRec* dst, const struct jobForceRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobForceMembers));
}

int copyJobProvisionStartRec_(struct jobProvisionStartRec* dst,
                              const struct jobProvisionStartRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobProvisionStartMembers));
}

int copyJobProvisionEndRec_(struct jobProvisionEndRec* dst, const struct jobProvisionEndRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobProvisionEndMembers));
}

int copyJobProvHostRec_(struct jobProvHostRec* dst, const struct jobProvHostRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobProvHostMembers));
}

int copyJobDataStageRec_(struct jobDataStageRec* dst, const struct jobDataStageRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobDataStageMembers));
}

namespace {

constexpr int kLiveMigration = 0x80;

// A host list whose count was read: the names, then unfolded. A negative
// count is no list (55).
int readHosts(bodyReader_& r, int* count, char*** list, const char* name) {
    if (*count < 0) {
        *count = 0;
        return 55;
    }
    READ_STEP_(readTextList_(r, count, list, name));
    return *count > 0 ? expandHostList(count, list) : 0;
}

// A 64-bit count that must fit the int the lists are handled in: a larger
// one is refused, never narrowed.
int readCount64(bodyReader_& r, int64_t* count, const char* format) {
    const char* start = r.pos();
    READ_STEP_(readInt64_(r, count, format));
    if (*count > INT_MAX) {
        r.failGroup(start, 1);
        return NUMBERS_ERR_(r, format);
    }
    return 0;
}

// A host list with a 64-bit count.
int readHosts64(bodyReader_& r, int64_t* count, char*** list, const char* name) {
    int narrow = static_cast<int>(*count < 0 ? -1 : *count);
    int result = readHosts(r, &narrow, list, name);
    *count = narrow;
    return result;
}

int copyNames(int count, char* const* from, int64_t* outCount, char*** out) {
    *outCount = count;
    if (count <= 0 || from == nullptr) {
        return 0;
    }
    *out = static_cast<char**>(calloc(static_cast<size_t>(count), sizeof(char*)));
    if (*out == nullptr) {
        *outCount = 0;
        return 55;
    }
    for (int i = 0; i < count; ++i) {
        (*out)[i] = putstr_(from[i]);
        if ((*out)[i] == nullptr) {
            *outCount = i;
            return 55;
        }
    }
    return 0;
}

void writeNames(lineWriter_& w, int count, char* const* names) {
    for (int i = 0; i < count && names != nullptr; ++i) {
        w.text(names[i]);
    }
}

// A nested start record, without its line end.
void writeStart(lineWriter_& w, const jobStartRec& start) {
    w.check(writeJobStart(w.stream(), &start, 0) == 0 ? 0 : -1);
}

}  // namespace

int readJobForward(const char* body, struct jobForwardRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->numReserHosts)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 2 fields: jobId numReserHosts");
    }
    READ_STEP_(readText_(r, &rec->cluster, "cluster"));
    if (rec->numReserHosts < 0) {
        rec->numReserHosts = 0;
    }
    READ_STEP_(readHosts(r, &rec->numReserHosts, &rec->reserHosts, "reserHosts"));
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    if (versionFrom_(5)) {
        READ_STEP_(readInt_(r, &rec->jobRmtAttr, "%s offset[%d:%d]: jobRmtAttr"));
    }
    bool from91 = versionFrom_(9.1);
    READ_STEP_(gatedText_(r, from91, &rec->srcCluster, "srcCluster"));
    if (from91) {
        READ_STEP_(readInt64_(r, &rec->srcJobId, "%s offset[%d:%d] srcJobId"));
        READ_STEP_(readInt64_(r, &rec->dstJobId, "%s offset[%d:%d] dstJobId"));
    }
    READ_STEP_(gatedText_(r, from91, &rec->effectiveResReq, "effectiveResReq"));
    if (versionFrom_(10.1)) {
        READ_STEP_(
            readInt_(r, &rec->ineligiblePendingTime, "%s offset[%d:%d] ineligiblePendingTime"));
    }
    return 0;
}

int writeJobForward(FILE* out, const struct jobForwardRec* rec) {
    int foldedCount = 0;
    char** folded = nullptr;
    if (compressHostList(rec->numReserHosts, rec->reserHosts, &foldedCount, &folded) != 0) {
        return 54;
    }
    int count = folded != nullptr ? foldedCount : rec->numReserHosts;
    char* const* hosts = folded != nullptr ? folded : rec->reserHosts;
    lineWriter_ w;
    w.print(" %d %d", rec->jobId, count);
    w.text(rec->cluster);
    writeNames(w, count, hosts);
    w.print(" %d %d", rec->idx, rec->jobRmtAttr);
    w.text(rec->srcCluster);
    w.print(" %lld %lld", static_cast<long long>(rec->srcJobId),
            static_cast<long long>(rec->dstJobId));
    w.textOrEmpty(rec->effectiveResReq);
    w.print(" %d\n", rec->ineligiblePendingTime);
    for (int i = 0; folded != nullptr && i < foldedCount; ++i) {
        free(folded[i]);
    }
    free(folded);
    return w.finish(out);
}

int readJobForce(const char* body, struct jobForceRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->userId), asInt_(&rec->idx),
                    asInt_(&rec->options), asInt_(&rec->numExecHosts)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 5 fields: jobId userId idx options "
                            "numExecHosts");
    }
    READ_STEP_(readHosts(r, &rec->numExecHosts, &rec->execHosts, "execHosts"));
    if (versionAbove_(4)) {
        READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    } else {
        READ_STEP_(userNameFromId_(rec->userId, rec->userName, false, "readJobForce"));
    }
    if (versionAbove_(4.2)) {
        // A text that is missing or too long fails without a text of its own.
        READ_STEP_(r.text(&rec->optText42, 0, 512));
    }
    return readRmtCtrlRows_(r, &rec->rmtJobCtrlStage, &rec->numRmtCtrl, &rec->rmtCtrl,
                            "%s offset[%d:%d]: rmtJobCtrlStage", "%s offset[%d:%d]: numRmtCtrl");
}

int writeJobForce(FILE* out, const struct jobForceRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d", rec->jobId, rec->userId, rec->idx, rec->options);
    writeHostList_(w, rec->numExecHosts, rec->execHosts);
    w.text(rec->userName);
    w.text(rec->optText42);
    w.print(" %d", rec->rmtJobCtrlStage);
    writeRmtCtrlList_(w, rec->numRmtCtrl, rec->rmtCtrl);
    w.print("\n");
    return w.finish(out);
}

int readJobChunk(const char* body, struct jobChunkRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readCount64(r, &rec->memSize, "%s offset[%d:%d]: memSize"));
    if (rec->memSize < 0) {
        return 55;
    }
    int64_t* ids = nullptr;
    int stored = 0;
    int result =
        readEntries_(r, static_cast<int>(rec->memSize), 2, &ids, &stored, [&r](int64_t& id, int i) {
            if (!r.numbers({asInt64_(&id)})) {
                return NUMBERS_ERR_(r, "%s offset[%d:%d]: memJobId[%d]", i);
            }
            return 0;
        });
    if (result != 0) {
        // The ids belong to the record only when all of them were read.
        free(ids);
        return result;
    }
    rec->memJobId = ids;
    READ_STEP_(readCount64(r, &rec->numExHosts, "%s offset[%d:%d]: numExHosts"));
    READ_STEP_(readHosts64(r, &rec->numExHosts, &rec->execHosts, "execHosts"));
    rec->nextStatusNo = -1;
    if (versionFrom_(9.11)) {
        READ_STEP_(readInt_(r, &rec->nextStatusNo, "%s offset[%d:%d] nextStatusNo"));
    }
    if (versionFrom_(9.13)) {
        READ_STEP_(readCount64(r, &rec->numAllocSlots, "%s offset[%d:%d]: numAllocSlots"));
        if (rec->numAllocSlots != 0) {
            return readHosts64(r, &rec->numAllocSlots, &rec->allocSlots, "allocSlots");
        }
    }
    // The slots default to the execution hosts, one name a slot.
    return copyNames(static_cast<int>(rec->numExHosts), rec->execHosts, &rec->numAllocSlots,
                     &rec->allocSlots);
}

int writeJobChunk(FILE* out, const struct jobChunkRec* rec) {
    lineWriter_ w;
    w.print(" %lld", static_cast<long long>(rec->memSize));
    for (int64_t i = 0; i < rec->memSize && rec->memJobId != nullptr; ++i) {
        w.print(" %lld", static_cast<long long>(rec->memJobId[i]));
    }
    // Counts beyond an int never come from a line; they are not written.
    w.check(rec->numExHosts <= INT_MAX && rec->numAllocSlots <= INT_MAX ? 0 : -1);
    writeHostList_(w, static_cast<int>(rec->numExHosts), rec->execHosts);
    w.print(" %d", rec->nextStatusNo);
    if (rec->numAllocSlots == rec->numExHosts) {
        w.print(" 0");
    } else {
        writeHostList_(w, static_cast<int>(rec->numAllocSlots), rec->allocSlots);
    }
    w.print("\n");
    return w.finish(out);
}

int readJobProvisionStart(const char* body, struct jobProvisionStartRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx");
    }
    READ_STEP_(readText_(r, &rec->provision_reqid, "provision_reqid"));
    if (!r.numbers({asInt_(&rec->provisionFlags), asInt_(&rec->hasJobStartLog)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: provisionFlags, hasJobStartLog");
    }
    if (rec->hasJobStartLog != 0) {
        READ_STEP_(readJobStartAt_(r, &rec->jobStartLog));
    }
    if (versionFrom_(9.1) && (rec->provisionFlags & kLiveMigration)) {
        READ_STEP_(readText_(r, &rec->liveMigrateHost, "liveMigrateHost"));
    }
    return 0;
}

int writeJobProvisionStart(FILE* out, const struct jobProvisionStartRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->jobId, rec->idx);
    w.text(rec->provision_reqid);
    w.print(" %d %d", rec->provisionFlags, rec->hasJobStartLog);
    if (rec->hasJobStartLog != 0) {
        writeStart(w, rec->jobStartLog);
    }
    if (rec->provisionFlags & kLiveMigration) {
        w.text(rec->liveMigrateHost);
    }
    w.print("\n");
    return w.finish(out);
}

int readJobProvisionEnd(const char* body, struct jobProvisionEndRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx");
    }
    READ_STEP_(readText_(r, &rec->provision_reqid, "provision_reqid"));
    if (!r.numbers(
            {asInt_(&rec->provisionFlags), asInt_(&rec->state), asInt_(&rec->numExecHosts)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: provisionFlags, state, numExecHosts");
    }
    READ_STEP_(readTextList_(r, &rec->numExecHosts, &rec->execHosts, "execHosts"));
    if (rec->numExecHosts > 0) {
        READ_STEP_(expandHostList(&rec->numExecHosts, &rec->execHosts));
    }
    READ_STEP_(readInt_(r, &rec->numHosts, "%s offset[%d:%d]: numHosts"));
    READ_STEP_(readTextList_(r, &rec->numHosts, &rec->hosts, "hosts"));
    if (rec->numHosts > 0) {
        READ_STEP_(expandHostList(&rec->numHosts, &rec->hosts));
    }
    if (rec->provisionFlags & kLiveMigration) {
        READ_STEP_(readText_(r, &rec->liveMigrateHost, "liveMigrateHost"));
    }
    return 0;
}

int writeJobProvisionEnd(FILE* out, const struct jobProvisionEndRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->jobId, rec->idx);
    w.text(rec->provision_reqid);
    w.print(" %d %d", rec->provisionFlags, rec->state);
    writeHostList_(w, rec->numExecHosts, rec->execHosts);
    writeHostList_(w, rec->numHosts, rec->hosts);
    if (rec->provisionFlags & kLiveMigration) {
        w.text(rec->liveMigrateHost);
    }
    w.print("\n");
    return w.finish(out);
}

int readJobProvHost(const char* body, struct jobProvHostRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->status),
                    asInt_(&rec->numHost)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx status numHost");
    }
    if (rec->numHost > 0) {
        // The names are not unfolded: each has a status of its own.
        READ_STEP_(readTextList_(r, &rec->numHost, &rec->hosts, "hosts"));
        rec->hostStatusList = static_cast<int*>(calloc(rec->numHost, sizeof(int)));
        if (rec->hostStatusList == nullptr) {
            freeJobProvHostRec_(rec);
            rec->numHost = 0;
            return 55;
        }
        for (int i = 0; i < rec->numHost; ++i) {
            if (!r.numbers({asInt_(&rec->hostStatusList[i])})) {
                return NUMBERS_ERR_(r, "%s offset[%d:%d]: hostStatusList");
            }
        }
    }
    READ_STEP_(readInt_(r, &rec->hasJobStartLog, "%s offset[%d:%d]: hasJobStartLog"));
    if (rec->hasJobStartLog != 0) {
        rec->jobStartLog = jobStartRec{};
        return readJobStartAt_(r, &rec->jobStartLog);
    }
    return 0;
}

int writeJobProvHost(FILE* out, const struct jobProvHostRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d", rec->jobId, rec->idx, rec->status, rec->numHost);
    if (rec->numHost > 0) {
        // Never folded: the statuses follow the names one by one.
        writeNames(w, rec->numHost, rec->hosts);
        w.check(rec->hosts != nullptr && rec->hostStatusList != nullptr ? 0 : -1);
        for (int i = 0; i < rec->numHost && rec->hostStatusList != nullptr; ++i) {
            w.print(" %d", rec->hostStatusList[i]);
        }
    }
    w.print(" %d", rec->hasJobStartLog);
    // The reader takes a start record after any flag but 0; one written only
    // for 1 would leave a line that does not read back.
    if (rec->hasJobStartLog != 0) {
        writeStart(w, rec->jobStartLog);
    }
    w.print("\n");
    return w.finish(out);
}

int readJobDataStage(const char* body, struct jobDataStageRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->id), asInt_(&rec->flags),
                    asInt_(&rec->state)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 5 fields: jobId idx id flags state");
    }
    if (rec->state == 2) {
        READ_STEP_(readInt_(r, &rec->nHosts, "%s offset[%d:%d]: nHosts"));
        if (rec->nHosts > 0) {
            READ_STEP_(readHosts(r, &rec->nHosts, &rec->hosts, "hosts"));
        }
        READ_STEP_(readText_(r, &rec->userName, "userName"));
        if (!r.numbers({asInt64_(&rec->minSize), asInt64_(&rec->size)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: minSize size");
        }
        READ_STEP_(readText_(r, &rec->stageInCmd, "stageInCmd"));
        READ_STEP_(readText_(r, &rec->stageOutCmd, "stageOutCmd"));
    }
    READ_STEP_(readInt64_(r, &rec->stageJobId, "%s offset[%d:%d]: stageJobId"));
    if (!r.numbers({asInt_(&rec->stageJobExitStatus), asInt_(&rec->exitStatus)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: stageJobExitStatus exitStatus");
    }
    return 0;
}

int writeJobDataStage(FILE* out, const struct jobDataStageRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d", rec->jobId, rec->idx, rec->id, rec->flags, rec->state);
    if (rec->state == 2) {
        writeHostList_(w, rec->nHosts, rec->hosts);
        w.text(rec->userName);
        w.print(" %lld %lld", static_cast<long long>(rec->minSize),
                static_cast<long long>(rec->size));
        w.text(rec->stageInCmd);
        w.text(rec->stageOutCmd);
    }
    w.print(" %lld %d %d\n", static_cast<long long>(rec->stageJobId), rec->stageJobExitStatus,
            rec->exitStatus);
    return w.finish(out);
}

int vyq_readJobProvisionStart(const char* body, struct jobProvisionStartRec* rec) {
    return readJobProvisionStart(body, rec);
}

int vyq_writeJobProvisionStart(FILE* out, const struct jobProvisionStartRec* rec) {
    return writeJobProvisionStart(out, rec);
}

int vyq_readJobProvisionEnd(const char* body, struct jobProvisionEndRec* rec) {
    return readJobProvisionEnd(body, rec);
}

int vyq_writeJobProvisionEnd(FILE* out, const struct jobProvisionEndRec* rec) {
    return writeJobProvisionEnd(out, rec);
}
