#include "batchlib/calls/hostQuery.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <rpc/xdr.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <syslog.h>

#include <algorithm>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/hostList.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/exitValues.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/calls/requestAuth.h"
#include "batchlib/calls/settings.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/xdr/coderNames.h"
#include "batchlib/xdr/groupWrappers.h"
#include "batchlib/xdr/infoReq.h"

namespace {

// The last reply's hosts (the coder's pool) and, in summary form, groups.
hostInfoReply g_hosts{};
groupInfoReply g_groups{};

// Status bits the summary counts hosts by.
constexpr int kStatusOk = 0x1;
constexpr int kStatusBusy = 0x4171e | 0x800000;
constexpr int kStatusUnavail = 0x10;
constexpr int kStatusUnreach = 0x20;
constexpr int kStatusUnlicensed = 0x40;
constexpr int kStatusTested =
    kStatusOk | kStatusBusy | kStatusUnavail | kStatusUnreach | kStatusUnlicensed;

int codeInfoReq(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_infoReq(xdrs, static_cast<infoReq*>(record), hdr);
}

void releaseLastReply() {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    xdr_hostInfoReply(&freeing, &g_hosts, nullptr);
    g_hosts = hostInfoReply{};
    freeGroupInfoReply_(&g_groups);
    g_groups = groupInfoReply{};
}

// Owned texts that go when the query returns.
struct Texts {
    std::vector<char*> items;
    ~Texts() {
        for (char* t : items) {
            free(t);
        }
    }
};

void freeNameArray(char** names, int count) {
    for (int i = 0; names != nullptr && i < count; ++i) {
        free(names[i]);
    }
    free(names);
}

// The counter of a host's status.
int statusCounter(int status) {
    if ((status & kStatusOk) != 0) {
        return 1;
    }
    if ((status & kStatusUnlicensed) != 0) {
        return 5;
    }
    if ((status & kStatusUnreach) != 0) {
        return 4;
    }
    if ((status & kStatusBusy) != 0) {
        return 2;
    }
    if ((status & kStatusUnavail) != 0) {
        return 3;
    }
    return (status & 0x80) == 0 ? 0 : -1;
}

int clampedSum(int a, int b, bool negativeIsUnlimited) {
    int64_t sum = int64_t{a} + b;
    if (sum > INT_MAX || (negativeIsUnlimited && sum < 0)) {
        return INT_MAX;
    }
    return sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// A member host's job figures added to its group's record.
void addMember(hostGroupSummary* record, const batchHostInfoEnt& host) {
    batchHostInfoEnt& sum = record->host;
    sum.integers1to6[1] = clampedSum(sum.integers1to6[1], host.integers1to6[1], true);
    for (int i = 2; i < 6; ++i) {
        sum.integers1to6[i] = clampedSum(sum.integers1to6[i], host.integers1to6[i], false);
    }
    sum.integer10 = clampedSum(sum.integer10, host.integer10, false);
    for (int i = 0; i < 5; ++i) {
        sum.integers14to18[i] = clampedSum(sum.integers14to18[i], host.integers14to18[i], false);
    }
    if ((host.integers1to6[0] & kStatusTested) == 0 && (sum.integers1to6[0] & ~0x100000) != 0) {
        sum.integers1to6[0] = 0;
    }
}

void countStatus(hostGroupSummary* record, int status) {
    int counter = statusCounter(status);
    if (counter >= 0) {
        ++record->counters[counter];
    }
}

const char* clusterPart(const char* name) {
    const char* at = strchr(name, '@');
    return at != nullptr ? at + 1 : nullptr;
}

bool sameCluster(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return a == b;
    }
    return strcmp(a, b) == 0;
}

// Whether the host is a member of the group, by its working name.
bool isMember(const groupInfoEnt& group, const std::string& working, bool remote, int xl) {
    if (group.memberList == nullptr || strcmp(group.memberList, "-") == 0) {
        return false;
    }
    char* cursor = group.memberList;
    for (char* word = takeNextWord_(&cursor); word != nullptr; word = takeNextWord_(&cursor)) {
        if (working == word || (xl == 1 && strcmp(word, "all") == 0) ||
            (strcmp(word, "all") == 0 && !remote) || (strcmp(word, "allremote") == 0 && remote)) {
            return true;
        }
    }
    return false;
}

hostGroupSummary* summarise(int* count) {
    int xl = isXlCluster_();
    if (xl < 0) {
        return nullptr;
    }
    size_t room = static_cast<size_t>(g_hosts.numHosts) + static_cast<size_t>(g_groups.numGroups);
    auto* records =
        static_cast<hostGroupSummary*>(calloc(room > 0 ? room : 1, sizeof(hostGroupSummary)));
    if (records == nullptr) {
        vyqerrno = 55;
        return nullptr;
    }
    int used = 0;
    auto fail = [&]() -> hostGroupSummary* {
        freeHostGroupSummaries(records, used);
        vyqerrno = 55;
        return nullptr;
    };
    for (int h = 0; h < g_hosts.numHosts; ++h) {
        const batchHostInfoEnt& host = g_hosts.hosts[h];
        std::string working = host.host;
        const char* hostCluster = clusterPart(host.host);
        bool remote = hostCluster != nullptr;
        if (xl == 1 && hostCluster != nullptr) {
            working = working.substr(0, working.find('@'));
        }
        bool belongs = false;
        for (int g = 0; g < g_groups.numGroups; ++g) {
            const groupInfoEnt& group = g_groups.groups[g];
            if ((group.options & 2) == 0 || group.group == nullptr) {
                continue;
            }
            if (xl == 1 && !sameCluster(clusterPart(group.group), hostCluster)) {
                continue;
            }
            if (!isMember(group, working, remote, xl)) {
                continue;
            }
            belongs = true;
            hostGroupSummary* record = nullptr;
            for (int r = 0; r < used; ++r) {
                if (records[r].group != nullptr && strcmp(records[r].group, group.group) == 0) {
                    record = &records[r];
                }
            }
            if (record == nullptr) {
                record = &records[used];
                record->group = strdup(group.group);
                if (record->group == nullptr) {
                    return fail();
                }
                ++used;
                if (copyHostInfo(&record->host, &host, group.group) < 0) {
                    return fail();
                }
            } else {
                addMember(record, host);
            }
            countStatus(record, host.integers1to6[0]);
        }
        if (!belongs) {
            hostGroupSummary* record = &records[used++];
            if (copyHostInfo(&record->host, &host, nullptr) < 0) {
                return fail();
            }
            countStatus(record, host.integers1to6[0]);
        }
    }
    if (used == 0) {
        free(records);
        return nullptr;
    }
    *count = used;
    return records;
}

// The look-ups and the master call of a query, timed at level 0 under the
// name the timing line gives them.
template <typename Call>
auto timedCall(const char* name, Call call) {
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, 0);
    auto result = call();
    funcTiming_end_(&timing, name);
    return result;
}

const char* localHostName(const char* timedAs) {
    return timedCall(timedAs, [] { return vy_getmyhostname2(); });
}

// A name holding "[" must be one word.
bool singleWord(const char* name) {
    if (strchr(name, '[') == nullptr) {
        return true;
    }
    char* cursor = const_cast<char*>(name);
    if (nextWordBracket_(&cursor) == nullptr) {
        return false;
    }
    while (*cursor == ' ' || *cursor == '\t') {
        ++cursor;
    }
    return *cursor == '\0';
}

}  // namespace

void freeHostGroupSummaries(struct hostGroupSummary* summaries, int count) {
    for (int i = 0; summaries != nullptr && i < count; ++i) {
        free(summaries[i].group);
        freeHostInfoCopy_(&summaries[i].host);
    }
    free(summaries);
}

void* hostInfoQuery_(char** names, int* count, const char* resReq, int options) {
    char** expanded = nullptr;
    int expandedCount = 0;
    if (names != nullptr && count != nullptr && *count > 0) {
        for (int i = 0; i < *count; ++i) {
            if (names[i] != nullptr && !singleWord(names[i])) {
                vyqerrno = 23;
                vyq_perror(names[i]);
                *count = -1;
                return nullptr;
            }
        }
        int failIndex = 0;
        int expanderResult = 0;
        expandedCount = expandHostlist(names, *count, &expanded, &failIndex, &expanderResult);
        if (expandedCount < 0) {
            vyqerrno = expanderResult;
            vyq_perror(failIndex >= 0 && failIndex < *count ? names[failIndex] : nullptr);
            vyqerrno = 23;
            *count = -1;
            return nullptr;
        }
    }
    // The expanded names go when the query returns, whatever it returns.
    struct Expanded {
        char** names;
        int count;
        ~Expanded() { freeNameArray(names, count); }
    } expandedNames{expanded, expandedCount};
    if (count == nullptr || *count < 0) {
        vyqerrno = 35;
        return nullptr;
    }
    int asked = expanded != nullptr ? expandedCount : *count;
    char** askedNames = expanded != nullptr ? expanded : names;
    *count = 0;

    vyrAuth auth{};
    if (authWithoutEauth_(&auth) < 0) {
        return nullptr;
    }
    if ((options & HOST_QUERY_NON_INTERACTIVE) != 0) {
        setAuthNonInteractBit(&auth);
    }
    releaseLastReply();

    infoReq request{};
    std::vector<char*> requestNames;
    char empty[1] = {'\0'};
    char local[BHOST_NAME_SLOT] = {};
    std::string target;
    if (asked > 1 || (asked == 1 && askedNames != nullptr)) {
        for (int i = 0; i < asked; ++i) {
            if (askedNames[i] != nullptr && isKnownCluster_(askedNames[i]) > 0) {
                target = askedNames[i];
                break;
            }
        }
        if (!target.empty()) {
            requestNames.push_back(empty);
        } else {
            for (int i = 0; i < asked; ++i) {
                const char* name = askedNames[i] != nullptr ? askedNames[i] : "";
                if (strlen(name) > HOST_QUERY_NAME_MAX) {
                    free(auth.data);
                    vyqerrno = 23;
                    *count = i;
                    return nullptr;
                }
                requestNames.push_back(const_cast<char*>(name));
            }
            request.numNames = asked;
        }
    } else if (asked == 1) {
        const char* me = localHostName("vy_getmyhostname2");
        snprintf(local, sizeof local, "%s", me != nullptr ? me : "");
        requestNames.push_back(local);
        request.numNames = 1;
    } else if (resReq != nullptr) {
        const char* me = localHostName("vy_getmyhostnames");
        snprintf(local, sizeof local, "%s", me != nullptr ? me : "");
        requestNames.push_back(local);
        options |= HOST_QUERY_LOCAL_WITH_RESREQ;
    } else {
        requestNames.push_back(empty);
    }
    // Room for the extra name the option bits may announce.
    requestNames.push_back(empty);
    requestNames.push_back(empty);
    request.names = requestNames.data();
    if (resReq != nullptr) {
        options |= HOST_QUERY_RESREQ;
        request.resReq = const_cast<char*>(resReq);
    } else {
        request.resReq = empty;
    }
    request.options = options;

    VYRHeader hdr{};
    defaultVYRHeader_(&hdr);
    hdr.opcode = 5;
    size_t size = static_cast<size_t>(xdrsize_vyrAuth(&auth)) +
                  std::max<size_t>(4096, xdrsize_infoReq(&request) + 64);
    std::vector<char> buffer(size);
    int length = encodeMsgInto_(buffer.data(), size, &request, &hdr, codeInfoReq, &auth);
    free(auth.data);
    if (length < 0) {
        vyqerrno = 61;
        return nullptr;
    }
    char* body = nullptr;
    int rc = timedCall("callmaster", [&] {
        return callmaster(target.empty() ? nullptr : target.c_str(), buffer.data(), length, &body,
                          &hdr, nullptr, 0, nullptr);
    });
    if (rc < 0) {
        free(body);
        return nullptr;
    }
    vyqerrno = hdr.opcode;
    if (hdr.opcode != 0 && hdr.opcode != 23 && hdr.opcode != 251) {
        free(body);
        return nullptr;
    }
    bool summary = (options & HOST_QUERY_SUMMARY) != 0;
    XDR in;
    xdrmem_create(&in, body != nullptr ? body : empty, static_cast<u_int>(rc), XDR_DECODE);
    hostInfoAndGroupReply both{&g_hosts, &g_groups};
    bool decoded = summary ? xdr_hostGroupsReply(&in, &both, &hdr) != 0
                           : xdr_hostEntriesReply(&in, &g_hosts, &hdr) != 0;
    xdr_destroy(&in);
    free(body);
    if (!decoded) {
        releaseLastReply();
        vyqerrno = 61;
        return nullptr;
    }
    if (hdr.opcode == 23 || hdr.opcode == 251) {
        int index = g_hosts.replyInt;
        vyq_perror(index >= 0 && index < request.numNames ? request.names[index] : nullptr);
        *count = -1;
        return nullptr;
    }
    if (!summary) {
        *count = g_hosts.numHosts;
        if (g_hosts.numHosts == 0) {
            return nullptr;
        }
        auto* result = static_cast<hostInfoQueryResult*>(calloc(1, sizeof(hostInfoQueryResult)));
        if (result == nullptr) {
            vyqerrno = 55;
            *count = 0;
            return nullptr;
        }
        result->hosts = g_hosts.hosts;
        return result;
    }
    int records = 0;
    hostGroupSummary* summaries = summarise(&records);
    *count = records;
    return summaries;
}

struct batchHostInfoEnt* vyq_queryhosts(char** names, int* count, const char* resReq, int options) {
    auto* result = static_cast<hostInfoQueryResult*>(
        hostInfoQuery_(names, count, resReq, options & ~HOST_QUERY_SUMMARY));
    if (result == nullptr) {
        return nullptr;
    }
    batchHostInfoEnt* hosts = result->hosts;
    free(result);
    return hosts;
}

struct batchHostInfoEnt* vyq_queryhostsSimple(char** names, int* count) {
    return vyq_queryhosts(names, count, nullptr, 0);
}

int copyHostInfo(struct batchHostInfoEnt* dst, const struct batchHostInfoEnt* src,
                 const char* name) {
    *dst = *src;
    dst->host = nullptr;
    dst->hostText = nullptr;
    dst->indexC = dst->indexD = dst->indexE = dst->indexF = nullptr;
    const char* newName = name != nullptr ? name : (src->host != nullptr ? src->host : "");
    size_t length = strlen(newName);
    // The copy keeps the room of the name buffer it copies.
    dst->host = static_cast<char*>(calloc(std::max<size_t>(length + 1, BHOST_NAME_SLOT), 1));
    if (dst->host == nullptr) {
        vy_syslog(LOG_ERR, "%s: %s(%d) failed, %m.", "copyHostInfo", "malloc",
                  static_cast<int>(length + 1));
        vyqerrno = 55;
        return -1;
    }
    memcpy(dst->host, newName, length + 1);
    bool ok = true;
    if (src->hostText != nullptr) {
        dst->hostText = static_cast<char*>(calloc(BHOST_TEXT_SLOT, 1));
        ok = dst->hostText != nullptr;
        if (ok) {
            snprintf(dst->hostText, BHOST_TEXT_SLOT, "%s", src->hostText);
        }
    }
    if (src->nIdx > 0) {
        size_t bytes = static_cast<size_t>(src->nIdx) * sizeof(float);
        float* const* from[] = {&src->indexC, &src->indexD, &src->indexE, &src->indexF};
        float** to[] = {&dst->indexC, &dst->indexD, &dst->indexE, &dst->indexF};
        for (int a = 0; ok && a < 4; ++a) {
            if (*from[a] != nullptr) {
                *to[a] = static_cast<float*>(malloc(bytes));
                ok = *to[a] != nullptr;
                if (ok) {
                    memcpy(*to[a], *from[a], bytes);
                }
            }
        }
    }
    if (!ok) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "copyHostInfo", "malloc");
        freeHostInfoCopy_(dst);
        vyqerrno = 55;
        return -1;
    }
    return 0;
}

void freeHostInfoCopy_(struct batchHostInfoEnt* copy) {
    free(copy->host);
    free(copy->hostText);
    free(copy->indexC);
    free(copy->indexD);
    free(copy->indexE);
    free(copy->indexF);
    copy->host = copy->hostText = nullptr;
    copy->indexC = copy->indexD = copy->indexE = copy->indexF = nullptr;
}

int compareHostAtCluster_(const void* a, const void* b) {
    const char* x = *static_cast<const char* const*>(a);
    const char* y = *static_cast<const char* const*>(b);
    const char* atX = strchr(x, '@');
    const char* atY = strchr(y, '@');
    if ((atX == nullptr) != (atY == nullptr)) {
        return atX == nullptr ? -1 : 1;
    }
    if (atX != nullptr) {
        int byCluster = strcmp(atX, atY);
        if (byCluster != 0) {
            return byCluster;
        }
    }
    return strcmp(x, y);
}

int readHostFile(const char* path, struct allocHostInfo** out, int* lineNum) {
    if (path == nullptr || path[0] == '\0') {
        vyqerrno = 35;
        return -1;
    }
    if (lineNum != nullptr) {
        *lineNum = -1;
    }
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        vyqerrno = errno == EACCES || errno == ENOENT ? 653 : 54;
        return -1;
    }
    auto* info = static_cast<allocHostInfo*>(calloc(1, sizeof(allocHostInfo)));
    int capacity = 0;
    int64_t total = 0;
    int line = 0;
    int error = info == nullptr ? 55 : 0;
    while (error == 0) {
        vyerrno = 0;
        char* text = takeNextLine_(file, &line, 0);
        if (text == nullptr) {
            error = vyerrno == 23 ? 55 : 0;
            break;
        }
        while (*text == ' ' || *text == '\t') {
            ++text;
        }
        if (*text == '#') {
            continue;
        }
        char name[1025];
        char* cursor = text;
        if (nextWordToBuf_(&cursor, name, sizeof name) == nullptr ||
            !isalnum(static_cast<unsigned char>(name[0]))) {
            error = 654;
            break;
        }
        int64_t slots = 1;
        if (const char* second = takeNextWord_(&cursor); second != nullptr) {
            slots = isDigits_(second) && strlen(second) <= 10 ? strtoll(second, nullptr, 10) : 0;
            if (slots <= 0 || slots > INT_MAX || takeNextWord_(&cursor) != nullptr) {
                error = 654;
                break;
            }
        }
        total += slots;
        if (total > INT_MAX) {
            error = 654;
            break;
        }
        int n = info->numHosts;
        if (n > 0 && strncmp(info->hostNames[n - 1], name, 1023) == 0) {
            info->numSlots[n - 1] += static_cast<int>(slots);
            continue;
        }
        if (n == capacity) {
            capacity += 512;
            auto* names = static_cast<char**>(realloc(info->hostNames, capacity * sizeof(char*)));
            if (names != nullptr) {
                info->hostNames = names;
            }
            auto* counts = static_cast<int*>(realloc(info->numSlots, capacity * sizeof(int)));
            if (counts != nullptr) {
                info->numSlots = counts;
            }
            if (names == nullptr || counts == nullptr) {
                error = 55;
                break;
            }
        }
        info->hostNames[n] = strdup(name);
        if (info->hostNames[n] == nullptr) {
            error = 55;
            break;
        }
        info->numSlots[n] = static_cast<int>(slots);
        info->numHosts = n + 1;
    }
    fclose(file);
    if (error == 0 && info->numHosts == 0) {
        error = 654;
        line = -1;
    }
    if (error != 0) {
        freeAllocHostInfo(&info);
        vyqerrno = error;
        if (error == 654 && lineNum != nullptr) {
            *lineNum = line;
        }
        return -1;
    }
    if (out != nullptr) {
        *out = info;
    } else {
        freeAllocHostInfo(&info);
    }
    return static_cast<int>(total);
}

int allocHostSlotTotal_(const struct allocHostInfo* info) {
    if (info == nullptr) {
        return -1;
    }
    int64_t total = 0;
    for (int i = 0; info->numSlots != nullptr && i < info->numHosts; ++i) {
        total += info->numSlots[i];
    }
    return total > INT_MAX ? INT_MAX : static_cast<int>(total);
}

int readWordFile_(char*** words, const char* path) {
    if (words == nullptr || path == nullptr) {
        vyqerrno = 35;
        return -1;
    }
    FILE* file = fopen(path, "re");
    if (file == nullptr) {
        vyqerrno = 54;
        return -1;
    }
    std::vector<char*> found;
    bool noMemory = false;
    for (char* line = getNextLine_(file, 0); line != nullptr; line = getNextLine_(file, 0)) {
        // The word is taken whole, however long: no fixed buffer cuts it.
        const char* start = line + strspn(line, " \t");
        size_t length = strcspn(start, " \t");
        if (length == 0) {
            continue;
        }
        char* word = strndup(start, length);
        if (word == nullptr) {
            noMemory = true;
            break;
        }
        found.push_back(word);
    }
    fclose(file);
    char** array = noMemory || found.empty()
                       ? nullptr
                       : static_cast<char**>(malloc(found.size() * sizeof(char*)));
    if (array == nullptr) {
        for (char* word : found) {
            free(word);
        }
        vyqerrno = noMemory || !found.empty() ? 55 : 52;
        return -1;
    }
    std::copy(found.begin(), found.end(), array);
    *words = array;
    return static_cast<int>(found.size());
}

void expandHostSelection(const char* text, int* options, char** cluster, char** hostText) {
    if (text == nullptr || cluster == nullptr || hostText == nullptr || *cluster != nullptr ||
        *hostText != nullptr) {
        return;
    }
    std::vector<std::string> names;
    char* cursor = const_cast<char*>(text);
    for (char* word = nextWordBracket_(&cursor); word != nullptr;
         word = nextWordBracket_(&cursor)) {
        int count = 0;
        int err = 0;
        std::string one = word;
        char** list = parseCondensedHostList2(one.c_str(), &count, _vyq_maxAskedHosts, &err);
        if (list == nullptr) {
            return;
        }
        for (int i = 0; i < count; ++i) {
            names.emplace_back(list[i]);
        }
        freeNameArray(list, count);
    }
    for (const std::string& name : names) {
        if (isKnownCluster_(name.c_str()) > 0) {
            *cluster = strdup(name.c_str());
            *hostText = strdup("");
            if (*cluster == nullptr || *hostText == nullptr) {
                free(*cluster);
                free(*hostText);
                *cluster = *hostText = nullptr;
                vyqerrno = 54;
            }
            return;
        }
    }
    std::string joined;
    for (std::string name : names) {
        if (options != nullptr) {
            *options &= ~0x8000;
        }
        if (name.find('@') == std::string::npos) {
            char official[1024];
            if (timedCall("ns_getHostNameByName_", [&] {
                    return ns_getHostNameByName_(name.c_str(), official, sizeof official);
                }) == nullptr) {
                if (name.size() > HOST_QUERY_NAME_MAX) {
                    vyqerrno = 23;
                    return;
                }
            } else {
                int count = 0;
                char* asked[1] = {official};
                hostInfoEnt* known = vy_gethostinfo("-", &count, asked, 1, 32);
                if (known != nullptr && count > 0) {
                    name = known[0].hostName;
                }
            }
        }
        joined += name + " ";
    }
    *hostText = strdup(joined.c_str());
    if (*hostText == nullptr) {
        vyqerrno = 54;
    }
}
