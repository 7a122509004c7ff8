// Job resize records.
#include "batchlib/events/jobResize.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobStart.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

// Slot lists are copied with every name a text; a failure stops the copy.
constexpr int kSlots = OWN_OR_EMPTY | OWN_STOP_55 | OWN_SET_ERRNO;

// The free and the copy of this record both work from this table, so an owned pointer added to the
// struct needs a row here. A list row pairs the offset of the list with the offset of its count.
// M_ is defined anew for each struct because offsetof needs the type.
#define M_(f) offsetof(jobResizeNotifyStartRec, f)
const ownedMember_ kNotifyStartMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(resizeHosts), M_(numResizeHosts)),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts4Slots), M_(numResizeHosts4Slots), kSlots),
};
#undef M_

// userName and resizeNotifyCmd are pointers in this struct, so each has a text row.
#define M_(f) offsetof(jobResizeReleaseRec, f)
const ownedMember_ kReleaseMembers[] = {
    ownText_(M_(userName)),
    ownText_(M_(resizeNotifyCmd)),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts), M_(numResizeHosts)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts4Slots), M_(numResizeHosts4Slots), kSlots),
};
#undef M_

const ownedMember_ kCancelMembers[] = {ownText_(offsetof(jobResizeCancelRec, userName))};

// userName has no row because this struct holds it as an array inside the record. The 3 of the
// trigger row has to match the three ints that readJobResize allocates and writeJobResize prints;
// change all three places together.
#define M_(f) offsetof(jobResizeRec, f)
const ownedMember_ kResizeMembers[] = {
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExecHosts)),
    ownList_(OWN_TEXT_LIST, M_(resizeHosts), M_(numResizeHosts)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots), kSlots),
    ownList_(OWN_TEXT_LIST, M_(resizeSlots), M_(numResizeSlots), kSlots),
    ownIntBlock_(M_(trigger), 3),
};
#undef M_

const ownedMember_ kRequestMembers[] = {
    ownText_(offsetof(jobResizeRequestRec, userName)),
    ownText_(offsetof(jobResizeRequestRec, resizeNotifyCmd)),
};

}  // namespace

void freeJobResizeNotifyStartRec_(struct jobResizeNotifyStartRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kNotifyStartMembers));
}

void freeJobResizeReleaseRec_(struct jobResizeReleaseRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kReleaseMembers));
}

void freeJobResizeCancelRec_(struct jobResizeCancelRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kCancelMembers));
}

void freeJobResizeRec_(struct jobResizeRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kResizeMembers));
}

void freeJobResizeRequestRec_(struct jobResizeRequestRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kRequestMembers));
}

// Copying goes by the same table as the release, so the two agree on which members the record
// owns.
int copyJobResizeNotifyStartRec_(struct jobResizeNotifyStartRec* dst,
                                 const struct jobResizeNotifyStartRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kNotifyStartMembers));
}

int copyJobResizeReleaseRec_(struct jobResizeReleaseRec* dst,
                             const struct jobResizeReleaseRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kReleaseMembers));
}

int copyJobResizeCancelRec_(struct jobResizeCancelRec* dst, const struct jobResizeCancelRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kCancelMembers));
}

int copyJobResizeRec_(struct jobResizeRec* dst, const struct jobResizeRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kResizeMembers));
}

int copyJobResizeRequestRec_(struct jobResizeRequestRec* dst,
                             const struct jobResizeRequestRec* src) {
    return copyMembers_(dst, src, OWNED_MEMBERS_(kRequestMembers));
}

namespace {

// A host list whose count was read: a count that must not be 0 is logged and
// refused without a text; then the names, unfolded.
int readResizeHosts(bodyReader_& r, int* count, char*** list, const char* name,
                    const char* zeroText, bool zeroRefused) {
    // With zeroRefused false, a count of 0 is a valid empty list: nothing more is taken from the
    // line, the list pointer stays as the caller had it, and zeroText is not used.
    if (*count == 0) {
        if (zeroRefused) {
            vy_syslog(3, "%s", zeroText);
            return 46;
        }
        return 0;
    }
    // The count is put back to 0 before the error is returned, so the record does not keep a
    // negative length beside its list. A count of -2 on the line leaves 0 in the record and gives
    // 55.
    if (*count < 0) {
        *count = 0;
        return 55;
    }
    READ_STEP_(readTextList_(r, count, list, name));
    // The expansion gets the addresses of both the count and the list, so afterwards the record's
    // count can differ from the number on the line. Its result becomes the result of this
    // function.
    return expandHostList(count, list);
}

// The job as the log shows it: its id with the array index above.
const char* jobText(int jobId, int idx) {
    // Both halves go through uint32_t so that a negative jobId cannot spread its sign bit over the
    // index, and the index is widened before the shift because shifting a 32-bit value by 32 is
    // undefined. Index 2 and job 101 give 2 * 4294967296 + 101 = 8589934693.
    return jobId2Str(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(idx)) << 32 |
                                          static_cast<uint32_t>(jobId)));
}

// Returns a string by value, so a caller may pass its c_str() straight into a call: the temporary
// lives until that full expression ends. Keeping the pointer longer would leave it dangling. The
// text is built before the count is tested, hence on good lines too, and snprintf cuts it at 255
// characters.
std::string zeroCount(const char* reader, const char* what, int jobId) {
    char text[256];
    snprintf(text, sizeof text, "%s: The %s is zero for job <%d>", reader, what, jobId);
    return text;
}

// The number is preset to -1, and for versions before 9.11 nothing is read and 0 is returned. A
// reader can therefore call this without a version test of its own, and -1 tells its caller that
// the line had no such number.
int readNextStatus(bodyReader_& r, int* nextStatusNo) {
    *nextStatusNo = -1;
    return versionFrom_(9.11) ? readInt_(r, nextStatusNo, "%s offset[%d:%d] nextStatusNo") : 0;
}

}  // namespace

// Fields that the version lacks are not written, apart from nextStatusNo, so the record should
// come in zeroed; otherwise old counts and pointers would remain for the free function to act on.
// After an error the lists read so far stay in the record, since nothing is released here.
int readJobResizeNotifyStart(const char* body, struct jobResizeNotifyStartRec* rec) {
    static const char* const kReader = "readJobResizeNotifyStart";
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->notifyId),
                    asInt_(&rec->numResizeHosts)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx notifyId numResizeHosts");
    }
    // jobId is already filled in by the group of numbers above, which is why the message can name
    // the job.
    READ_STEP_(readResizeHosts(
        r, &rec->numResizeHosts, &rec->resizeHosts, "resizeHosts",
        zeroCount(kReader, "numResizeHosts for JOB_RESIZE_NOTIFY_START", rec->jobId).c_str(),
        true));
    if (versionFrom_(9.1)) {
        READ_STEP_(readInt_(r, &rec->flags, "%s offset[%d:%d]: flags"));
    }
    READ_STEP_(readNextStatus(r, &rec->nextStatusNo));
    // Before 9.13 the line ends with the status number, so trying to read a slot count would fail
    // on a complete record.
    if (!versionFrom_(9.13)) {
        return 0;
    }
    READ_STEP_(readInt_(r, &rec->numResizeHosts4Slots, "%s offset[%d:%d]: numResizeHosts4Slots"));
    // A slot count of 0 is refused here with 46, whereas readJobResizeRelease accepts it as the
    // end of the record.
    return readResizeHosts(
        r, &rec->numResizeHosts4Slots, &rec->resizeHosts4Slots, "resizeHosts4Slots",
        zeroCount(kReader, "numResizeHosts4Slots for JOB_RESIZE_NOTIFY_START", rec->jobId).c_str(),
        true);
}

int readJobResizeNotifyAccept(const char* body, struct jobResizeNotifyAcceptRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->notifyId),
                    asInt_(&rec->resizeNotifyCmdPid), asInt_(&rec->resizeNotifyCmdPGid),
                    asInt_(&rec->status)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: jodId idx notifyId, resizeNotifyCmdPid "
                            "resizeNotifyCmdPGid status");
    }
    // The status number stays out of the group above because that group must be present in full,
    // while this number exists only from 9.11 on.
    return readNextStatus(r, &rec->nextStatusNo);
}

int readJobResizeNotifyDone(const char* body, struct jobResizeNotifyDoneRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->notifyId),
                    asInt_(&rec->status)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx notifyId status");
    }
    return readNextStatus(r, &rec->nextStatusNo);
}

int readJobResizeRelease(const char* body, struct jobResizeReleaseRec* rec) {
    static const char* const kReader = "readJobResizeRelease";
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->reqId),
                    asInt_(&rec->options), asInt_(&rec->userId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx reqId options userId");
    }
    READ_STEP_(readText_(r, &rec->userName, "userName"));
    READ_STEP_(readText_(r, &rec->resizeNotifyCmd, "resizeNotifyCmd"));
    READ_STEP_(readInt_(r, &rec->numResizeHosts, "%s offset[%d:%d]: numResizeHosts"));
    READ_STEP_(readResizeHosts(
        r, &rec->numResizeHosts, &rec->resizeHosts, "resizeHosts",
        zeroCount(kReader, "numResizeHosts for JOB_RESIZE_RELEASE", rec->jobId).c_str(), true));
    // From 9.11 on two items follow the hosts, the affinity data first and the status number
    // second. The order must stay as writeJobResizeRelease puts them.
    if (versionFrom_(9.11)) {
        READ_STEP_(readAffinity_(r, &rec->affinity));
    }
    READ_STEP_(readNextStatus(r, &rec->nextStatusNo));
    if (!versionFrom_(9.13)) {
        return 0;
    }
    READ_STEP_(readInt_(r, &rec->numResizeHosts4Slots, "%s offset[%d:%d]: numResizeHosts4Slots"));
    // A count of 0 or less ends the record normally. Because this test comes before the helper, a
    // count of -1 returns 0 here and never reaches the helper's 55.
    if (rec->numResizeHosts4Slots <= 0) {
        return 0;
    }
    return readResizeHosts(r, &rec->numResizeHosts4Slots, &rec->resizeHosts4Slots,
                           "resizeHosts4Slots", "", false);
}

int readJobResizeCancel(const char* body, struct jobResizeCancelRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->userId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx userId");
    }
    // The name is stored through a pointer in this record, so it has to be given back with
    // freeJobResizeCancelRec_, also when the status number after it fails.
    READ_STEP_(readText_(r, &rec->userName, "userName"));
    return readNextStatus(r, &rec->nextStatusNo);
}

int readJobResize(const char* body, struct jobResizeRec* rec) {
    static const char* const kReader = "readJobResize";
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asTime32_(&rec->startTime),
                    asInt_(&rec->userId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx startTime userId");
    }
    // Here the name goes into the record's own array, so its size is passed along, and the numbers
    // have to be read in two groups around it.
    READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    if (!r.numbers({asInt_(&rec->resizeType), asTime32_(&rec->lastResizeStartTime),
                    asTime32_(&rec->lastResizeFinishTime), asInt_(&rec->numExecHosts)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: resizeType lastResizeStartTime "
                            "lastResizeFinishTime numExecHosts");
    }
    char text[256];
    // This message shows the job with its array index through jobText, while zeroCount shows the
    // bare job id. It is formatted on every read, before the count is looked at.
    snprintf(text, sizeof text, "%s: The number of execution hosts is zero for job <%s>", kReader,
             jobText(rec->jobId, rec->idx));
    READ_STEP_(readResizeHosts(r, &rec->numExecHosts, &rec->execHosts, "execHosts", text, true));
    READ_STEP_(readInt_(r, &rec->numResizeHosts, "%s offset[%d:%d]: numResizeHosts"));
    READ_STEP_(readResizeHosts(
        r, &rec->numResizeHosts, &rec->resizeHosts, "resizeHosts",
        zeroCount(kReader, "numResizeHosts for JOB_RESIZE", rec->jobId).c_str(), true));
    if (versionFrom_(9.11)) {
        READ_STEP_(readAffinity_(r, &rec->affinity));
    }
    if (!versionFrom_(9.13)) {
        return 0;
    }
    READ_STEP_(readInt_(r, &rec->numAllocSlots, "%s offset[%d:%d]: numAllocSlots"));
    // The buffer can be filled again because the earlier message was needed only during the
    // execHosts call.
    snprintf(text, sizeof text, "%s: The number of slot execution hosts is zero for job <%s>",
             kReader, jobText(rec->jobId, rec->idx));
    READ_STEP_(readResizeHosts(r, &rec->numAllocSlots, &rec->allocSlots, "allocSlots", text, true));
    READ_STEP_(readInt_(r, &rec->numResizeSlots, "%s offset[%d:%d]: numResizeSlots"));
    // Unlike the three lists before it, this one may be empty: a count of 0 goes on to hasTrigger,
    // so the message argument is unused.
    READ_STEP_(
        readResizeHosts(r, &rec->numResizeSlots, &rec->resizeSlots, "resizeSlots", "", false));
    READ_STEP_(readInt_(r, &rec->hasTrigger, "%s offset[%d:%d]: hasTrigger"));
    // Without a trigger the line ends here and the pointer is not touched, so it is null only if
    // the record came in that way.
    if (rec->hasTrigger == 0) {
        return 0;
    }
    // The block is attached to the record before it is filled, so a failure in the numbers below
    // leaves it where freeJobResizeRec_ finds it. If the allocation fails, hasTrigger is cleared
    // so that the record does not claim a trigger it lacks. A line ending in "1 5 7 9" gives
    // hasTrigger 1 and the trigger 5, 7, 9.
    rec->trigger = static_cast<int*>(calloc(3, sizeof(int)));
    if (rec->trigger == nullptr) {
        rec->hasTrigger = 0;
        return 55;
    }
    if (!r.numbers(
            {asInt_(&rec->trigger[0]), asInt_(&rec->trigger[1]), asInt_(&rec->trigger[2])})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d] trigger");
    }
    return 0;
}

int readJobResizeRequest(const char* body, struct jobResizeRequestRec* rec) {
    bodyReader_ r(body);
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->idx), asInt_(&rec->options),
                    asInt_(&rec->userId)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jodId idx options userId");
    }
    READ_STEP_(readText_(r, &rec->userName, "userName"));
    READ_STEP_(readText_(r, &rec->resizeNotifyCmd, "resizeNotifyCmd"));
    // The status number is read together with min and max whatever the version, not through
    // readNextStatus, so a line without it is an error here and no -1 is filled in.
    if (!r.numbers({asInt_(&rec->min), asInt_(&rec->max), asInt_(&rec->nextStatusNo)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d] nextStatusNo");
    }
    return 0;
}

// There are no version tests in the writers: flags, status number and slot hosts go out each time,
// which is the form the reader expects from 9.13 on.
int writeJobResizeNotifyStart(FILE* out, const struct jobResizeNotifyStartRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->idx, rec->notifyId);
    // The count is not printed separately, since writeHostList_ receives it with the names;
    // printing it here as well would shift every later field for the reader.
    writeHostList_(w, rec->numResizeHosts, rec->resizeHosts);
    w.print(" %d %d", rec->flags, rec->nextStatusNo);
    writeHostList_(w, rec->numResizeHosts4Slots, rec->resizeHosts4Slots);
    w.print("\n");
    return w.finish(out);
}

int writeJobResizeNotifyAccept(FILE* out, const struct jobResizeNotifyAcceptRec* rec) {
    lineWriter_ w;
    // Each value brings its own leading blank, so no separator is left before the line end. Job
    // 101, index 0, notification 3, process 4000, group 4000, status 0 and next status -1 give "
    // 101 0 3 4000 4000 0 -1".
    w.print(" %d %d %d %d %d %d %d\n", rec->jobId, rec->idx, rec->notifyId, rec->resizeNotifyCmdPid,
            rec->resizeNotifyCmdPGid, rec->status, rec->nextStatusNo);
    return w.finish(out);
}

int writeJobResizeNotifyDone(FILE* out, const struct jobResizeNotifyDoneRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d\n", rec->jobId, rec->idx, rec->notifyId, rec->status,
            rec->nextStatusNo);
    return w.finish(out);
}

int writeJobResizeRelease(FILE* out, const struct jobResizeReleaseRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d %d", rec->jobId, rec->idx, rec->reqId, rec->options, rec->userId);
    w.text(rec->userName);
    w.text(rec->resizeNotifyCmd);
    // From here the order is hosts, affinity, status number, slot hosts, the same as in
    // readJobResizeRelease. Fields carry no names on the line, so moving one means changing both
    // functions.
    writeHostList_(w, rec->numResizeHosts, rec->resizeHosts);
    writeAffinity_(w, rec->affinity);
    w.print(" %d", rec->nextStatusNo);
    writeHostList_(w, rec->numResizeHosts4Slots, rec->resizeHosts4Slots);
    w.print("\n");
    return w.finish(out);
}

int writeJobResizeCancel(FILE* out, const struct jobResizeCancelRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d", rec->jobId, rec->idx, rec->userId);
    w.text(rec->userName);
    w.print(" %d\n", rec->nextStatusNo);
    return w.finish(out);
}

int writeJobResize(FILE* out, const struct jobResizeRec* rec) {
    lineWriter_ w;
    w.print(" %d %d", rec->jobId, rec->idx);
    // Times go through time32, the counterpart of asTime32_ in the reader, which is why the
    // numbers around them are split over several prints.
    w.time32(rec->startTime);
    w.print(" %d", rec->userId);
    w.text(rec->userName);
    w.print(" %d", rec->resizeType);
    w.time32(rec->lastResizeStartTime);
    w.time32(rec->lastResizeFinishTime);
    writeHostList_(w, rec->numExecHosts, rec->execHosts);
    writeHostList_(w, rec->numResizeHosts, rec->resizeHosts);
    writeAffinity_(w, rec->affinity);
    writeHostList_(w, rec->numAllocSlots, rec->allocSlots);
    writeHostList_(w, rec->numResizeSlots, rec->resizeSlots);
    w.print(" %d", rec->hasTrigger);
    if (rec->hasTrigger != 0) {
        // A record that claims a trigger but holds a null pointer passes -1 to check, and the test
        // below keeps that pointer from being dereferenced.
        w.check(rec->trigger != nullptr ? 0 : -1);
        if (rec->trigger != nullptr) {
            w.print(" %d %d %d", rec->trigger[0], rec->trigger[1], rec->trigger[2]);
        }
    }
    w.print("\n");
    // Single prints are not tested along the way; the outcome of the whole line is taken from
    // finish alone.
    return w.finish(out);
}

int writeJobResizeRequest(FILE* out, const struct jobResizeRequestRec* rec) {
    lineWriter_ w;
    w.print(" %d %d %d %d", rec->jobId, rec->idx, rec->options, rec->userId);
    w.text(rec->userName);
    w.text(rec->resizeNotifyCmd);
    w.print(" %d %d %d\n", rec->min, rec->max, rec->nextStatusNo);
    return w.finish(out);
}
