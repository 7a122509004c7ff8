#include "batchlib/calls/masterCall.h"

#include <arpa/inet.h>
#include <rpc/xdr.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/times.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confServices.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/base/numText.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterMessages.h"
#include "batchlib/calls/masterName.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/clusterName.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/limQueries.h"
#include "batchlib/comm/nameService.h"

namespace {

unsigned short g_jbPort = 0;
unsigned short g_proxyPort = 0;

const char* param(int row) {
    return vyqParams[row].paramValue;
}

bool traceOn() {
    return (logclass & LC_TRACE) != 0;
}

bool positiveInt(const char* text, long long* value) {
    if (text == nullptr || isIntStr_(text) == 0) {
        return false;
    }
    *value = strtoll(text, nullptr, 10);
    return *value > 0;
}

bool yes(int row) {
    const char* value = param(row);
    return value != nullptr && strcasecmp(value, "y") == 0;
}

bool decodeHeader(const char* request, int length, VYRHeader* hdr) {
    XDR xdrs;
    xdrmem_create(&xdrs, const_cast<char*>(request), static_cast<u_int>(length), XDR_DECODE);
    bool ok = xdr_VYRHeader(&xdrs, hdr) != 0;
    xdr_destroy(&xdrs);
    return ok;
}

int handshakeOptions(int code) {
    if (param(VYR_XL) != nullptr || (code == 1 && !yes(VYQ_ENABLE_SUB_HANDSHAKE)) || code == 96) {
        return CALL_SERVER_NO_HANDSHAKE;
    }
    return 0;
}

struct ProxyHost {
    std::string name;
    int state = 0;  // 0 usable, -1 failed
};

// The proxy hosts of VYR_PROXY_HOSTS that the load daemon reports usable.
std::vector<ProxyHost> proxyList() {
    std::vector<ProxyHost> list;
    const char* hosts = param(VYR_PROXY_HOSTS);
    if (hosts == nullptr || hosts[0] == '\0') {
        return list;
    }
    int count = 0;
    char** indices = nullptr;
    hostLoad* loads = vy_loadinfo(nullptr, &count, 2080, nullptr, nullptr, 0, &indices);
    if (loads == nullptr || count < 1) {
        return list;
    }
    std::string words = hosts;
    size_t at = 0;
    while ((at = words.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = words.find_first_of(" \t", at);
        std::string word = words.substr(at, end == std::string::npos ? end : end - at);
        at = end;
        for (int i = 0; i < count; ++i) {
            bool usable = loads[i].status == nullptr || (loads[i].status[0] & 0x10000) == 0;
            if (!usable || hostNamePrefixEq_(loads[i].hostName, word.c_str()) == 0) {
                continue;
            }
            bool listed = false;
            for (const ProxyHost& p : list) {
                listed = listed || p.name == word;
            }
            if (!listed) {
                list.push_back({word, 0});
            }
        }
    }
    return list;
}

unsigned short proxyPort() {
    long long value = 0;
    if (g_proxyPort == 0 && positiveInt(param(VYR_PROXY_PORT), &value)) {
        g_proxyPort = htons(static_cast<uint16_t>(value & 0xFFFF));
    }
    return g_proxyPort;
}

// The port of a request to the master daemon that is not proxied.
unsigned short masterPort(int code, bool remote, char* request, int length) {
    if (code == 29) {
        XDR xdrs;
        xdrmem_create(&xdrs, request, static_cast<u_int>(length), XDR_DECODE);
        VYRHeader hdr{};
        vyrAuth auth{};
        debugReq debug{};
        bool ok = xdr_VYRHeader(&xdrs, &hdr) && xdr_vyrAuth(&xdrs, &auth, &hdr) &&
                  xdr_debugReq(&xdrs, &debug, &hdr);
        xdr_destroy(&xdrs);
        free(auth.data);
        free(debug.hostName);
        free(debug.moduleName);
        if (!ok) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", "callvqm", "xdr_debugReq");
            return getVqmPort_();
        }
        return debug.opCode == 18 ? getQueryPort_() : getVqmPort_();
    }
    if (isQueryOpCode_(code) == 0 || remote) {
        return getVqmPort_();
    }
    if (code == 2 || code == 91 || code == 20 || code == 161 || code == 226) {
        return getQueryPort_();
    }
    long long value = 0;
    if (positiveInt(param(VYQ_QUERY_PORT), &value) &&
        (yes(VYQ_QUERY_PORT_ENH) || yes(VYQ_QUERY_ENH))) {
        return getQueryPort_();
    }
    return getVqmPort_();
}

void forgetMaster() {
    clearCachedMasterName();
    if (isUsedBySubmission != 0) {
        free(subCachedMasterName);
        subCachedMasterName = nullptr;
    }
}

int retryStep() {
    const char* text = param(VYQ_QUERY_RETRY_INTERVAL_STEP);
    long long value = 0;
    if (text == nullptr) {
        return 1;
    }
    if (!positiveInt(text, &value) || value > INT_MAX) {
        vy_syslog(LOG_WARNING,
                  "%s: VYQ_QUERY_RETRY_INTERVAL_STEP value <%s> must be a positive integer. "
                  "Setting to default value of %d seconds.",
                  "vqmRetrySleep", text, 1);
        return 1;
    }
    return static_cast<int>(value);
}

}  // namespace

int isQueryOpCode_(int code) {
    static const int kCodes[] = {2,   3,   5,   6,   7,   17,  18,  20,  24,  30,  36,
                                 47,  48,  60,  61,  91,  97,  119, 121, 122, 124, 132,
                                 135, 142, 161, 200, 201, 202, 203, 220, 222, 226};
    for (int known : kCodes) {
        if (known == code) {
            return 1;
        }
    }
    return 0;
}

unsigned short getJbPort(void) {
    long long value = 0;
    if (g_jbPort == 0 && positiveInt(param(VYQ_JOBBROKER_PORT), &value)) {
        g_jbPort = htons(static_cast<uint16_t>(value & 0xFFFF));
    }
    return g_jbPort;
}

int callvqm(const char* cluster, char* request, int length, char** body, struct VYRHeader* hdr,
            int* connectedChan, int withExtra, struct vyqExtraData* extra) {
    static const char kFn[] = "callvqm";
    if ((logclass & (LC_TRACE | LC_PERFM)) != 0) {
        vy_syslog(LOG_DEBUG1, "%s: Entering this routine...", kFn);
    }
    int chan = -1;
    int attempts = 0;
    int options = 0;
    bool refused34 = false;
    std::vector<ProxyHost> proxies;
    bool proxied = false;
    size_t current = 0;
    std::string host;
    std::string master;
    unsigned short port = 0;
    bool remote = false;
    VYRHeader req{};
    auto fail = [&]() {
        if (chan >= 0) {
            chanClose_(chan);
        }
        return -1;
    };
    auto succeed = [&](int cc) {
        if (connectedChan != nullptr) {
            *connectedChan = chan;
        } else if (chan >= 0) {
            chanClose_(chan);
        }
        return cc;
    };
    auto masterOptions = [&]() {
        return handshakeOptions(req.opcode) | (req.opcode == 1 ? CALL_SERVER_KEEP_ON_ERROR : 0);
    };
    // After a proxy failed: the next usable one, else the master with the
    // port of the request; neither counts as an attempt.
    auto nextProxy = [&]() {
        proxies[current].state = -1;
        size_t next = current;
        do {
            next = (next + 1) % proxies.size();
        } while (next != current && proxies[next].state != 0);
        if (next != current) {
            current = next;
            host = proxies[current].name;
            options = masterOptions() | CALL_SERVER_PROXY_REPLY;
            return;
        }
        proxies.clear();
        host = master;
        proxied = false;
        port = masterPort(req.opcode, remote, request, length);
        options = masterOptions();
    };
    // The proxy to start with comes from a generator of its own: the
    // process's rand sequence stays the program's.
    static std::minstd_rand proxyDraw(static_cast<unsigned>(times(nullptr)));
    for (;;) {
        ++attempts;
        if ((options & CALL_SERVER_NO_SEND) == 0) {
            if (cluster != nullptr) {
                int count = 0;
                char* names[1] = {const_cast<char*>(cluster)};
                clusterInfoEnt* info = vy_clusterinfo(nullptr, &count, names, 1, 0);
                if (info == nullptr || count < 1) {
                    vy_syslog(LOG_ERR, "%s: vy_clusterinfo() failed", kFn);
                    vyqerrno = 83;
                    return fail();
                }
                if ((info[0].status & 1) == 0) {
                    vyqerrno = 83;
                    vy_syslog(LOG_ERR, "%s: Remote cluster not OK", kFn);
                    return fail();
                }
                host = info[0].masterName;
                if (decodeHeader(request, length, &req) && req.opcode == 1 &&
                    getenv("VYR_SUBMIT_TO_CLUSTER") != nullptr && subClusterEnv_() == 1) {
                    callLimCode10_(host.c_str());
                }
            } else {
                const char* name = getMasterName();
                if (name == nullptr) {
                    vy_syslog(LOG_ERR, "%s: getMasterName() failed", kFn);
                    return fail();
                }
                host = name;
            }
            if (traceOn()) {
                vy_syslog(LOG_DEBUG1, "%s: masterHost=%s", kFn, host.c_str());
            }
            if (cluster != nullptr) {
                const char* local = vy_getclustername();
                if (local == nullptr) {
                    vy_syslog(LOG_ERR, "%s: vy_getclustername() failed", kFn);
                    vyqerrno = 53;
                    return fail();
                }
                remote = remote || strcmp(local, cluster) != 0;
            }
            if (!decodeHeader(request, length, &req)) {
                vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "xdr_VYRHeader");
                return fail();
            }
            proxied = false;
            if (isQueryOpCode_(req.opcode) != 0 && !remote) {
                if (proxies.empty()) {
                    proxies = proxyList();
                }
                if (!proxies.empty() && proxyPort() != 0) {
                    std::uniform_int_distribution<size_t> pick(0, proxies.size() - 1);
                    current = pick(proxyDraw);
                    master = host;
                    host = proxies[current].name;
                    port = proxyPort();
                    proxied = true;
                }
            }
            if (!proxied) {
                port = masterPort(req.opcode, remote, request, length);
            }
            options = masterOptions() | (proxied ? CALL_SERVER_PROXY_REPLY : 0);
            // No port is known (vyqerrno 56): no attempt can reach the
            // master, and none is made.
            if (port == 0) {
                return fail();
            }
        }
        int cc = 0;
        bool restart = false;
        for (;;) {
            if (traceOn()) {
                vy_syslog(LOG_DEBUG1, "%s: vqm_port=%d", kFn, ntohs(port));
            }
            cc = callserver(host.c_str(), port, request, length, body, hdr, _vyq_conntimeout,
                            _vyq_recvtimeout, &chan, withExtra, extra, options);
            if (traceOn()) {
                vy_syslog(LOG_DEBUG3, "call_server: cc=%d vyqerrno=%d vyerrno=%d", cc, vyqerrno,
                          vyerrno);
            }
            if (cc == 0 && proxied && (options & CALL_SERVER_PROXY_REPLY) != 0) {
                if (vyqerrno == 64) {
                    vy_syslog(LOG_INFO, "%s:connection with proxy host<%s> times out.", kFn,
                              host.c_str());
                    if (chan >= 0) {
                        chanClose_(chan);
                        chan = -1;
                    }
                    nextProxy();
                    continue;
                }
                if (vyqerrno == 63) {
                    proxies[current].state = -1;
                    vy_syslog(LOG_INFO, "%s:waiting for vqm response times out.", kFn);
                    restart = true;
                } else if (vyqerrno == 67 && attempts < vyqNtries_()) {
                    vqmDownMsg_();
                    sleepMs_(_vyq_conntimeout * 1000);
                    restart = true;
                }
                if (restart && chan >= 0) {
                    chanClose_(chan);
                    chan = -1;
                }
                break;
            }
            if (cc < 0 && proxied && vyqerrno != 230) {
                nextProxy();
                continue;
            }
            break;
        }
        if (restart) {
            continue;
        }
        if (cc >= 0) {
            return succeed(cc);
        }
        if ((proxied && vyqerrno == 230) || cc != -2 || attempts >= vyqNtries_()) {
            return fail();
        }
        options &= ~(CALL_SERVER_NO_SEND | CALL_SERVER_USE_SOCKET);
        switch (vyqerrno) {
            case 34:
                if (refused34) {
                    if (traceOn()) {
                        vy_syslog(LOG_DEBUG, "%s: call_server() failed: %s", kFn, vyq_sysmsg());
                    }
                    return fail();
                }
                refused34 = true;
                forgetMaster();
                continue;
            case 53:
                if (vyerrno == 12) {
                    vqmBusyMsg_();
                    if (chan >= 0 && req.opcode == 1) {
                        // The submission went out: the next attempt waits for
                        // its reply on the same channel instead of sending it
                        // twice.
                        options |= CALL_SERVER_NO_SEND | CALL_SERVER_USE_SOCKET;
                    }
                } else {
                    vqmConnectFailMsg_();
                }
                break;
            case 64:
                vqmConnectFailMsg_();
                break;
            case 65:
                vqmDownMsg_();
                sleepMs_(_vyq_conntimeout * 1000);
                break;
            default:
                if (traceOn()) {
                    vy_syslog(LOG_DEBUG, "%s: call_server() failed: %s", kFn, vyq_sysmsg());
                }
                return fail();
        }
        if (traceOn()) {
            vy_syslog(LOG_DEBUG1, vyFmtM_("%s: callvqm() failed: %M"), kFn);
        }
        if ((options & CALL_SERVER_NO_SEND) == 0 && chan >= 0) {
            chanClose_(chan);
            chan = -1;
        }
        forgetMaster();
    }
}

int calljb(char* request, int length, char** body, struct VYRHeader* hdr, int* connectedChan,
           int withExtra, struct vyqExtraData* extra) {
    static const char kFn[] = "calljb";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG1, "%s: Entering this routine...", kFn);
    }
    const char* host = getJbHost();
    if (host == nullptr) {
        vy_syslog(LOG_DEBUG1, "%s: getJbHost() failed", kFn);
        return -1;
    }
    std::string jbHost = host;
    if (traceOn()) {
        vy_syslog(LOG_DEBUG1, "%s: jbHost=%s", kFn, jbHost.c_str());
    }
    unsigned short port = getJbPort();
    if (port == 0) {
        vy_syslog(LOG_DEBUG1, "%s: getJbPort() failed", kFn);
        return -1;
    }
    VYRHeader req{};
    if (!decodeHeader(request, length, &req)) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "xdr_VYRHeader");
        return -1;
    }
    int options = handshakeOptions(req.opcode);
    if (traceOn()) {
        vy_syslog(LOG_DEBUG1, "%s: jbPort=%d", kFn, ntohs(port));
    }
    int rc = callserver(jbHost.c_str(), port, request, length, body, hdr, _vyq_conntimeout,
                        _vyq_recvtimeout, connectedChan, withExtra, extra, options);
    if (traceOn()) {
        vy_syslog(LOG_DEBUG3, "%s: rc=%d vyqerrno=%d vyerrno=%d", kFn, rc, vyqerrno, vyerrno);
    }
    return rc;
}

int callmaster(const char* cluster, char* request, int length, char** body, struct VYRHeader* hdr,
               int* connectedChan, int withExtra, struct vyqExtraData* extra) {
    static const char kFn[] = "callmaster";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG1, "%s: Entering this routine...", kFn);
    }
    VYRHeader req{};
    bool decoded = decodeHeader(request, length, &req);
    if (cluster == nullptr) {
        cluster = xlClusterFromEnv_();
        const char* submitTo = getenv("VYR_SUBMIT_TO_CLUSTER");
        if (cluster == nullptr && decoded && req.opcode == 1 && submitTo != nullptr &&
            subClusterEnv_() == 1) {
            cluster = submitTo;
        }
    }
    if (cluster == nullptr && getJbPort() != 0) {
        const char* text = getenv("JB_NTRIES");
        long long tries = text != nullptr && isIntStr_(text) ? strtoll(text, nullptr, 10) : -1;
        int count = tries >= 0 && tries <= 2147483646LL ? static_cast<int>(tries) : INT_MAX;
        if (count > 0) {
            for (int i = 1; i <= count; ++i) {
                if (i > 1) {
                    clearCachedMasterName();
                }
                int rc = calljb(request, length, body, hdr, connectedChan, withExtra, extra);
                if (rc != -2) {
                    if (rc != 0 || hdr->opcode != 381) {
                        return rc;
                    }
                    if (i < count) {
                        fputs("jobbroker could not reach the vqmaster ... still trying\n", stderr);
                        sleepMs_(_vyq_conntimeout * 1000);
                    }
                    continue;
                }
                bool more = i < count;
                if (vyqerrno == 64 || (vyqerrno == 53 && vyerrno != 12)) {
                    if (more) {
                        fputs("Cannot connect to jobbroker. Please wait ...\n", stderr);
                    }
                } else if (vyqerrno == 65) {
                    if (more) {
                        fputs("jobbroker is down. Please wait ...\n", stderr);
                        sleepMs_(_vyq_conntimeout * 1000);
                    }
                } else if (vyqerrno == 53) {
                    if (more) {
                        fputs("jobbroker is processing your request. Please wait ...\n", stderr);
                    }
                } else {
                    if (traceOn()) {
                        vy_syslog(LOG_DEBUG, "%s: callJb() failed: %s", kFn, vyq_sysmsg());
                    }
                    return -1;
                }
            }
            return -1;
        }
    }
    int step = retryStep();
    int left = vyqNtries_();
    int wait = 0;
    for (;;) {
        int cc = callvqm(cluster, request, length, body, hdr, connectedChan, withExtra, extra);
        if (!decoded || isQueryOpCode_(req.opcode) == 0) {
            return cc;
        }
        int refusal = cc < 0 ? vyqerrno : hdr->opcode;
        if (refusal != 230 && refusal != 628) {
            return cc;
        }
        vqmQueryLimitMsg_();
        if (left != INT_MAX) {
            --left;
        }
        if (left <= 0) {
            fputs("\n", stderr);
            return cc;
        }
        if (connectedChan != nullptr && *connectedChan >= 0) {
            chanClose_(*connectedChan);
            *connectedChan = -1;
        }
        if (body != nullptr && *body != nullptr) {
            free(*body);
            *body = nullptr;
        }
        wait += step;
        if (param(VYQ_VQM_QUERY_RETRY_MSG) == nullptr) {
            fprintf(stderr, "retrying in %d second(s).\n", wait);
        }
        sleepMs_(wait * 1000);
    }
}

int callgpd(char* request, int length, char** body, struct VYRHeader* hdr, int* connectedChan,
            int withExtra, struct vyqExtraData* extra) {
    static const char kFn[] = "callgpd";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG1, "%s: Entering this routine...", kFn);
    }
    const char* gpdCluster = param(VYQ_GPD_CLUSTER);
    if (gpdCluster == nullptr) {
        vyqerrno = 607;
        return -1;
    }
    int count = 0;
    char* names[1] = {const_cast<char*>(gpdCluster)};
    clusterInfoEnt* info = vy_clusterinfo(nullptr, &count, names, 1, 0);
    if (info == nullptr) {
        vy_syslog(LOG_DEBUG1, "%s: vy_clusterinfo() failed", kFn);
        vyqerrno = vyerrno == 51 ? 607 : 53;
        return -1;
    }
    if (count < 1 || (info[0].status & 1) == 0) {
        vyqerrno = 607;
        return -1;
    }
    std::string host = info[0].masterName;
    int cc = -1;
    for (int attempt = 0; attempt < vyqNtries_(); ++attempt) {
        VYRHeader req{};
        if (!decodeHeader(request, length, &req)) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "xdr_VYRHeader");
            return cc;
        }
        unsigned short port = getGpdPort_();
        if (traceOn()) {
            vy_syslog(LOG_DEBUG1, "%s: gpdPort=%d", kFn, ntohs(port));
        }
        cc = callserver(host.c_str(), port, request, length, body, hdr, _vyq_conntimeout,
                        _vyq_recvtimeout, connectedChan, withExtra, extra, 0);
        if (traceOn()) {
            vy_syslog(LOG_DEBUG3, "call_server: cc=%d vyqerrno=%d vyerrno=%d", cc, vyqerrno,
                      vyerrno);
        }
        if (cc != -2) {
            break;
        }
        if (vyqerrno == 53) {
            fputs(vyerrno == 12 ? "GPD is processing your request. Please wait ...\n"
                                : "GPD is down. Please wait...\n",
                  stderr);
        } else if (vyqerrno == 64) {
            fputs("Cannot connect to GPD. Please wait ...\n", stderr);
        } else if (vyqerrno == 65) {
            fputs("GPD is down. Please wait...\n", stderr);
            sleepMs_(_vyq_conntimeout * 1000);
        } else {
            vy_syslog(LOG_DEBUG1, "%s: call_server() failed: %s\n", kFn, vyq_sysmsg());
            return cc;
        }
        vy_syslog(LOG_DEBUG1, vyFmtM_("%s: call_server() failed: %M\n"), kFn);
    }
    return cc;
}

int cmdCallVQH_(const char* host, char* request, int length, char** body, struct VYRHeader* hdr,
                int* connectedChan) {
    static const char kFn[] = "cmdCallVQH_";
    bool comm = (logclass & LC_COMM) != 0;
    if (comm) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine... host=<%s>", kFn,
                  host != nullptr ? host : "");
    }
    unsigned short port = getVqhPort_();
    if (comm) {
        vy_syslog(LOG_DEBUG, "%s: vqh_port=%d", kFn, ntohs(port));
    }
    int cc = callserver(host, port, request, length, body, hdr, _vyq_conntimeout,
                        _vyq_recvtimeout != 0 ? _vyq_recvtimeout : 100, connectedChan, 0, nullptr,
                        CALL_SERVER_NO_HANDSHAKE);
    if (cc >= 0) {
        return cc;
    }
    if (comm) {
        vy_syslog(LOG_DEBUG, "%s: cc=%d vyqerrno=%d vyerrno=%d", kFn, cc, vyqerrno, vyerrno);
    }
    return -1;
}

int readNextPacket(char** body, int timeoutSeconds, struct VYRHeader* hdr, int chan) {
    if (chan < 0) {
        vyqerrno = 67;
        return -1;
    }
    chanBuf reply{};
    if (chanRpc_(chan, nullptr, &reply, hdr, timeoutSeconds * 1000) < 0) {
        vyqerrno = 53;
        return -1;
    }
    if (hdr->length == 0) {
        free(reply.data);
        chanClose_(chan);
        vyqerrno = 47;
        return -1;
    }
    if (body != nullptr) {
        *body = reply.data;
    } else {
        free(reply.data);
    }
    return static_cast<int>(hdr->reserved1);
}

void closeReplyChannel_(int chan) {
    if (chan >= 0) {
        chanClose_(chan);
    }
}

void resetMasterCall_(void) {
    g_jbPort = 0;
    g_proxyPort = 0;
}

int askMasterAs_(vyrAuth* auth, int opcode, vyXdrFunc_ coder, void* request, size_t room,
                 char** body, VYRHeader* hdr) {
    *body = nullptr;
    size_t size =
        static_cast<size_t>(xdrsize_vyrAuth(auth)) + static_cast<size_t>(vyrHeaderSize_()) + room;
    char* buffer = static_cast<char*>(calloc(size, 1));
    if (buffer == nullptr) {
        free(auth->data);
        vyqerrno = 55;
        return -1;
    }
    *hdr = VYRHeader{};
    defaultVYRHeader_(hdr);
    hdr->opcode = static_cast<int16_t>(opcode);
    int length = encodeMsgInto_(buffer, size, request, hdr, coder, auth);
    free(auth->data);
    if (length < 0) {
        free(buffer);
        vyqerrno = 61;
        return -1;
    }
    int rc = callmaster(nullptr, buffer, length, body, hdr, nullptr, 0, nullptr);
    free(buffer);
    if (rc < 0) {
        free(*body);
        *body = nullptr;
    }
    return rc;
}
