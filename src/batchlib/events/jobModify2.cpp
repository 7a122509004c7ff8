// JOB_MODIFY2 records.
#include "batchlib/events/jobModify2.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "batchlib/comm/baseServices.h"
#include "batchlib/events/jobNew.h"
#include "batchlib/events/jobSwitch.h"
#include "batchlib/events/lineReader.h"
#include "batchlib/events/lineWriter.h"
#include "batchlib/events/recordMembers.h"

namespace {

// A copy gives every text but the job-id text and the two template texts as
// a text, also where the source had none.
constexpr int E = OWN_OR_EMPTY;

// Reads, writes, copies and frees the record of a job modification request, which is kept as one
// line of text. readJobMod runs three row readers in line order over one bodyReader_, and
// writeJobMod prints the fields in that same order, so a change to one side needs the matching
// change on the other. Bits of the option words tell which optional fields are on the line, so
// each word has to be read before the fields it announces. Version tests in the reader leave out
// what older lines did not carry, while the writer makes no such tests.
#define M_(f) offsetof(jobModify2Rec, f)
// The copy and the release reach owned memory through this table alone, so a new pointer member
// needs a row here. A list row also gives the offset of its count, which must match the number of
// entries the pointer holds.
const ownedMember_ kJobModify2Members[] = {
    ownText_(M_(jobIdStr)),
    ownText_(M_(userName), E),
    ownText_(M_(jobName), E),
    ownText_(M_(queue), E),
    ownList_(OWN_TEXT_LIST, M_(askedHosts), M_(numAskedHosts), E),
    ownText_(M_(resReq), E),
    ownText_(M_(hostSpec), E),
    ownText_(M_(dependCond), E),
    ownText_(M_(timeEvent), E),
    ownText_(M_(subHomeDir), E),
    ownText_(M_(inFile), E),
    ownText_(M_(outFile), E),
    ownText_(M_(errFile), E),
    ownText_(M_(command), E),
    ownText_(M_(inFileSpool), E),
    ownText_(M_(commandSpool), E),
    ownText_(M_(chkpntDir), E),
    ownList_(OWN_XFILES, M_(xf), M_(nxf), E),
    ownText_(M_(jobFile), E),
    ownText_(M_(fromHost), E),
    ownText_(M_(cwd), E),
    ownText_(M_(preExecCmd), E),
    ownText_(M_(mailUser), E),
    ownText_(M_(projectName), E),
    ownText_(M_(loginShell), E),
    ownText_(M_(schedHostType), E),
    ownText_(M_(userGroup), E),
    ownText_(M_(exceptList), E),
    ownText_(M_(rsvId), E),
    ownText_(M_(extsched), E),
    ownText_(M_(warningAction), E),
    ownText_(M_(jobGroup), E),
    ownText_(M_(sla), E),
    ownText_(M_(licenseProject), E),
    ownText_(M_(app), E),
    ownText_(M_(spsString), E),
    ownText_(M_(postExecCmd), E),
    ownText_(M_(requeueEValues), E),
    ownText_(M_(notifyCmd), E),
    ownText_(M_(jobDescription), E),
    ownOne_(OWN_VALUE_PAIRS, M_(submitExt)),
    ownText_(M_(srcCluster), E),
    ownText_(M_(dstCluster), E),
    ownList_(OWN_TEXT_LIST, M_(askedClusters), M_(numAskedClusters), E),
    ownList_(OWN_RMT_CTRL, M_(rmtCtrl), M_(numRmtCtrl)),
    ownText_(M_(outdir), E),
    ownText_(M_(mgTmpls)),
    ownText_(M_(mgVmActions)),
    ownText_(M_(network.protocols), E),
    ownText_(M_(allocHostfilePath), E),
    ownOne_(OWN_ALLOC_HOSTS, M_(allocHosts)),
    ownList_(OWN_STIN_FILES, M_(stinFile), M_(nStinFile)),
    ownText_(M_(dataGrp), E),
    ownList_(OWN_RMT_CTRL2, M_(rmtCtrlResult2), M_(numRmtCtrlResult2)),
};
#undef M_

}  // namespace

// A reader that fails frees nothing it has stored, so a half-read record still owns its texts and
// is released through here like a full one.
void freeJobModify2Rec_(struct jobModify2Rec* rec) {
    releaseMembers_(rec, OWNED_MEMBERS_(kJobModify2Members));
}

// The null test comes before dst is touched and gives -1; otherwise the result is that of the
// table-driven copy.
int copyJobModify2Rec(struct jobModify2Rec* dst, const struct jobModify2Rec* src) {
    if (dst == nullptr || src == nullptr) {
        return -1;
    }
    return copyMembers_(dst, src, OWNED_MEMBERS_(kJobModify2Members));
}

namespace {

// A quoted field read when its gate holds; otherwise the field keeps the
// record's cleared value (null), or an owned empty text when emptyOtherwise.
int optionalText(bodyReader_& r, bool present, char** out, const char* name,
                 bool emptyOtherwise = false) {
    // When the gate fails the reader does not move, so the next field is read from the same place.
    if (present) {
        return readText_(r, out, name);
    }
    // The empty text is an owned one, so the record can release it just like a text from the line.
    // In the other case *out is not written, which is why the record has to arrive cleared.
    return emptyOtherwise ? emptyText_(out) : 0;
}

// A list of names whose count is read first; a negative count is no list.
int readNameList(bodyReader_& r, int* count, char*** names, const char* countFormat,
                 const char* listName) {
    READ_STEP_(readInt_(r, count, countFormat));
    // The count is set back to 0 before the error is returned, so that no later walk over the
    // record sees a negative length. A count of -3 leaves 0 in the record and gives 55, while a
    // count of 0 goes on to the list reader.
    if (*count < 0) {
        *count = 0;
        return 55;
    }
    return readTextList_(r, count, names, listName);
}

// Like optionalText for a number, but the absent value is stored explicitly, because for several
// fields "not given" is -1 and not the cleared 0.
int readGated(bodyReader_& r, bool present, int* field, int absent, const char* format) {
    if (!present) {
        *field = absent;
        return 0;
    }
    return readInt_(r, field, format);
}

// Rows up to the exception list: what every version carries, each optional
// field announced by a bit of the option words.
int readRequestRows(bodyReader_& r, jobModify2Rec* rec) {
    READ_STEP_(readText_(r, &rec->jobIdStr, "jobIdStr"));
    // The order in the braces is the order on the line. Both option words are taken here because
    // nearly all later gates in this method test them.
    if (!r.numbers({asInt_(&rec->options), asInt_(&rec->options2), asInt_(&rec->delOptions),
                    asInt_(&rec->userId)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d]: First 4 fields: options options2 delOptions userId");
    }
    READ_STEP_(readText_(r, &rec->userName, "userName"));
    if (!r.numbers({asInt_(&rec->submitTime), asInt_(&rec->umask), asInt_(&rec->numProcessors),
                    asInt_(&rec->beginTime), asInt_(&rec->termTime), asInt_(&rec->sigValue),
                    asInt_(&rec->restartPid)})) {
        return NUMBERS_ERR_(r,
                            "%s offset[%d:%d] Field[6-12]: submitTime umask numProcessors "
                            "beginTime termTime sigValue restartPid");
    }
    // These copies must come after the group above is read; taken earlier, they would hold the
    // cleared values and every optional field would be skipped.
    const int o = rec->options;
    const int o2 = rec->options2;
    READ_STEP_(optionalText(r, o & 0x1, &rec->jobName, "jobName"));
    READ_STEP_(optionalText(r, o & 0x2, &rec->queue, "queue"));
    // The count is itself optional: with bit 0x4 clear neither the count nor the names are on the
    // line.
    if (o & 0x4) {
        READ_STEP_(readNameList(r, &rec->numAskedHosts, &rec->askedHosts,
                                "%s offset[%d:%d] numAskedHosts", "askedHosts"));
    }
    READ_STEP_(optionalText(r, o & 0x40000, &rec->resReq, "resReq"));
    // Eleven of the twelve limits stand here; index 11 came with a later version and is read by
    // readVersionRows. Reading them one at a time lets the error name the index that failed.
    for (int i = 0; i < 11; ++i) {
        if (!r.numbers({asInt_(&rec->rLimits[i])})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d] rLimits[%d]", i);
        }
    }
    READ_STEP_(optionalText(r, o & 0x10000, &rec->hostSpec, "hostSpec"));
    READ_STEP_(optionalText(r, o & 0x20000, &rec->dependCond, "dependCond"));
    READ_STEP_(optionalText(r, o & 0x40000000, &rec->timeEvent, "timeEvent"));
    READ_STEP_(readText_(r, &rec->subHomeDir, "subHomeDir"));
    // Either of two bits announces this field. Bit 0x80 of options2 also announces inFileSpool
    // further on, so with options 0 and options2 0x80 the line carries both texts.
    READ_STEP_(optionalText(r, (o & 0x8) || (o2 & 0x80), &rec->inFile, "inFile"));
    READ_STEP_(optionalText(r, o & 0x10, &rec->outFile, "outFile"));
    READ_STEP_(optionalText(r, o & 0x20, &rec->errFile, "errFile"));
    READ_STEP_(optionalText(r, o2 & 0x2, &rec->command, "command"));
    if (o & 0x400) {
        READ_STEP_(readInt_(r, &rec->chkpntPeriod, "%s offset[%d:%d]: chkpntPeriod"));
    }
    READ_STEP_(optionalText(r, o & 0x800, &rec->chkpntDir, "chkpntDir"));
    if (o & 0x80000) {
        // The false asks for a plain number as the options of each transfer; JOB_NEW lines are
        // read with the lenient form instead.
        READ_STEP_(readXFiles_(r, &rec->nxf, &rec->xf, "%s offset[%d:%d]: nxf",
                               "%s offset[%d:%d]: xf[%d].options", false));
    }
    READ_STEP_(readText_(r, &rec->jobFile, "jobFile"));
    READ_STEP_(readText_(r, &rec->fromHost, "fromHost"));
    READ_STEP_(readText_(r, &rec->cwd, "cwd"));
    READ_STEP_(optionalText(r, o & 0x100000, &rec->preExecCmd, "preExecCmd"));
    READ_STEP_(optionalText(r, o & 0x400000, &rec->mailUser, "mailUser"));
    READ_STEP_(optionalText(r, o & 0x2000000, &rec->projectName, "projectName"));
    // These two numbers have no gate and stand on the line whatever the option words say.
    if (!r.numbers({asInt_(&rec->niosPort), asInt_(&rec->maxNumProcessors)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: niosPort maxNumProcessors");
    }
    READ_STEP_(optionalText(r, o & 0x200000, &rec->loginShell, "loginShell"));
    READ_STEP_(readText_(r, &rec->schedHostType, "schedHostType"));
    READ_STEP_(optionalText(r, o & 0x200, &rec->userGroup, "userGroup"));
    return optionalText(r, o & 0x20000000, &rec->exceptList, "exceptList");
}

// Rows from the second delete-option word to the submission extensions.
int readVersionRows(bodyReader_& r, jobModify2Rec* rec) {
    // Taken from the record, so readRequestRows has to have run before this method.
    const int o2 = rec->options2;
    if (versionFrom_(4)) {
        READ_STEP_(readInt_(r, &rec->delOptions2, "%s offset[%d:%d]: delOptions2"));
    }
    // The two spool texts are gated by their bits alone, without a version test, and stay null
    // when the bit is clear.
    READ_STEP_(optionalText(r, o2 & 0x80, &rec->inFileSpool, "inFileSpool"));
    READ_STEP_(optionalText(r, o2 & 0x100, &rec->commandSpool, "commandSpool"));
    if (o2 & 0x200) {
        READ_STEP_(readInt_(r, &rec->userPriority, "%s offset[%d:%d]: userPriority"));
    }
    bool from5 = versionFrom_(5);
    bool from6 = versionFrom_(6);
    // The version flag is passed twice, which gives three outcomes. Below version 5 the field
    // stays null, from 5 on with the bit clear it is an owned empty text, and with the bit set it
    // is read. The next three fields do the same with version 6.
    READ_STEP_(optionalText(r, from5 && (o2 & 0x8000), &rec->rsvId, "rsvId", from5));
    READ_STEP_(optionalText(r, from6 && (o2 & 0x40000), &rec->jobGroup, "jobGroup", from6));
    READ_STEP_(optionalText(r, from6 && (o2 & 0x80000), &rec->sla, "sla", from6));
    READ_STEP_(optionalText(r, from6 && (o2 & 0x100000), &rec->extsched, "extsched", from6));
    // From here on the last argument is a plain true, so these texts are empty and not null on
    // older lines as well.
    READ_STEP_(optionalText(r, from6 && (o2 & 0x4000), &rec->warningAction, "warningAction", true));
    // A period that is not on the line becomes -1, which keeps it apart from a period given as 0.
    READ_STEP_(readGated(r, from6 && (o2 & 0x2000), &rec->warningTimePeriod, -1,
                         "%s offset[%d:%d]: warningTimePeriod"));
    // This test is strict: a line of version 6 itself does not carry the field, even if the bit is
    // set.
    READ_STEP_(optionalText(r, versionAbove_(6) && (o2 & 0x200000), &rec->licenseProject,
                            "licenseProject", true));
    // The version test stands first so that an older line is not asked for these numbers; both
    // words then keep their cleared value.
    if (versionFrom_(7) && !r.numbers({asInt_(&rec->options3), asInt_(&rec->delOptions3)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: options3 delOptions3");
    }
    // Has to follow the read above, since the gates below depend on it.
    const int o3 = rec->options3;
    READ_STEP_(optionalText(r, versionFrom_(7) && (o3 & 0x1), &rec->app, "app", true));
    READ_STEP_(
        optionalText(r, versionFrom_(7.01) && (o3 & 0x4), &rec->spsString, "spsString", true));
    bool from702 = versionFrom_(7.02);
    READ_STEP_(optionalText(r, from702 && (o3 & 0x10), &rec->postExecCmd, "postExecCmd", true));
    READ_STEP_(readGated(r, from702 && (o3 & 0x80), &rec->runtimeEstimation, -1,
                         "%s offset[%d:%d]: runtimeEstimation"));
    // The twelfth limit has no option bit, so the version alone decides whether it is on the line.
    READ_STEP_(readGated(r, from702, &rec->rLimits[11], -1,
                         "%s offset[%d:%d]: rLimits[VYR_RLIMIT_THREAD]"));
    bool from703 = versionFrom_(7.03);
    READ_STEP_(
        optionalText(r, from703 && (o3 & 0x200), &rec->requeueEValues, "requeueEValues", true));
    // The absent value is 0 here, unlike the -1 of the periods and thresholds around it.
    READ_STEP_(readGated(r, from703 && (o3 & 0x400), &rec->initChkpntPeriod, 0,
                         "%s offset[%d:%d]: initChkpntPeriod"));
    READ_STEP_(readGated(r, from703 && (o3 & 0x800), &rec->migThreshold, -1,
                         "%s offset[%d:%d]: migThreshold"));
    READ_STEP_(gatedText_(r, versionFrom_(7.04), &rec->notifyCmd, "notifyCmd"));
    bool from706 = versionFrom_(7.06);
    READ_STEP_(gatedText_(r, from706, &rec->jobDescription, "jobDescription"));
    // The extensions end these rows. They have to be in the record before readJobMod looks for the
    // full project name in them.
    return from706 ? readSubmitExt_(r, &rec->submitExt) : 0;
}

// Rows of the cluster forms and later.
int readClusterRows(bodyReader_& r, jobModify2Rec* rec) {
    bool from91 = versionFrom_(9.1);
    // The version flag goes in as an argument, so this call is made for older lines too and
    // settles the four fields in both cases.
    READ_STEP_(readClusterIds_(r, from91, &rec->srcCluster, &rec->srcJobId, &rec->dstCluster,
                               &rec->dstJobId));
    if (from91 && !r.numbers({asInt_(&rec->options4), asInt_(&rec->delOptions4)})) {
        return NUMBERS_ERR_(r, "%s offset[%d:%d]: options4 delOptions4");
    }
    // On a line before 9.1 this is the cleared 0, which is why the test of bit 0x80 below needs no
    // version test of its own.
    const int o4 = rec->options4;
    if (o4 & 0x80) {
        READ_STEP_(readNameList(r, &rec->numAskedClusters, &rec->askedClusters,
                                "%s offset[%d:%d] numAskedClusters", "askedClusters"));
    }
    READ_STEP_(readRmtCtrlRows_(r, &rec->rmtJobCtrlStage, &rec->numRmtCtrl, &rec->rmtCtrl,
                                "%s offset[%d:%d]: rmtJobCtrlStage",
                                "%s offset[%d:%d]: numRmtCtrl"));
    READ_STEP_(gatedText_(r, from91, &rec->outdir, "outdir"));
    READ_STEP_(gatedText_(r, from91, &rec->mgTmpls, "mgTmpls"));
    READ_STEP_(gatedText_(r, from91, &rec->mgVmActions, "mgVmActions"));
    // Older lines leave the whole network part as it was cleared.
    if (versionFrom_(9.11)) {
        if (!r.numbers({asInt_(&rec->network.options), asInt_(&rec->network.nInstance),
                        asInt_(&rec->network.nProtocol)})) {
            return NUMBERS_ERR_(r, "%s offset[%d:%d] network options nInstance nProtocol");
        }
        READ_STEP_(readText_(r, &rec->network.protocols, "protocols"));
    }
    bool from913 = versionFrom_(9.13);
    READ_STEP_(gatedText_(r, from913, &rec->allocHostfilePath, "allocHostfilePath"));
    if (from913) {
        READ_STEP_(readAllocHosts_(r, &rec->allocHosts));
    }
    // The bit has to mean at least one file, because readStinFiles_ refuses a count below 1.
    if (from913 && (o4 & 0x200000)) {
        READ_STEP_(readStinFiles_(r, &rec->nStinFile, &rec->stinFile));
    }
    READ_STEP_(optionalText(r, from913 && (o4 & 0x800000), &rec->dataGrp, "dataGrp", true));
    // The last list came with 10.1, so for an older line the record is complete here and that is a
    // success.
    if (!versionFrom_(10.1)) {
        return 0;
    }
    // The count is read into a local and handed over beside the address of the record's own count,
    // which is left to readRmtCtrlList2_.
    int count = 0;
    READ_STEP_(readInt_(r, &count, "%s offset[%d:%d] numRmtCtrlResult2"));
    return readRmtCtrlList2_(r, count, &rec->numRmtCtrlResult2, &rec->rmtCtrlResult2);
}

// The counterpart of readNameList: a count of 0 prints just the number, and the reader expects
// that number whenever the bit of the list is set.
void writeNames(lineWriter_& w, int count, char* const* names) {
    w.print(" %d", count);
    for (int i = 0; i < count && names != nullptr; ++i) {
        w.text(names[i]);
    }
}

// The caller must pass the same test the reader uses for this field. A text whose bit is clear is
// left out: a jobName held while bit 0x1 is 0 is not written, and comes back as null.
void textIf(lineWriter_& w, bool present, const char* text) {
    if (present) {
        w.text(text);
    }
}

}  // namespace

// Expects a cleared record, because absent fields are often left untouched. The three calls must
// keep this order: they share one position in the body, and the later ones use option words stored
// by the earlier ones. The first result other than 0 ends the reading.
int readJobMod(const char* body, struct jobModify2Rec* rec) {
    bodyReader_ r(body);
    READ_STEP_(readRequestRows(r, rec));
    READ_STEP_(readVersionRows(r, rec));
    READ_STEP_(readClusterRows(r, rec));
    // The name on the line may have been cut to 59 characters, so the full one is put back from
    // the extensions, which are known only now.
    return restoreProjectName_(&rec->projectName, rec->submitExt);
}

int writeJobMod(FILE* out, struct jobModify2Rec* rec) {
    // The record is ended by a line end, so one inside a command or condition would break it in
    // two.
    for (char* text : {rec->dependCond, rec->preExecCmd, rec->postExecCmd, rec->requeueEValues}) {
        if (text != nullptr) {
            stripNewlines_(text);
        }
    }
    const int o = rec->options;
    const int o2 = rec->options2;
    const int o3 = rec->options3;
    const int o4 = rec->options4;
    lineWriter_ w;
    // Fields the reader gates by version are written without such a gate, so the line has the form
    // of 10.1 or later.
    w.text(rec->jobIdStr);
    w.print(" %d %d %d %d", o, o2, rec->delOptions, rec->userId);
    w.text(rec->userName);
    w.print(" %d %d %d %d %d %d %d", rec->submitTime, rec->umask, rec->numProcessors,
            rec->beginTime, rec->termTime, rec->sigValue, rec->restartPid);
    textIf(w, o & 0x1, rec->jobName);
    textIf(w, o & 0x2, rec->queue);
    if (o & 0x4) {
        writeNames(w, rec->numAskedHosts, rec->askedHosts);
    }
    textIf(w, o & 0x40000, rec->resReq);
    // The limits go out as they are held, without the scaling writeJobNew applies.
    for (int i = 0; i < 11; ++i) {
        w.print(" %d", rec->rLimits[i]);
    }
    textIf(w, o & 0x10000, rec->hostSpec);
    textIf(w, o & 0x20000, rec->dependCond);
    textIf(w, o & 0x40000000, rec->timeEvent);
    w.text(rec->subHomeDir);
    // Must stay the same double test as in readRequestRows, or reader and writer would disagree
    // about where the next text starts.
    textIf(w, (o & 0x8) || (o2 & 0x80), rec->inFile);
    textIf(w, o & 0x10, rec->outFile);
    textIf(w, o & 0x20, rec->errFile);
    textIf(w, o2 & 0x2, rec->command);
    if (o & 0x400) {
        w.print(" %d", rec->chkpntPeriod);
    }
    textIf(w, o & 0x800, rec->chkpntDir);
    if (o & 0x80000) {
        writeXFiles_(w, rec->nxf, rec->xf);
    }
    w.text(rec->jobFile);
    w.text(rec->fromHost);
    w.text(rec->cwd);
    textIf(w, o & 0x100000, rec->preExecCmd);
    textIf(w, o & 0x400000, rec->mailUser);
    // A name of 60 characters or more is shortened here; its full form survives if submitExt holds
    // it.
    if (o & 0x2000000) {
        writeProjectName_(w, rec->projectName);
    }
    w.print(" %d %d", rec->niosPort, rec->maxNumProcessors);
    textIf(w, o & 0x200000, rec->loginShell);
    w.text(rec->schedHostType);
    textIf(w, o & 0x200, rec->userGroup);
    textIf(w, o & 0x20000000, rec->exceptList);
    // This word stands apart from the other delete options because it was added to the line later.
    w.print(" %d", rec->delOptions2);
    textIf(w, o2 & 0x80, rec->inFileSpool);
    textIf(w, o2 & 0x100, rec->commandSpool);
    if (o2 & 0x200) {
        w.print(" %d", rec->userPriority);
    }
    textIf(w, o2 & 0x8000, rec->rsvId);
    textIf(w, o2 & 0x40000, rec->jobGroup);
    textIf(w, o2 & 0x80000, rec->sla);
    textIf(w, o2 & 0x100000, rec->extsched);
    textIf(w, o2 & 0x4000, rec->warningAction);
    // With the bit clear the number is left out, so a period of 600 held without its bit is read
    // back as -1.
    if (o2 & 0x2000) {
        w.print(" %d", rec->warningTimePeriod);
    }
    textIf(w, o2 & 0x200000, rec->licenseProject);
    w.print(" %d %d", o3, rec->delOptions3);
    textIf(w, o3 & 0x1, rec->app);
    textIf(w, o3 & 0x4, rec->spsString);
    textIf(w, o3 & 0x10, rec->postExecCmd);
    if (o3 & 0x80) {
        w.print(" %d", rec->runtimeEstimation);
    }
    // The twelfth limit has its place here, after the estimation and not with the other eleven.
    w.print(" %d", rec->rLimits[11]);
    textIf(w, o3 & 0x200, rec->requeueEValues);
    if (o3 & 0x400) {
        w.print(" %d", rec->initChkpntPeriod);
    }
    if (o3 & 0x800) {
        w.print(" %d", rec->migThreshold);
    }
    w.text(rec->notifyCmd);
    w.text(rec->jobDescription);
    writeSubmitExt_(w, rec->submitExt);
    writeClusterIds_(w, rec->srcCluster, rec->srcJobId, rec->dstCluster, rec->dstJobId);
    w.print(" %d %d", o4, rec->delOptions4);
    // Here the count is left out together with the names when the bit is clear, as the reader
    // expects.
    if (o4 & 0x80) {
        writeNames(w, rec->numAskedClusters, rec->askedClusters);
    }
    w.print(" %d", rec->rmtJobCtrlStage);
    writeRmtCtrlList_(w, rec->numRmtCtrl, rec->rmtCtrl);
    w.text(rec->outdir);
    w.text(rec->mgTmpls);
    w.text(rec->mgVmActions);
    w.print(" %d %d %d", rec->network.options, rec->network.nInstance, rec->network.nProtocol);
    w.textOrEmpty(rec->network.protocols);
    w.textOrEmpty(rec->allocHostfilePath);
    writeAllocHosts_(w, rec->allocHosts);
    // With this bit set nStinFile has to be at least 1 for the line to be readable again.
    if (o4 & 0x200000) {
        writeStinFiles_(w, rec->nStinFile, rec->stinFile);
    }
    textIf(w, o4 & 0x800000, rec->dataGrp);
    writeRmtCtrlList2_(w, rec->numRmtCtrlResult2, rec->rmtCtrlResult2);
    // The line end belongs to the record and must be added before finish passes the collected text
    // to the file.
    w.print("\n");
    return w.finish(out);
}
