// JOB_FINISH records.
#include "batchlib/events/jobFinish.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/events/jobNew.h"
#include "batchlib/events/jobSwitch.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

// Turns a member's name into its byte offset, the form in which the table below names members to
// the shared release and copy helpers.
#define M_(f) offsetof(jobFinishRec, f)
// The one list of what a JOB_FINISH record owns, used for both release and copy. A new pointer
// member must get an entry here, and a list entry must name the count that belongs to its array;
// otherwise the member is not released with the record. Plain numbers and fixed character arrays
// need no entry.
const ownedMember_ kJobFinishMembers[] = {
    ownText_(M_(resReq)),
    ownText_(M_(cwd)),
    ownText_(M_(inFile)),
    ownText_(M_(outFile)),
    ownText_(M_(errFile)),
    ownText_(M_(inFileSpool)),
    ownText_(M_(commandSpool)),
    ownText_(M_(jobFile)),
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts)),
    ownList_(OWN_TEXT_LIST, M_(execHosts), M_(numExHosts)),
    ownText_(M_(jobName)),
    ownText_(M_(command)),
    ownText_(M_(dependCond)),
    ownText_(M_(timeEvent)),
    ownText_(M_(preExecCmd)),
    ownText_(M_(mailUser)),
    ownText_(M_(projectName)),
    ownText_(M_(loginShell)),
    ownText_(M_(rsvId)),
    ownText_(M_(sla)),
    ownText_(M_(additionalInfo)),
    ownText_(M_(warningAction)),
    ownText_(M_(chargedSAAP)),
    ownText_(M_(licenseProject)),
    ownText_(M_(app)),
    ownText_(M_(postExecCmd)),
    ownText_(M_(jgroup)),
    ownText_(M_(requeueEValues)),
    ownText_(M_(notifyCmd)),
    ownText_(M_(jobDescription)),
    ownOne_(OWN_VALUE_PAIRS, M_(submitExt)),
    ownList_(OWN_HOST_RUSAGE, M_(hostRusage), M_(numhRusage), OWN_SET_ERRNO),
    ownText_(M_(effectiveResReq)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownText_(M_(flow_id)),
    ownText_(M_(outdir)),
    ownText_(M_(subcwd)),
    ownList_(OWN_NETWORKS, M_(networkAlloc), M_(num_network)),
    ownOne_(OWN_AFFINITY, M_(affinity), OWN_STOP_55),
    ownList_(OWN_TEXT_LIST, M_(allocSlots), M_(numAllocSlots),
             OWN_OR_EMPTY | OWN_STOP_55 | OWN_SET_ERRNO),
    ownRanges_(M_(indexRangeCnt), M_(indexRangeStart), M_(indexRangeEnd), M_(indexRangeStep)),
    ownList_(OWN_GPU_RUSAGE, M_(GPURusages), M_(numGPURusages)),
};
#undef M_

}  // namespace

void freeJobFinishRec_(struct jobFinishRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobFinishMembers));
}

int copyJobFinishRec(struct jobFinishRec* dst, const struct jobFinishRec* src) {
    // The table works by offsets from the start of each record, so null is turned away before any
    // offset is applied.
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobFinishMembers));
}

namespace {

// A host's usage in the finish form: host, mem, swap, utime, stime, then the
// pair count and quoted pairs. Host names of any length are kept.
int readFinishHost(bodyReader_& r, hRusage& entry) {
    // Kept so that a failure in the numbers is reported from the start of the whole group, host
    // name included.
    const char* start = r.pos();
    if (!r.word(&entry.host)) {
        r.failGroup(start, 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d] host name mem swap utime stime");
    }
    if (!r.numbers({asInt_(&entry.mem), asInt_(&entry.swap), asInt64_(&entry.utime),
                    asInt64_(&entry.stime)})) {
        // The numbers are counted without the host name before them, so one is added: a failure in
        // their second field is reported as the third of the group.
        r.failGroup(start, r.failedField() + 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d] host name mem swap utime stime");
    }
    int pairs = 0;
    // The pairs follow their count directly. Records written by writeJobFinish have 0 here, and
    // then no pair text is expected.
    READ_STEP_(readInt_(r, &pairs, "%s offset[%d:%d] number of hostExtendInfo"));
    paramList& info = entry.hostExtendInfo;
    return readEntries_(r, pairs, 5, &info.params, &info.numParams, [&r](paramEntry& pair, int) {
        READ_STEP_(readText_(r, &pair.key, "hostExtendInfoPKVPs.key"));
        return readText_(r, &pair.value, "hostExtendInfoPKVPs.value");
    });
}

int readFinishHosts(bodyReader_& r, jobFinishRec* rec) {
    // The position before the count, so that a negative value is reported where it stands and not
    // at the field after it.
    const char* countStart = r.pos();
    int wanted = 0;
    READ_STEP_(readInt_(r, &wanted, "%s offset[%d:%d] numhRusage"));
    // A negative count is a damaged line, not a want of memory.
    if (wanted < 0) {
        r.failGroup(countStart, 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d] numhRusage");
    }
    int result = readEntries_(r, wanted, 12, &rec->hostRusage, &rec->numhRusage,
                              [&r](hRusage& entry, int) { return readFinishHost(r, entry); });
    // A 55 that left no host array is returned as 98, while a 55 with the array in place, from a
    // member of one host, stays 55.
    return result == 55 && rec->hostRusage == nullptr ? 98 : result;
}

int readIndexRanges(bodyReader_& r, jobFinishRec* rec) {
    int count = 0;
    READ_STEP_(readInt_(r, &count, "%s offset[%d:%d] index.indexRangeCnt"));
    // Without ranges the arrays stay as they were and reading goes on with the next field. A
    // negative count is stored as 0, so loops over the ranges and the release see an empty list.
    if (count <= 0) {
        rec->indexRangeCnt = count < 0 ? 0 : count;
        return 0;
    }
    // A range takes at least three digits and their blanks.
    if (static_cast<size_t>(count) > r.left() / 5 + 1) {
        r.failGroup(r.pos(), 1);
        return NUMBERS_ERR_(
            r, "%s offset[%d:%d] index.indexRangeStart index.indexRangeEnd index.indexRangeStep");
    }
    rec->indexRangeStart = static_cast<int*>(calloc(count, sizeof(int)));
    rec->indexRangeEnd = static_cast<int*>(calloc(count, sizeof(int)));
    rec->indexRangeStep = static_cast<int*>(calloc(count, sizeof(int)));
    if (rec->indexRangeStart == nullptr || rec->indexRangeEnd == nullptr ||
        rec->indexRangeStep == nullptr) {
        // Some of the three may have been obtained, so all are released together and the record is
        // left without ranges.
        freeRangeArrays_(&rec->indexRangeCnt, &rec->indexRangeStart, &rec->indexRangeEnd,
                         &rec->indexRangeStep);
        return 55;
    }
    // Set once all three arrays exist, so the count never promises elements that are not there. If
    // a number below fails, the arrays stay in the record for freeJobFinishRec_.
    rec->indexRangeCnt = count;
    for (int i = 0; i < count; ++i) {
        if (!r.numbers({asInt_(&rec->indexRangeStart[i]), asInt_(&rec->indexRangeEnd[i]),
                        asInt_(&rec->indexRangeStep[i])})) {
            return NUMBERS_ERR_(r,
                                "%s offset[%d:%d] index.indexRangeStart index.indexRangeEnd "
                                "index.indexRangeStep");
        }
    }
    return 0;
}

int readEnergy(bodyReader_& r, jobFinishRec* rec) {
    // The newest form is tested first, because a 9.13 line would also pass the test for 9.111. The
    // five values are read one by one so that an error names the very field that failed.
    if (versionFrom_(9.13)) {
        double* fields[] = {&rec->serial_job_energy, &rec->cpi, &rec->gips, &rec->gbs,
                            &rec->gflops};
        const char* const formats[] = {
            "%s offset[%d:%d] number of serial_job_energy", "%s offset[%d:%d] number of cpi",
            "%s offset[%d:%d] number of gips", "%s offset[%d:%d] number of gbs",
            "%s offset[%d:%d] number of gflops"};
        for (int i = 0; i < 5; ++i) {
            if (!r.numbers({asDouble_(fields[i])})) {
                EVENT_ERR_(formats[i], r.groupPosition(), r.failedField());
                return 46;
            }
        }
    } else if (versionFrom_(9.111)) {
        // Lines from 9.111 up to 9.13 carry the energy alone. It is read as a float and widened,
        // and the other four values are left untouched.
        float energy = 0;
        if (!r.numbers({asFloat_(&energy)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d] number of serial_job_energy");
        }
        rec->serial_job_energy = energy;
    }
    return 0;
}

}  // namespace

// Reads the leading fields that JOB_FINISH shares with its other caller's record form. The order
// of the statements is the order of the fields in the line, so a step may not be moved. Texts are
// passed to gatedText_ with their version test, while numbers stand behind an if and keep their
// old value when the line is too old, so the record should arrive zeroed. A failed step returns at
// once without freeing, and the partly filled record remains the caller's to release.
int readFinishHead_(bodyReader_& r, struct jobFinishRec* rec, int64_t eventTime,
                    size_t queueMinLength) {
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->userId), asInt_(&rec->options),
                    asInt_(&rec->numProcessors), asTime32_(&rec->submitTime),
                    asTime32_(&rec->beginTime), asTime32_(&rec->termTime),
                    asTime32_(&rec->startTime)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 8 fields: jobId userId options "
                            "numProcessors submitTime beginTime termTime startTime");
    }
    READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    READ_STEP_(readField_(r, rec->queue, sizeof rec->queue, queueMinLength, "queue"));
    READ_STEP_(readText_(r, &rec->resReq, "resReq"));
    READ_STEP_(readText_(r, &rec->dependCond, "dependCond"));
    READ_STEP_(readText_(r, &rec->preExecCmd, "preExecCmd"));
    READ_STEP_(readField_(r, rec->fromHost, sizeof rec->fromHost, 1, "fromHost"));
    READ_STEP_(readText_(r, &rec->cwd, "cwd"));
    READ_STEP_(readText_(r, &rec->inFile, "inFile"));
    READ_STEP_(readText_(r, &rec->outFile, "outFile"));
    READ_STEP_(readText_(r, &rec->errFile, "errFile"));
    READ_STEP_(readText_(r, &rec->jobFile, "jobFile"));
    // The count must be in the record before the list is read, since readTextList_ takes it from
    // there; the execution hosts below follow the same pattern.
    READ_STEP_(readInt_(r, &rec->numAskedHosts, "%s offset[%d:%d]: numAskedHosts"));
    READ_STEP_(readTextList_(r, &rec->numAskedHosts, &rec->askedHosts, "askedHosts"));
    READ_STEP_(readInt_(r, &rec->numExHosts, "%s offset[%d:%d]: numExHosts"));
    READ_STEP_(readTextList_(r, &rec->numExHosts, &rec->execHosts, "execHosts"));
    // Works on the list just read and gets the count by address, so numExHosts should not be
    // relied on before this step is done.
    READ_STEP_(expandHostList(&rec->numExHosts, &rec->execHosts));
    if (!r.numbers({asInt_(&rec->jStatus), asFloat_(&rec->hostFactor)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: jStatus hostFactor");
    }
    // The body has no end time; the event's own time from the line header serves as one.
    rec->endTime = eventTime;
    READ_STEP_(readText_(r, &rec->jobName, "jobName"));
    READ_STEP_(readText_(r, &rec->command, "command"));
    READ_STEP_(readVyrRusageAt_(r, &rec->vyrRusage));
    // The CPU time is not stored in the line but derived: 2.5 user and 0.5 system seconds give
    // 3.0. Usage that was not measured may be negative, such as -1 and -1, and the sum -2 then
    // becomes 0.
    float cpu = static_cast<float>(rec->vyrRusage.utime) + static_cast<float>(rec->vyrRusage.stime);
    rec->cpuTime = cpu < 0 ? 0 : cpu;
    bool from22 = versionFrom_(2.2);
    READ_STEP_(gatedText_(r, from22, &rec->mailUser, "mailUser"));
    READ_STEP_(gatedText_(r, from22, &rec->projectName, "projectName"));
    if (from22) {
        READ_STEP_(readInt_(r, &rec->exitStatus, "%s offset[%d:%d]: exitStatus"));
    }
    // Lines older than version 3 have no maximum, so the plain processor count stands in; from 3
    // on the value read replaces it.
    rec->maxNumProcessors = rec->numProcessors;
    if (versionFrom_(3)) {
        READ_STEP_(readInt_(r, &rec->maxNumProcessors, "%s offset[%d:%d]: maxNumProcessors"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(3), &rec->loginShell, "loginShell"));
    // Strictly above 3, unlike the two fields before it: a version 3 line has maxNumProcessors and
    // loginShell but no timeEvent, idx or memory peaks.
    bool above3 = versionAbove_(3);
    READ_STEP_(gatedText_(r, above3, &rec->timeEvent, "timeEvent"));
    if (above3) {
        READ_STEP_(readInt_(r, &rec->idx, "%s offset[%d:%d]: idx"));
        if (!r.numbers({asInt_(&rec->maxRMem), asInt_(&rec->maxRSwap)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: maxRMem maxRSwap");
        }
    }
    READ_STEP_(gatedText_(r, versionFrom_(4), &rec->inFileSpool, "inFileSpool"));
    READ_STEP_(gatedText_(r, versionFrom_(4), &rec->commandSpool, "commandSpool"));
    READ_STEP_(gatedText_(r, versionAbove_(5), &rec->rsvId, "rsvId"));
    bool from6 = versionFrom_(6);
    READ_STEP_(gatedText_(r, from6, &rec->sla, "sla"));
    if (from6) {
        READ_STEP_(readInt_(r, &rec->exceptMask, "%s offset[%d:%d]: exceptMask"));
    }
    READ_STEP_(gatedText_(r, from6, &rec->additionalInfo, "additionalInfo"));
    if (from6) {
        READ_STEP_(readInt_(r, &rec->exitInfo, "%s offset[%d:%d]: exitInfo"));
    }
    READ_STEP_(gatedText_(r, from6, &rec->warningAction, "warningAction"));
    // Set before the version test so that older lines report -1 and not 0, which could be taken
    // for a real period.
    rec->warningTimePeriod = -1;
    if (from6) {
        READ_STEP_(readInt_(r, &rec->warningTimePeriod, "%s offset[%d:%d]: warningTimePeriod"));
    }
    READ_STEP_(gatedText_(r, from6, &rec->chargedSAAP, "chargedSAAP"));
    READ_STEP_(gatedText_(r, versionAbove_(6), &rec->licenseProject, "licenseProject"));
    return gatedText_(r, versionFrom_(7), &rec->app, "app");
}

namespace {

int readRows(bodyReader_& r, jobFinishRec* rec, int64_t eventTime) {
    // The head comes first in the line, and a JOB_FINISH record asks for a queue name of at least
    // one character.
    READ_STEP_(readFinishHead_(r, rec, eventTime, 1));
    bool from702 = versionFrom_(7.02);
    READ_STEP_(gatedText_(r, from702, &rec->postExecCmd, "postExecCmd"));
    // As with the warning period, -1 stands for a line too old to have the field.
    rec->runtimeEstimation = -1;
    if (from702) {
        READ_STEP_(readInt_(r, &rec->runtimeEstimation, "%s offset[%d:%d]: runtimeEstimation"));
    }
    READ_STEP_(gatedText_(r, from702, &rec->jgroup, "jgroup"));
    READ_STEP_(gatedText_(r, versionFrom_(7.03), &rec->requeueEValues, "requeueEValues"));
    bool from704 = versionFrom_(7.04);
    if (from704) {
        READ_STEP_(readInt_(r, &rec->options2, "%s offset[%d:%d]: options2"));
    }
    READ_STEP_(gatedText_(r, from704, &rec->notifyCmd, "notifyCmd"));
    if (from704 && !r.numbers({asTime32_(&rec->lastResizeTime)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: lastResizeTime");
    }
    if (versionFrom_(7.05)) {
        // Reservation ids too long for their first place come here.
        char* longId = nullptr;
        READ_STEP_(readText_(r, &longId, "longer reservation ID"));
        // A filled text here replaces the first one, which the writer left empty: an id of 130
        // characters appears as "" in the head and in full at this place. Ownership passes to the
        // record, so the old text is freed first; an empty text is freed here instead.
        if (*longId != '\0') {
            free(rec->rsvId);
            rec->rsvId = longId;
        } else {
            free(longId);
        }
    }
    bool from706 = versionFrom_(7.06);
    READ_STEP_(gatedText_(r, from706, &rec->jobDescription, "jobDescription"));
    if (from706) {
        READ_STEP_(readSubmitExt_(r, &rec->submitExt));
    }
    if (versionFrom_(8)) {
        // Must be done before the GPU entries at the end of the record, which are read with this
        // host array and its count at hand.
        READ_STEP_(readFinishHosts(r, rec));
    }
    if (versionFrom_(8.3)) {
        READ_STEP_(readInt_(r, &rec->runLimit, "%s offset[%d:%d] runLimit"));
        READ_STEP_(readInt_(r, &rec->options3, "%s offset[%d:%d] options3"));
    }
    bool from91 = versionFrom_(9.1);
    // One test covers a run of fields added together. Texts and numbers alternate in the line,
    // which is why the test is repeated around each number instead of enclosing the whole run.
    if (from91) {
        READ_STEP_(readInt_(r, &rec->avgMem, "%s offset[%d:%d] avgMem"));
    }
    READ_STEP_(gatedText_(r, from91, &rec->effectiveResReq, "effectiveResReq"));
    READ_STEP_(gatedText_(r, from91, &rec->srcCluster, "srcCluster"));
    if (from91) {
        READ_STEP_(readInt64_(r, &rec->srcJobId, "%s offset[%d:%d] number of srcJobId"));
    }
    READ_STEP_(gatedText_(r, from91, &rec->dstCluster, "dstCluster"));
    if (from91) {
        READ_STEP_(readInt64_(r, &rec->dstJobId, "%s offset[%d:%d] number of dstJobId"));
        if (!r.numbers({asTime32_(&rec->forwardTime)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d] number of forwardTime");
        }
    }
    READ_STEP_(gatedText_(r, from91, &rec->flow_id, "flow_id"));
    if (from91 && !r.numbers({asInt_(&rec->acJobWaitTime), asInt_(&rec->totalProvisionTime)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: acJobWaitTime totalProvisionTime");
    }
    READ_STEP_(gatedText_(r, from91, &rec->outdir, "outdir"));
    if (from91) {
        READ_STEP_(readInt_(r, &rec->runTime, "%s offset[%d:%d] number of runTime"));
    }
    READ_STEP_(gatedText_(r, from91, &rec->subcwd, "subcwd"));
    if (versionFrom_(9.11)) {
        READ_STEP_(readNetworks_(r, &rec->num_network, &rec->networkAlloc));
        char* affinity = nullptr;
        // The field is one quoted text with a structure of its own, so it is read whole, parsed
        // into the record and then freed on both paths. An empty text means no affinity and leaves
        // the member as it was; a text that does not parse makes the line unreadable.
        READ_STEP_(readText_(r, &affinity, "affinity"));
        if (*affinity != '\0') {
            rec->affinity = parseAffinityAllocField(affinity);
            if (rec->affinity == nullptr) {
                free(affinity);
                return 46;
            }
        }
        free(affinity);
    }
    READ_STEP_(readEnergy(r, rec));
    if (versionFrom_(9.13)) {
        READ_STEP_(readInt_(r, &rec->numAllocSlots, "%s offset[%d:%d]: numAllocSlots"));
        READ_STEP_(readTextList_(r, &rec->numAllocSlots, &rec->allocSlots, "allocSlots"));
        // The same sequence as for the execution hosts: count, list, then expansion, which can
        // change both.
        READ_STEP_(expandHostList(&rec->numAllocSlots, &rec->allocSlots));
    }
    // The rest of the record exists from 10.1 on, so an older line ends here successfully and
    // those members keep the caller's values.
    if (!versionFrom_(10.1)) {
        return 0;
    }
    READ_STEP_(readInt_(r, &rec->ineligiblePendingTime,
                        "%s offset[%d:%d] number of ineligiblePendingTime"));
    READ_STEP_(readIndexRanges(r, rec));
    if (!r.numbers({asTime32_(&rec->requeueTime)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: requeueTime");
    }
    READ_STEP_(readInt_(r, &rec->numGPURusages, "%s offset[%d:%d] numGPURusages"));
    // The hosts' usage read earlier goes along with the GPU entries, so this step depends on
    // readFinishHosts having run.
    return readGpuEntries_(r, &rec->numGPURusages, &rec->GPURusages, rec->hostRusage,
                           rec->numhRusage);
}

}  // namespace

int readJobFinish(const char* body, struct jobFinishRec* rec, int64_t eventTime) {
    bodyReader_ r(body);
    READ_STEP_(readRows(r, rec, eventTime));
    // Left to the very end because submitExt, which it needs, stands far behind the project name
    // in the line. It undoes what writeProjectName_ may have done to the name when writing, and it
    // is skipped when a field before it failed.
    return restoreProjectName_(&rec->projectName, rec->submitExt);
}

// Writes the same fields in the same order as readFinishHead_ reads them, so a change to one needs
// the same change in the other. Nothing depends on a version here: all fields are written, and the
// result reads back only under a version that expects all of them. Failures are gathered in the
// writer and come out at its finish, so the steps are not tested one by one.
void writeFinishHead_(lineWriter_& w, const struct jobFinishRec* rec, bool taskForm) {
    w.print(" %d %d %d %d", rec->jobId, rec->userId, rec->options, rec->numProcessors);
    w.time32(rec->submitTime);
    w.time32(rec->beginTime);
    w.time32(rec->termTime);
    w.time32(rec->startTime);
    w.text(rec->userName);
    w.text(rec->queue);
    for (const char* text : {rec->resReq, rec->dependCond, rec->preExecCmd}) {
        w.text(text);
    }
    w.text(rec->fromHost);
    for (const char* text : {rec->cwd, rec->inFile, rec->outFile, rec->errFile, rec->jobFile}) {
        w.text(text);
    }
    w.print(" %d", rec->numAskedHosts);
    for (int i = 0; i < rec->numAskedHosts && rec->askedHosts != nullptr; ++i) {
        w.text(rec->askedHosts[i]);
    }
    // Writes the count as well as the names, unlike the asked hosts above, whose count is printed
    // separately.
    w.check(putHostList(w.stream(), rec->numExHosts, rec->execHosts));
    // The factor keeps one decimal, so 1.26 is written as 1.3 and reads back as that.
    w.print(" %d %3.1f", rec->jStatus, static_cast<double>(rec->hostFactor));
    w.text(rec->jobName);
    w.text(rec->command);
    w.check(printRusageValues_(w.stream(), &rec->vyrRusage));
    w.text(rec->mailUser);
    // The task form stores the project name as it is, while the finish form goes through
    // writeProjectName_, whose counterpart readJobFinish calls after all fields are read.
    if (taskForm) {
        w.text(rec->projectName);
    } else {
        writeProjectName_(w, rec->projectName);
    }
    w.print(" %d %d", rec->exitStatus, rec->maxNumProcessors);
    w.text(rec->loginShell);
    w.text(rec->timeEvent);
    w.print(" %d %d %d", rec->idx, rec->maxRMem, rec->maxRSwap);
    w.text(rec->inFileSpool);
    w.text(rec->commandSpool);
    // A reservation id of 120 characters or more goes in the later place.
    bool longRsvId = !taskForm && rec->rsvId != nullptr && strlen(rec->rsvId) >= 120;
    // The empty text holds the field's place so that the fields after it do not shift. An id of
    // 119 characters is still written here; one of 120 moves. The task form has no later place, so
    // there the id stays whatever its length.
    w.text(longRsvId ? "" : rec->rsvId);
    w.text(rec->sla);
    w.print(" %d", rec->exceptMask);
    w.textOrEmpty(rec->additionalInfo);
    w.print(" %d", rec->exitInfo);
    w.textOrEmpty(rec->warningAction);
    w.print(" %d", rec->warningTimePeriod);
    w.textOrEmpty(rec->chargedSAAP);
    w.text(rec->licenseProject);
    w.text(rec->app);
}

int writeJobFinish(FILE* out, const struct jobFinishRec* rec) {
    lineWriter_ w;
    writeFinishHead_(w, rec, false);
    // The same limit as in writeFinishHead_. The two tests must agree, or an id would be written
    // twice or not at all.
    bool longRsvId = rec->rsvId != nullptr && strlen(rec->rsvId) >= 120;
    w.text(rec->postExecCmd);
    w.print(" %d", rec->runtimeEstimation);
    w.text(rec->jgroup);
    w.text(rec->requeueEValues);
    w.print(" %d", rec->options2);
    w.text(rec->notifyCmd);
    w.time32(rec->lastResizeTime);
    // For a short id an empty text goes here, which tells the reader to keep the one from the
    // head.
    w.text(longRsvId ? rec->rsvId : "");
    w.text(rec->jobDescription);
    writeSubmitExt_(w, rec->submitExt);
    w.print(" %d", rec->numhRusage);
    for (int i = 0; i < rec->numhRusage && rec->hostRusage != nullptr; ++i) {
        const hRusage& host = rec->hostRusage[i];
        // Written bare, a host name must read back as one word.
        w.check(bareWord_(host.host) ? 0 : -1);
        // The closing 0 is the number of extra pairs: hostExtendInfo is not written, and
        // readFinishHost finds a count of 0 and reads no pairs. The two times are widened because
        // they are 64-bit values.
        w.print(" %s %d %d %lld %lld 0", host.host != nullptr ? host.host : "", host.mem, host.swap,
                static_cast<long long>(host.utime), static_cast<long long>(host.stime));
    }
    w.print(" %d %d %d", rec->runLimit, rec->options3, rec->avgMem);
    w.textOrEmpty(rec->effectiveResReq);
    w.text(rec->srcCluster);
    w.print(" %lld", static_cast<long long>(rec->srcJobId));
    w.text(rec->dstCluster);
    w.print(" %lld", static_cast<long long>(rec->dstJobId));
    w.time32(rec->forwardTime);
    w.text(rec->flow_id);
    w.print(" %d %d", rec->acJobWaitTime, rec->totalProvisionTime);
    w.text(rec->outdir);
    w.print(" %d", rec->runTime);
    w.text(rec->subcwd);
    // Networks come before affinity, as readRows expects; both stand between subcwd and the energy
    // values.
    writeNetworks_(w, rec->num_network, rec->networkAlloc);
    writeAffinity_(w, rec->affinity);
    // The energy keeps six decimals and the other four values two, so 1.237 is written as 1.24.
    w.print(" %f %.2f %.2f %.2f %.2f", rec->serial_job_energy, rec->cpi, rec->gips, rec->gbs,
            rec->gflops);
    w.check(putHostList(w.stream(), rec->numAllocSlots, rec->allocSlots));
    // The range count is the last number of this group, directly before the ranges, where
    // readIndexRanges looks for it.
    w.print(" %d %d", rec->ineligiblePendingTime, rec->indexRangeCnt);
    // The three arrays run in parallel and are written range by range, start, end and step
    // together: two ranges 1-10:1 and 20-30:2 give "1 10 1 20 30 2".
    for (int i = 0; i < rec->indexRangeCnt && rec->indexRangeStart != nullptr; ++i) {
        w.print(" %d %d %d", rec->indexRangeStart[i], rec->indexRangeEnd[i],
                rec->indexRangeStep[i]);
    }
    w.time32(rec->requeueTime);
    writeGpuEntries_(w, rec->numGPURusages, rec->GPURusages);
    w.print("\n");
    // The stream is named here for the first time: the line is gathered in w until this call,
    // which also returns the outcome of all the steps before it.
    return w.finish(out);
}
