// Rows of the job usage records, the job information head and its
// pending-reason tables, the run-job and job message records, and the
// external scheduler information.
#include <climits>
#include <cstdlib>
#include <cstring>

#include "batchlib/res/kvPairs.h"
#include "batchlib/xdr/extSchedInfo.h"
#include "batchlib/xdr/jobInfoHead.h"
#include "batchlib/xdr/jobUsage.h"
#include "batchlib/xdr/runJob.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrRows.h"

namespace wktest::xdr {

namespace {

const int64_t kJob = int64_t{5} << 32 | 8765;

Row simpleRow(const char* name, size_t size, Coder code, void (*build)(void*, int),
              unsigned (*estimate)(const void*), std::vector<int> versions) {
    return Row{name, size, code, build, 2, estimate, nullptr, nullptr, nullptr, versions};
}

// ---- usage ----

void fillParams(paramList* list, int n) {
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
        usage->hostExtendInfo.timeStamp = dupText("");
    }
}

void fillKvp(KVPairList* list, int n) {
    list->numKVP = n;
    list->array = n > 0 ? zeroed<KVPair>(n) : nullptr;
    for (int i = 0; i < n; ++i) {
        list->array[i].key = dupText("k" + std::to_string(i));
        list->array[i].val = dupText("v" + std::to_string(i));
    }
}

void fillUsage(jRusage* ru, int variant) {
    ru->mem = variant == 0 ? 100 : 0;
    ru->swap = variant == 0 ? 200 : 0;
    ru->utime = variant == 0 ? (int64_t{1} << 33) + 5 : 0;
    ru->stime = variant == 0 ? 7 : 0;
    ru->npids = variant == 0 ? 2 : 0;
    if (variant == 0) {
        ru->pidInfo = zeroed<pidInfo>(2);
        ru->pidInfo[0] = {11, 1, 11, 8765};
        ru->pidInfo[1] = {12, 11, 11, 8765};
        ru->npgids = 1;
        ru->pgid = zeroed<int>(1);
        ru->pgid[0] = 11;
        ru->nthreads = 4;
    }
}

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
    block->summary->npids = 5;
    block->summary->npgids = 6;
    block->summary->nthreads = 7;
    block->packInt = variant == 0 ? 42 : -1;
    if (variant == 0) {
        block->numHostRusage = 2;
        block->hostRusage = zeroed<hRusage>(2);
        buildHRusage(&block->hostRusage[0], 0);
        buildHRusage(&block->hostRusage[1], 1);
        block->ext.power = 12.5;
        block->ext.nHwCounters = VY_HW_COUNTERS;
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
    int before =
        setClientXdrVersion_(hdr != nullptr && xdrs->x_op == XDR_ENCODE ? hdr->version : -1);
    int ok = xdr_jRusagePack(xdrs, static_cast<jRusagePack*>(record), hdr);
    setClientXdrVersion_(before);
    return ok;
}

unsigned estimateHRusage(const void* record) {
    return xdrsize_hRusage(static_cast<const hRusage*>(record));
}

// ---- the head and its tables ----

void fillStrRef(StrRefTable* table, int number, int pairs) {
    table->number = number;
    table->numPairs = pairs;
    table->pairs = pairs > 0 ? zeroed<strRefPair>(pairs) : nullptr;
    for (int i = 0; i < pairs; ++i) {
        table->pairs[i].id = 100 + i;
        table->pairs[i].text = dupText("ref " + std::to_string(i));
    }
}

void fillReason(ReasonMsgConf* conf, std::vector<int> ids, const std::string& msg) {
    conf->reasonIdCnt = static_cast<int>(ids.size());
    conf->reasonIds = ids.empty() ? nullptr : zeroed<int>(conf->reasonIdCnt);
    for (size_t i = 0; i < ids.size(); ++i) {
        conf->reasonIds[i] = ids[i];
    }
    conf->msg = dupText(msg);
}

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
    if (variant != 0) {
        // No jobs, hosts, lists or table entries.
        return;
    }
    head->numJobs = 3;
    head->jobIds = zeroed<int64_t>(3);
    head->jobIds[0] = kJob;
    head->jobIds[1] = 77;
    head->jobIds[2] = int64_t{1000} << 32 | 1;
    head->numHosts = 2;
    head->hostNames = dupTexts({"hostA", letters(64)});
    head->numLists = 2;
    head->listNames = dupTexts({"queues", "empty"});
    head->listLengths = zeroed<int>(2);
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
    hdr.version = 34;
    (void)xdr_jobInfoHead(&xdrs, head, &hdr);
}

unsigned estimateJobInfoHead(const void* record) {
    return xdrsize_jobInfoHead(static_cast<const jobInfoHead*>(record));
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
        req->slots[0] = 4;
        req->slots[2] = 16;
    }
}

void buildJobShortNameReq(void* record, int variant) {
    auto* req = static_cast<jobShortNameReq*>(record);
    req->jobId = variant == 0 ? kJob : 0;
    req->number = variant == 0 ? 513 : 65535;
    std::string name = variant == 0 ? "short" : letters(64);
    memcpy(req->name, name.c_str(), name.size() + 1);
}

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
        list->strings = dupTexts({"a", "", letters(300)});
    }
}

unsigned estimateStringList(const void* record) {
    return xdrsize_stringList(static_cast<const stringList*>(record));
}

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
    jobExtschInfoList list{1, &one};
    return xdrsize_jobExtschInfoList(&list);
}

}  // namespace

const Row& hRusageRow() {
    static const Row row = simpleRow("xdr_hRusage", sizeof(hRusage), coderOf<hRusage, xdr_hRusage>,
                                     buildHRusage, estimateHRusage, {23, 24, 33});
    return row;
}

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
