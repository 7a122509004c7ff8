// Job submission records: JOB_NEW and JOB_MODIFY.
#include "batchlib/events/jobNew.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/comm/baseServices.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

// Turns job submission records into one line of text and back, and copies and frees them.
// readJobNew runs readBody, which ends in readNewerFields, and then puts the full project name
// back; writeJobNew prints the fields in the order they are read. One bodyReader_ carries the
// position through all the readers, so calls must follow the line, and option words must be stored
// before the fields they gate. The helpers for transfers, extensions, project names, allocated
// hosts and staged files come in read and write pairs, and the JOB_MODIFY2 code uses them too.
#define M_(f) offsetof(jobNewRec, f)
// The copy and the release both work from this table, so a pointer member without a row would be
// missed by them. The fixed arrays userName, hostSpec, queue and fromHost live inside the record
// and need no row. Just the three texts marked OWN_OR_EMPTY are given as an empty text when the
// source had none.
const ownedMember_ kJobNewMembers[] = {
    ownText_(M_(resReq)),
    ownText_(M_(cwd)),
    ownText_(M_(chkpntDir)),
    ownText_(M_(inFile)),
    ownText_(M_(outFile)),
    ownText_(M_(errFile)),
    ownText_(M_(inFileSpool)),
    ownText_(M_(commandSpool)),
    ownText_(M_(jobSpoolDir)),
    ownText_(M_(subHomeDir)),
    ownText_(M_(jobFile)),
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts)),
    ownText_(M_(dependCond)),
    ownText_(M_(timeEvent)),
    ownText_(M_(jobName)),
    ownText_(M_(command)),
    ownList_(OWN_XFILES, M_(xf), M_(nxf)),
    ownText_(M_(preExecCmd)),
    ownText_(M_(mailUser)),
    ownText_(M_(projectName)),
    ownText_(M_(schedHostType)),
    ownText_(M_(loginShell)),
    ownText_(M_(userGroup)),
    ownText_(M_(exceptList)),
    ownText_(M_(rsvId)),
    ownText_(M_(jobGroup)),
    ownText_(M_(extsched)),
    ownText_(M_(warningAction)),
    ownText_(M_(sla)),
    ownText_(M_(licenseProject)),
    ownText_(M_(app)),
    ownText_(M_(postExecCmd)),
    ownText_(M_(requeueEValues)),
    ownText_(M_(notifyCmd)),
    ownText_(M_(jobDescription)),
    ownOne_(OWN_VALUE_PAIRS, M_(submitExt)),
    ownText_(M_(srcCluster)),
    ownText_(M_(dstCluster)),
    ownList_(OWN_TEXT_LIST, M_(askedClusters), M_(numAskedClusters)),
    ownText_(M_(flow_id)),
    ownText_(M_(subcwd)),
    ownText_(M_(outdir)),
    ownText_(M_(mgTmpls)),
    ownText_(M_(mgVmActions)),
    ownText_(M_(network.protocols), OWN_OR_EMPTY),
    ownText_(M_(allocHostfilePath), OWN_OR_EMPTY),
    ownOne_(OWN_ALLOC_HOSTS, M_(allocHosts)),
    ownList_(OWN_STIN_FILES, M_(stinFile), M_(nStinFile)),
    ownText_(M_(dataGrp), OWN_OR_EMPTY),
};
#undef M_

}  // namespace

// Also the way to release a record whose reading stopped halfway, since readJobNew leaves in place
// what it had stored.
void freeJobNewRec_(struct jobNewRec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobNewMembers));
}

// A null on either side gives -1 before anything is written to dst.
int copyJobNewRec(struct jobNewRec* dst, const struct jobNewRec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobNewMembers));
}

// Takes the address of the array so that it can be set to null, which makes a second call do
// nothing. The count is passed by value and stays with the caller, who has to reset it.
void freeXFiles_(int count, struct xFile** array) {
    if (array == nullptr || *array == nullptr) {
        return;
    }
    // Texts that are null are no problem, as free accepts null. The count must not be larger than
    // the array.
    for (int i = 0; i < count; ++i) {
        free((*array)[i].subFn);
        free((*array)[i].execFn);
    }
    free(*array);
    *array = nullptr;
}

// The caller supplies the duplicating function, whose results must be fit for free, because
// freeXFiles_ releases them. Null is returned both when there is nothing to copy and when memory
// runs out, so a caller tells the two apart by src and count.
struct xFile* copyXFiles_(const struct xFile* src, int count, char* (*dup)(const char*)) {
    if (src == nullptr || count <= 0) {
        return nullptr;
    }
    // Zeroed memory matters here: an entry that is only partly filled has null in its other text
    // and can still be released.
    auto* copy = static_cast<xFile*>(calloc(count, sizeof(xFile)));
    if (copy == nullptr) {
        return nullptr;
    }
    for (int i = 0; i < count; ++i) {
        copy[i].options = src[i].options;
        copy[i].subFn = dup(src[i].subFn);
        copy[i].execFn = dup(src[i].execFn);
        // A null from dup counts as a failure just where the source had a text; a null source text
        // may stay null.
        if ((copy[i].subFn == nullptr && src[i].subFn != nullptr) ||
            (copy[i].execFn == nullptr && src[i].execFn != nullptr)) {
            // Entry i may already own one of its two texts, so it is included. If execFn of entry
            // 2 fails, the count is 3 and subFn of entry 2 is freed as well.
            freeXFiles_(i + 1, &copy);
            return nullptr;
        }
    }
    return copy;
}

namespace {

// Limits are scaled between bytes and kilobytes unless the site set a unit
// for them or the job asked for none.
bool limitsScaled(int options) {
    // Both -1 and 0 in unifiedUnit stand for no unit set. The highest bit of options is the job's
    // own request, and it makes the int negative, so the sign test reads that bit.
    return (unifiedUnit == -1 || unifiedUnit == 0) && options >= 0;
}

// The fields of the newest forms: clusters, flows, networks, allocated hosts
// and staged data.
int readNewerFields(bodyReader_& r, jobNewRec* rec) {
    // Nothing before 9.1 carries the cluster fields, and one flag gates the whole group up to
    // mgVmActions, so its fields appear on the line together or not at all.
    bool clusters = versionFrom_(9.1);
    READ_STEP_(readClusterIds_(r, clusters, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    READ_STEP_(gatedText_(r, clusters, &rec->flow_id, "flow_id"));
    if (clusters) {
        READ_STEP_(readText_(r, &rec->subcwd, "subcwd"));
    } else {
        // Older lines ran the job where it was submitted.
        rec->subcwd = strdup(rec->cwd != nullptr ? rec->cwd : "");
        // The directory is duplicated and not shared with cwd, because the member table frees
        // both. That copy can fail, which is reported as 55.
        if (rec->subcwd == nullptr) {
            return 55;
        }
    }
    READ_STEP_(gatedText_(r, clusters, &rec->outdir, "outdir"));
    READ_STEP_(gatedText_(r, clusters, &rec->mgTmpls, "mgTmpls"));
    READ_STEP_(gatedText_(r, clusters, &rec->mgVmActions, "mgVmActions"));
    // Lines before 9.11 leave the network part as it was cleared.
    if (versionFrom_(9.11)) {
        if (!r.numbers({asInt_(&rec->network.options), asInt_(&rec->network.nInstance),
                        asInt_(&rec->network.nProtocol)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d] network options nInstance nProtocol");
        }
        READ_STEP_(readText_(r, &rec->network.protocols, "protocols"));
    }
    bool allocations = versionFrom_(9.13);
    READ_STEP_(gatedText_(r, allocations, &rec->allocHostfilePath, "allocHostfilePath"));
    if (allocations) {
        READ_STEP_(readAllocHosts_(r, &rec->allocHosts));
    }
    // Uses options4 from readBody, so this method cannot run before it. The count behind this bit
    // must be at least 1, since readStinFiles_ refuses 0.
    if (allocations && (rec->options4 & 0x200000)) {
        READ_STEP_(readStinFiles_(r, &rec->nStinFile, &rec->stinFile));
    }
    return gatedText_(r, allocations && (rec->options4 & 0x800000), &rec->dataGrp, "dataGrp");
}

// Reads the fields in line order and stops at the first that fails, leaving the earlier ones in
// the record. Where a field that is missing from an older line must differ from the cleared 0, its
// default is stored just before the version test.
int readBody(bodyReader_& r, jobNewRec* rec) {
    // These ten numbers are read as one group, so they share one error text. The times go through
    // asTime32_ and not asInt_, since their fields are of another type than the plain numbers.
    if (!r.numbers({asInt_(&rec->jobId), asInt_(&rec->userId), asInt_(&rec->options),
                    asInt_(&rec->numProcessors), asTime32_(&rec->subTime),
                    asTime32_(&rec->beginTime), asTime32_(&rec->termTime), asInt_(&rec->sigValue),
                    asInt_(&rec->chkpntPeriod), asInt_(&rec->restartPid)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 10 fields: jobId userId options "
                            "numProcessors subTime beginTime termTime sigValue chkpntPeriod "
                            "restartPid");
    }
    // The text goes into an array inside the record, so its size is passed along as the limit.
    READ_STEP_(readField_(r, rec->userName, sizeof rec->userName, 1, "userName"));
    // The twelfth limit is not here: it came with version 6 and stands much further along the
    // line.
    for (int i = 0; i < 11; ++i) {
        if (!r.numbers({asInt_(&rec->rLimits[i])})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: rlimits[%d]", i);
        }
    }
    READ_STEP_(readField_(r, rec->hostSpec, sizeof rec->hostSpec, 0, "hostSpec"));
    if (!r.numbers({asFloat_(&rec->hostFactor), asInt_(&rec->umask)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: hostFactor umask");
    }
    READ_STEP_(readField_(r, rec->queue, sizeof rec->queue, 1, "queue"));
    READ_STEP_(readText_(r, &rec->resReq, "resReq"));
    READ_STEP_(readField_(r, rec->fromHost, sizeof rec->fromHost, 1, "fromHost"));
    READ_STEP_(readText_(r, &rec->cwd, "cwd"));
    READ_STEP_(readText_(r, &rec->chkpntDir, "chkpntDir"));
    READ_STEP_(readText_(r, &rec->inFile, "inFile"));
    READ_STEP_(readText_(r, &rec->outFile, "outFile"));
    READ_STEP_(readText_(r, &rec->errFile, "errFile"));
    READ_STEP_(readText_(r, &rec->subHomeDir, "subHomeDir"));
    READ_STEP_(readText_(r, &rec->jobFile, "jobFile"));
    // The count must be in the record before the list is read, as the next call takes its address
    // to know how many names follow.
    READ_STEP_(readInt_(r, &rec->numAskedHosts, "%s offset[%d:%d] numAskedHosts"));
    READ_STEP_(readTextList_(r, &rec->numAskedHosts, &rec->askedHosts, "askedHosts"));
    READ_STEP_(readText_(r, &rec->dependCond, "dependCond"));
    READ_STEP_(readText_(r, &rec->preExecCmd, "preExecCmd"));
    READ_STEP_(readText_(r, &rec->jobName, "jobName"));
    READ_STEP_(readText_(r, &rec->command, "command"));
    // The true selects the lenient scan of the transfer options, which accepts an entry without a
    // number and gives it 0.
    READ_STEP_(readXFiles_(r, &rec->nxf, &rec->xf, "%s offset[%d:%d] nxf",
                           "%s offset[%d:%d] xf[%d].options", true));
    READ_STEP_(gatedText_(r, versionFrom_(2.2), &rec->mailUser, "mailUser"));
    READ_STEP_(gatedText_(r, versionFrom_(2.2), &rec->projectName, "projectName"));
    // The port can stand in two places: here, under a bit of options, or after options2 and idx,
    // under a bit of that word. A line with both bits set carries it twice, and the later one
    // stays.
    if (versionFrom_(3.0) && (rec->options & 0x04000000)) {
        READ_STEP_(readInt_(r, &rec->niosPort, "%s offset[%d:%d]: niosPort"));
    }
    // Stored first as the answer for lines before 3.0, which have no maximum: a job with
    // numProcessors 4 then gets 4 as its maximum too.
    rec->maxNumProcessors = rec->numProcessors;
    if (versionFrom_(3.0)) {
        READ_STEP_(readInt_(r, &rec->maxNumProcessors, "%s offset[%d:%d]: maxNumProcessors"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(3.0), &rec->schedHostType, "schedHostType"));
    READ_STEP_(gatedText_(r, versionFrom_(3.0), &rec->loginShell, "loginShell"));
    // Strictly above, so a line of version 3.0 has schedHostType and loginShell but none of the
    // fields in this group.
    bool above3 = versionAbove_(3.0);
    READ_STEP_(gatedText_(r, above3, &rec->timeEvent, "timeEvent"));
    READ_STEP_(gatedText_(r, above3, &rec->userGroup, "userGroup"));
    READ_STEP_(gatedText_(r, above3, &rec->exceptList, "exceptList"));
    if (above3) {
        // The position stays before these numbers; the next quoted field
        // passes over them.
        size_t consumed = 0;
        if (!r.numbersHere({asInt_(&rec->options2), asInt_(&rec->idx)}, &consumed)) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: options2 idx");
        }
        // With this bit set the port follows directly. The two numbers must be stepped over first,
        // or options2 would be read again as the port.
        if (versionFrom_(3.1) && (rec->options2 & 0x4)) {
            r.advance(consumed);
            size_t portConsumed = 0;
            // A line that ends here is accepted and niosPort keeps the value it had. As above, the
            // position is not moved past the port, because a quoted field comes next.
            if (!r.atEnd() && !r.numbersHere({asInt_(&rec->niosPort)}, &portConsumed)) {
                return NUMBERS_ERR_(r, "%s offset[%d:%d] niosPort");
            }
        }
    }
    // Limits on the line are in bytes where the site set no unit for them.
    if (limitsScaled(rec->options)) {
        // Done before index 11 is read, so the thread limit from the line is stored after this
        // call and is not changed by it. The 1 selects the reading direction; writeJobNew passes 0
        // for the way back.
        scaleRLimitsKB(rec->rLimits, 1);
    }
    bool from4 = versionFrom_(4.0);
    READ_STEP_(gatedText_(r, from4, &rec->inFileSpool, "inFileSpool"));
    READ_STEP_(gatedText_(r, from4, &rec->commandSpool, "commandSpool"));
    READ_STEP_(gatedText_(r, from4, &rec->jobSpoolDir, "jobSpoolDir"));
    // Lines before 4.0 have no priority, and -1 keeps that apart from a priority of 0.
    rec->userPriority = -1;
    if (from4) {
        READ_STEP_(readInt_(r, &rec->userPriority, "%s offset[%d:%d] userPriority"));
    }
    bool from6 = versionFrom_(6.0);
    // The bit alone is not enough here: an older line does not hold the text even if the bit is
    // set.
    READ_STEP_(gatedText_(r, versionFrom_(5.0) && (rec->options2 & 0x8000), &rec->rsvId, "rsvId"));
    READ_STEP_(gatedText_(r, from6 && (rec->options2 & 0x40000), &rec->jobGroup, "jobGroup"));
    READ_STEP_(gatedText_(r, from6 && (rec->options2 & 0x80000), &rec->sla, "sla"));
    // The default for lines before version 6. The number stands between sla and extsched, so this
    // read cannot be joined with the other eleven.
    rec->rLimits[11] = -1;
    if (from6) {
        READ_STEP_(readInt_(r, &rec->rLimits[11], "%s offset[%d:%d] rLimits[VYR_RLIMIT_THREAD]"));
    }
    READ_STEP_(gatedText_(r, from6 && (rec->options2 & 0x100000), &rec->extsched, "extsched"));
    READ_STEP_(
        gatedText_(r, from6 && (rec->options2 & 0x4000), &rec->warningAction, "warningAction"));
    rec->warningTimePeriod = -1;
    // The period needs both the version and its bit, while SLArunLimit below needs the version
    // alone.
    if (from6 && (rec->options2 & 0x2000)) {
        READ_STEP_(readInt_(r, &rec->warningTimePeriod, "%s offset[%d:%d]: warningTimePeriod"));
    }
    rec->SLArunLimit = -1;
    if (from6) {
        READ_STEP_(readInt_(r, &rec->SLArunLimit, "%s offset[%d:%d]: SLArunLimit"));
    }
    // Gated by the bit without a version test. A line too old to carry options2 leaves it cleared,
    // so the bit is then 0.
    READ_STEP_(
        gatedText_(r, (rec->options2 & 0x200000) != 0, &rec->licenseProject, "licenseProject"));
    if (versionFrom_(7.0)) {
        READ_STEP_(readInt_(r, &rec->options3, "%s offset[%d:%d] options3"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(7.0), &rec->app, "app"));
    READ_STEP_(gatedText_(r, versionFrom_(7.02), &rec->postExecCmd, "postExecCmd"));
    rec->runtimeEstimation = -1;
    if (versionFrom_(7.02)) {
        READ_STEP_(readInt_(r, &rec->runtimeEstimation, "%s offset[%d:%d] runtimeEstimation"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(7.03), &rec->requeueEValues, "requeueEValues"));
    // Just migThreshold gets a default of -1; on older lines initChkpntPeriod keeps its cleared
    // value.
    rec->migThreshold = -1;
    if (versionFrom_(7.03)) {
        READ_STEP_(readInt_(r, &rec->initChkpntPeriod, "%s offset[%d:%d] initChkpntPeriod"));
        READ_STEP_(readInt_(r, &rec->migThreshold, "%s offset[%d:%d] migThreshold"));
    }
    READ_STEP_(gatedText_(r, versionFrom_(7.04), &rec->notifyCmd, "notifyCmd"));
    READ_STEP_(gatedText_(r, versionFrom_(7.06), &rec->jobDescription, "jobDescription"));
    // The pairs read here are used again at the end of readJobNew to find the full project name.
    if (versionFrom_(7.06)) {
        READ_STEP_(readSubmitExt_(r, &rec->submitExt));
    }
    // 8.3 wrote no fourth option word.
    if (versionFrom_(8.02) && !(versionFrom_(8.3) && !versionAbove_(8.3))) {
        // The two inner tests together match 8.3 exactly. So 8.02 and 9.1 reach this read, while
        // 8.3 skips it and leaves options4 at its cleared value.
        READ_STEP_(readInt_(r, &rec->options4, "%s offset[%d:%d] options4"));
    }
    // No version test is needed: where options4 was not read, the bit is 0 and no cluster list is
    // expected.
    if (rec->options4 & 0x80) {
        READ_STEP_(readInt_(r, &rec->numAskedClusters, "%s offset[%d:%d] numAskedClusters"));
        READ_STEP_(readTextList_(r, &rec->numAskedClusters, &rec->askedClusters, "askedClusters"));
    }
    return readNewerFields(r, rec);
}

}  // namespace

// Finds the options number of a transfer and how far it reaches. One pointer looks for the end
// while scanNumber_ takes the value from the start again. For " 3 " the value is 3 and consumed is
// 2, the blank and the digit. On -1 neither output is written.
int scanXfOptions(const char* text, int* value, int* consumed) {
    const char* p = text;
    while (*p == ' ') {
        ++p;
    }
    // Nothing but blanks is left, so the entry is cut short and not merely without options.
    if (*p == '\0') {
        return -1;
    }
    // A quote here means that the next text follows and no number was given. The end stays at the
    // quote and the value becomes 0.
    if (*p != '"') {
        while (*p >= '0' && *p <= '9') {
            ++p;
        }
        // A number that runs into the end of the text is refused, so " 12" gives -1. This ensures
        // that one more character follows, and readXFiles_ depends on that when it steps over it.
        if (*p == '\0') {
            return -1;
        }
    }
    const char* end = text;
    int number = 0;
    // A failed scan can mean two things, and the branch below tells them apart by the first
    // character that is not a blank.
    if (!scanNumber_(text, asInt_(&number), &end)) {
        // A value out of range is no number; a text without one is 0.
        const char* q = text;
        while (*q == ' ') {
            ++q;
        }
        // A digit or sign means that a number was there but could not be taken: 99999999999 does
        // not fit an int and gives -1, whereas a letter in this place gives 0.
        if ((*q >= '0' && *q <= '9') || *q == '-' || *q == '+') {
            return -1;
        }
        number = 0;
    }
    *value = number;
    *consumed = static_cast<int>(p - text);
    return 0;
}

// Expects a cleared record, since many fields are not written when the line lacks them. A failing
// result is returned as it is, with the fields read so far left for the caller to release.
int readJobNew(const char* body, struct jobNewRec* rec) {
    bodyReader_ r(body);
    int result = readBody(r, rec);
    if (result != 0) {
        return result;
    }
    // Comes last because it needs both the name from the line, possibly cut, and the extensions
    // read near the end.
    return restoreProjectName_(&rec->projectName, rec->submitExt);
}

int writeJobNew(FILE* out, struct jobNewRec* rec) {
    // The scaling works on a copy, so the record keeps its own units and can be written twice with
    // the same result.
    int limits[12];
    memcpy(limits, rec->rLimits, sizeof limits);
    if (limitsScaled(rec->options)) {
        // The 0 is the reverse of the scaling in readBody. Both sides ask limitsScaled with the
        // same options, so a limit that was scaled on the way in is scaled back on the way out.
        scaleRLimitsKB(limits, 0);
    }
    // These texts lose their line ends in the record too.
    for (char* text : {rec->resReq, rec->dependCond, rec->preExecCmd, rec->command, rec->mailUser,
                       rec->timeEvent, rec->postExecCmd, rec->requeueEValues, rec->flow_id,
                       rec->network.protocols}) {
        stripNewlines_(text);
    }
    lineWriter_ w;
    // No version is tested in this method: fields that older lines lack are written too, so the
    // line has the newest form the reader knows.
    w.print(" %d %d %d %d", rec->jobId, rec->userId, rec->options, rec->numProcessors);
    w.time32(rec->subTime);
    w.time32(rec->beginTime);
    w.time32(rec->termTime);
    w.print(" %d %d %d", rec->sigValue, rec->chkpntPeriod, rec->restartPid);
    w.text(rec->userName);
    // Prints from the scaled copy, and stops at 11 because index 11 has its own place further on.
    for (int i = 0; i < 11; ++i) {
        w.print(" %d", limits[i]);
    }
    w.text(rec->hostSpec);
    // Two decimals are kept, so a factor of 0.126 is written as 0.13 and read back as that. The
    // width of 6 merely adds blanks in front.
    w.print(" %6.2f %d", static_cast<double>(rec->hostFactor), rec->umask);
    w.text(rec->queue);
    w.text(rec->resReq);
    w.text(rec->fromHost);
    for (const char* text : {rec->cwd, rec->chkpntDir, rec->inFile, rec->outFile, rec->errFile,
                             rec->subHomeDir, rec->jobFile}) {
        w.text(text);
    }
    w.print(" %d", rec->numAskedHosts);
    for (int i = 0; i < rec->numAskedHosts && rec->askedHosts != nullptr; ++i) {
        w.text(rec->askedHosts[i]);
    }
    for (const char* text : {rec->dependCond, rec->preExecCmd, rec->jobName, rec->command}) {
        w.text(text);
    }
    writeXFiles_(w, rec->nxf, rec->xf);
    w.text(rec->mailUser);
    // A long name is cut here; the extensions written further on can carry it in full.
    writeProjectName_(w, rec->projectName);
    // The first of the two places for the port, under the same bit the reader tests.
    if (rec->options & 0x04000000) {
        w.print(" %d", rec->niosPort);
    }
    w.print(" %d", rec->maxNumProcessors);
    for (const char* text :
         {rec->schedHostType, rec->loginShell, rec->timeEvent, rec->userGroup, rec->exceptList}) {
        w.text(text);
    }
    w.print(" %d %d", rec->options2, rec->idx);
    // The second place, right after the two numbers. The reader steps over exactly those two
    // before it looks for the port.
    if (rec->options2 & 0x4) {
        w.print(" %d", rec->niosPort);
    }
    w.text(rec->inFileSpool);
    w.text(rec->commandSpool);
    w.text(rec->jobSpoolDir);
    w.print(" %d", rec->userPriority);
    if (rec->options2 & 0x8000) {
        w.text(rec->rsvId);
    }
    if (rec->options2 & 0x40000) {
        w.text(rec->jobGroup);
    }
    if (rec->options2 & 0x80000) {
        w.text(rec->sla);
    }
    // The thread limit comes from the copy as well and must stay between sla and extsched.
    w.print(" %d", limits[11]);
    if (rec->options2 & 0x100000) {
        w.text(rec->extsched);
    }
    if (rec->options2 & 0x4000) {
        w.text(rec->warningAction);
    }
    // Without the bit the number is left out, and the reader then sets the period to -1.
    if (rec->options2 & 0x2000) {
        w.print(" %d", rec->warningTimePeriod);
    }
    w.print(" %d", rec->SLArunLimit);
    if (rec->options2 & 0x200000) {
        w.text(rec->licenseProject);
    }
    w.print(" %d", rec->options3);
    w.text(rec->app);
    w.text(rec->postExecCmd);
    w.print(" %d", rec->runtimeEstimation);
    w.text(rec->requeueEValues);
    w.print(" %d %d", rec->initChkpntPeriod, rec->migThreshold);
    w.text(rec->notifyCmd);
    w.text(rec->jobDescription);
    writeSubmitExt_(w, rec->submitExt);
    w.print(" %d %d", rec->options4, rec->numAskedClusters);
    for (int i = 0; i < rec->numAskedClusters && rec->askedClusters != nullptr; ++i) {
        w.text(rec->askedClusters[i]);
    }
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    for (const char* text :
         {rec->flow_id, rec->subcwd, rec->outdir, rec->mgTmpls, rec->mgVmActions}) {
        w.text(text);
    }
    w.print(" %d %d %d", rec->network.options, rec->network.nInstance, rec->network.nProtocol);
    w.textOrEmpty(rec->network.protocols);
    w.text(rec->allocHostfilePath);
    writeAllocHosts_(w, rec->allocHosts);
    // The reader refuses a count below 1 here, so this bit must not be set while nStinFile is 0.
    if (rec->options4 & 0x200000) {
        writeStinFiles_(w, rec->nStinFile, rec->stinFile);
    }
    if (rec->options4 & 0x800000) {
        w.text(rec->dataGrp);
    }
    // Closes the record. It has to precede finish, which hands the collected line to the file and
    // whose result is returned.
    w.print("\n");
    return w.finish(out);
}

// Reads a count and then that many pairs of a number and a quoted text, such as 2 5 "a" 7 "b".
// With a count of 0 or below, *list is left as it was. If a pair fails, those added before it stay
// in the list for the record to release.
int readSubmitExt_(bodyReader_& r, struct valuePairList** list) {
    int pairs = 0;
    READ_STEP_(readInt_(r, &pairs, "%s offset[%d:%d] submitExt"));
    for (int i = 0; i < pairs; ++i) {
        int key = 0;
        READ_STEP_(readInt_(r, &key, "%s offset[%d:%d] key"));
        char* value = nullptr;
        READ_STEP_(readText_(r, &value, "value"));
        addValuePair(list, key, value);
        // The text belongs to this loop and is freed in each round, so the list has to hold its
        // own copy.
        free(value);
    }
    return 0;
}

// A missing list is written as a count of 0, so the reader finds a number here in both cases.
void writeSubmitExt_(lineWriter_& w, const struct valuePairList* list) {
    w.print(" %d", list != nullptr ? list->numPairs : 0);
    for (int i = 0; list != nullptr && i < list->numPairs; ++i) {
        w.print(" %d", static_cast<int>(list->ids[i]));
        w.text(list->values[i]);
    }
}

// Replaces the name from the line by the full one if the extensions hold it. Without such a pair
// the name stays as read, and that is a success.
int restoreProjectName_(char** projectName, const struct valuePairList* list) {
    const char* fullName = getValuePair(list, SUB_EXT_PROJECT_NAME);
    if (fullName == nullptr) {
        return 0;
    }
    // The copy is made before the old name is freed, so on 55 the record still holds a valid name.
    // It is also needed because the list and the record each free their own text.
    char* copy = strdup(fullName);
    if (copy == nullptr) {
        return 55;
    }
    free(*projectName);
    *projectName = copy;
    return 0;
}

void writeProjectName_(lineWriter_& w, const char* projectName) {
    // The limit is 59 characters: a name of 59 is written whole, one of 60 loses its last
    // character. The cut is made on a temporary string, so the record keeps the full name.
    if (projectName != nullptr && strlen(projectName) >= 60) {
        std::string cut(projectName, 59);
        w.text(cut.c_str());
    } else {
        w.text(projectName);
    }
}

// Shared by JOB_NEW and JOB_MODIFY2, which differ in the error formats and in how strictly the
// options are read. The count goes to a local first, and readEntries_ works on the record's own
// count and array while the lambda fills one entry.
int readXFiles_(bodyReader_& r, int* nxf, struct xFile** xf, const char* countFormat,
                const char* optionsFormat, bool lenientOptions) {
    int wanted = 0;
    READ_STEP_(readInt_(r, &wanted, countFormat));
    int result = readEntries_(r, wanted, 6, xf, nxf, [&](xFile& file, int i) {
        READ_STEP_(readText_(r, &file.subFn, "xf[i].subFn"));
        READ_STEP_(readText_(r, &file.execFn, "xf[i].execFn"));
        if (!lenientOptions) {
            // The strict form: an entry without a number at this place is an error.
            if (!r.numbers({asInt_(&file.options)})) {
                return NUMBERS_ERR_(r, optionsFormat, i);
            }
            return 0;
        }
        int consumed = 0;
        if (scanXfOptions(r.pos(), &file.options, &consumed) != 0) {
            // The scan looked at the text without going through the reader, so the place of the
            // failure has to be given to the reader before the error is made.
            r.failGroup(r.pos(), 1);
            return NUMBERS_ERR_(r, optionsFormat, i);
        }
        // The extra 1 steps over the character behind the number. It exists, since scanXfOptions
        // fails when the text ends there.
        r.advance(static_cast<size_t>(consumed) + 1);
        return 0;
    });
    if (wanted < 0) {
        // A count below 0 is kept as the line gave it; no transfer follows.
        *nxf = wanted;
    }
    return result;
}

void writeXFiles_(lineWriter_& w, int nxf, const struct xFile* xf) {
    w.print(" %d", nxf);
    // A negative nxf prints just the number and no entries, which matches what readXFiles_ keeps
    // for such a count.
    for (int i = 0; i < nxf && xf != nullptr; ++i) {
        w.text(xf[i].subFn);
        w.text(xf[i].execFn);
        w.print(" %d", xf[i].options);
    }
}

// Gives the record a structure with two parallel arrays, names and slot counts. *out is written
// once all the memory is there, and from then on the record owns it, also when a later host fails.
int readAllocHosts_(bodyReader_& r, struct allocHostInfo** out) {
    int hosts = 0;
    READ_STEP_(readInt_(r, &hosts, "%s offset[%d:%d] numAllocHosts"));
    // No hosts means no structure, so *out is left untouched and writeAllocHosts_ later prints 0
    // for it.
    if (hosts <= 0) {
        return 0;
    }
    // A host takes at least its quotes, a slot count and their blanks.
    if (static_cast<size_t>(hosts) > r.roomFor(hosts, 4)) {
        // Refused before any memory is taken, so a count of a million on a short line does not
        // lead to a huge allocation.
        r.failGroup(r.pos(), 1);
        return NUMBERS_ERR_(r, "%s offset[%d:%d] numAllocHosts");
    }
    auto* info = static_cast<allocHostInfo*>(calloc(1, sizeof(allocHostInfo)));
    // The inner arrays are tried just if the outer block exists; being zeroed, it shows a null for
    // an array that could not be had.
    if (info != nullptr) {
        info->hostNames = static_cast<char**>(calloc(hosts, sizeof(char*)));
        info->numSlots = static_cast<int*>(calloc(hosts, sizeof(int)));
    }
    if (info == nullptr || info->hostNames == nullptr || info->numSlots == nullptr) {
        freeAllocHostInfo(&info);
        return 55;
    }
    // Set before the loop, so that an error inside it needs no release here; the loop then just
    // corrects numHosts to what was read.
    info->numHosts = hosts;
    *out = info;
    for (int i = 0; i < hosts; ++i) {
        int result = r.text(&info->hostNames[i]);
        if (result != 0) {
            // Host i has no name yet, so it is not counted.
            info->numHosts = i;
            return result == 55 ? 55 : r.itemError("allocHosts", i);
        }
        if (!r.numbers({asInt_(&info->numSlots[i])})) {
            // Here host i already has its name, which must be released later, so it is counted. A
            // failure on the slots of host 2 leaves numHosts at 3.
            info->numHosts = i + 1;
            return NUMBERS_ERR_(r, "%s offset[%d:%d]: %s[%d]", "allocHosts->numSlots", i);
        }
    }
    return 0;
}

namespace {

// Resets the count along with the pointer, so the record does not claim entries that are gone.
void dropStinFiles(int* count, stinFileEnt** files) {
    for (int i = 0; i < *count; ++i) {
        free((*files)[i].host);
        free((*files)[i].name);
        free((*files)[i].hash);
    }
    free(*files);
    *files = nullptr;
    *count = 0;
}

// Fills one entry in line order: options, three texts, then size and time. It frees nothing on
// failure and leaves that to readStinFiles_ or to the owner of the record.
int readStinFile(bodyReader_& r, stinFileEnt& file, int i) {
    if (!r.numbers({asInt_(&file.options)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d] data staging options stinFile[%d].options", i);
    }
    // Set before the texts are read, so an entry that fails on one of them shows a size of -1 and
    // not 0, which would pass for an empty file.
    file.size = -1;
    file.modifyTime = 0;
    // The two arrays run in parallel and follow the order on the line; a change to one needs the
    // same change to the other.
    char** texts[] = {&file.host, &file.name, &file.hash};
    const char* const names[] = {"stinFile[%d].host", "stinFile[%d].name", "stinFile[%d].hash"};
    for (int t = 0; t < 3; ++t) {
        int result = r.text(texts[t]);
        // Running out of memory is passed on as it is, while other failures are reported with the
        // name and index of the text.
        if (result == 55) {
            return 55;
        }
        if (result != 0) {
            char name[64];
            snprintf(name, sizeof name, names[t], i);
            return r.textError(name);
        }
    }
    if (!r.numbers({asInt64_(&file.size), asTime32_(&file.modifyTime)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d] stinFile[%d].size stinFile[%d].modifyTime", i, i);
    }
    return 0;
}

}  // namespace

// Called when an option bit has announced staged files, so a count below 1 contradicts the line
// and is an error, unlike in readAllocHosts_, where 0 is accepted.
int readStinFiles_(bodyReader_& r, int* count, struct stinFileEnt** files) {
    // Kept because reading the count moves the position, and the error for a count below 1 should
    // point at the count itself.
    const char* countStart = r.pos();
    int wanted = 0;
    if (!r.numbers({asInt_(&wanted)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d] data staging options nStinFile");
    }
    if (wanted < 1) {
        r.failGroup(countStart, 2);
        return NUMBERS_ERR_(r, "%s offset[%d:%d] data staging options nStinFile");
    }
    int result = readEntries_(r, wanted, 12, files, count,
                              [&r](stinFileEnt& file, int i) { return readStinFile(r, file, i); });
    // With 55 the whole list is dropped. After other errors the entries read so far stay in the
    // record and are released with it.
    if (result == 55) {
        dropStinFiles(count, files);
    }
    return result;
}

void writeAllocHosts_(lineWriter_& w, const struct allocHostInfo* hosts) {
    // All three pointers must be there before a count other than 0 is printed, so the number
    // agrees with the entries that follow.
    bool whole = hosts != nullptr && hosts->hostNames != nullptr && hosts->numSlots != nullptr;
    w.print(" %d", whole ? hosts->numHosts : 0);
    for (int i = 0; whole && i < hosts->numHosts; ++i) {
        w.text(hosts->hostNames[i]);
        w.print(" %d", hosts->numSlots[i]);
    }
}

// The fields of an entry must keep the order in which readStinFile takes them.
void writeStinFiles_(lineWriter_& w, int count, const struct stinFileEnt* files) {
    w.print(" %d", count);
    for (int i = 0; i < count && files != nullptr; ++i) {
        const stinFileEnt& file = files[i];
        w.print(" %d", file.options);
        w.text(file.host);
        w.text(file.name);
        w.text(file.hash);
        // The cast makes the argument fit the format on platforms where a 64-bit integer is not a
        // long long.
        w.print(" %lld", static_cast<long long>(file.size));
        w.time32(file.modifyTime);
    }
}
