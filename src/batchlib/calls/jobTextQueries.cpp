#include "batchlib/calls/jobTextQueries.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <utility>
#include <vector>

#include "batchlib/base/funcProfile.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/hostQuery.h"
#include "batchlib/calls/jobInfoQueries.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/xdr/nameLists.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/xdrBlocks.h"
#include "batchlib/xdr/coderNames.h"

char* errorMsg = nullptr;

namespace {

// A text over its limit: limit is the longest allowed length.
bool over(const char* text, size_t limit) {
    return text != nullptr && strnlen(text, limit + 1) > limit;
}

// The user the query is for: null for "all", else the given name or the
// caller's batch user (false when that cannot be had).
bool queryUser(const char* given, std::string* user, bool* all) {
    *all = given != nullptr && strcmp(given, "all") == 0;
    if (*all) {
        return true;
    }
    if (given != nullptr) {
        *user = given;
        return true;
    }
    char own[512];
    if (getVYRUser_(own, sizeof own) < 0) {
        return false;
    }
    *user = own;
    return true;
}

// The host selection expanded (a named cluster goes to *cluster), or a copy
// of the given text when the expansion gives none; null without one.
char* expandedHosts(const char* hosts, int options, char** cluster) {
    if (hosts == nullptr) {
        return nullptr;
    }
    char* expanded = nullptr;
    expandHostSelection(hosts, &options, cluster, &expanded);
    return expanded != nullptr ? expanded : strdup(hosts);
}

// The job ids as jobId2Str writes them, joined with ",".
std::string joinedIds(const jobInfoListReq& list) {
    std::string ids;
    for (int i = 0; list.jobIds != nullptr && i < list.numJobIds; ++i) {
        char buffer[VY_JOBID_TEXT];
        ids += (i > 0 ? "," : "") + std::string(jobId2StrBuf(list.jobIds[i], buffer));
    }
    return ids;
}

// The source cluster names, one per job id (a null one leaves its place
// empty), joined with ",".
std::string joinedClusters(const jobInfoListReq& list) {
    std::string names;
    for (int i = 0; list.sourceClusterNames != nullptr && i < list.numJobIds; ++i) {
        const char* name = list.sourceClusterNames[i];
        names += (i > 0 ? "," : "") + std::string(name != nullptr ? name : "");
    }
    return names;
}

// Fills the request list's entries in their order; false when memory runs
// out (the entries made so far stay for freeParamList).
bool fillParams(paramList* params, const std::vector<std::pair<const char*, const char*>>& pairs) {
    params->params = static_cast<paramEntry*>(calloc(pairs.size(), sizeof(paramEntry)));
    char stamp[64] = "";
    time_t now = time(nullptr);
    params->timeStamp = strdup(ctime_r(&now, stamp) != nullptr ? stamp : "");
    if (params->params == nullptr || params->timeStamp == nullptr) {
        return false;
    }
    for (const auto& [key, value] : pairs) {
        paramEntry& entry = params->params[params->numParams++];
        entry.key = strdup(key);
        entry.value = value != nullptr ? strdup(value) : nullptr;
        if (entry.key == nullptr || (value != nullptr && entry.value == nullptr)) {
            return false;
        }
    }
    return true;
}

// The counters the answer's entries name; "Error Message" replaces
// errorMsg.
void readCounts(const paramList& answer, jobSlotCounts* counts) {
    const std::pair<const char*, int jobSlotCounts::*> names[] = {
        {"Slots of run jobs", &jobSlotCounts::run},
        {"Slots of SSUSP jobs", &jobSlotCounts::ssusp},
        {"Slots of USUSP jobs", &jobSlotCounts::ususp},
        {"Slots of UNKNOWN jobs", &jobSlotCounts::unknown},
        {"Slots of PEND jobs", &jobSlotCounts::pend},
        {"Slots of FWDPEND jobs", &jobSlotCounts::fwdpend},
        {"Slots of PROV jobs", &jobSlotCounts::prov},
        {"Slots of PSUSP jobs", &jobSlotCounts::psusp}};
    *counts = jobSlotCounts{};
    for (int i = 0; answer.params != nullptr && i < answer.numParams; ++i) {
        const paramEntry& entry = answer.params[i];
        if (entry.key == nullptr) {
            continue;
        }
        const char* value = entry.value != nullptr ? entry.value : "";
        if (strcmp(entry.key, "Error Message") == 0) {
            free(errorMsg);
            errorMsg = strdup(value);
            continue;
        }
        for (const auto& [name, counter] : names) {
            if (strcmp(entry.key, name) == 0) {
                counts->*counter = static_cast<int>(strtol(value, nullptr, 10));
            }
        }
    }
}

// Without job ids the options tell which states were not asked for.
void markNotAsked(int options, jobSlotCounts* counts) {
    const bool four = (options & 4) != 0;
    const bool eight = (options & 8) != 0;
    const bool forty = (options & 0x40) != 0;
    if ((four && !eight) || (forty && !eight)) {
        counts->ssusp = counts->ususp = -1;
    }
    if ((four && !forty) || (eight && !forty)) {
        counts->run = -1;
    }
    if (eight && !forty && !four) {
        counts->unknown = counts->pend = counts->fwdpend = -1;
    }
}

void closeJobQueryChannel() {
    closeReplyChannel_(jobInfoChan_);
    jobInfoChan_ = -1;
}

}  // namespace

int checkJobInfoListReq(const struct jobInfoListReq* req) {
    if (req == nullptr) {
        return 35;
    }
    for (int i = 0; req->sourceClusterNames != nullptr && i < req->numJobIds; ++i) {
        if (over(req->sourceClusterNames[i], 39)) {
            return 83;
        }
    }
    if (over(req->userName, 511)) {
        return 16;
    }
    if (over(req->jobName, 512)) {
        return 42;
    }
    if (over(req->queueName, 60)) {
        return 18;
    }
    if (over(req->appName, 60)) {
        return 255;
    }
    for (const char* text :
         {req->jobGroupName, req->projectName, req->licenseProjectName, req->serviceClassName}) {
        if (over(text, 4096)) {
            return 35;
        }
    }
    return over(req->jobDescription, 4096) ? 410 : 0;
}

struct jobSlotCounts* vyq_jobslotcounts(const struct jobInfoListReq* req) {
    vyqerrno = 0;
    auto* counts = static_cast<jobSlotCounts*>(calloc(1, sizeof(jobSlotCounts)));
    if (counts == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    vyqerrno = checkJobInfoListReq(req);
    if (vyqerrno != 0) {
        free(counts);
        return nullptr;
    }
    std::string user;
    bool all = false;
    const bool haveUser = queryUser(req->userName, &user, &all) && !all;
    char* cluster = nullptr;
    char* hosts = expandedHosts(req->hostName, req->options, &cluster);
    if (cluster != nullptr && hosts != nullptr) {
        hosts[0] = '\0';
    }
    const std::string number = std::to_string(req->numJobIds);
    const std::string ids = joinedIds(*req);
    const std::string options = std::to_string(req->options);
    const std::string clusters = joinedClusters(*req);
    const std::string options2 = std::to_string(req->options2);
    paramList params{};
    bool made = fillParams(&params, {{"jobListNum", number.c_str()},
                                     {"jobList", req->numJobIds > 0 ? ids.c_str() : nullptr},
                                     {"options", options.c_str()},
                                     {"userName", haveUser ? user.c_str() : nullptr},
                                     {"jobName", req->jobName},
                                     {"queueName", req->queueName},
                                     {"hostName", hosts},
                                     {"appName", req->appName},
                                     {"jobGroupName", req->jobGroupName},
                                     {"projectName", req->projectName},
                                     {"licenseProjectName", req->licenseProjectName},
                                     {"serviceClassName", req->serviceClassName},
                                     {"jobDescription", req->jobDescription},
                                     {"sourceClusterName", clusters.c_str()},
                                     {"options2", options2.c_str()},
                                     {"rusageParam", req->rusageParam},
                                     {"rsvId", req->rsvId}});
    free(hosts);
    if (!made) {
        vyqerrno = 55;
    } else if (vyq_queryjobinfo2(&params, cluster) >= 0 && (vyqerrno == 0 || vyqerrno == 463)) {
        // Another reply code brings no counts: the call fails with it rather
        // than give zeros as the answer.
        readCounts(params, counts);
        if (req->numJobIds <= 0) {
            markNotAsked(req->options, counts);
        }
        freeParamList(&params);
        closeJobQueryChannel();
        free(cluster);
        return counts;
    }
    freeParamList(&params);
    closeJobQueryChannel();
    free(cluster);
    free(counts);
    return nullptr;
}

int vyq_jobextschinfo(const struct stringList* req, struct jobExtschInfoList* reply) {
    if (req == nullptr || reply == nullptr || (req->num > 0 && req->strings == nullptr)) {
        return -1;
    }
    *reply = jobExtschInfoList{};
    size_t size = static_cast<size_t>(vyrHeaderSize_()) + 4;
    for (int i = 0; i < req->num; ++i) {
        const char* text = req->strings[i];
        size += 12 + (text != nullptr ? (strlen(text) + 1) & ~static_cast<size_t>(3) : 0);
    }
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        vyqerrno = 55;
        return -2;
    }
    VYRHeader hdr;
    int length = encodeMasterRequest_(
        buffer, size, 80,
        [](XDR* xdrs, void* list, VYRHeader* h) {
            return xdr_stringList(xdrs, static_cast<stringList*>(list), h);
        },
        const_cast<stringList*>(req), nullptr, &hdr);
    if (length < 0) {
        free(buffer);
        return -3;
    }
    char* body = nullptr;
    int got = funcTimed_("callmaster", 0, [&] {
        return callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr);
    });
    free(buffer);
    if (got < 0) {
        free(body);
        return -4;
    }
    vyqerrno = hdr.opcode;
    if (vyqerrno == 0) {
        XDR xdrs;
        xdrmem_create(&xdrs, body, static_cast<u_int>(got), XDR_DECODE);
        bool ok = xdr_jobExtschReply(&xdrs, reply, &hdr) != 0;
        xdr_destroy(&xdrs);
        if (ok) {
            free(body);
            return 0;
        }
        freeJobExtschInfoList(reply);
        vyqerrno = 61;
    }
    free(body);
    return -5;
}

int appendKeyValueText(char** text, const char* name, const char* value, int* size, int* room) {
    if (text == nullptr || *text == nullptr || size == nullptr || room == nullptr || *room < 0 ||
        (value != nullptr && strnlen(value, 4901) > 4900)) {
        return 0;
    }
    if (name == nullptr || value == nullptr) {
        return 1;
    }
    const int length = snprintf(nullptr, 0, " %s=(%s) ", name, value);
    if (*room < length + 1) {
        // Room for the clause and the terminator the text already counts.
        char* grown = static_cast<char*>(realloc(*text, static_cast<size_t>(*size + length + 1)));
        if (grown == nullptr) {
            return 0;
        }
        *text = grown;
        *size += length + 1;
        *room += length + 1;
    }
    const size_t used = strlen(*text);
    snprintf(*text + used, static_cast<size_t>(*size) - used, " %s=(%s) ", name, value);
    *room -= length;
    return 1;
}

void addValuePairIfSet(struct valuePairList** list, int id, const char* text) {
    if (text != nullptr) {
        addValuePair(list, id, text);
    }
}

int freeJobInfoQueryReq(struct jobInfoQueryReq* req) {
    if (req != nullptr) {
        free(req->reqText);
        req->reqText = nullptr;
        free(req->fieldIds);
        req->fieldIds = nullptr;
        req->numFields = 0;
        freeValuePairs(&req->extension);
    }
    return 0;
}

int buildJobInfoQueryReq(struct jobInfoQueryReq* req, const char* user, int options,
                         const struct jobInfoListReq* list, char** cluster, const int* fieldFlags,
                         int numFlags, int options2) {
    if (req == nullptr) {
        return -1;
    }
    *req = jobInfoQueryReq{};
    const jobInfoListReq none{};
    const jobInfoListReq& sel = list != nullptr ? *list : none;
    std::string name;
    bool all = false;
    if (!queryUser(user, &name, &all)) {
        return -1;
    }
    std::string text;
    if (!all) {
        text += "user=(" + name + ") ";
    }
    if (sel.numJobIds > 0 && sel.jobIds != nullptr) {
        text += "jobIds=(" + joinedIds(sel) + ")";
        if (sel.sourceClusterNames != nullptr) {
            text += "jobSouceClusterNames=(" + joinedClusters(sel) + ")";
        }
    }
    if (options != 0) {
        text += " options=" + std::to_string(options) + " ";
    }
    if (options2 != 0) {
        text += " options2=" + std::to_string(options2) + " ";
    }
    if (sel.reasonLevel == 1) {
        text += " reasonLevel=1 ";
    }
    // The text's first room is 10240 bytes; a longer one gets what it needs.
    req->reqText = static_cast<char*>(calloc(text.size() < 10240 ? 10240 : text.size() + 1, 1));
    if (req->reqText == nullptr) {
        return -1;
    }
    memcpy(req->reqText, text.data(), text.size());
    char* hosts = expandedHosts(sel.hostName, sel.options, cluster);
    const std::pair<int, const char*> pairs[] = {
        {11, sel.jobName},          {29, sel.queueName},      {31, sel.appName},
        {26, sel.jobGroupName},     {25, sel.projectName},    {28, sel.licenseProjectName},
        {27, sel.serviceClassName}, {24, sel.jobDescription}, {30, hosts},
        {32, sel.rusageParam},      {36, sel.rsvId}};
    for (const auto& [id, value] : pairs) {
        addValuePairIfSet(&req->extension, id, value);
    }
    free(hosts);
    static const int64_t kDefault[] = {0, 2, 1, 3, 4, 5, 6, 7, 8, 10};
    std::vector<int64_t> ids;
    for (int i = 0; fieldFlags != nullptr && i < numFlags; ++i) {
        if (fieldFlags[i] != 0) {
            ids.push_back(i);
        }
    }
    if (ids.empty()) {
        ids.assign(std::begin(kDefault), std::end(kDefault));
    }
    req->fieldIds = static_cast<int64_t*>(malloc(ids.size() * sizeof(int64_t)));
    if (req->fieldIds == nullptr) {
        freeJobInfoQueryReq(req);
        return -1;
    }
    memcpy(req->fieldIds, ids.data(), ids.size() * sizeof(int64_t));
    req->numFields = static_cast<int>(ids.size());
    return 0;
}
