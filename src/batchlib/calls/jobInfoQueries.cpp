#include "batchlib/calls/jobInfoQueries.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/hostQuery.h"
#include "batchlib/calls/jobInfoReader.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/coderNames.h"
#include "batchlib/xdr/jobByIdReq.h"
#include "batchlib/xdr/pendingSummary.h"
#include "batchlib/xdr/xdrConventions.h"

int strTabCnt = 0;
hTable* strRefTabAddr = nullptr;
hTable* strRefTab = nullptr;
hTable* reasonMsgTab = nullptr;
hTable* rsrcMsgTab = nullptr;
int curSizeForReasonMsg = 0;
int jobInfoChan_ = -1;

namespace {

jobInfoHead* g_head = nullptr;
groupInfoReply* g_groups = nullptr;
jobInfoHeadHolder g_holder{};
// The head of a query that matched no job.
jobInfoHead g_emptyHead{};

int codeHead(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_jobInfoHead(xdrs, static_cast<jobInfoHead*>(record), hdr);
}

int codeHeadGroups(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_jobInfoHeadGroups(xdrs, static_cast<jobInfoHeadGroups*>(record), hdr);
}

int codeOpenReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_jobInfoOpenReq(xdrs, static_cast<jobInfoReq*>(record), hdr);
}

int codeQueryReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_jobInfoQueryReq(xdrs, static_cast<jobInfoQueryReq*>(record), hdr);
}

int codeParamList(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_paramList(xdrs, static_cast<paramList*>(record), hdr);
}

int codeRunJob(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_runJobReq(xdrs, static_cast<runJobReq*>(record), hdr);
}

void dropTable(hTable** table) {
    if (*table != nullptr) {
        h_freeTabWith_(*table, H_KEEP_VALUES);
        free(*table);
        *table = nullptr;
    }
}

// Creates the table, or empties the one there; false when memory runs out.
bool freshTable(hTable** table, int buckets) {
    if (*table != nullptr) {
        h_freeTabWith_(*table, H_KEEP_VALUES);
    } else {
        *table = static_cast<hTable*>(calloc(1, sizeof(hTable)));
        if (*table == nullptr) {
            return false;
        }
    }
    h_initTab(*table, buckets > 0 ? buckets : 1);
    return true;
}

// Files the message under the key; false with vyqerrno 55 when memory runs
// out.
bool setMessage(hTable* table, const char* key, void* message) {
    int isNew = 0;
    hEnt* entry = h_addEnt_(table, key, &isNew);
    if (entry == nullptr) {
        vyqerrno = 55;
        return false;
    }
    entry->hData = message;
    return true;
}

void releaseHead() {
    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    if (g_groups != nullptr) {
        jobInfoHeadGroups rec{g_head, g_groups, 0};
        xdrFreeByFunc(codeHeadGroups, &rec, &hdr);
        g_groups = nullptr;
        g_head = nullptr;
    } else if (g_head != nullptr) {
        xdrFreeByFunc(codeHead, g_head, &hdr);
        free(g_head);
        g_head = nullptr;
    }
    g_holder = jobInfoHeadHolder{};
}

// What every query forgets of the last one before it sends.
void resetQueryState() {
    curSizeForReasonMsg = 0;
    if (reasonMsgTab != nullptr) {
        h_freeTabWith_(reasonMsgTab, H_KEEP_VALUES);
        h_initTab(reasonMsgTab, 1);
    }
    if (rsrcMsgTab != nullptr) {
        h_freeTabWith_(rsrcMsgTab, H_KEEP_VALUES);
        h_initTab(rsrcMsgTab, 1);
    }
    clearStrRefTabs();
    releaseHead();
}

void closeJobChannel() {
    if (jobInfoChan_ >= 0) {
        chanClose_(jobInfoChan_);
    }
    jobInfoChan_ = -1;
}

// The three lookup tables of the head; false when one cannot be built.
bool buildTables(const jobInfoHead* head) {
    if (head->numStrRefs > 0 && buildStrRefTab(head) < 0) {
        return false;
    }
    if (head->numReasonMsgConf > 0 && buildReasonMsgTab(head) < 0) {
        return false;
    }
    return head->numRsrcMsgConf <= 0 || buildRsrcMsgTab(head) >= 0;
}

// Decodes the reply's head, with the group information when asked; false
// with vyqerrno 61.
bool decodeHead(char* body, int length, bool withGroups, VYRHeader* hdr) {
    XDR xdrs;
    xdrmem_create(&xdrs, body, static_cast<u_int>(length > 0 ? length : 0), XDR_DECODE);
    bool ok = false;
    if (withGroups) {
        jobInfoHeadGroups rec{};
        ok = xdr_jobInfoHeadGroups(&xdrs, &rec, hdr) != 0;
        if (ok) {
            g_head = rec.head;
            g_groups = rec.groups;
        }
    } else {
        g_head = static_cast<jobInfoHead*>(calloc(1, sizeof(jobInfoHead)));
        ok = g_head != nullptr && xdr_jobInfoHead(&xdrs, g_head, hdr) != 0;
        if (!ok) {
            free(g_head);
            g_head = nullptr;
        }
    }
    xdr_destroy(&xdrs);
    if (!ok) {
        vyqerrno = 61;
        return false;
    }
    g_holder.head = g_head;
    g_holder.groups = g_groups;
    return true;
}

size_t textRoom(const char* text) {
    return text != nullptr ? ((strlen(text) + 4) & ~static_cast<size_t>(3)) + 4 : 8;
}

size_t pairsRoom(const valuePairList* pairs) {
    size_t room = 4;
    for (int i = 0; pairs != nullptr && i < pairs->numPairs; ++i) {
        room += 16 + textRoom(pairs->values[i]);
    }
    return room;
}

// The copy of a selection that travels: the open request keeps one for the
// life of the process, the pending-reason summary makes one a call.
struct OpenBuffers {
    bool made = false;
    jobInfoReq req{};
    size_t hostSize = 0;
};
OpenBuffers g_open;

// The buffers of a copy with their sizes (the limits below leave room for
// each text's terminator).
template <typename F>
void eachOpenBuffer(jobInfoReq& r, F&& f) {
    struct {
        char** field;
        size_t size;
    } buffers[] = {{&r.userName, 512},    {&r.jobName, 512},     {&r.queue, 60},
                   {&r.host, 64},         {&r.app, 61},          {&r.jobDescription, 4096},
                   {&r.selectionA, 4096}, {&r.selectionB, 4096}, {&r.selectionC, 4096},
                   {&r.selectionD, 4096}, {&r.extraText, 40},    {&r.rsvName, 41}};
    for (auto& one : buffers) {
        if (!f(one.field, one.size)) {
            return;
        }
    }
}

void freeOpenBuffers(OpenBuffers& open) {
    eachOpenBuffer(open.req, [](char** field, size_t) {
        free(*field);
        *field = nullptr;
        return true;
    });
    freeValuePairs(&open.req.pairs);
    open.made = false;
    open.hostSize = 0;
}

// False with vyqerrno 54 (none of the buffers kept) when memory runs out.
bool makeOpenBuffers(OpenBuffers& open) {
    if (open.made) {
        return true;
    }
    bool all = true;
    eachOpenBuffer(open.req, [&all](char** field, size_t size) {
        *field = static_cast<char*>(calloc(size, 1));
        all = *field != nullptr;
        return all;
    });
    if (!all) {
        freeOpenBuffers(open);
        vyqerrno = 54;
        return false;
    }
    open.hostSize = 64;
    open.made = true;
    return true;
}

// Copies a selector into its buffer; false with the error when it is longer
// than the limit.
bool copySelector(char* buffer, const char* text, size_t limit, int error) {
    if (text == nullptr) {
        buffer[0] = '\0';
        return true;
    }
    if (strlen(text) > limit) {
        vyqerrno = error;
        return false;
    }
    strcpy(buffer, text);
    return true;
}

// The options word that is sent.
int sentOptions(int options) {
    int sent = options;
    if (sent & 0x1000) {
        sent |= 0x1;
    }
    if ((sent & ~0x40012380) == 0) {
        sent = 16 | (options & 0x10000) | (options & 0x40000000);
    }
    return sent;
}

// Fills the copy from the caller's record; the cluster to send to (owned)
// in *cluster. False with vyqerrno.
bool fillOpenCopy(const jobInfoOpenReq& in, OpenBuffers& open, char** cluster) {
    jobInfoReq& r = open.req;
    const bool emptyLong = getValuePair(in.extension, 1003) != nullptr;
    const struct {
        char* buffer;
        const char* text;
    } longOnes[] = {{r.selectionA, in.projectName},
                    {r.selectionB, in.jobGroupName},
                    {r.selectionC, in.serviceClassName},
                    {r.selectionD, in.licenseProjectName}};
    for (const auto& one : longOnes) {
        if (!copySelector(one.buffer, emptyLong ? nullptr : one.text, 4094, 35)) {
            return false;
        }
    }
    if (!copySelector(r.jobDescription, in.jobDescription, 4094, 410) ||
        !copySelector(r.rsvName, in.rsvId, 40, 322) || !copySelector(r.app, in.appName, 60, 255) ||
        !funcTimed_("strcpy", 1, [&] { return copySelector(r.queue, in.queueName, 58, 18); })) {
        return false;
    }
    r.host[0] = '\0';
    if (in.hostName != nullptr) {
        char* hosts = nullptr;
        vyqerrno = 0;
        expandHostSelection(in.hostName, &r.options, cluster, &hosts);
        if (hosts == nullptr) {
            if (vyqerrno == 0) {
                vyqerrno = 54;
            }
            return false;
        }
        size_t need = strlen(hosts) + 1;
        if (need > open.hostSize) {
            char* grown = static_cast<char*>(realloc(r.host, need));
            if (grown == nullptr) {
                free(hosts);
                vyqerrno = 54;
                return false;
            }
            r.host = grown;
            open.hostSize = need;
        }
        strcpy(r.host, hosts);
        free(hosts);
    }
    if (!copySelector(r.jobName, in.jobName, 510, 42)) {
        return false;
    }
    if (in.userName != nullptr) {
        if (!copySelector(r.userName, in.userName, 511, 16)) {
            return false;
        }
    } else if (funcTimed_("getVYRUser_", 0, [&] { return getVYRUser_(r.userName, 512); }) < 0) {
        return false;
    }
    if (in.jobId < 0) {
        vyqerrno = 35;
        return false;
    }
    r.jobId = in.jobId;
    if (!copySelector(r.extraText, in.clusterName, 39, 83)) {
        return false;
    }
    freeValuePairs(&r.pairs);
    r.pairs = copyValuePairs(in.extension);
    r.extra1 = in.options2 | 0x4000;
    r.extra2 = in.reasonLevel;
    return true;
}

size_t openRequestRoom(const jobInfoReq& r) {
    const char* texts[] = {r.userName,   r.jobName,        r.queue,      r.host,
                           r.app,        r.jobDescription, r.selectionA, r.selectionB,
                           r.selectionC, r.selectionD,     r.extraText,  r.rsvName};
    size_t room = 1024 + pairsRoom(r.pairs);
    for (const char* text : texts) {
        room += textRoom(text) + 8;
    }
    return room;
}

// Sends an encoded query keeping the connection as the job-query channel;
// the reply body's length, or -1.
int sendQuery(const char* cluster, char* buffer, int length, char** body, VYRHeader* hdr) {
    jobInfoChan_ = -1;
    return funcTimed_("callmaster", 0, [&] {
        return callmaster(cluster, buffer, length, body, hdr, &jobInfoChan_, 0, nullptr);
    });
}

// What the open request and the summary do first: the last query
// forgotten and the caller's record made, non-interactive for option
// 0x40000000. False when the record cannot be made.
bool startOpenQuery(const jobInfoOpenReq& in, vyrAuth* auth) {
    resetJobInfoCaches_(1, 1);
    resetQueryState();
    if (authWithoutEauth_(auth) < 0) {
        return false;
    }
    if (in.options & 0x40000000) {
        setAuthNonInteractBit(auth);
    }
    return true;
}

// The caller's open request, or an empty one for a null request.
const jobInfoOpenReq& givenOrEmpty(const jobInfoOpenReq* req) {
    static const jobInfoOpenReq empty{};
    return req != nullptr ? *req : empty;
}

// Sends an open request, the buffer and the cluster name freed: the reply
// body's length, vyqerrno the reply's code; -1 (no body, the channel
// closed) when the call fails or the master answers other than 0 or the
// code also accepted.
int askOpen(char* cluster, char* buffer, int length, char** body, VYRHeader* hdr,
            int alsoAccepted) {
    *body = nullptr;
    int got = sendQuery(cluster, buffer, length, body, hdr);
    free(buffer);
    free(cluster);
    if (got >= 0) {
        vyqerrno = hdr->opcode;
    }
    if (got < 0 || (vyqerrno != 0 && vyqerrno != alsoAccepted)) {
        free(*body);
        *body = nullptr;
        closeJobChannel();
        return -1;
    }
    return got;
}

}  // namespace

// Encodes the request behind the header and the caller's record; the
// buffer's used length, or -1 with vyqerrno 61 (the buffer freed).
int encodeMasterRequest_(char* buffer, size_t size, int opcode, vyXdrFunc_ coder, void* request,
                         vyrAuth* auth, VYRHeader* hdr) {
    *hdr = VYRHeader{};
    defaultVYRHeader_(hdr);
    hdr->opcode = static_cast<int16_t>(opcode);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    bool ok = funcTimed_("xdr_encodeMsg", 1,
                         [&] { return xdr_encodeMsg(&xdrs, request, hdr, coder, 0, auth); }) != 0;
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    if (!ok) {
        vyqerrno = 61;
        return -1;
    }
    return length;
}

void clearStrRefTabs(void) {
    for (int i = 0; strRefTab != nullptr && i < strTabCnt; ++i) {
        h_freeTabWith_(&strRefTab[i], H_KEEP_VALUES);
    }
    free(strRefTab);
    strRefTab = nullptr;
    dropTable(&strRefTabAddr);
    strTabCnt = 0;
}

int buildStrRefTab(const struct jobInfoHead* head) {
    if (head == nullptr || head->numStrRefs <= 0 || head->strRefTable == nullptr) {
        return -1;
    }
    clearStrRefTabs();
    strRefTab = static_cast<hTable*>(calloc(static_cast<size_t>(head->numStrRefs), sizeof(hTable)));
    if (strRefTab == nullptr || !freshTable(&strRefTabAddr, head->numStrRefs)) {
        free(strRefTab);
        strRefTab = nullptr;
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", __func__, "malloc");
        return -1;
    }
    strTabCnt = head->numStrRefs;
    for (int t = 0; t < head->numStrRefs; ++t) {
        const StrRefTable& table = head->strRefTable[t];
        h_initTab(&strRefTab[t], table.numPairs > 0 ? table.numPairs : 1);
        for (int p = 0; p < table.numPairs; ++p) {
            const strRefPair& pair = table.pairs[p];
            if (pair.text == nullptr) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", __func__,
                          "invalid value of refString");
                continue;
            }
            int isNew = 0;
            hEnt* entry = h_addEnt_(&strRefTab[t], std::to_string(pair.id).c_str(), &isNew);
            if (entry == nullptr) {
                continue;
            }
            if (!isNew) {
                vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", __func__, "duplicate string id");
                continue;
            }
            entry->hData = pair.text;
        }
        int isNew = 0;
        hEnt* entry = h_addEnt_(strRefTabAddr, std::to_string(table.number).c_str(), &isNew);
        if (entry != nullptr && !isNew) {
            vy_syslog(LOG_DEBUG, "%s: %s() failed, %m.", __func__, "duplicate string table id");
        } else if (entry != nullptr) {
            entry->hData = &strRefTab[t];
        }
    }
    return 0;
}

int buildReasonMsgTab(const struct jobInfoHead* head) {
    if (head == nullptr || head->numReasonMsgConf <= 0 || head->reasonMsgConf == nullptr) {
        return 0;
    }
    int ids = 0;
    for (int i = 0; i < head->numReasonMsgConf; ++i) {
        ids += head->reasonMsgConf[i].reasonIdCnt;
    }
    if (!freshTable(&reasonMsgTab, ids)) {
        vyqerrno = 55;
        return -1;
    }
    for (int i = 0; i < head->numReasonMsgConf; ++i) {
        const ReasonMsgConf& conf = head->reasonMsgConf[i];
        for (int k = 0; k < conf.reasonIdCnt; ++k) {
            if (!setMessage(reasonMsgTab, std::to_string(conf.reasonIds[k]).c_str(), conf.msg)) {
                return -1;
            }
        }
    }
    return 0;
}

int buildRsrcMsgTab(const struct jobInfoHead* head) {
    if (head == nullptr || head->numRsrcMsgConf <= 0 || head->rsrcMsgConf == nullptr) {
        return 0;
    }
    if (!freshTable(&rsrcMsgTab, head->numRsrcMsgConf)) {
        vyqerrno = 55;
        return -1;
    }
    for (int i = 0; i < head->numRsrcMsgConf; ++i) {
        const ResourceMsgConf& conf = head->rsrcMsgConf[i];
        if (conf.rsrc == nullptr) {
            continue;
        }
        if (!setMessage(rsrcMsgTab, conf.rsrc, conf.msg)) {
            return -1;
        }
    }
    return 0;
}

struct jobInfoHeadHolder* vyq_startjobinfo_req(const struct jobInfoOpenReq* req) {
    const jobInfoOpenReq& in = givenOrEmpty(req);
    vyrAuth auth{};
    if (!startOpenQuery(in, &auth)) {
        return nullptr;
    }
    if (!makeOpenBuffers(g_open)) {
        free(auth.data);
        return nullptr;
    }
    g_open.req.options = sentOptions(in.options);
    char* cluster = nullptr;
    if (!fillOpenCopy(in, g_open, &cluster)) {
        free(auth.data);
        free(cluster);
        return nullptr;
    }
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) + vyrHeaderSize_() +
                  openRequestRoom(g_open.req);
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        free(cluster);
        vyqerrno = 54;
        return nullptr;
    }
    VYRHeader hdr;
    int length = encodeMasterRequest_(buffer, size, 2, codeOpenReq, &g_open.req, &auth, &hdr);
    free(auth.data);
    if (length < 0) {
        free(buffer);
        free(cluster);
        return nullptr;
    }
    char* body = nullptr;
    int got = askOpen(cluster, buffer, length, &body, &hdr, 0);
    if (got < 0) {
        return nullptr;
    }
    bool decoded = decodeHead(body, got, (in.options & 0x200000) != 0, &hdr);
    free(body);
    if (decoded) {
        resetJobInfoCaches_(0, g_head->numJobs);
    }
    if (!decoded || !buildTables(g_head)) {
        closeJobChannel();
        return nullptr;
    }
    return &g_holder;
}

namespace {

jobPendingSummary g_summary{};

// The options word of the summary request: a word with a bit outside the
// query bits the summary knows goes as it is; else 16, keeping 0x10000.
int summaryOptions(int options) {
    if ((options & ~0x12380) != 0) {
        return options;
    }
    return 16 | (options & 0x10000);
}

// Decodes the reply body into the process-wide summary, the last one
// released first; false (nothing kept) with vyqerrno 61.
bool decodeSummary(char* body, int length) {
    freeJobPendingSummary(&g_summary);
    XDR xdrs;
    xdrmem_create(&xdrs, body, static_cast<u_int>(length > 0 ? length : 0), XDR_DECODE);
    bool ok = xdr_jobPendingSummary(&xdrs, &g_summary) != 0;
    xdr_destroy(&xdrs);
    if (!ok) {
        freeJobPendingSummary(&g_summary);
        vyqerrno = 61;
    }
    return ok;
}

}  // namespace

const struct jobPendingSummary* vyq_jobpendingsummary(const struct jobInfoOpenReq* req) {
    const jobInfoOpenReq& in = givenOrEmpty(req);
    vyrAuth auth{};
    if (!startOpenQuery(in, &auth)) {
        return nullptr;
    }
    OpenBuffers open;
    if (!makeOpenBuffers(open)) {
        free(auth.data);
        return nullptr;
    }
    open.req.options = summaryOptions(in.options);
    char* cluster = nullptr;
    char* buffer = nullptr;
    int length = -1;
    VYRHeader hdr;
    if (fillOpenCopy(in, open, &cluster)) {
        size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) + vyrHeaderSize_() +
                      openRequestRoom(open.req);
        buffer = static_cast<char*>(calloc(size, 1));
        if (buffer == nullptr) {
            vyqerrno = 54;
        } else {
            length = encodeMasterRequest_(buffer, size, 226, codeOpenReq, &open.req, &auth, &hdr);
        }
    }
    free(auth.data);
    freeOpenBuffers(open);
    if (length < 0) {
        free(buffer);
        free(cluster);
        return nullptr;
    }
    char* body = nullptr;
    int got = askOpen(cluster, buffer, length, &body, &hdr, 463);
    if (got < 0) {
        return nullptr;
    }
    bool decoded = decodeSummary(body, got);
    free(body);
    if (!decoded) {
        // The channel stays open for the caller to read or end.
        return nullptr;
    }
    closeJobChannel();
    return &g_summary;
}

struct jobInfoHeadHolder* vyq_startjobinfo_holder_lvl(int64_t jobId, const char* jobName,
                                                      const char* userName, const char* queue,
                                                      const char* hosts, int options,
                                                      int reasonLevel) {
    jobInfoOpenReq req{};
    req.jobId = jobId;
    req.jobName = const_cast<char*>(jobName);
    req.userName = const_cast<char*>(userName);
    req.queueName = const_cast<char*>(queue);
    req.hostName = const_cast<char*>(hosts);
    req.options = options;
    req.reasonLevel = reasonLevel;
    if (options & 0x40000000) {
        addValuePair(&req.extension, 1035, "noninteract");
    }
    jobInfoHeadHolder* holder = vyq_startjobinfo_req(&req);
    freeValuePairs(&req.extension);
    return holder;
}

struct jobInfoHeadHolder* vyq_startjobinfo_holder(int64_t jobId, const char* jobName,
                                                  const char* userName, const char* queue,
                                                  const char* hosts, int options) {
    return vyq_startjobinfo_holder_lvl(jobId, jobName, userName, queue, hosts, options, 0);
}

struct jobInfoHead* vyq_startjobinfo_head_lvl(int64_t jobId, const char* jobName,
                                              const char* userName, const char* queue,
                                              const char* hosts, int options, int reasonLevel) {
    jobInfoHeadHolder* holder = vyq_startjobinfo_holder_lvl(jobId, jobName, userName, queue, hosts,
                                                            options & ~0x200000, reasonLevel);
    return holder != nullptr ? holder->head : nullptr;
}

struct jobInfoHead* vyq_startjobinfo_head(int64_t jobId, const char* jobName, const char* userName,
                                          const char* queue, const char* hosts, int options) {
    return vyq_startjobinfo_head_lvl(jobId, jobName, userName, queue, hosts, options, 0);
}

int vyq_startjobinfo(int64_t jobId, const char* jobName, const char* userName, const char* queue,
                     const char* hosts, int options) {
    jobInfoHead* head = vyq_startjobinfo_head(jobId, jobName, userName, queue, hosts, options);
    return head != nullptr ? head->numJobs : -1;
}

int vyq_endjobinfo(void) {
    int rc = chanClose_(jobInfoChan_);
    jobInfoChan_ = -1;
    return rc;
}

// The option bits the selection text carries after "options=".
static int textOptions(const char* text) {
    const char* at = text != nullptr ? strstr(text, "options=") : nullptr;
    return at != nullptr ? static_cast<int>(strtol(at + 8, nullptr, 10)) : 0;
}

struct jobInfoHeadHolder* vyq_queryjobinfo_ext(const struct jobInfoQueryReq* req,
                                               const char* cluster) {
    curSizeForReasonMsg = 0;
    resetJobInfoCaches_(0, 1);
    releaseHead();
    if (req == nullptr) {
        vyqerrno = 35;
        return nullptr;
    }
    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return nullptr;
    }
    if (getValuePair(req->extension, 1035) != nullptr) {
        setAuthNonInteractBit(&auth);
    }
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) + vyrHeaderSize_() +
                  pairsRoom(req->extension) + textRoom(req->reqText) + 1068 +
                  12 * static_cast<size_t>(req->numFields > 0 ? req->numFields : 0);
    if (logclass & (LC_TRACE | LC_COMM)) {
        vy_syslog(LOG_DEBUG, "%s: The length of the job info query message is: <%d>", __func__,
                  static_cast<int>(size));
    }
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", __func__, "malloc");
        return nullptr;
    }
    VYRHeader hdr;
    int length = encodeMasterRequest_(buffer, size, 91, codeQueryReq,
                                      const_cast<jobInfoQueryReq*>(req), &auth, &hdr);
    free(auth.data);
    if (length < 0) {
        free(buffer);
        return nullptr;
    }
    char* body = nullptr;
    int got = sendQuery(cluster, buffer, length, &body, &hdr);
    free(buffer);
    if (got < 0) {
        return nullptr;
    }
    vyqerrno = hdr.opcode;
    if (vyqerrno == 1) {
        free(body);
        g_emptyHead = jobInfoHead{};
        g_holder.head = &g_emptyHead;
        return &g_holder;
    }
    if (vyqerrno != 0) {
        free(body);
        return nullptr;
    }
    bool groups = hdr.version > 23 && (textOptions(req->reqText) & 0x200000) != 0;
    bool decoded = decodeHead(body, got, groups, &hdr);
    free(body);
    if (decoded) {
        resetJobInfoCaches_(0, g_head->numJobs);
    }
    if (!decoded || !buildTables(g_head)) {
        return nullptr;
    }
    return &g_holder;
}

struct jobInfoHeadHolder* vyq_queryjobinfo_ids(int numFields, const int64_t* fieldIds,
                                               const char* reqText) {
    jobInfoQueryReq req{numFields, const_cast<int64_t*>(fieldIds), const_cast<char*>(reqText),
                        nullptr};
    return vyq_queryjobinfo_ext(&req, nullptr);
}

int vyq_queryjobinfo_count(int numFields, const int64_t* fieldIds, const char* reqText) {
    jobInfoHeadHolder* holder = vyq_queryjobinfo_ids(numFields, fieldIds, reqText);
    if (holder == nullptr || vyqerrno == 1 || holder->head == nullptr) {
        return -1;
    }
    int count = holder->head->numJobs;
    if (holder->head != &g_emptyHead) {
        releaseHead();
    }
    g_holder.head = nullptr;
    return count;
}

int vyq_queryjobinfo_num(const struct jobInfoQueryReq* req, const char* cluster) {
    jobInfoHeadHolder* holder = vyq_queryjobinfo_ext(req, cluster);
    if (holder == nullptr || vyqerrno == 1 || holder->head == nullptr) {
        return -1;
    }
    return holder->head->numJobs;
}

int vyq_queryjobinfo2(struct paramList* list, const char* cluster) {
    if (list == nullptr) {
        vyqerrno = 35;
        return -1;
    }
    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return -1;
    }
    for (int i = 0; i < list->numParams; ++i) {
        if (list->params[i].key != nullptr && strcmp(list->params[i].key, "options") == 0) {
            const char* value = list->params[i].value;
            if (value != nullptr && (strtol(value, nullptr, 10) & 0x40000000)) {
                setAuthNonInteractBit(&auth);
            }
            break;
        }
    }
    size_t size = static_cast<size_t>(xdrsize_paramList(list)) + vyrHeaderSize_() +
                  static_cast<size_t>(xdrsize_vyrAuth(&auth)) + 64;
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", __func__, "malloc");
        return -1;
    }
    VYRHeader hdr;
    int length = encodeMasterRequest_(buffer, size, 161, codeParamList, list, &auth, &hdr);
    free(auth.data);
    // The caller's request is consumed, sent or not.
    freeParamList(list);
    if (length < 0) {
        free(buffer);
        return -1;
    }
    char* body = nullptr;
    int got = sendQuery(cluster, buffer, length, &body, &hdr);
    free(buffer);
    if (got < 0) {
        return -1;
    }
    vyqerrno = hdr.opcode;
    if (vyqerrno == 0 || vyqerrno == 463) {
        XDR xdrs;
        xdrmem_create(&xdrs, body, static_cast<u_int>(got), XDR_DECODE);
        bool ok = xdr_paramList(&xdrs, list, &hdr) != 0;
        xdr_destroy(&xdrs);
        if (!ok) {
            free(body);
            freeParamList(list);
            vyqerrno = 61;
            return -1;
        }
    }
    free(body);
    return 1;
}

int vyq_runjob(const struct runJobReq* req) {
    if (req == nullptr || req->numHosts == 0 || req->hostname == nullptr || req->jobId < 0 ||
        (req->options != 0 && (req->options & 0x3) == 0)) {
        vyqerrno = 35;
        return -1;
    }
    for (int i = 0; req->slots != nullptr && i < req->numHosts; ++i) {
        if (req->slots[i] < 0) {
            vyqerrno = 35;
            return -1;
        }
    }
    runJobReq sent = *req;
    if (sent.options == 0) {
        sent.options = 1;
    }
    vyrAuth auth{};
    if (authTicketTokens_(&auth, nullptr, nullptr, nullptr) < 0) {
        return -1;
    }
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) + vyrHeaderSize_() + 12;
    for (int i = 0; i < sent.numHosts; ++i) {
        size += 4 + textRoom(sent.hostname[i]) + 8 + 12;
    }
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth.data);
        vyqerrno = 55;
        return -1;
    }
    VYRHeader hdr;
    int length = encodeMasterRequest_(buffer, size, 37, codeRunJob, &sent, &auth, &hdr);
    free(auth.data);
    if (length < 0) {
        free(buffer);
        return -1;
    }
    char* body = nullptr;
    int got = callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr);
    free(buffer);
    free(body);
    if (got < 0) {
        return -1;
    }
    vyqerrno = hdr.opcode;
    return vyqerrno == 0 ? 0 : -1;
}
