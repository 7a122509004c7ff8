/*
 * Codes a job query: the request names fields by id, and the reply carries those fields of one job
 * record. xdr_jobInfoQueryReply walks the caller's field list, finds each id's row in
 * jobInfoFieldCoders and runs its coder, which serves encode, decode and free alike. No ids or
 * lengths stand between the fields, so both sides need the same list in the same order, and a
 * coder must consume exactly what its peer wrote. The coders share the job record: an array's
 * count is a field of its own and has to be listed before the array.
 */
#include "batchlib/xdr/jobInfoQuery.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "batchlib/xdr/nameLists.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/jobUsage.h"
#include "batchlib/xdr/xdrConventions.h"

namespace {

using Job = jobInfoReply;

int version(VYRHeader* hdr) {
    return xdrVersionOf_(hdr);
}

int codeText(XDR* xdrs, char** text) {
    return xdr_ownedText_(xdrs, text);
}
// A number holds no storage, so free mode succeeds and leaves the value alone. That matters for
// the counts: field 4 does not disturb numNames1, and field 5 can still tell how many names to
// free.
int codeInt(XDR* xdrs, int* value) {
    return xdrs->x_op == XDR_FREE || xdr_int(xdrs, value);
}
int codeFloat(XDR* xdrs, float* value) {
    return xdrs->x_op == XDR_FREE || xdr_float(xdrs, value);
}
int codeTime(XDR* xdrs, time_t* value) {
    return xdrs->x_op == XDR_FREE || xdr_time_t(xdrs, value);
}

// A field of the record's request; none when the record has no request.
#define REQ_TEXT(name, member)                                           \
    int name(XDR* xdrs, Job* job, VYRHeader*) {                          \
        return job->req != nullptr && codeText(xdrs, &job->req->member); \
    }
// A record without a request makes the coder return 0, which ends the whole walk, in free mode
// too. The caller has to attach a request before any such field is coded.
#define REQ_INT(name, member)                                           \
    int name(XDR* xdrs, Job* job, VYRHeader*) {                         \
        return job->req != nullptr && codeInt(xdrs, &job->req->member); \
    }
#define REQ_TIME(name, member)                                           \
    int name(XDR* xdrs, Job* job, VYRHeader*) {                          \
        return job->req != nullptr && codeTime(xdrs, &job->req->member); \
    }
// The member lies in the job record itself, so unlike the request fields it needs no null test.
#define JOB_TEXT(name, member)                  \
    int name(XDR* xdrs, Job* job, VYRHeader*) { \
        return codeText(xdrs, &job->member);    \
    }
#define JOB_INT(name, member)                   \
    int name(XDR* xdrs, Job* job, VYRHeader*) { \
        return codeInt(xdrs, &job->member);     \
    }
#define JOB_FLOAT(name, member)                 \
    int name(XDR* xdrs, Job* job, VYRHeader*) { \
        return codeFloat(xdrs, &job->member);   \
    }
#define JOB_TIME(name, member)                  \
    int name(XDR* xdrs, Job* job, VYRHeader*) { \
        return codeTime(xdrs, &job->member);    \
    }

// Serves two rows of the table, ids 0 and 86.
int jobIdField(XDR* xdrs, Job* job, VYRHeader*) {
    return xdr_jobIdHalves_(xdrs, &job->jobId);
}
JOB_INT(int1Field, i1)
int text1Field(XDR* xdrs, Job* job, VYRHeader*) {
    // Text 1 lives in the caller's buffer, as in the whole record.
    return job->text1 != nullptr && xdr_textSlot_(xdrs, job->text1, VY_JOB_TEXT1 + 1, VY_JOB_TEXT1);
}

int submitFull(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_submitReq(xdrs, static_cast<submitReq*>(req), hdr);
}
int submitShort(XDR* xdrs, void* req, VYRHeader* hdr) {
    return xdr_submitReq_short(xdrs, static_cast<submitReq*>(req), hdr);
}
int requestField(XDR* xdrs, Job* job, VYRHeader* hdr) {
    if (job->req == nullptr) {
        return 0;
    }
    // Free mode takes the full coder whichever form was decoded, so the form need not be known at
    // release.
    if (xdrs->x_op == XDR_FREE) {
        xdrFreeByFunc(submitFull, job->req, hdr);
        return 1;
    }
    // The sender picks the form by the record's reqFormVersion, the reader by the header's
    // version. Both must fall on the same side of 23 or the reader misparses the frame: 23 means
    // the full form, 24 the short one.
    bool shortForm = xdrs->x_op == XDR_ENCODE ? job->reqFormVersion > 23 : version(hdr) > 23;
    return xdr_arrayElement(xdrs, job->req, hdr, shortForm ? submitShort : submitFull, nullptr);
}

// Field 4 carries the count that field 5 uses for its array, so 4 must come first in the field
// list.
JOB_INT(names1CountField, numNames1)
int names1Field(XDR* xdrs, Job* job, VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(&job->names1, job->numNames1);
        job->numNames1 = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        job->names1 = nullptr;
    }
    if (!xdr_names64_(xdrs, &job->names1, job->numNames1)) {
        // A failed decode goes back to no names and count 0, so that a later free does not walk
        // entries that were never read.
        if (xdrs->x_op == XDR_DECODE) {
            job->names1 = nullptr;
            job->numNames1 = 0;
        }
        return 0;
    }
    return 1;
}
JOB_INT(int2Field, i2)

int relatedHalves(XDR* xdrs, int64_t* id, bool join) {
    // Both integers travel at every version that gets here. With join false they are read and
    // dropped, which keeps the stream in step while the record's id stays as it was.
    int number = 0;
    int index = 0;
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        jobId64To32(*id, &number, &index);
    }
    if (!xdr_int(xdrs, &number) || !xdr_int(xdrs, &index)) {
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE && join) {
        *id = jobId32To64(number, index);
    }
    return 1;
}
int related1From26Field(XDR* xdrs, Job* job, VYRHeader* hdr) {
    // Below version 26 this field puts nothing on the wire, unlike field 84, which carries the
    // same id as two integers at any version. At version 25, field 7 takes 0 bytes and field 84
    // takes 8.
    return version(hdr) < 26 || relatedHalves(xdrs, &job->related1, true);
}
int text15Field(XDR* xdrs, Job* job, VYRHeader* hdr) {
    return version(hdr) < 26 || codeText(xdrs, &job->text15);
}
JOB_INT(int19Field, i19)

int timedField(XDR* xdrs, Job* job, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // A presence word goes first, so a job without timed lists costs one integer and the reader
    // knows whether a record follows.
    int present = job->timed != nullptr ? 1 : 0;
    if (!xdr_int(xdrs, &present)) {
        return 0;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        return present == 0 || xdr_jobTimedLists(xdrs, job->timed, hdr);
    }
    // The old lists go before the answer is looked at, so a reply without any leaves the pointer
    // null. Presence values other than 1 count as none.
    freeJobTimedLists(job->timed);
    job->timed = nullptr;
    if (present != 1) {
        return 1;
    }
    // Decoded into a local record and attached when complete, so the job does not end up with
    // half-read lists.
    auto* timed = static_cast<jobTimedLists*>(calloc(1, sizeof(jobTimedLists)));
    if (timed == nullptr || !xdr_jobTimedLists(xdrs, timed, hdr)) {
        freeJobTimedLists(timed);
        return 0;
    }
    job->timed = timed;
    return 1;
}

REQ_INT(warningTimeField, warningTimePeriod)
REQ_TEXT(appField, app)
JOB_INT(int18Field, i18)
REQ_TEXT(commandField, command)
int groupField(XDR* xdrs, Job* job, VYRHeader*) {
    // No count travels: the array's fixed size is part of the wire format and must be the same on
    // both sides.
    for (int& value : job->group) {
        if (!codeInt(xdrs, &value)) {
            return 0;
        }
    }
    return 1;
}
JOB_FLOAT(float1Field, f1)
REQ_TEXT(cwdField, cwd)
REQ_TEXT(dependField, dependCond)
JOB_TEXT(text16Field, text16)
JOB_TEXT(text14Field, text14)
JOB_TIME(time3Field, t3)
REQ_TEXT(errFileField, errFile)
JOB_TIME(time2Field, t2)
JOB_INT(int12Field, i12)
JOB_TEXT(text3Field, text3)
JOB_TEXT(text2Field, text2)
JOB_INT(int16Field, i16)
JOB_INT(int7Field, i7)
JOB_TIME(time11Field, t11)
REQ_TEXT(hostSpecField, hostSpec)
int hostUsageField(XDR* xdrs, Job* job, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        // The release takes the old count as its argument, so it has to run before the count is
        // set to 0.
        freeHRusageList(job->numHostRusage, &job->hostRusage);
        job->numHostRusage = 0;
    }
    return xdr_hRusageList_(xdrs, &job->numHostRusage, &job->hostRusage, hdr);
}
JOB_FLOAT(float2Field, f2)
REQ_TEXT(inFileField, inFile)
REQ_TEXT(jobGroupField, jobGroup)
JOB_INT(int10Field, i10)
REQ_TEXT(descriptionField, jobDescription)
JOB_INT(kindField, kind)
JOB_INT(int17Field, i17)
REQ_INT(maxProcField, maxNumProcessors)
REQ_INT(numProcField, numProcessors)
int networkField(XDR* xdrs, Job* job, VYRHeader*) {
    if (job->req == nullptr) {
        return 0;
    }
    networkReq* network = &job->req->network;
    // The protocols text is the one part of the network request released here; the three numbers
    // before it hold no storage.
    if (xdrs->x_op == XDR_FREE) {
        free(network->protocols);
        network->protocols = nullptr;
        return 1;
    }
    return xdr_int(xdrs, &network->options) && xdr_int(xdrs, &network->nInstance) &&
           xdr_int(xdrs, &network->nProtocol) && codeText(xdrs, &network->protocols);
}
int optionsField(XDR* xdrs, Job* job, VYRHeader*) {
    return job->req != nullptr && (xdrs->x_op == XDR_FREE || xdr_u_int(xdrs, &job->req->options));
}
REQ_INT(options2Field, options2)
REQ_INT(options3Field, options3)
REQ_INT(options4Field, options4)
JOB_TEXT(text17Field, text17)
REQ_TEXT(outFileField, outFile)
REQ_TEXT(postExecField, postExecCmd)
REQ_TEXT(preExecField, preExecCmd)
REQ_INT(processLimitField, rLimits[10])
REQ_TEXT(projectField, projectName)
REQ_TEXT(notifyField, notifyCmd)

int limitsField(XDR* xdrs, Job* job, VYRHeader*) {
    if (job->req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // Field 52 moves rLimits[10] alone. When a list has both fields, the one decoded later decides
    // that limit.
    int n = SUBMIT_RLIMITS;
    if (!xdr_int(xdrs, &n)) {
        return 0;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        for (int& limit : job->req->rLimits) {
            if (!xdr_int(xdrs, &limit)) {
                return 0;
            }
        }
        return 1;
    }
    // The first 12 are kept, the rest read and dropped; limits the sender
    // has not are unlimited.
    if (!xdrCountFits_(xdrs, n, 4)) {
        return 0;
    }
    // All n values are read even past the last slot, so that the next field starts at the right
    // place. With n = 14, 14 are read and 12 kept; with n = 10, slots 10 and 11 become -1 in the
    // loop below.
    for (int i = 0; i < n; ++i) {
        int value = 0;
        if (!xdr_int(xdrs, &value)) {
            return 0;
        }
        if (i < SUBMIT_RLIMITS) {
            job->req->rLimits[i] = value;
        }
    }
    for (int i = n; i < SUBMIT_RLIMITS; ++i) {
        job->req->rLimits[i] = -1;
    }
    return 1;
}

REQ_INT(runtimeField, runtimeEstimation)
JOB_INT(int13Field, i13)
int usageField(XDR* xdrs, Job* job, VYRHeader* hdr) {
    // Both pointers are nulled once freed, so that a decode failing early does not leave the
    // record pointing at released memory.
    if (xdrs->x_op == XDR_DECODE) {
        free(job->runRusage.pidInfo);
        free(job->runRusage.pgid);
        job->runRusage.pidInfo = nullptr;
        job->runRusage.pgid = nullptr;
    }
    if (!xdr_jRusage(xdrs, &job->runRusage, hdr)) {
        return 0;
    }
    // The pairs follow the usage from version 34 on. The test holds for free mode as well, so a
    // release needs a header of the version the record was decoded with.
    return version(hdr) < 34 || xdr_KVPair(xdrs, &job->jruKVP, hdr);
}
REQ_TEXT(slaField, sla)
REQ_TIME(beginField, beginTime)
REQ_TIME(termField, termTime)
JOB_TIME(time1Field, t1)
REQ_TEXT(cwd2Field, cwd2)
REQ_TEXT(warningActionField, warningAction)
int group66Field(XDR* xdrs, Job* job, VYRHeader*) {
    // One id moves five members. Their order here is the wire order, so it cannot be changed on
    // one side alone.
    return codeFloat(xdrs, &job->f3) && codeFloat(xdrs, &job->f4) && codeFloat(xdrs, &job->f5) &&
           codeInt(xdrs, &job->i14) && codeTime(xdrs, &job->t9);
}
JOB_INT(int21Field, i21)
REQ_TEXT(userGroupField, userGroup)
REQ_TEXT(hostFileField, hostFile)
JOB_INT(names4CountField, numNames4)
int names4Field(XDR* xdrs, Job* job, VYRHeader*) {
    // Uses the count of field 70, as field 5 uses that of field 4; 70 must therefore stand before
    // 71 in the list.
    if (xdrs->x_op == XDR_FREE) {
        freeTextArray_(&job->names4, job->numNames4);
        job->numNames4 = 0;
        return 1;
    }
    if (xdrs->x_op == XDR_DECODE) {
        job->names4 = nullptr;
    }
    if (!xdr_textArray_(xdrs, &job->names4, job->numNames4)) {
        if (xdrs->x_op == XDR_DECODE) {
            job->numNames4 = 0;
        }
        return 0;
    }
    return 1;
}
int estField(XDR* xdrs, Job* job, VYRHeader* hdr) {
    return xdr_jobInfoReply_estResults(xdrs, job, hdr);
}

// A value pair of the request through a long-string list of its own.
int valuePairField(XDR* xdrs, Job* job, int id) {
    if (job->req == nullptr) {
        return 0;
    }
    if (xdrs->x_op == XDR_FREE) {
        return 1;
    }
    // The list is local and is freed on each way out. Pairs added to the request must not go on
    // pointing into its texts.
    longStringList list{};
    if (xdrs->x_op == XDR_ENCODE) {
        // A value that is not set still sends a list, an empty one, because the reader expects a
        // list for this field in any case.
        const char* value = getValuePair(job->req->submitExt, id);
        if (value != nullptr && !pushLongString_(&list, id, value)) {
            freeLongStringList_(&list);
            return 0;
        }
    }
    if (!xdr_longStringList(xdrs, &list)) {
        freeLongStringList_(&list);
        return 0;
    }
    if (xdrs->x_op == XDR_DECODE) {
        // Entries with another id are passed over, so the reader copes with a list holding more
        // than the pair it wants.
        for (int i = 0; i < list.count; ++i) {
            if (list.entries[i].field == id && list.entries[i].text != nullptr) {
                addValuePair(&job->req->submitExt, id, list.entries[i].text);
            }
        }
    }
    freeLongStringList_(&list);
    return 1;
}
// Fields 88 and 89: every value pair of the job's request travels, and the
// reader takes the one of its field's id.
int submitExtValue(XDR* xdrs, Job* job, int id) {
    // Tested here as well because the exported functions for 1031 and 1030 can be called without
    // going through the table.
    if (job == nullptr || job->req == nullptr) {
        return 0;
    }
    longStringList list{};
    if (xdrs->x_op == XDR_FREE) {
        return xdr_longStringList(xdrs, &list);
    }
    const valuePairList* pairs = job->req->submitExt;
    // No filter by id on this side. For a request with pairs 1021 and 1031, field 89 sends both,
    // and its reader, looking for 1030, adds neither.
    for (int i = 0; xdrs->x_op == XDR_ENCODE && pairs != nullptr && i < pairs->numPairs; ++i) {
        if (!pushLongString_(&list, static_cast<int>(pairs->ids[i]), pairs->values[i])) {
            freeLongStringList_(&list);
            return 0;
        }
    }
    if (!xdr_longStringList(xdrs, &list)) {
        freeLongStringList_(&list);
        return 0;
    }
    for (int i = 0; xdrs->x_op == XDR_DECODE && i < list.count; ++i) {
        if (list.entries[i].field == id && list.entries[i].text != nullptr) {
            addValuePair(&job->req->submitExt, id, list.entries[i].text);
        }
    }
    freeLongStringList_(&list);
    return 1;
}
// Binds a pair id to a coder of the table's signature, as the table has no place for an extra
// argument.
#define PAIR_FIELD(name, id)                    \
    int name(XDR* xdrs, Job* job, VYRHeader*) { \
        return valuePairField(xdrs, job, id);   \
    }
PAIR_FIELD(pair1025Field, 1025)
JOB_TEXT(text13Field, text13)
JOB_INT(int22Field, i22)
JOB_INT(int23Field, i23)
JOB_INT(int24Field, i24)
int pendingField(XDR* xdrs, Job* job, VYRHeader* hdr) {
    return xdr_jobInfoReply_pendingReasonInfo(xdrs, job, hdr);
}
PAIR_FIELD(pair1032Field, 1032)
PAIR_FIELD(pair1033Field, 1033)
JOB_TEXT(text19Field, text19)
JOB_TEXT(text10Field, text10)
REQ_TEXT(licenseField, licenseProject)
int related1Field(XDR* xdrs, Job* job, VYRHeader* hdr) {
    return relatedHalves(xdrs, &job->related1, version(hdr) >= 26);
}
int related2Field(XDR* xdrs, Job* job, VYRHeader* hdr) {
    return relatedHalves(xdrs, &job->related2, version(hdr) >= 26);
}
int int9Field(XDR* xdrs, Job* job, VYRHeader* hdr) {
    // Nothing travels up to version 12. Decode sets the value to 0 so that a reused record does
    // not show an earlier job's number.
    if (version(hdr) <= 12) {
        if (xdrs->x_op == XDR_DECODE) {
            job->i9 = 0;
        }
        return 1;
    }
    return codeInt(xdrs, &job->i9);
}
// The numbering is crossed: field 88 carries pair 1031 and field 89 pair 1030.
int pair1031Field(XDR* xdrs, Job* job, VYRHeader*) {
    return xdr_submitExtValue1031(xdrs, job);
}
int pair1030Field(XDR* xdrs, Job* job, VYRHeader*) {
    return xdr_submitExtValue1030(xdrs, job);
}
PAIR_FIELD(pair1021Field, 1021)

int gpuAttachedField(XDR* xdrs, Job* job, VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        releaseJobAttached_(job);
        return 1;
    }
    if (xdrs->x_op == XDR_ENCODE) {
        // The first record of index 0 that names GPUs, and no other.
        for (int i = 0; job->attached != nullptr && i < job->numAttached; ++i) {
            jobAttachedRec* rec = job->attached[i];
            if (rec != nullptr && rec->index == 0 && rec->text != nullptr &&
                strstr(rec->text, ":gpus=") != nullptr) {
                // A match is sent as a list of one, text before index, in the same layout the
                // decode below reads, though that side accepts longer lists.
                int one = 1;
                return xdr_int(xdrs, &one) && codeText(xdrs, &rec->text) &&
                       xdr_int(xdrs, &rec->index);
            }
        }
        // Without a match the count 0 is still written, since the reader expects one.
        int none = 0;
        return xdr_int(xdrs, &none);
    }
    // Old records go before the count is read, so an empty list leaves the job with none. A
    // negative count is treated like 0.
    releaseJobAttached_(job);
    int n = 0;
    // A record is a text and an index at the least.
    if (!xdr_int(xdrs, &n) || (n > 0 && !xdrCountFits_(xdrs, n, 8))) {
        return 0;
    }
    if (n <= 0) {
        return 1;
    }
    job->attached = static_cast<jobAttachedRec**>(calloc(static_cast<size_t>(n), sizeof(void*)));
    if (job->attached == nullptr) {
        return 0;
    }
    // Set before the records are read, so that releaseJobAttached_ can clean up after a failure
    // partway; the pointers not reached are null from the allocation.
    job->numAttached = n;
    for (int i = 0; i < n; ++i) {
        job->attached[i] = static_cast<jobAttachedRec*>(calloc(1, sizeof(jobAttachedRec)));
        if (job->attached[i] == nullptr || !codeText(xdrs, &job->attached[i]->text) ||
            !xdr_int(xdrs, &job->attached[i]->index)) {
            releaseJobAttached_(job);
            return 0;
        }
    }
    return 1;
}
REQ_TEXT(rsvIdField, rsvId)
int pair1060Field(XDR* xdrs, Job* job, VYRHeader*) {
    // Blanks an existing value in place before reading, so that a reply without this pair leaves
    // an empty text and not the value of an earlier decode.
    if (xdrs->x_op == XDR_DECODE && job->req != nullptr) {
        const char* current = getValuePair(job->req->submitExt, 1060);
        if (current != nullptr) {
            const_cast<char*>(current)[0] = '\0';
        }
    }
    return valuePairField(xdrs, job, 1060);
}

}  // namespace

int xdr_submitExtValue1031(XDR* xdrs, struct jobInfoReply* job) {
    return submitExtValue(xdrs, job, 1031);
}

int xdr_submitExtValue1030(XDR* xdrs, struct jobInfoReply* job) {
    return submitExtValue(xdrs, job, 1030);
}

// A row's position is not its id. Id 65 has no row, so 66 stands in row 65, and 81 stands near the
// end, in row 91. Some ids share a coder: 6 and 9, 20 and 30, 0 and 86. Look rows up with
// jobInfoFieldRow and do not index by id.
const jobInfoFieldEntry jobInfoFieldCoders[VY_JOB_INFO_FIELDS] = {
    {0, jobIdField},        {1, int1Field},           {2, text1Field},
    {3, requestField},      {4, names1CountField},    {5, names1Field},
    {6, int2Field},         {7, related1From26Field}, {8, text15Field},
    {9, int2Field},         {10, int19Field},         {11, timedField},
    {12, warningTimeField}, {13, appField},           {14, int18Field},
    {15, commandField},     {16, groupField},         {17, float1Field},
    {18, cwdField},         {19, dependField},        {20, text16Field},
    {21, text14Field},      {22, time3Field},         {23, errFileField},
    {24, time2Field},       {25, int12Field},         {26, text3Field},
    {27, text2Field},       {28, int16Field},         {29, int7Field},
    {30, text16Field},      {31, time11Field},        {32, hostSpecField},
    {33, hostUsageField},   {34, float2Field},        {35, inFileField},
    {36, jobGroupField},    {37, int10Field},         {38, descriptionField},
    {39, kindField},        {40, int17Field},         {41, maxProcField},
    {42, numProcField},     {43, networkField},       {44, optionsField},
    {45, options2Field},    {46, options3Field},      {47, options4Field},
    {48, text17Field},      {49, outFileField},       {50, postExecField},
    {51, preExecField},     {52, processLimitField},  {53, projectField},
    {54, notifyField},      {55, limitsField},        {56, runtimeField},
    {57, int13Field},       {58, usageField},         {59, slaField},
    {60, beginField},       {61, termField},          {62, time1Field},
    {63, cwd2Field},        {64, warningActionField}, {66, group66Field},
    {67, int21Field},       {68, userGroupField},     {69, hostFileField},
    {70, names4CountField}, {71, names4Field},        {72, estField},
    {73, pair1025Field},    {74, text13Field},        {75, int22Field},
    {76, int23Field},       {77, int24Field},         {78, pendingField},
    {79, pair1032Field},    {80, pair1033Field},      {82, text10Field},
    {83, licenseField},     {84, related1Field},      {85, related2Field},
    {86, jobIdField},       {87, int9Field},          {88, pair1031Field},
    {89, pair1030Field},    {90, pair1021Field},      {91, gpuAttachedField},
    {92, rsvIdField},       {81, text19Field},        {93, pair1060Field},
};

int jobInfoFieldRow(int64_t id) {
    // A linear search, as the rows are not sorted by id. An id without a row, such as 65, gives
    // -1.
    for (int row = 0; row < VY_JOB_INFO_FIELDS; ++row) {
        if (jobInfoFieldCoders[row].id == id) {
            return row;
        }
    }
    return -1;
}

int checkJobInfoFieldIds(int count, const int64_t* ids, int64_t limit) {
    if (count <= 0 || limit <= 0 || ids == nullptr) {
        return 0;
    }
    // A result of 1 means that some id is too large: with limit 94, the ids 3 and 94 give 1, while
    // 3 and 93 give 0. Negative ids are not reported here.
    for (int i = 0; i < count; ++i) {
        if (ids[i] >= limit) {
            return 1;
        }
    }
    return 0;
}

int xdr_jobInfoQueryReply(XDR* xdrs, struct jobInfoQueryReply* reply, struct VYRHeader* hdr) {
    if (reply == nullptr || reply->fieldList == nullptr || reply->job == nullptr) {
        return 0;
    }
    const jobInfoFieldList* list = reply->fieldList;
    // A list without a field array codes nothing and succeeds.
    for (int i = 0; list->fields != nullptr && i < list->numFields; ++i) {
        // The unsigned conversion turns a negative id into a huge one, so a single comparison
        // refuses both ends of the range.
        uint64_t id = static_cast<uint64_t>(list->fields[i]);
        if (id > VY_JOB_INFO_FIELD_MAX) {
            return 0;
        }
        int row = jobInfoFieldRow(static_cast<int64_t>(id));
        // An id in range but without a row is skipped and moves no bytes. This keeps in step if
        // the peer has no coder for that id either.
        if (row < 0) {
            continue;
        }
        if (!jobInfoFieldCoders[row].coder(xdrs, reply->job, hdr)) {
            return 0;
        }
    }
    return 1;
}

int xdr_jobInfoQueryReq(XDR* xdrs, struct jobInfoQueryReq* req, struct VYRHeader*) {
    if (xdrs->x_op == XDR_FREE) {
        free(req->fieldIds);
        req->fieldIds = nullptr;
        req->numFields = 0;
        free(req->reqText);
        req->reqText = nullptr;
        freeValuePairs(&req->extension);
        return 1;
    }
    const bool decode = xdrs->x_op == XDR_DECODE;
    if (decode) {
        // Decode takes the record as blank and overwrites its pointers without freeing them, so a
        // used record must go through the free mode first.
        req->fieldIds = nullptr;
        req->reqText = nullptr;
        req->extension = nullptr;
    }
    if (!xdr_int(xdrs, &req->numFields) ||
        !xdrReadyArrayOf_(xdrs, &req->fieldIds, req->numFields, 4)) {
        return 0;
    }
    for (int i = 0; i < req->numFields; ++i) {
        // Ids are kept in a wider type but travel as 32-bit integers, so an id beyond that range
        // would not arrive intact.
        int id = static_cast<int>(req->fieldIds[i]);
        if (!xdr_int(xdrs, &id)) {
            return 0;
        }
        req->fieldIds[i] = id;
    }
    if (!xdr_ownedText_(xdrs, &req->reqText)) {
        return 0;
    }
    int pairs = req->extension != nullptr ? req->extension->numPairs : 0;
    // On decode a pair needs at least 8 bytes, its id and the length word of its text, which
    // bounds the loop below by the bytes left.
    if (!xdr_int(xdrs, &pairs) || pairs < 0 || (decode && !xdrCountFits_(xdrs, pairs, 8))) {
        return 0;
    }
    for (int i = 0; i < pairs; ++i) {
        int id = decode ? 0 : static_cast<int>(req->extension->ids[i]);
        // Starts null on decode so that the text is allocated for this pass. It is freed once
        // addValuePair has taken the value, whereas on encode it points into the request's own
        // list and must not be freed.
        char* text = decode ? nullptr : req->extension->values[i];
        if (!xdr_int(xdrs, &id) || !xdr_ownedText_(xdrs, &text)) {
            return 0;
        }
        if (decode) {
            addValuePair(&req->extension, id, text);
            free(text);
        }
    }
    return 1;
}
