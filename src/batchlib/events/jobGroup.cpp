// Job group records.
#include "batchlib/events/jobGroup.h"

#include <climits>
#include <cstddef>

#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

#define M_(f) offsetof(grpAddRec, f)
const ownedMember_ kGrpAddMembers[] = {
    ownText_(M_(depCond)),  ownText_(M_(timeEvent)), ownText_(M_(groupSpec)),
    ownText_(M_(descSpec)), ownText_(M_(sla)),
};
#undef M_

const ownedMember_ kGrpCtrlMembers[] = {ownText_(offsetof(grpCtrlRec, groupSpec))};
const ownedMember_ kGrpStatusMembers[] = {ownText_(offsetof(grpStatusRec, groupSpec))};

}  // namespace

void freeGrpAddRec_(struct grpAddRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kGrpAddMembers));
}

void freeGrpCtrlRec_(struct grpCtrlRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kGrpCtrlMembers));
}

void freeGrpStatusRec_(struct grpStatusRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kGrpStatusMembers));
}

int copyGrpAddRec_(struct grpAddRec* dst, const struct grpAddRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kGrpAddMembers));
}

int copyGrpCtrlRec_(struct grpCtrlRec* dst, const struct grpCtrlRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kGrpCtrlMembers));
}

int copyGrpStatusRec_(struct grpStatusRec* dst, const struct grpStatusRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kGrpStatusMembers));
}

namespace {

// The body a group's creation and its modification share.
int readGroupBody(bodyReader_& r, grpAddRec* rec) {
    if (!r.numbers({asInt_(&rec->userId), asTime32_(&rec->submitTime), asInt_(&rec->delOptions)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: userId submitTime delOptions");
    }
    READ_STEP_(readText_(r, &rec->groupSpec, "groupSpec"));
    READ_STEP_(readText_(r, &rec->descSpec, "descSpec"));
    READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    READ_STEP_(readText_(r, &rec->depCond, "depCond"));
    READ_STEP_(readText_(r, &rec->timeEvent, "timeEvent"));
    if (versionAbove_(3.1)) {
        READ_STEP_(readInt_(r, &rec->fromVantorel, "%s offset[%d:%d]: fromVantorel"));
    }
    if (versionFrom_(4)) {
        READ_STEP_(readInt_(r, &rec->delOptions2, "%s offset[%d:%d]: delOptions2"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(7), &rec->sla, "sla"));
    rec->maxJLimit = INT_MAX;
    if (versionAbove_(7.01)) {
        READ_STEP_(readInt_(r, &rec->maxJLimit, "%s offset[%d:%d]: maxJLimit"));
    }
    rec->grpFlag = 1;
    if (versionAbove_(7.02) && !r.numbers({asInt_(&rec->grpFlag)})) {
        return 46;
    }
    return 0;
}

void writeGroupBody(lineWriter_& w, const grpAddRec* rec) {
    w.print(" %d", rec->userId);
    w.time32(rec->submitTime);
    w.print(" %d", rec->delOptions);
    w.text(rec->groupSpec);
    w.text(rec->descSpec);
    w.text(rec->userName);
    w.text(rec->depCond);
    w.text(rec->timeEvent);
    w.print(" %d %d", rec->fromVantorel, rec->delOptions2);
    w.text(rec->sla);
    w.print(" %d %d", rec->maxJLimit, rec->grpFlag);
}

}  // namespace

int readGrpAdd(const char* body, struct grpAddRec* rec) {
    bodyReader_ r(body);
    return readGroupBody(r, rec);
}

int readGrpMod(const char* body, struct grpAddRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readGroupBody(r, rec));
    if (!versionFrom_(10.1) || (rec->delOptions & 0x4) == 0) {
        return 0;
    }
    if (!r.numbers({asInt_(&rec->new_owner_id)})) {
        return 46;
    }
    return readField_(r, rec->new_owner_name, sizeof rec->new_owner_name, 0, "new_owner_name");
}

int readGrpCtrl(const char* body, struct grpCtrlRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->userId), asInt_(&rec->options), asInt_(&rec->ctrlOp)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: First 3 fields: userId options ctrlOp");
    }
    READ_STEP_(readText_(r, &rec->groupSpec, "groupSpec"));
    return readField_(r, rec->userName, sizeof rec->userName, 1, "userName");
}

int readGrpStatus(const char* body, struct grpStatusRec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readText_(r, &rec->groupSpec, "groupSpec"));
    if (!r.numbers({asInt_(&rec->status), asInt_(&rec->oldStatus)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: status oldStatus");
    }
    return 0;
}

int writeGrpAdd(FILE* out, const struct grpAddRec* rec) {
    lineWriter_ w;
    writeGroupBody(w, rec);
    w.print("\n");
    return w.finish(out);
}

int writeGrpMod(FILE* out, const struct grpAddRec* rec) {
    lineWriter_ w;
    writeGroupBody(w, rec);
    w.print(" %d", rec->new_owner_id);
    w.text(rec->new_owner_name);
    w.print("\n");
    return w.finish(out);
}

int writeGrpCtrl(FILE* out, const struct grpCtrlRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->userId, rec->options, rec->ctrlOp);
    w.text(rec->groupSpec);
    w.text(rec->userName);
    w.print("\n");
    return w.finish(out);
}

int writeGrpStatus(FILE* out, const struct grpStatusRec* rec) {
    lineWriter_ w;
    w.text(rec->groupSpec);
    w.print(" %d %d\n", rec->status, rec->oldStatus);
    return w.finish(out);
}
