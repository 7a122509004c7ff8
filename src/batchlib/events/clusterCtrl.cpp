// Queue, host, daemon and calendar records.
#include "batchlib/events/clusterCtrl.h"

#include <cstddef>
#include <cstdlib>
#include <initializer_list>

#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobStart.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

const ownedMember_ kLoadIndexMembers[] = {
    ownList_(OWN_TEXT_LIST, offsetof(loadIndexRec, name), offsetof(loadIndexRec, nIdx)),
};

const ownedMember_ kCalNewMembers[] = {
    ownText_(offsetof(calNewRec, name)),
    ownText_(offsetof(calNewRec, desc)),
    ownText_(offsetof(calNewRec, calExpr)),
};

#define M_(f) offsetof(hostPowerStatusRec, f)
const ownedMember_ kHostPowerStatusMembers[] = {
    ownText_(M_(triggerName)),
    ownList_(OWN_TEXT_LIST, M_(hosts), M_(numHosts)),
    ownText_(M_(message)),
};
#undef M_

}  // namespace

void freeLoadIndexRec_(struct loadIndexRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kLoadIndexMembers));
}

void freeCalNewRec_(struct calNewRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kCalNewMembers));
}

void freeHostPowerStatusRec_(struct hostPowerStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kHostPowerStatusMembers));
}

int copyLoadIndexRec_(struct loadIndexRec* dst, const struct loadIndexRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kLoadIndexMembers));
}

namespace {

// The user of a queue or host operation: its id (from 2.2, else -1; always
// for a host group's host), then its name (above 4, else looked up by id),
// then the message (from 6, else empty).
int readOperator(bodyReader_& r, bool idAlways, int* userId, char* userName, char* message,
                 const char* reader) {
    *userId = -1;
    if (idAlways || versionFrom_(2.2)) {
        READ_STEP_(readInt_(r, userId, "%s offset[%d:%d]: userId"));
    }
    if (versionAbove_(4)) {
        READ_STEP_(readField_(r, userName, 60, 1, "userName"));
    } else {
        READ_STEP_(userNameFromId_(*userId, userName, false, reader));
    }
    if (versionFrom_(6)) {
        READ_STEP_(readField_(r, message, 512, 0, "message"));
    }
    return 0;
}

void writeOperator(lineWriter_& w, int userId, const char* userName, const char* message) {
    w.print(" %d", userId);
    w.text(userName);
    w.text(message);
    w.print("\n");
}

}  // namespace

int readQueueCtrl(const char* body, struct queueCtrlRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readInt_(r, &rec->opCode, "%s offset[%d:%d]: opCode"));
    READ_STEP_(readField_(r, rec->queue, sizeof rec->queue, 1, "queue"));
    return readOperator(r, false, &rec->userId, rec->userName, rec->message, "readQueueCtrl");
}

int readHostCtrl(const char* body, struct hostCtrlRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readInt_(r, &rec->opCode, "%s offset[%d:%d]: opCode"));
    READ_STEP_(readField_(r, rec->host, sizeof rec->host, 0, "host"));
    return readOperator(r, false, &rec->userId, rec->userName, rec->message, "readHostCtrl");
}

int readEventHghostCtrl(const char* body, struct eventHghostCtrlRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readInt_(r, &rec->opCode, "%s offset[%d:%d]: opCode"));
    READ_STEP_(readField_(r, rec->host, sizeof rec->host, 0, "host"));
    READ_STEP_(readField_(r, rec->grpname, sizeof rec->grpname, 0, "grpname"));
    return readOperator(r, true, &rec->userId, rec->userName, rec->message, "readHostCtrl");
}

int readVqmDie(const char* body, struct vqmDieRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readField_(r, rec->master, sizeof rec->master, 0, "master"));
    if (!r.numbers({asInt_(&rec->numRemoveJobs), asInt_(&rec->exitCode)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: numRemoveJobs exitCode");
    }
    if (versionFrom_(6)) {
        READ_STEP_(readField_(r, rec->message, sizeof rec->message, 0, "message"));
    }
    if (versionFrom_(9.111) && !r.numbers({asInt_(&rec->numHostStautsLogs)})) {
        EVENT_ERR_("%s offset[%d]: numHostStautsLogs", r.groupPosition());
        return 46;
    }
    return 0;
}

int readVqmStart(const char* body, struct vqmStartRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readField_(r, rec->master, sizeof rec->master, 0, "master"));
    READ_STEP_(readField_(r, rec->cluster, sizeof rec->cluster, 0, "cluster"));
    if (!r.numbers({asInt_(&rec->numHosts), asInt_(&rec->numQueues)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: numHosts numQueues");
    }
    return 0;
}

int readUnfulfill(const char* body, struct unfulfillRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->notSwitched), asInt_(&rec->sig),
                    asInt_(&rec->sig1), asInt_(&rec->sig1Flags), asTime32_(&rec->chkPeriod),
                    asInt_(&rec->notModified)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 7 fields: jobId notSwitched sig sig1 "
                            "sig1Flags chkPeriod notModified");
    }
    return versionAbove_(3) ? readInt_(r, &rec->idx, "%s offset[%d:%d]: idx") : 0;
}

int readLoadIndex(const char* body, struct loadIndexRec* rec) {
    bodyReader_ r(body);
    const char* start = r.pos();
    READ_STEP_(readInt_(r, &rec->nIdx, "%s offset[%d:%d]: nIdx"));
    if (rec->nIdx < 0) {
        rec->nIdx = 0;
        return 55;
    }
    // A name takes at least its quotes; a count the line cannot hold is
    // refused before anything is allocated.
    if (static_cast<size_t>(rec->nIdx) > r.roomFor(rec->nIdx, 2)) {
        rec->nIdx = 0;
        r.failGroup(start, 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: nIdx");
    }
    rec->name = static_cast<char**>(calloc(rec->nIdx > 0 ? rec->nIdx : 1, sizeof(char*)));
    if (rec->name == nullptr) {
        rec->nIdx = 0;
        return 55;
    }
    for (int i = 0; i < rec->nIdx; ++i) {
        // The names not read stay null and the count as the line gave it.
        READ_STEP_(readText_(r, &rec->name[i], "name[i]"));
    }
    return 0;
}

int readCalNew(const char* body, struct calNewRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->userId), asInt_(&rec->options)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 2 fields: userId options");
    }
    READ_STEP_(readText_(r, &rec->name, "name"));
    READ_STEP_(readText_(r, &rec->desc, "desc"));
    return readText_(r, &rec->calExpr, "calExpr");
}

int readLogSwitch(const char* body, struct logSwitchRec* rec) {
    bodyReader_ r(body);
    return readInt_(r, &rec->lastJobId, "%s offset[%d:%d]: lastJobId");
}

int readCpuprofileStatus(const char* body, struct cpuprofileStatusRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(
        readField_(r, rec->servicePartition, sizeof rec->servicePartition, 1, "servicePartition"));
    if (r.numbers({asInt_(&rec->slotsRequired), asInt_(&rec->slotsAllocated),
                   asInt_(&rec->slotsLent), asInt_(&rec->slotsBorrowed)})) {
        return 0;
    }
    if (r.failedField() == 2) {
        // The older form carries one number: required and allocated alike.
        rec->slotsAllocated = rec->slotsRequired;
        rec->slotsLent = rec->slotsBorrowed = 0;
        return 0;
    }
    rec->slotsAllocated = rec->slotsLent = rec->slotsBorrowed = 0;
    return NUMBERS_ERR_(r,
                        "%s offset[%d:%d]: slotsRequired slotsAllocated slotsLent slotsBorrowed");
}

int readHostPowerStatus(const char* body, struct hostPowerStatusRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readInt_(r, &rec->reqId, "%s offset[%d:%d]: reqId"));
    READ_STEP_(readInt_(r, &rec->status, "%s offset[%d:%d]: status"));
    READ_STEP_(readInt_(r, &rec->trigger, "%s offset[%d:%d]: trigger"));
    READ_STEP_(readText_(r, &rec->triggerName, "triggerName"));
    READ_STEP_(readText_(r, &rec->message, "message"));
    READ_STEP_(readInt_(r, &rec->opCode, "%s offset[%d:%d]: opCode"));
    READ_STEP_(readInt_(r, &rec->numHosts, "%s offset[%d:%d]: numHosts"));
    if (rec->numHosts < 0) {
        rec->numHosts = 0;
        return 55;
    }
    // Folded names are kept as they stand.
    return readTextList_(r, &rec->numHosts, &rec->hosts, "hosts");
}

namespace {

// A control record's line: the operation, the names it acts on, then who
// asked and why.
template <typename Rec>
int writeControl(FILE* out, const Rec* rec, std::initializer_list<const char*> names) {
    lineWriter_ w;
    w.print(" %d", rec->opCode);
    for (const char* name : names) {
        w.text(name);
    }
    writeOperator(w, rec->userId, rec->userName, rec->message);
    return w.finish(out);
}

}  // namespace

int writeQueueCtrl(FILE* out, const struct queueCtrlRec* rec) {
    return writeControl(out, rec, {rec->queue});
}

int writeHostCtrl(FILE* out, const struct hostCtrlRec* rec) {
    return writeControl(out, rec, {rec->host});
}

int writeEventHghostCtrl(FILE* out, const struct eventHghostCtrlRec* rec) {
    return writeControl(out, rec, {rec->host, rec->grpname});
}

int writeVqmDie(FILE* out, const struct vqmDieRec* rec) {
    lineWriter_ w;
    w.text(rec->master);
    w.print(" %d %d", rec->numRemoveJobs, rec->exitCode);
    w.text(rec->message);
    w.print(" %d\n", rec->numHostStautsLogs);
    return w.finish(out);
}

int writeVqmStart(FILE* out, const struct vqmStartRec* rec) {
    lineWriter_ w;
    w.text(rec->master);
    w.text(rec->cluster);
    w.print(" %d %d\n", rec->numHosts, rec->numQueues);
    return w.finish(out);
}

int writeUnfulfill(FILE* out, const struct unfulfillRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d %d %d %d\n", rec->jobId, rec->notSwitched, rec->sig, rec->sig1,
            rec->sig1Flags, time32_(rec->chkPeriod), rec->notModified, rec->idx);
    return w.finish(out);
}

int writeLoadIndex(FILE* out, const struct loadIndexRec* rec) {
    lineWriter_ w;
    w.print(" %d", rec->nIdx);
    for (int i = 0; i < rec->nIdx; ++i) {
        w.text(rec->name != nullptr ? rec->name[i] : nullptr);
    }
    w.print("\n");
    return w.finish(out);
}

int writeCalNew(FILE* out, const struct calNewRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->userId, rec->options);
    w.text(rec->name);
    w.text(rec->desc);
    w.text(rec->calExpr);
    w.print("\n");
    return w.finish(out);
}

int writeLogSwitch(FILE* out, const struct logSwitchRec* rec) {
    lineWriter_ w;
    w.print(" %d \n", rec->lastJobId);
    return w.finish(out);
}

int writeCpuprofileStatus(FILE* out, const struct cpuprofileStatusRec* rec) {
    lineWriter_ w;
    w.text(rec->servicePartition);
    w.print(" %d %d %d %d\n", rec->slotsRequired, rec->slotsAllocated, rec->slotsLent,
            rec->slotsBorrowed);
    return w.finish(out);
}

int writeHostPowerStatus(FILE* out, const struct hostPowerStatusRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->reqId, rec->status, rec->trigger);
    w.text(rec->triggerName);
    w.text(rec->message);
    w.print(" %d", rec->opCode);
    writeHostList_(w, rec->numHosts, rec->hosts);
    w.print("\n");
    return w.finish(out);
}
