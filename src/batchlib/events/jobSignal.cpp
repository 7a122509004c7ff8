// Job signal, requeue, message and exception records.
#include "batchlib/events/jobSignal.h"

#include <cstddef>
#include <cstring>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/baseServices.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobStatus.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(jobSignalRec, f)
const ownedMember_ kJobSignalMembers[] = {
    ownText_(M_(signalSymbol)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownOne_(OWN_INDEX_BLOCK, M_(arrayIndex)),
};
#undef M_

const ownedMember_ kJobMsgMembers[] = {
    ownText_(offsetof(jobMsgRec, src)),
    ownText_(offsetof(jobMsgRec, dest)),
    ownText_(offsetof(jobMsgRec, msg)),
};

const ownedMember_ kJobExtMsgMembers[] = {
    ownText_(offsetof(jobExtMsgRec, desc)),
    ownText_(offsetof(jobExtMsgRec, fileName)),
};

const ownedMember_ kJobStatAckMembers[] = {
    ownText_(offsetof(jobStatAckRec, srcCluster)),
    ownText_(offsetof(jobStatAckRec, dstCluster)),
};

const ownedMember_ kJobAcceptackMembers[] = {
    ownText_(offsetof(jobAcceptackRec, srcCluster)),
    ownText_(offsetof(jobAcceptackRec, dstCluster)),
};

}  // namespace

void freeJobSignalRec_(struct jobSignalRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobSignalMembers));
}

void freeJobMsgRec_(struct jobMsgRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobMsgMembers));
}

void freeJobExtMsgRec_(struct jobExtMsgRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobExtMsgMembers));
}

void freeJobStatAckRec_(struct jobStatAckRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobStatAckMembers));
}

void freeJobAcceptackRec_(struct jobAcceptackRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobAcceptackMembers));
}

int copyJobSignalRec_(struct jobSignalRec* dst, const struct jobSignalRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobSignalMembers));
}

int copyJobMsgRec_(struct jobMsgRec* dst, const struct jobMsgRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobMsgMembers));
}

int copyJobExtMsgRec_(struct jobExtMsgRec* dst, const struct jobExtMsgRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobExtMsgMembers));
}

int copyJobStatAckRec_(struct jobStatAckRec* dst, const struct jobStatAckRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobStatAckMembers));
}

int copyJobAcceptackRec_(struct jobAcceptackRec* dst, const struct jobAcceptackRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobAcceptackMembers));
}

int readJobSignal(const char* body, struct jobSignalRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->userId), asInt_(&rec->runCount)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: jobId userId runCount");
    }
    READ_STEP_(readText_(r, &rec->signalSymbol, "signalSymbol"));
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    if (versionAbove_(4)) {
        READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    } else {
        READ_STEP_(userNameFromId_(rec->userId, rec->userName, true, "readJobSignal"));
    }
    READ_STEP_(readClusterIds_(r, versionFrom_(9.1), &rec->srcCluster, &rec->srcJobId,
                               &rec->dstCluster, &rec->dstJobId));
    if (versionFrom_(10.1)) {
        READ_STEP_(readIndexRangesAt_(r, &rec->arrayIndex));
        READ_STEP_(readInt_(r, &rec->jStatus, "%s offset[%d:%d]: jStatus"));
    }
    return 0;
}

int readRequeue(const char* body, struct requeueRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readInt_(r, &rec->jobId, "%s offset[%d:%d]: jobId"));
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    if (versionFrom_(9.13)) {
        READ_STEP_(readInt_(r, &rec->jobStatus, "%s offset[%d:%d]: jobStatus"));
    }
    return 0;
}

int readJobMsg(const char* body, struct jobMsgRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers(
            {asInt_(&rec->userId), asInt_(&rec->jobId), asInt_(&rec->msgId), asInt_(&rec->type)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 4 fields: userId jobId msgId type");
    }
    READ_STEP_(readText_(r, &rec->src, "src"));
    READ_STEP_(readText_(r, &rec->dest, "dest"));
    READ_STEP_(readText_(r, &rec->msg, "msg"));
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    return 0;
}

int readJobMsgAck(const char* body, struct jobMsgRec* rec) {
    return readJobMsg(body, rec);
}

int readJobExternalMsg(const char* body, struct jobExtMsgRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->msgIdx),
                    asInt_(&rec->userId), asInt64_(&rec->dataSize), asTime32_(&rec->postTime),
                    asInt_(&rec->dataStatus)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 7 fields: jobId idx msgIdx userId "
                            "dataSize postTime dataStatus");
    }
    READ_STEP_(readText_(r, &rec->desc, "desc"));
    bool named = versionAbove_(4);
    if (named) {
        READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    } else {
        READ_STEP_(userNameFromId_(rec->userId, rec->userName, false, "readJobExternalMsg"));
    }
    if (named && versionFrom_(9.1) && !r.numbers({asInt_(&rec->options)})) {
        EVENT_ERR_("%s offset[%d:1]: %s", static_cast<int>(r.pos() - eventLineStart) + 1,
                   "options");
        return 46;
    }
    rec->nextStatusNo = -1;
    if (versionFrom_(9.11)) {
        READ_STEP_(readInt_(r, &rec->nextStatusNo, "%s offset[%d:%d] nextStatusNo"));
    }
    return 0;
}

int readJobAttaData(const char* body, struct jobExtMsgRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->msgIdx),
                    asInt64_(&rec->dataSize), asInt_(&rec->dataStatus)})) {
        return NUMBERS_ERR_(
            r, "%s offset[%d:%d]: First 5 fields: jobId idx msgIdx dataSize dataStatus");
    }
    return readText_(r, &rec->fileName, "fileName");
}

int readJobStatAck(const char* body, struct jobStatAckRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->statusNum)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jobId statusNum");
    }
    if (versionAbove_(3)) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    }
    return readClusterIds_(r, versionFrom_(9.1), &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                           &rec->dstJobId);
}

int readJobAcceptack(const char* body, struct jobAcceptackRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readInt_(r, &rec->jobId, "%s offset[%d:%d]: jobId"));
    READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
    READ_STEP_(readInt_(r, &rec->jobRmtAttr, "%s offset[%d:%d]: jobRmtAttr"));
    return readClusterIds_(r, true, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                           &rec->dstJobId);
}

int readJobException(const char* body, struct jobExceptionRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->execptMask), asInt_(&rec->actMask),
                    asTime32_(&rec->timeEvent), asInt_(&rec->exceptInfo), asInt_(&rec->idx)})) {
        return NUMBERS_ERR_(
            r, "%s offset[%d:%d]: 6 fields: jobId execptMask actMask timeEvent exceptInfo idx");
    }
    return 0;
}

int readJobAttrSet(const char* body, struct jobAttrSetRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers(
            {asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->uid), asInt_(&rec->port)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jobId idx uid port");
    }
    return 0;
}

int writeJobSignal(FILE* out, const struct jobSignalRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->userId, rec->runCount);
    w.text(rec->signalSymbol);
    w.print(" %d", rec->idx);
    w.text(rec->userName);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.check(writeIndexRangeList(w.stream(), &rec->arrayIndex) == 0 ? 0 : -1);
    w.print(" %d\n", rec->jStatus);
    return w.finish(out);
}

int writeRequeue_(FILE* out, const struct requeueRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d\n", rec->jobId, rec->idx, rec->jobStatus);
    return w.finish(out);
}

int writeJobMsg_(FILE* out, const struct jobMsgRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d", rec->userId, rec->jobId, rec->msgId, rec->type);
    w.text(rec->src);
    w.text(rec->dest);
    w.text(rec->msg);
    w.print(" %d\n", rec->idx);
    return w.finish(out);
}

int writeJobExternalMsg_(FILE* out, const struct jobExtMsgRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %lld", rec->jobId, rec->idx, rec->msgIdx, rec->userId,
            static_cast<long long>(rec->dataSize));
    w.time32(rec->postTime);
    w.print(" %d", rec->dataStatus);
    w.text(rec->desc);
    w.text(rec->userName);
    w.print(" %d %d\n", rec->options, rec->nextStatusNo);
    return w.finish(out);
}

int writeJobAttaData_(FILE* out, const struct jobExtMsgRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %lld %d", rec->jobId, rec->idx, rec->msgIdx,
            static_cast<long long>(rec->dataSize), rec->dataStatus);
    w.text(rec->fileName);
    w.print("\n");
    return w.finish(out);
}

namespace {

// An acknowledgement's line: three numbers, then the record's cluster ids.
template <typename Rec>
int writeAck(FILE* out, const Rec* rec, int first, int second, int third) {
    lineWriter_ w;
    w.print(" %d %d %d", first, second, third);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.print("\n");
    return w.finish(out);
}

}  // namespace

int writeJobStatAck_(FILE* out, const struct jobStatAckRec* rec) {
    return writeAck(out, rec, rec->jobId, rec->statusNum, rec->idx);
}

int writeJobAcceptack(FILE* out, const struct jobAcceptackRec* rec) {
    return writeAck(out, rec, rec->jobId, rec->idx, rec->jobRmtAttr);
}

int writeJobException_(FILE* out, const struct jobExceptionRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->execptMask, rec->actMask);
    w.time32(rec->timeEvent);
    w.print(" %d %d\n", rec->exceptInfo, rec->idx);
    return w.finish(out);
}

int writeJobAttrSet_(FILE* out, const struct jobAttrSetRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d \n", rec->jobId, rec->idx, rec->uid, rec->port);
    return w.finish(out);
}
