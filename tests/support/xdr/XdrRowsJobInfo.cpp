// Rows of the job usage records, the job information head and its
// pending-reason tables, the job record, its elements and its field query,
// the run-job and job message records, and the external scheduler
// information.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/extSchedInfo.h"
#include "batchlib/xdr/jobInfoElements.h"
#include "batchlib/xdr/jobInfoHead.h"
#include "batchlib/xdr/jobInfoQuery.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/jobUsage.h"
#include "batchlib/xdr/pendingReasons.h"
#include "batchlib/xdr/runJob.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

// The shift binds tighter than the bitwise or, so the id is 5 * 4294967296 + 8765 = 21474845245.
// Both 32-bit halves are nonzero, so a coder that drops or swaps a half changes the value.
const int64_t kJob = int64_t{5} << 32 | 8765;

// Makes a row with two build variants, numbered 0 and 1, and leaves the three members after the
// estimate null. A record that needs a release function of its own can't use it and spells out its
// Row instead, as jobInfoHeadRow does. A row without a size estimate passes nullptr for it.
Row simpleRow(const char* name, size_t size, Coder code, void (*build)(void*, int),
              unsigned (*estimate)(const void*), std::vector<int> versions) {
    // The initializer goes by position, so a member added to Row before the version list shifts
    // the arguments here and in the rows written out in full below.
    return Row{name, size, code, build, 2, estimate, nullptr, nullptr, nullptr, versions};
}

// ---- usage ----

void fillParams(paramList* list, int n) {
    // Each text gets an allocation of its own, because the record's release frees them one by one.
    // The index in the key and value tells the entries apart: entry 1 holds "key1" and "value1".
    list->timeStamp = dupText("1700000000");
    list->numParams = n;
    list->params = zeroed<paramEntry>(n);
    for (int i = 0; i < n; ++i) {
        list->params[i].flags = 3;
        list->params[i].key = dupText("key" + std::to_string(i));
        list->params[i].value = dupText("value" + std::to_string(i));
        list->params[i].extra = dupText("x");
    }
}

// Variant 0 has two parameters and a utime of 3 * 4294967296 + 17 = 12884901905, which doesn't fit
// in 32 bits. Variant 1 goes to the edges: a long host name, INT_MAX, and the largest signed
// 32-bit value for stime. The pack and job builders also call this for single array elements.
void buildHRusage(void* record, int variant) {
    auto* usage = static_cast<hRusage*>(record);
    usage->host = dupText(variant == 0 ? "hostA" : letters(64));
    usage->mem = variant == 0 ? 2048 : 0;
    usage->swap = variant == 0 ? 4096 : INT_MAX;
    usage->utime = variant == 0 ? (int64_t{3} << 32) + 17 : 0;
    usage->stime = variant == 0 ? 99 : INT64_C(0x7fffffff);
    if (variant == 0) {
        fillParams(&usage->hostExtendInfo, 2);
    } else {
        // The parameter count and array are left as they were, so this variant relies on a record
        // that was zeroed beforehand: an empty time stamp with zero entries.
        usage->hostExtendInfo.timeStamp = dupText("");
    }
}

// With n of 0 the array is null rather than an empty block, so count and pointer agree. Otherwise
// n pairs are made, "k0" with "v0" first.
void fillKvp(KVPairList* list, int n) {
    list->numKVP = n;
    list->array = n > 0 ? zeroed<KVPair>(n) : nullptr;
    for (int i = 0; i < n; ++i) {
        list->array[i].key = dupText("k" + std::to_string(i));
        list->array[i].val = dupText("v" + std::to_string(i));
    }
}

// Variant 1 leaves the process and group arrays null with zero counts, and doesn't touch npgids,
// pgid or nthreads, so the block must come in zeroed. In variant 0 utime is 2^33 + 5 = 8589934597,
// again past 32 bits.
void fillUsage(jRusage* ru, int variant) {
    ru->mem = variant == 0 ? 100 : 0;
    ru->swap = variant == 0 ? 200 : 0;
    ru->utime = variant == 0 ? (int64_t{1} << 33) + 5 : 0;
    ru->stime = variant == 0 ? 7 : 0;
    ru->npids = variant == 0 ? 2 : 0;
    if (variant == 0) {
        ru->pidInfo = zeroed<pidInfo>(2);
        // The second entry refers to the first: its second number, 11, is the first entry's
        // leading number. The last number in both is the low half of kJob.
        ru->pidInfo[0] = {11, 1, 11, 8765};
        ru->pidInfo[1] = {12, 11, 11, 8765};
        ru->npgids = 1;
        ru->pgid = zeroed<int>(1);
        ru->pgid[0] = 11;
        ru->nthreads = 4;
    }
}

// Allocates the head as a block of its own, which then belongs to the record whose head pointer
// takes it. Variant 1 uses negative numbers down to INT_MIN, a long first text and an empty second
// one, so sign and zero-length text are both covered.
jobMsgHead* newHead(int variant) {
    auto* head = zeroed<jobMsgHead>(1);
    head->i1 = variant == 0 ? 1 : -1;
    head->jobId = variant == 0 ? kJob : 1;
    head->i2 = 2;
    head->i3 = variant == 0 ? 3 : INT_MIN;
    head->text1 = dupText(variant == 0 ? "from" : letters(128));
    head->text2 = dupText(variant == 0 ? "to" : "");
    return head;
}

// Builds the nested pack from the outside in: head, block, then the two usage records under the
// block. Both variants have all of these; variant 1 lacks host records, counters and pairs, whose
// counts stay at zero.
void buildJRusagePack(void* record, int variant) {
    auto* pack = static_cast<jRusagePack*>(record);
    pack->head = newHead(variant);
    pack->block = zeroed<jRusageBlock>(1);
    jRusageBlock* block = pack->block;
    block->usage = zeroed<jRusage>(1);
    block->summary = zeroed<jRusage>(1);
    fillUsage(block->usage, variant);
    block->summary->mem = 300;
    block->summary->swap = 400;
    block->summary->utime = variant == 0 ? (int64_t{2} << 32) + 1 : 0;
    block->summary->stime = 2;
    // The counts 5 and 6 come without arrays behind them: the summary's pidInfo and pgid stay
    // null. It therefore carries the counts as plain numbers, unlike the usage record filled
    // above, where counts and arrays match.
    block->summary->npids = 5;
    block->summary->npgids = 6;
    block->summary->nthreads = 7;
    block->packInt = variant == 0 ? 42 : -1;
    if (variant == 0) {
        block->numHostRusage = 2;
        block->hostRusage = zeroed<hRusage>(2);
        // The two elements use different variants, so an entry with two parameters is followed in
        // the same array by one with none. A coder that carries state from one element to the next
        // would show it here.
        buildHRusage(&block->hostRusage[0], 0);
        buildHRusage(&block->hostRusage[1], 1);
        block->ext.power = 12.5;
        block->ext.nHwCounters = VY_HW_COUNTERS;
        // Index 2 alone is nonzero, so counters that are shifted or reordered on the way come back
        // different.
        block->ext.hwCounters[2] = 3.0;
        fillKvp(&block->kvp, 2);
    }
}

void buildJobMsgReq(void* record, int variant) {
    auto* req = static_cast<jobMsgReq*>(record);
    req->head = newHead(variant);
    req->msg = dupText(variant == 0 ? "a message" : letters(1000));
}

// The job usage's tail follows the client's version on encode: a sender to
// an older peer sets it to the peer's.
int jRusagePackCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    // setClientXdrVersion_ hands back the value it replaces, and that value is put back below
    // whatever the coder returns. An exit added between the two calls would leave this version set
    // for rows that run later. Decoding, freeing and a null header all set -1.
    int before =
        setClientXdrVersion_(hdr != nullptr && xdrs->x_op == XDR_ENCODE ? hdr->version : -1);
    int ok = xdr_jRusagePack(xdrs, static_cast<jRusagePack*>(record), hdr);
    setClientXdrVersion_(before);
    return ok;
}

// Row keeps untyped function pointers, so the typed size function needs this cast. The other
// estimate functions below are thin wrappers for the same reason.
unsigned estimateHRusage(const void* record) {
    return xdrsize_hRusage(static_cast<const hRusage*>(record));
}

// ---- the head and its tables ----

void fillStrRef(StrRefTable* table, int number, int pairs) {
    // Ids count up from 100 and the texts carry the index, so two pairs are 100 with "ref 0" and
    // 101 with "ref 1". Zero pairs give a null array; number is independent of the pair count.
    table->number = number;
    table->numPairs = pairs;
    table->pairs = pairs > 0 ? zeroed<strRefPair>(pairs) : nullptr;
    for (int i = 0; i < pairs; ++i) {
        table->pairs[i].id = 100 + i;
        table->pairs[i].text = dupText("ref " + std::to_string(i));
    }
}

// The count comes from the vector, so it can't disagree with the array. An empty list gives a
// count of 0 and a null array, while the message is allocated even when it is empty.
void fillReason(ReasonMsgConf* conf, std::vector<int> ids, const std::string& msg) {
    conf->reasonIdCnt = static_cast<int>(ids.size());
    conf->reasonIds = ids.empty() ? nullptr : zeroed<int>(conf->reasonIdCnt);
    for (size_t i = 0; i < ids.size(); ++i) {
        conf->reasonIds[i] = ids[i];
    }
    conf->msg = dupText(msg);
}

// Variant 1 is the empty table: number 0, no pairs and a null array.
void buildStrRefTable(void* record, int variant) {
    fillStrRef(static_cast<StrRefTable*>(record), variant == 0 ? 3 : 0, variant == 0 ? 2 : 0);
}

void buildReasonMsgConf(void* record, int variant) {
    if (variant == 0) {
        fillReason(static_cast<ReasonMsgConf*>(record), {3, 7}, "m");
    } else {
        fillReason(static_cast<ReasonMsgConf*>(record), {}, "");
    }
}

// Variant 1 pairs an empty resource name with a long message, so the two texts sit at opposite
// ends of the length range within one record.
void buildResourceMsgConf(void* record, int variant) {
    auto* conf = static_cast<ResourceMsgConf*>(record);
    conf->rsrc = dupText(variant == 0 ? "mem" : "");
    conf->local = 9;
    conf->msg = dupText(variant == 0 ? "not enough memory" : letters(300));
}

unsigned estimateStrRefTable(const void* record) {
    return xdrsize_StrRefTable(static_cast<const StrRefTable*>(record));
}
unsigned estimateReasonMsgConf(const void* record) {
    return xdrsize_ReasonMsgConf(static_cast<const ReasonMsgConf*>(record));
}
unsigned estimateResourceMsgConf(const void* record) {
    return xdrsize_ResourceMsgConf(static_cast<const ResourceMsgConf*>(record));
}

void buildJobInfoHead(void* record, int variant) {
    auto* head = static_cast<jobInfoHead*>(record);
    // The empty variant writes nothing and so depends on the record being zeroed before it is
    // built. In buildJobInfoHeadGroups the head comes from zeroed for the same reason.
    if (variant != 0) {
        // No jobs, hosts, lists or table entries.
        return;
    }
    head->numJobs = 3;
    head->jobIds = zeroed<int64_t>(3);
    head->jobIds[0] = kJob;
    head->jobIds[1] = 77;
    // The largest of the three ids: 1000 * 4294967296 + 1 = 4294967296001. With 77 beside it, the
    // array mixes ids that fit in 32 bits with ids that don't.
    head->jobIds[2] = int64_t{1000} << 32 | 1;
    head->numHosts = 2;
    head->hostNames = dupTexts({"hostA", letters(64)});
    head->numLists = 2;
    head->listNames = dupTexts({"queues", "empty"});
    head->listLengths = zeroed<int>(2);
    // Only the first list gets a length and members. The second, named "empty", keeps length 0 and
    // a null member array, so a list with a name but no members is covered too.
    head->listLengths[0] = 2;
    head->listMembers = zeroed<char**>(2);
    head->listMembers[0] = dupTexts({"normal", "night"});
    head->numStrRefs = 1;
    head->strRefTable = zeroed<StrRefTable>(1);
    fillStrRef(&head->strRefTable[0], 1, 2);
    head->numReasonMsgConf = 2;
    head->reasonMsgConf = zeroed<ReasonMsgConf>(2);
    fillReason(&head->reasonMsgConf[0], {3, 7}, "m");
    fillReason(&head->reasonMsgConf[1], {}, "none");
    head->numRsrcMsgConf = 1;
    head->rsrcMsgConf = zeroed<ResourceMsgConf>(1);
    head->rsrcMsgConf[0].rsrc = dupText("mem");
    head->rsrcMsgConf[0].msg = dupText("low memory");
    head->ext.planTime = 1700000000;
    head->ext.options = 1;
}

// A built head owns its ids and host names; a decoded one shares them.
void releaseBuiltHead(void* record) {
    auto* head = static_cast<jobInfoHead*>(record);
    // The ids and names go first and their pointers are nulled, so the free pass at the end finds
    // neither and can't free them again. numHosts is cleared after the loop, which still needs it.
    free(head->jobIds);
    head->jobIds = nullptr;
    for (int i = 0; head->hostNames != nullptr && i < head->numHosts; ++i) {
        free(head->hostNames[i]);
    }
    free(head->hostNames);
    head->hostNames = nullptr;
    head->numHosts = 0;
    XDR xdrs{};
    xdrs.x_op = XDR_FREE;
    VYRHeader hdr{};
    // The free pass takes a header as any other pass does. This version is above the highest that
    // the row lists, 33, so parts the coder adds at a version up to that one are covered by the
    // pass.
    hdr.version = 34;
    (void)xdr_jobInfoHead(&xdrs, head, &hdr);
}

unsigned estimateJobInfoHead(const void* record) {
    return xdrsize_jobInfoHead(static_cast<const jobInfoHead*>(record));
}

// The head, the group reply and the trailing number, each part built as
// its own row builds it.
void buildJobInfoHeadGroups(void* record, int variant) {
    auto* rec = static_cast<jobInfoHeadGroups*>(record);
    // Head and groups are separate blocks, so releaseBuiltHeadGroups has to free what they hold
    // and then the blocks themselves. The group part uses the build function of the row for group
    // replies, with the same variant number.
    rec->head = zeroed<jobInfoHead>(1);
    buildJobInfoHead(rec->head, variant);
    rec->groups = zeroed<groupInfoReply>(1);
    groupInfoReplyRow().build(rec->groups, variant);
    rec->number = variant == 0 ? 17 : -1;
}

// The order inside each branch matters: contents first, then the block that points at them. Both
// pointers are tested and then nulled, so a second call, or a record with one part missing, does
// nothing for the absent part.
void releaseBuiltHeadGroups(void* record) {
    auto* rec = static_cast<jobInfoHeadGroups*>(record);
    if (rec->head != nullptr) {
        releaseBuiltHead(rec->head);
        free(rec->head);
        rec->head = nullptr;
    }
    if (rec->groups != nullptr) {
        freeGroupInfoReply_(rec->groups);
        free(rec->groups);
        rec->groups = nullptr;
    }
}

unsigned estimateJobInfoHeadGroups(const void* record) {
    const auto* rec = static_cast<const jobInfoHeadGroups*>(record);
    // The 4 is the trailing number, since XDR codes an int in four bytes. The other two terms come
    // from the size functions of the parts.
    return xdrsize_jobInfoHead(rec->head) + xdrsize_groupInfoReply(rec->groups) + 4;
}

// ---- run-job and messages ----

void buildRunJobReq(void* record, int variant) {
    auto* req = static_cast<runJobReq*>(record);
    req->jobId = variant == 0 ? kJob : 1;
    req->options = variant == 0 ? 0x11 : 0;
    if (variant == 0) {
        req->numHosts = 3;
        req->hostname = dupTexts({"h1", "h2", letters(1000)});
        req->slots = zeroed<int>(3);
        // The middle slot count is left at zero, so the array is 4, 0, 16 and lines up with the
        // three host names. Variant 1 has no hosts, and both arrays stay null.
        req->slots[0] = 4;
        req->slots[2] = 16;
    }
}

// The name is an array inside the record, not a pointer, so the text is copied in with its
// terminator. The array must hold size() + 1 bytes for the longer of the two names. 65535 is the
// top of the unsigned 16-bit range.
void buildJobShortNameReq(void* record, int variant) {
    auto* req = static_cast<jobShortNameReq*>(record);
    req->jobId = variant == 0 ? kJob : 0;
    req->number = variant == 0 ? 513 : 65535;
    std::string name = variant == 0 ? "short" : letters(64);
    memcpy(req->name, name.c_str(), name.size() + 1);
}

// The two variants put dataSize at 1024 and at INT_MAX; buildJobExtMsgInfo takes INT_MIN for its
// own second variant, so the two message rows together reach both ends of the int range.
void buildJobExtMsgReq(void* record, int variant) {
    auto* req = static_cast<jobExtMsgReq*>(record);
    req->options = variant == 0 ? 2 : 0;
    req->jobId = variant == 0 ? kJob : 1;
    req->jobName = dupText(variant == 0 ? "job" : "");
    req->msgIdx = variant == 0 ? 1 : 0;
    req->desc = dupText(variant == 0 ? "posted" : letters(300));
    req->userId = 0;
    req->dataSize = variant == 0 ? 1024 : INT_MAX;
    req->postTime = variant == 0 ? 1700000000 : 0;
    req->userName = dupText(variant == 0 ? "root" : "");
}

void buildJobExtMsgInfo(void* record, int variant) {
    auto* info = static_cast<jobExtMsgInfo*>(record);
    info->jobId = variant == 0 ? kJob : 1;
    info->msgIdx = variant == 0 ? 3 : 0;
    info->desc = dupText(variant == 0 ? "posted" : "");
    info->userId = 0;
    info->dataSize = variant == 0 ? 77 : INT_MIN;
    info->postTime = variant == 0 ? 1700000001 : 0;
    info->dataStatus = variant == 0 ? 2 : -1;
    info->userName = dupText(variant == 0 ? "root" : "");
}

// ---- external scheduler information ----

void buildStringList(void* record, int variant) {
    auto* list = static_cast<stringList*>(record);
    if (variant == 0) {
        list->num = 3;
        // An empty string stands between two others, so it must come back as an element of its own
        // and not end or shorten the list. Variant 1 leaves the list null with a count of 0.
        list->strings = dupTexts({"a", "", letters(300)});
    }
}

unsigned estimateStringList(const void* record) {
    return xdrsize_stringList(static_cast<const stringList*>(record));
}

// Shared by the single record and the list. With variant 1 the usage is all zero and there are no
// pairs, so info must arrive zeroed for its remaining members to be valid.
void fillExtsch(jobExtschInfo* info, int variant) {
    info->jobId = variant == 0 ? kJob : 9;
    info->number = variant == 0 ? 12 : -1;
    info->time = variant == 0 ? 1700000002 : 0;
    fillUsage(&info->usage, variant);
    if (variant == 0) {
        fillKvp(&info->jruKVP, 1);
    }
}

void buildJobExtschInfo(void* record, int variant) {
    fillExtsch(static_cast<jobExtschInfo*>(record), variant);
}

// The list holds pointers, so each record is a block of its own besides the pointer array. The
// loop index doubles as the variant: record 0 is full with kJob, record 1 is nearly empty with job
// id 9.
void buildJobExtschInfoList(void* record, int variant) {
    auto* list = static_cast<jobExtschInfoList*>(record);
    if (variant == 0) {
        list->num = 2;
        list->records = zeroed<jobExtschInfo*>(2);
        for (int i = 0; i < 2; ++i) {
            list->records[i] = zeroed<jobExtschInfo>(1);
            fillExtsch(list->records[i], i);
        }
    }
}

unsigned estimateJobExtschInfoList(const void* record) {
    return xdrsize_jobExtschInfoList(static_cast<const jobExtschInfoList*>(record));
}

unsigned estimateJobExtschInfo(const void* record) {
    // One record is a list of one without the count and the framing word.
    jobExtschInfo* one = const_cast<jobExtschInfo*>(static_cast<const jobExtschInfo*>(record));
    // The list lives on the stack and points at the caller's record through one, so nothing is
    // copied or freed. The result still includes the list's count and framing word, which makes it
    // larger than a lone record needs.
    jobExtschInfoList list{1, &one};
    return xdrsize_jobExtschInfoList(&list);
}

}  // namespace

// The row is a function-local static, made on the first call. Code in other files can therefore
// ask for it at any time, also during static initialization, and the reference stays good until
// the program ends. The other row functions work the same way.
const Row& hRusageRow() {
    static const Row row = simpleRow("xdr_hRusage", sizeof(hRusage), coderOf<hRusage, xdr_hRusage>,
                                     buildHRusage, estimateHRusage, {23, 24, 33});
    return row;
}

// This row needs jRusagePackCoder rather than a plain coderOf, because the encoder also depends on
// the client version. Many versions are neighbours, such as 7 and 8 or 12 and 13, so a layout that
// changes between two of them is coded in both forms.
const Row& jRusagePackRow() {
    static const Row row = simpleRow("xdr_jRusagePack", sizeof(jRusagePack), jRusagePackCoder,
                                     buildJRusagePack, nullptr, {7, 8, 12, 13, 23, 24, 29, 30, 33});
    return row;
}

const Row& jobMsgReqRow() {
    static const Row row =
        simpleRow("xdr_jobMsgReq", sizeof(jobMsgReq), coderOf<jobMsgReq, xdr_jobMsgReq>,
                  buildJobMsgReq, nullptr, {7, 8});
    return row;
}

const Row& strRefTableRow() {
    static const Row row =
        simpleRow("xdr_StrRefTable", sizeof(StrRefTable), coderOf<StrRefTable, xdr_StrRefTable>,
                  buildStrRefTable, estimateStrRefTable, {});
    return row;
}

const Row& reasonMsgConfRow() {
    static const Row row = simpleRow("xdr_ReasonMsgConf", sizeof(ReasonMsgConf),
                                     coderOf<ReasonMsgConf, xdr_ReasonMsgConf>, buildReasonMsgConf,
                                     estimateReasonMsgConf, {});
    return row;
}

const Row& resourceMsgConfRow() {
    static const Row row = simpleRow("xdr_ResourceMsgConf", sizeof(ResourceMsgConf),
                                     coderOf<ResourceMsgConf, xdr_ResourceMsgConf>,
                                     buildResourceMsgConf, estimateResourceMsgConf, {});
    return row;
}

// Written out in full because a built head has to be released differently from a decoded one:
// releaseBuiltHead goes in the last function slot, and the slot before it stays null.
const Row& jobInfoHeadRow() {
    static const Row row{"xdr_jobInfoHead",
                         sizeof(jobInfoHead),
                         coderOf<jobInfoHead, xdr_jobInfoHead>,
                         buildJobInfoHead,
                         2,
                         estimateJobInfoHead,
                         nullptr,
                         nullptr,
                         releaseBuiltHead,
                         {7, 8, 10, 11, 33}};
    return row;
}

// Goes on past the version list with three more values, where the other rows here stop at the
// versions. As the initializer is positional, these must stay last and in this order.
const Row& jobInfoHeadGroupsRow() {
    static const Row row{"xdr_jobInfoHeadGroups",
                         sizeof(jobInfoHeadGroups),
                         coderOf<jobInfoHeadGroups, xdr_jobInfoHeadGroups>,
                         buildJobInfoHeadGroups,
                         2,
                         estimateJobInfoHeadGroups,
                         nullptr,
                         nullptr,
                         releaseBuiltHeadGroups,
                         {7, 8, 10, 11, 14, 15, 21, 22, 27, 33},
                         false,
                         0,
                         4};
    return row;
}

const Row& runJobReqRow() {
    static const Row row =
        simpleRow("xdr_runJobReq", sizeof(runJobReq), coderOf<runJobReq, xdr_runJobReq>,
                  buildRunJobReq, nullptr, {7, 8});
    return row;
}

const Row& jobShortNameReqRow() {
    static const Row row = simpleRow("xdr_jobShortNameReq", sizeof(jobShortNameReq),
                                     coderOf<jobShortNameReq, xdr_jobShortNameReq>,
                                     buildJobShortNameReq, nullptr, {7, 8});
    return row;
}

const Row& jobExtMsgReqRow() {
    static const Row row =
        simpleRow("xdr_jobExtMsgReq", sizeof(jobExtMsgReq), coderOf<jobExtMsgReq, xdr_jobExtMsgReq>,
                  buildJobExtMsgReq, nullptr, {7, 8, 9});
    return row;
}

const Row& jobExtMsgInfoRow() {
    static const Row row = simpleRow("xdr_jobExtMsgInfo", sizeof(jobExtMsgInfo),
                                     coderOf<jobExtMsgInfo, xdr_jobExtMsgInfo>, buildJobExtMsgInfo,
                                     nullptr, {7, 8, 9});
    return row;
}

const Row& stringListRow() {
    static const Row row =
        simpleRow("xdr_stringList", sizeof(stringList), coderOf<stringList, xdr_stringList>,
                  buildStringList, estimateStringList, {});
    return row;
}

const Row& jobExtschInfoRow() {
    static const Row row = simpleRow("xdr_jobExtschInfo", sizeof(jobExtschInfo),
                                     coderOf<jobExtschInfo, xdr_jobExtschInfo>, buildJobExtschInfo,
                                     estimateJobExtschInfo, {7, 12, 13, 33});
    return row;
}

const Row& jobExtschInfoListRow() {
    static const Row row =
        simpleRow("xdr_jobExtschInfoList", sizeof(jobExtschInfoList),
                  coderOf<jobExtschInfoList, xdr_jobExtschInfoList>, buildJobExtschInfoList,
                  estimateJobExtschInfoList, {12, 13, 33});
    return row;
}

}  // namespace wktest::xdr

// ---- the job record and its elements ----

namespace wktest::xdr {

namespace {

// The values 1.5, -2 and 1e9 are all exact in a float, so a round trip can be compared for
// equality. Variant 1 has no values and a null array but still a name and a negative integer.
void buildJobRsrcEntry(void* record, int variant) {
    auto* entry = static_cast<jobRsrcEntry*>(record);
    entry->name = dupText(variant == 0 ? "mem" : "slotsx");
    entry->numValues = variant == 0 ? 3 : 0;
    if (variant == 0) {
        entry->values = zeroed<float>(3);
        entry->values[0] = 1.5f;
        entry->values[1] = -2.0f;
        entry->values[2] = 1e9f;
    }
    entry->integer = variant == 0 ? 7 : -1;
}

// Variant 1 sets an empty text but leaves both lists null with zero counts, so lists must be
// zeroed on entry. The two lists have different lengths, 2 and 1, which shows up a coder that
// mixes their counts.
void fillTimed(jobTimedLists* lists, int variant) {
    lists->integer = variant == 0 ? 4 : 0;
    lists->time1 = variant == 0 ? 1700000000 : 0;
    lists->time2 = variant == 0 ? 1700000100 : 0;
    lists->text = dupText(variant == 0 ? "timed" : "");
    if (variant == 0) {
        lists->numFirst = 2;
        lists->first = dupTexts({"a", letters(70)});
        lists->numSecond = 1;
        lists->second = dupTexts({"b"});
    }
}

void buildJobTimedLists(void* record, int variant) {
    fillTimed(static_cast<jobTimedLists*>(record), variant);
}

void releaseTimed(void* record) {
    releaseJobTimedLists_(static_cast<jobTimedLists*>(record));
}

unsigned estimateTimed(const void* record) {
    return xdrsize_jobTimedLists(static_cast<const jobTimedLists*>(record));
}

void buildJobTextNumber(void* record, int variant) {
    auto* entry = static_cast<jobTextNumber*>(record);
    entry->integer = variant == 0 ? 12 : INT_MIN;
    entry->text = dupText(variant == 0 ? "text" : "");
}

unsigned estimateTextNumber(const void* record) {
    return xdrsize_jobTextNumber(static_cast<const jobTextNumber*>(record));
}

// Spreads one seed over the members so that neighbours differ: seed 3 gives 3, "member3", 4, 5, -3
// and 0. Seed 0 still gives "member0", 1 and 2, so the second variant of the row isn't an all-zero
// record.
void fillMember(jobNamedSetMember* member, int seed) {
    member->i1 = seed;
    member->text = dupText("member" + std::to_string(seed));
    member->i2 = seed + 1;
    member->i3 = seed + 2;
    member->i4 = -seed;
    member->i5 = 0;
}

void buildJobNamedSetMember(void* record, int variant) {
    fillMember(static_cast<jobNamedSetMember*>(record), variant == 0 ? 3 : 0);
}

// 0.25 is exact in a float and so survives a round trip unchanged. The members use seeds 1 and 2,
// which makes their order in the array visible. Variant 1 is a set with an empty name and no
// members.
void fillNamedSet(jobNamedSet* set, int variant) {
    set->name = dupText(variant == 0 ? "set" : "");
    set->value = variant == 0 ? 0.25f : 0.0f;
    if (variant == 0) {
        set->numMembers = 2;
        set->members = zeroed<jobNamedSetMember>(2);
        fillMember(&set->members[0], 1);
        fillMember(&set->members[1], 2);
    }
}

void buildJobNamedSet(void* record, int variant) {
    fillNamedSet(static_cast<jobNamedSet*>(record), variant);
}

// Returns a block that the caller owns, together with the refs array and the int array in each of
// its entries. Entry 1, for example, holds 11 and 21 with i1 of 1. With refs of 0 the array is
// null, but i1 to i4 are set all the same.
pendingReasonInfo* newPending(int refs) {
    auto* info = zeroed<pendingReasonInfo>(1);
    info->numRefs = refs;
    info->refs = refs > 0 ? zeroed<reasonRefEntry>(refs) : nullptr;
    for (int i = 0; i < refs; ++i) {
        info->refs[i].numRefs = 2;
        info->refs[i].refs = zeroed<int>(2);
        info->refs[i].refs[0] = 10 + i;
        info->refs[i].refs[1] = 20 + i;
        info->refs[i].i1 = i;
    }
    info->i1 = 1;
    info->i2 = 2;
    info->i3 = 3;
    info->i4 = 4;
    return info;
}

void buildPendingReasonInfo(void* record, int variant) {
    pendingReasonInfo* made = newPending(variant == 0 ? 2 : 0);
    // A shallow copy moves the refs array to the record, and only the emptied outer block is
    // freed. Freeing what it holds here would leave the record pointing at freed memory.
    memcpy(record, made, sizeof *made);
    free(made);
}

// The block of a row's record is the harness's: only what it holds goes.
void releasePendingHeld(void* record) {
    auto* info = static_cast<pendingReasonInfo*>(record);
    // The entries' int arrays must go before the array that holds the entries. Clearing pointer
    // and count afterwards lets this run again on the same record, as happens when a decode
    // follows a release.
    for (int i = 0; info->refs != nullptr && i < info->numRefs; ++i) {
        free(info->refs[i].refs);
    }
    free(info->refs);
    info->refs = nullptr;
    info->numRefs = 0;
}

int pendingReasonInfoCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    auto* info = static_cast<pendingReasonInfo*>(record);
    if (xdrs->x_op == XDR_ENCODE) {
        return xdr_pendingReasonInfo(xdrs, info, hdr);
    }
    if (xdrs->x_op == XDR_FREE) {
        // The free pass is done by hand and doesn't reach xdr_pendingReasonInfo, since the outer
        // block belongs to the harness and has to outlive the pass.
        releasePendingHeld(record);
        return 1;
    }
    // A decode failure releases the block itself: decode into a block of
    // its own and keep what it holds.
    auto* block = zeroed<pendingReasonInfo>(1);
    if (!xdr_pendingReasonInfo(xdrs, block, hdr)) {
        // There is no free here, because the failed decode has already released the block; freeing
        // it again would be a double free. The caller's record is still untouched at this point.
        return 0;
    }
    // The old contents go only after the decode has succeeded. The copy then hands the new refs to
    // the record, so just the outer block is freed after it.
    releasePendingHeld(record);
    memcpy(info, block, sizeof *block);
    free(block);
    return 1;
}

unsigned estimatePending(const void* record) {
    return xdrsize_pendingReasonInfo(static_cast<const pendingReasonInfo*>(record));
}

// The caller's text buffer and request, which the coder never allocates.
void readyJob(void* record) {
    auto* job = static_cast<jobInfoReply*>(record);
    // Allocates only what is missing, so decoding twice into one record reuses the buffer and the
    // request instead of leaking them. The extra byte is for the terminator.
    if (job->text1 == nullptr) {
        job->text1 = zeroed<char>(VY_JOB_TEXT1 + 1);
    }
    if (job->req == nullptr) {
        job->req = zeroed<submitReq>(1);
    }
}

// A caller readies the record before it decodes: the row does it here, as
// the harness zeroes a record before it is built.
int jobInfoReplyCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        readyJob(record);
    }
    return xdr_jobInfoReply(xdrs, static_cast<jobInfoReply*>(record), hdr);
}

void releaseJob(void* record) {
    auto* job = static_cast<jobInfoReply*>(record);
    // Must be read before freeJobInfoReply, which may change the pointers. It tells whether the
    // job still points at load or int lists from a decode, which are given back through a free
    // pass of the coder. releaseBuiltJob nulls both pointers first, so a built job skips that
    // pass.
    bool shared = job->loadSched != nullptr || job->intList != nullptr;
    freeJobInfoReply(job);
    free(job->text1);
    job->text1 = nullptr;
    if (shared) {
        XDR xdrs{};
        xdrs.x_op = XDR_FREE;
        (void)xdr_jobInfoReply(&xdrs, job, nullptr);
    }
}

void releaseBuiltJob(void* record) {
    auto* job = static_cast<jobInfoReply*>(record);
    // The builder allocated these three arrays itself, so they are freed one by one here. Nulling
    // them before releaseJob keeps them from being taken for the coder's lists.
    free(job->intList);
    free(job->loadSched);
    free(job->loadStop);
    job->intList = nullptr;
    job->loadSched = nullptr;
    job->loadStop = nullptr;
    releaseJob(record);
}

// Variant 0 is the fullest record. Variant 1 sets kind to 2 and stops early. Variant 2 has kind 1
// again, with a nonzero firstJobId, but without the int list, the pending reasons and the GPU
// record. Many members carry the number in their own name, such as i7 = 7 or text5 = "five", so
// two swapped members are easy to spot.
void buildJobInfoReply(void* record, int variant) {
    auto* job = static_cast<jobInfoReply*>(record);
    readyJob(record);
    buildSubmitReq(job->req, 1);
    job->jobId = kJob;
    job->i1 = 1;
    job->i2 = 2;
    job->i3 = 3;
    job->t1 = 1700000001;
    job->t2 = 1700000002;
    job->t3 = 1700000003;
    job->t4 = 1700000004;
    job->t5 = 1700000005;
    job->i4 = 4;
    job->f1 = 1.25f;
    job->numNames1 = 2;
    job->names1 = dupTexts({"hostA", letters(64)});
    job->i5 = 5;
    // text1 is the buffer from readyJob, not a text allocated here, so it is copied into. Its size
    // must allow for the longer text and a terminator. The temporary string lives until the strcpy
    // is done.
    strcpy(job->text1, variant == 0 ? "user" : letters(40).c_str());
    job->kind = variant == 1 ? 2 : 1;
    job->text5 = dupText("five");
    job->text6 = dupText("six");
    for (int i = 0; i < VY_JOB_GROUP_VALUES; ++i) {
        job->group[i] = 100 + i;
    }
    job->related1 = int64_t{2} << 32 | 11;
    job->related2 = 12;
    job->text15 = dupText("fifteen");
    job->firstJobId = variant == 2 ? 5 : 0;
    // The short form ends here, so what follows stays zero or null for variant 1. A member that
    // all three variants need has to be set above this point.
    if (variant == 1) {
        return;
    }
    // One count serves both load arrays, so they must be the same length. Index 0 stays 0 in both,
    // and index 1 differs between them, 0.5 and 2.5, so swapped arrays are noticed.
    job->numLoadIdx = 2;
    job->loadSched = zeroed<float>(2);
    job->loadStop = zeroed<float>(2);
    job->loadSched[1] = 0.5f;
    job->loadStop[1] = 2.5f;
    if (variant == 0) {
        job->numIntList = 3;
        job->intList = zeroed<int>(3);
        job->intList[2] = -7;
    }
    job->i6 = 6;
    job->i7 = 7;
    job->text2 = dupText("two");
    // A long text stands next to an empty one, so a length that is misread in the first also
    // spoils what comes after it.
    job->text3 = dupText(letters(300));
    job->text4 = dupText("");
    job->t6 = 1700000006;
    job->i8 = 8;
    job->t7 = 1700000007;
    fillUsage(&job->runRusage, 0);
    job->i9 = 9;
    fillKvp(&job->jruKVP, 1);
    job->short1 = 65535;
    job->i10 = 10;
    job->numAttached = 2;
    // An array of pointers with a separate block for each record, as in jobExtschInfoList, unlike
    // the resource and host usage arrays below, which hold their elements directly.
    job->attached = zeroed<jobAttachedRec*>(2);
    for (int i = 0; i < 2; ++i) {
        job->attached[i] = zeroed<jobAttachedRec>(1);
        job->attached[i]->index = i;
        job->attached[i]->text = dupText(i == 0 ? "gpu:gpus=2" : "other");
        job->attached[i]->userId = 0;
        job->attached[i]->value = 1000 + i;
        job->attached[i]->time = 1700000010 + i;
        job->attached[i]->integer = -i;
        job->attached[i]->userName = dupText("root");
    }
    job->i11 = 11;
    job->text7 = dupText("seven");
    job->f2 = 2.5f;
    job->i12 = 12;
    job->text8 = dupText("eight");
    job->text9 = dupText("nine");
    job->t8 = 1700000008;
    job->numTextList = 2;
    job->textList = dupTexts({"x", "y"});
    job->f3 = 3.0f;
    job->f4 = 4.0f;
    job->f5 = 5.0f;
    job->i13 = 13;
    job->numRsrc = 2;
    job->rsrc = zeroed<jobRsrcEntry>(2);
    // An entry with three values is followed by one with none, so the second must decode with a
    // null array and not pick up the first one's count.
    buildJobRsrcEntry(&job->rsrc[0], 0);
    buildJobRsrcEntry(&job->rsrc[1], 1);
    job->i14 = 14;
    job->i15 = 15;
    job->t9 = 1700000009;
    job->t10 = 1700000010;
    job->numNames2 = 1;
    job->names2 = dupTexts({"n2"});
    job->numNames3 = 1;
    job->names3 = dupTexts({"n3"});
    job->text10 = dupText("ten");
    job->i16 = 16;
    job->numHostRusage = 2;
    job->hostRusage = zeroed<hRusage>(2);
    buildHRusage(&job->hostRusage[0], 0);
    buildHRusage(&job->hostRusage[1], 1);
    job->i17 = 17;
    job->i18 = 18;
    job->t11 = 1700000011;
    job->text11 = dupText("eleven");
    job->text12 = dupText("twelve");
    job->text13 = dupText("thirteen");
    job->text14 = dupText("fourteen");
    job->text16 = dupText("sixteen");
    job->timed = zeroed<jobTimedLists>(1);
    fillTimed(job->timed, 0);
    job->text17 = dupText("seventeen");
    job->i19 = 19;
    job->i20 = 20;
    job->numTextNumber = 1;
    job->textNumber = zeroed<jobTextNumber>(1);
    buildJobTextNumber(&job->textNumber[0], 0);
    job->numNamedSets = 1;
    job->namedSets = zeroed<jobNamedSet>(1);
    fillNamedSet(&job->namedSets[0], 0);
    job->text18 = dupText("eighteen");
    job->i21 = 21;
    job->numNames4 = 2;
    job->names4 = dupTexts({"n4", "m4"});
    // newPending returns a single block, which serves as an array of one and passes to the job.
    // Raising the count to 2 would need one block with room for two.
    if (variant == 0) {
        job->numPending = 1;
        job->pending = newPending(1);
    }
    job->est = zeroed<estResults>(1);
    job->est->flag = 1;
    job->est->estJobStartTime = 1700000020;
    job->est->estJobAlloc = dupText("hostA*2");
    job->i22 = 22;
    job->i23 = 23;
    job->i24 = 24;
    job->text19 = dupText("nineteen");
    job->ext.flag = 1;
    job->ext.estRunTimeHow = 2;
    job->ext.allocNumRsrc = 1;
    job->ext.allocRsrc = zeroed<jobAllocRsrc>(1);
    job->ext.allocRsrc[0].host = dupText("hostA");
    job->ext.allocRsrc[0].rsrc = dupText("gpu");
    job->ext.allocRsrc[0].amount = 2;
    job->ext.allocRsrc[0].numAff = 1;
    job->ext.allocRsrc[0].aff = dupTexts({"0-1"});
    // One host, one task and one GPU are nested, with the count at each level set to 1 to match
    // its block. Variant 2 leaves gpuAlloc null, which covers a job without the record.
    if (variant == 0) {
        job->ext.gpuAlloc = zeroed<jobGpuAlloc>(1);
        job->ext.gpuAlloc->num_hosts = 1;
        job->ext.gpuAlloc->hData = zeroed<jobGpuHost>(1);
        jobGpuHost* host = job->ext.gpuAlloc->hData;
        host->hostname = dupText("hostA");
        host->ngpus = 1;
        host->num_task = 1;
        host->tdata = zeroed<jobGpuTask>(1);
        host->tdata->taskid = 0;
        host->tdata->ngpus = 1;
        host->tdata->gdata = zeroed<jobGpu>(1);
        host->tdata->gdata->id = 3;
        host->tdata->gdata->edata = zeroed<jobGpuExt>(1);
        // Copies exactly the 20 characters without the literal's terminator, so nothing is written
        // past the twentieth byte; the error text on the next line is copied with its terminator.
        memcpy(host->tdata->gdata->edata->status, "12345678901234567890", 20);
        strcpy(host->tdata->gdata->edata->error, "none");
        host->tdata->gdata->edata->numRUN = 1;
        host->tdata->gdata->edata->runJobIDs = zeroed<int64_t>(1);
        host->tdata->gdata->edata->runJobIDs[0] = kJob;
    }
}

// Every field id but those whose decode depends on more than the header's
// version (the request's form, the related ids before 26, the GPU record,
// which JobInfoQueryTest checks): 65 and 94 code nothing.
const jobInfoFieldList& queryFields() {
    // The ids are collected once, on the first call. The vector has to be static and keep its
    // size, because the list below holds a bare pointer into it.
    static std::vector<int64_t> ids = [] {
        std::vector<int64_t> all;
        for (int64_t id = 0; id <= VY_JOB_INFO_FIELD_MAX; ++id) {
            if (id != 3 && id != 84 && id != 85 && id != 91) {
                all.push_back(id);
            }
        }
        return all;
    }();
    static jobInfoFieldList list{static_cast<int>(ids.size()), ids.data()};
    return list;
}

int jobInfoQueryCoder(XDR* xdrs, void* record, VYRHeader* hdr) {
    if (xdrs->x_op == XDR_DECODE) {
        readyJob(record);
    }
    // The record is a plain jobInfoReply, so the field list is joined to it here, in a pair on the
    // stack that lasts for one call. The list is shared by all calls, and the const_cast is there
    // because the pair takes a non-const pointer.
    jobInfoQueryReply reply{const_cast<jobInfoFieldList*>(&queryFields()),
                            static_cast<jobInfoReply*>(record)};
    if (xdrs->x_op == XDR_FREE) {
        (void)xdr_jobInfoQueryReply(xdrs, &reply, hdr);
        // The coder's own free pass comes first, while the record is still whole, and its result
        // is ignored. releaseJob then frees the rest, including the text buffer that readyJob
        // made, and the pass reports success.
        releaseJob(record);
        return 1;
    }
    return xdr_jobInfoQueryReply(xdrs, &reply, hdr);
}

void buildJobInfoQuery(void* record, int variant) {
    // Maps the row's variants 0 and 1 to the job's 0 and 2. The short job, variant 1, is left out,
    // so both records have the members past the early return.
    buildJobInfoReply(record, variant == 0 ? 0 : 2);
}

unsigned estimateJob(const void* record) {
    return xdrsize_jobInfoReply(static_cast<const jobInfoReply*>(record));
}

}  // namespace

const Row& jobRsrcEntryRow() {
    static const Row row =
        simpleRow("xdr_jobRsrcEntry", sizeof(jobRsrcEntry), coderOf<jobRsrcEntry, xdr_jobRsrcEntry>,
                  buildJobRsrcEntry, nullptr, {});
    return row;
}

// Its release function goes in the slot before the one for built records, which stays null, since
// what fillTimed allocates sits in the record's own members.
const Row& jobTimedListsRow() {
    static const Row row{"xdr_jobTimedLists",
                         sizeof(jobTimedLists),
                         coderOf<jobTimedLists, xdr_jobTimedLists>,
                         buildJobTimedLists,
                         2,
                         estimateTimed,
                         nullptr,
                         releaseTimed,
                         nullptr,
                         {24, 25}};
    return row;
}

const Row& jobTextNumberRow() {
    static const Row row = simpleRow("xdr_jobTextNumber", sizeof(jobTextNumber),
                                     coderOf<jobTextNumber, xdr_jobTextNumber>, buildJobTextNumber,
                                     estimateTextNumber, {});
    return row;
}

const Row& jobNamedSetRow() {
    static const Row row =
        simpleRow("xdr_jobNamedSet", sizeof(jobNamedSet), coderOf<jobNamedSet, xdr_jobNamedSet>,
                  buildJobNamedSet, nullptr, {});
    return row;
}

const Row& jobNamedSetMemberRow() {
    static const Row row = simpleRow("xdr_jobNamedSetMember", sizeof(jobNamedSetMember),
                                     coderOf<jobNamedSetMember, xdr_jobNamedSetMember>,
                                     buildJobNamedSetMember, nullptr, {});
    return row;
}

const Row& pendingReasonInfoRow() {
    static const Row row =
        simpleRow("xdr_pendingReasonInfo", sizeof(pendingReasonInfo), pendingReasonInfoCoder,
                  buildPendingReasonInfo, estimatePending, {});
    return row;
}

// Three variants, to match the three forms in buildJobInfoReply; with 2 the form without int list,
// pending reasons and GPU record would be left out. Decoded and built jobs have separate release
// functions because their load and int lists are owned differently.
const Row& jobInfoReplyRow() {
    static const Row row{
        "xdr_jobInfoReply",
        sizeof(jobInfoReply),
        jobInfoReplyCoder,
        buildJobInfoReply,
        3,
        estimateJob,
        nullptr,
        releaseJob,
        releaseBuiltJob,
        {3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 18, 19, 21, 22, 23, 24, 25, 26, 27, 29, 30, 33}};
    return row;
}

// The size is that of jobInfoReply, as the record under test is the job and jobInfoQueryCoder adds
// the field list. The slot for decoded records is null here: the coder calls releaseJob itself on
// a free pass.
const Row& jobInfoQueryReplyRow() {
    static const Row row{"xdr_jobInfoQueryReply",
                         sizeof(jobInfoReply),
                         jobInfoQueryCoder,
                         buildJobInfoQuery,
                         2,
                         nullptr,
                         nullptr,
                         nullptr,
                         releaseBuiltJob,
                         {12, 13, 24, 25, 26, 33}};
    return row;
}

namespace {

// Variant 0 asks for three fields and adds two extension pairs, put in with key 1035 before key 7,
// so insertion order differs from numeric order. Variant 1 has an empty request text, no field ids
// and an untouched extension, so it relies on a zeroed record.
void buildJobInfoQueryReq(void* record, int variant) {
    auto* req = static_cast<jobInfoQueryReq*>(record);
    if (variant == 0) {
        req->numFields = 3;
        req->fieldIds = zeroed<int64_t>(3);
        req->fieldIds[0] = 0;
        req->fieldIds[1] = 4;
        req->fieldIds[2] = 93;
        req->reqText = dupText("jobIds=(12 13) options=2097152");
        addValuePair(&req->extension, 1035, "noninteract");
        addValuePair(&req->extension, 7, letters(300).c_str());
    } else {
        req->reqText = dupText("");
    }
}

}  // namespace

const Row& jobInfoQueryReqRow() {
    static const Row row = simpleRow("xdr_jobInfoQueryReq", sizeof(jobInfoQueryReq),
                                     coderOf<jobInfoQueryReq, xdr_jobInfoQueryReq>,
                                     buildJobInfoQueryReq, nullptr, {23, 24});
    return row;
}

}  // namespace wktest::xdr
