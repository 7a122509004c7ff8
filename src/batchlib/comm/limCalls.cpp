/*
 * Sends requests to the lim daemon and decodes its answers over UDP or TCP. Public calls funnel
 * into callLimVarXdrSize_, which encodes the request, picks the road and turns the reply's opcode
 * into a result or a vyerrno. callLimUdp_ chooses one of the address slots, asks the listed hosts
 * when no master channel is open, and follows a reply that names another master; callLimTcp_
 * retries tcpAttempt, which first has to learn where the master is. Both roads store a master
 * through learnMaster, so later calls go to it directly. This state is shared by the whole process
 * and guarded by a recursive lock, because the roads call back into each other. The slots must be
 * filled by initLimSockIds_ before use, which the first call does.
 */
#include "batchlib/comm/limCalls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/confServices.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/hostLookup.h"
#include "batchlib/comm/hostName.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/comm/sockAddr.h"

// Peer address of each slot, indexed like limchans_, with ports in network byte order. An address
// outlives its channel: closing a channel leaves the entry here, so the next open goes to the same
// peer.
struct sockaddr_storage sockIds_[4];
// The last master record decoded, from a redirect, a probe or getname_. learnMaster takes the TCP
// port from it, so the record must be decoded before that call.
struct masterInfo masterInfo_;
int masterknown_ = 0;
int vyr_lim_version = 0;
int flagFloatClient = 0;
// Stays -1 until initLimSockIds_ has chosen a family; tcpAttempt refuses to connect while it is
// negative.
int limAddrFamily_ = -1;
// In seconds, like the receive limit below; both are multiplied by 1000 where a channel call wants
// milliseconds.
int limConnTimeout_ = 5;
int limRecvTimeout_ = 20;
// -1 means not read yet; getRetryNum fills it once and resetLimCalls_ clears it.
int limRetryCount_ = -1;
// Nonzero while callLimTcp_ is running. A UDP call made from inside it then gives up after its
// first failure, so the two retry loops do not multiply each other's waits.
int limTcpRunning_ = 0;
// Owned copy of the host the last successful TCP probe reached. tcpAttempt compares it with the
// host now asked for to decide whether the TCP slot can be reused.
char* lastTcpHost_ = nullptr;
// Owned copy of the master's name the last probe learned; null until a probe without a given host
// has succeeded.
char* lastTcpMaster_ = nullptr;

namespace {

// Used when no port is configured but VYR_LIM_DEBUG is set, before the services database is asked.
constexpr int kLimDebugPort = 36000;
constexpr int kServerHostWaitMs = 20;
constexpr int kMulticastWaitMs = 5;

// Cleared only once initLimSockIds_ has succeeded, so a failed setup is tried again at the next
// call.
bool g_firstCall = true;
char* g_serverHostList = nullptr;
// Separate from the pointer, so that an unset VYR_MASTER_LIST is looked up again later while a
// list once built is kept until resetLimCalls_.
bool g_serverHostListBuilt = false;
// Names that have already had their one fresh lookup after a UDP failure. A name in here fails at
// once the next time, until resetLimCalls_ empties the table.
hTable g_refreshedHosts;
// Names resolveAgain has met; only the first meeting makes the name service refresh its answer.
hTable g_firstLookupHosts;
bool g_tablesMade = false;
// When set, a call without a host asks the listed hosts even though a master channel is open.
int g_forceMulticast = 0;
int g_multicastMasterName = 0;
// The name kept from the last UDP exchange.
char* g_keptName = nullptr;
// The bytes of the datagram a successful UDP exchange left in the buffer.
int g_datagramLength = 0;
// Handed out by vy_getmastername, so the next successful call overwrites what an earlier caller
// still points to. It holds 64 characters and the terminator.
char g_masterName[65];
char g_addrText[256];

// Holds the library's lock for one scope. The mutex is recursive because callLimUdp_ calls itself
// for each host it multicasts to and callLimTcp_ can come back in through vy_getmastername; a
// plain mutex would deadlock there.
class CallLock {
  public:
    CallLock() { pthread_mutex_lock(&mutex()); }
    ~CallLock() { pthread_mutex_unlock(&mutex()); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

  private:
    static pthread_mutex_t& mutex() {
        static pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
        return m;
    }
};

bool traceOrComm() {
    return (logclass & (LC_TRACE | LC_COMM)) != 0;
}
bool commOn() {
    return (logclass & LC_COMM) != 0;
}

// Returns a reference to the parameter's pointer, so that pairEqual can have the value replaced in
// place. The pointer is null when the parameter is unset.
char*& gp(int index) {
    return genParams_[index].paramValue;
}

// The VYR_ and UXT_ values of a pair made equal: the UXT value wins while
// the orchestration layer is in use.
void pairEqual(int vyrIndex, int uxtIndex) {
    if (uxtEnabled) {
        (void)copyParamValue_(&gp(vyrIndex), &gp(uxtIndex));
    } else {
        (void)copyParamValue_(&gp(uxtIndex), &gp(vyrIndex));
    }
}

// Read afresh at each call. Anything but "y" or "Y", or no value, leaves the choice to the
// LIM_USE_TCP option.
bool tcpWithEveryCall() {
    const char* value = gp(GP_VYR_CALL_LIM_WITH_TCP);
    return value != nullptr && strcasecmp(value, "y") == 0;
}

// Must run before either table is touched. resetLimCalls_ frees both and clears the flag, after
// which the next caller builds them again.
void makeTables() {
    if (!g_tablesMade) {
        h_initTab(&g_refreshedHosts, 30);
        h_initTab(&g_firstLookupHosts, 30);
        g_tablesMade = true;
    }
}

struct sockaddr* slotAddr(int slot) {
    return reinterpret_cast<struct sockaddr*>(&sockIds_[slot]);
}

// Marks the slot with -1, on which openDgram and connectTcp make a new channel. This is how a slot
// is moved to a new peer or given a fresh socket.
void closeChan(int slot) {
    if (limchans_[slot] >= 0) {
        chanClose_(limchans_[slot]);
        limchans_[slot] = -1;
    }
}

// The first record of a chain in the family of the lim sockets (an IPv4
// address mapped when they are IPv6).
bool pickAddr(const struct addrinfo* chain, struct sockaddr_storage* out) {
    for (const struct addrinfo* a = chain; a != nullptr; a = a->ai_next) {
        if (a->ai_addr == nullptr) {
            continue;
        }
        // The whole storage is cleared first, so the bytes past a short IPv4 address are zero and
        // not left from an earlier use.
        if (a->ai_family == limAddrFamily_) {
            memset(out, 0, sizeof *out);
            memcpy(out, a->ai_addr, static_cast<size_t>(addrLength_(a->ai_addr)));
            return true;
        }
        // The first IPv4 record ends the search here, even when a native IPv6 record follows it in
        // the chain.
        if (limAddrFamily_ == AF_INET6 && a->ai_family == AF_INET) {
            return addrMapV4_(a->ai_addr, out) == 0;
        }
    }
    // Reached, for example, when the sockets are IPv4 and the name has IPv6 records only; the host
    // then counts as unresolved.
    return false;
}

// The name up to its first ":", which may carry a port.
std::string nameOnly(const char* host) {
    // "hosta:7000" gives "hosta". Without a colon find returns npos and substr keeps the whole
    // name.
    std::string name = host;
    return name.substr(0, name.find(':'));
}

// Resolves a host name into an address of the lim family; refresh asks the
// name service to look it up again.
bool resolve(const char* host, struct sockaddr_storage* out, bool refresh) {
    std::string name = nameOnly(host);
    struct addrinfo* chain = refresh ? ns_getAddrinfoByNameEx_(name.c_str(), NS_REFRESH)
                                     : ns_getAddrinfoByName_(name.c_str());
    if (chain == nullptr) {
        return false;
    }
    // Copies the address out before the chain is freed. The port in it is whatever the lookup left
    // there, so callers set their own afterwards.
    bool ok = pickAddr(chain, out);
    freeAddrChain_(chain);
    return ok;
}

// The refreshing lookup the first time a name needs it in this process,
// the plain one afterwards.
bool resolveAgain(const char* host, struct sockaddr_storage* out) {
    // The key is the name as given, port part included, so "hosta" and "hosta:7000" each get a
    // refreshing lookup although both resolve "hosta".
    makeTables();
    int isNew = 0;
    (void)h_addEnt_(&g_firstLookupHosts, host, &isNew);
    return resolve(host, out, isNew != 0);
}

// Copies the address into the slot, keeping the slot's port.
void setSlotKeepPort(int slot, const struct sockaddr_storage* address) {
    // The port has to be read before the assignment overwrites it. It is moved in network order
    // without conversion, and a negative answer becomes port 0.
    int port = addrGetPort_(slotAddr(slot));
    sockIds_[slot] = *address;
    (void)addrSetPort_(slotAddr(slot), static_cast<unsigned int>(port < 0 ? 0 : port));
}

// addrSetPort_ is given network order throughout, so ports from the configuration or from
// Getportbyhost_ come through here to be swapped.
void setSlotPort(int slot, int hostOrderPort) {
    (void)addrSetPort_(slotAddr(slot), htons(static_cast<uint16_t>(hostOrderPort)));
}

// The master's address from masterInfo_ into the MASTER slot (keeping its
// port) and the TCP slot (with the master's TCP port).
void learnMaster(const struct sockaddr_storage* address) {
    // The two slots differ only in their port: MASTER keeps the UDP port it had, while TCP takes
    // the one from the master record. Open channels are left alone, so a caller that switches to
    // another master must close them, or they go on talking to the old one.
    setSlotKeepPort(LIM_MASTER, address);
    sockIds_[LIM_TCP] = *address;
    uint16_t port = 0;
    // The two bytes are already in network order, so they are copied as they stand with no htons.
    memcpy(&port, masterInfo_.portno, 2);
    (void)addrSetPort_(slotAddr(LIM_TCP), port);
    masterknown_ = 1;
}

// The wildcard address is the mark for "master not known over TCP" that tcpSlotKnown tests. The
// channel is not closed here.
void resetTcpSlot() {
    memset(&sockIds_[LIM_TCP], 0, sizeof sockIds_[LIM_TCP]);
    sockIds_[LIM_TCP].ss_family = static_cast<sa_family_t>(limAddrFamily_);
    (void)addrSetSpecial_(slotAddr(LIM_TCP), VY_ADDR_WILDCARD);
    (void)addrSetPort_(slotAddr(LIM_TCP), 0);
}

bool tcpSlotKnown() {
    return !addrIsSpecial_(slotAddr(LIM_TCP), VY_ADDR_WILDCARD);
}

// An open channel is reused across calls, so an answer to an earlier request can still be waiting
// on it; the receivers compare the refcode for that reason.
int openDgram(int slot) {
    if (limchans_[slot] >= 0) {
        return 0;
    }
    int options = geteuid() == 0 ? CH_OPT_PRIVILEGED : 0;
    int chan = chanClientSocketExt_(limAddrFamily_, SOCK_DGRAM, 0, options);
    if (chan < 0) {
        return -1;
    }
    limchans_[slot] = chan;
    if (slot == LIM_MASTER && traceOrComm()) {
        vy_syslog(LOG_DEBUG1, "%s: limchans_[MASTER] created", "callLimUdp_");
    }
    return 0;
}

// Waits up to the milliseconds for a datagram on the slot's channel.
bool readable(int slot, int ms) {
    // A closed slot answers false at once, without waiting.
    int fd = limchans_[slot] >= 0 ? chanSocketOf_(limchans_[slot]) : -1;
    if (fd < 0) {
        return false;
    }
    struct pollfd p = {fd, POLLIN, 0};
    int rc;
    do {
        // A signal restarts the poll with the full time, so the wait can last longer than ms.
        rc = poll(&p, 1, ms);
    } while (rc < 0 && errno == EINTR);
    // Poll also returns a positive count for an error on the socket, so true means that a receive
    // will not wait, not that a datagram is certain.
    return rc > 0;
}

bool decodeHeader(char* buffer, int length, struct VYRHeader* hdr) {
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(length), XDR_DECODE);
    bool ok = xdr_UXTHeader(&xdrs, hdr) != 0;
    xdr_destroy(&xdrs);
    if (!ok) {
        vyerrno = 1;
    }
    return ok;
}

// Decodes masterInfo_ from a body of the length.
bool decodeMasterInfo(char* body, int length, struct VYRHeader* hdr) {
    XDR xdrs;
    xdrmem_create(&xdrs, body, static_cast<u_int>(length), XDR_DECODE);
    bool ok = xdr_masterInfo(&xdrs, &masterInfo_, hdr) != 0;
    xdr_destroy(&xdrs);
    return ok;
}

// The master a reply names, by the address of its decoded master record;
// false with vyerrno 1 (the record cannot be decoded) or 4 (its host cannot
// be resolved). A reply without a body decodes as an empty one.
bool masterOfReply(char* body, int length, struct VYRHeader* hdr, struct sockaddr_storage* master) {
    // Gives the decoder a valid pointer to go with the length 0 when there is no body.
    char empty[4] = {0, 0, 0, 0};
    if (!decodeMasterInfo(body != nullptr ? body : empty, body != nullptr ? length : 0, hdr)) {
        vyerrno = 1;
        return false;
    }
    // masterInfo_ has been overwritten by now, even if its host then fails to resolve; the slots
    // change only when the caller goes on to learnMaster.
    if (!resolve(masterInfo_.hostName, master, false)) {
        vyerrno = 4;
        return false;
    }
    return true;
}

// Returns VYR_MASTER_LIST with its first word moved to the end, built once and owned here. Null
// when the parameter is unset, and then the next call looks again.
const char* serverHostList() {
    if (g_serverHostListBuilt) {
        return g_serverHostList;
    }
    const char* list = gp(GP_VYR_MASTER_LIST);
    if (list == nullptr) {
        return nullptr;
    }
    g_serverHostListBuilt = true;
    // The first master goes last: the others are asked first, as the first
    // is most often the one that is down when a client has to multicast.
    std::vector<std::string> words;
    std::string text = list;
    size_t at = 0;
    while ((at = text.find_first_not_of(" \t", at)) != std::string::npos) {
        size_t end = text.find_first_of(" \t", at);
        words.push_back(text.substr(at, end - at));
        // At the last word end is npos; the next find_first_not_of started from there returns npos
        // too and ends the loop.
        at = end;
    }
    std::string rotated;
    for (size_t i = 1; i < words.size(); ++i) {
        rotated += words[i] + " ";
    }
    // For "a b c" the loop leaves "b c ", the trailing blank is cut and the result is " b c a". A
    // single word "a" gives " a", and a list of blanks only is copied unchanged. The extra blanks
    // do not matter to wordsOf_, which splits the text again.
    rotated = (rotated.empty() ? " " : " " + rotated.substr(0, rotated.size() - 1) + " ") +
              (words.empty() ? "" : words[0]);
    g_serverHostList = strdup(words.empty() ? list : rotated.c_str());
    return g_serverHostList;
}

// Number of tries a call gets in all, read once and then cached. The configuration wins over the
// environment variable of the same name.
int getRetryNum() {
    if (limRetryCount_ > 0) {
        return limRetryCount_;
    }
    const char* value = gp(GP_VYR_LIM_API_NTRIES);
    if (value == nullptr) {
        value = getenv("VYR_LIM_API_NTRIES");
    }
    // The default is stored before the value is checked, so a bad value is logged once and not at
    // each call.
    limRetryCount_ = 1;
    if (value != nullptr) {
        bool digits = value[0] != '\0' && strspn(value, "0123456789") == strlen(value);
        // The limit of 6 characters keeps strtol far from overflow. "3" gives 3; "", "2x" and the
        // seven characters "0000005" give 0, and "70000" gives 70000, so all four are refused by
        // the range test.
        long n = digits && strlen(value) <= 6 ? strtol(value, nullptr, 10) : 0;
        if (n >= 1 && n <= 65535) {
            limRetryCount_ = static_cast<int>(n);
        } else {
            vy_syslog(LOG_ERR,
                      "%s: The value you set for VYR_LIM_API_NTRIES <%s> is not valid. Valid "
                      "values are between 1 and 65535. The default value of 1 is being applied "
                      "instead",
                      "getRetryNum", value);
        }
    }
    if (traceOrComm()) {
        vy_syslog(LOG_DEBUG, "VYR_LIM_API_NTRIES is %d", limRetryCount_);
    }
    return limRetryCount_;
}

// atoi gives 0 for text that is not a number, so such a value, like 0 or a negative one, falls
// back to 5 or 20 seconds; "12abc" counts as 12. Read together with the slots' setup at the first
// call.
void readTimeLimits() {
    const char* conn = gp(GP_VYR_API_CONNTIMEOUT);
    const char* recv = gp(GP_VYR_API_RECVTIMEOUT);
    limConnTimeout_ = conn != nullptr && atoi(conn) >= 1 ? atoi(conn) : 5;
    limRecvTimeout_ = recv != nullptr && atoi(recv) >= 1 ? atoi(recv) : 20;
}

// The configured lim port in host order, 0 when none (vyerrno 26 when the
// number is unusable), or -1 when the configuration cannot be read.
int configuredPort(const char* protocol) {
    pairEqual(GP_VYR_LIM_PORT, GP_UXT_LIM_PORT);
    pairEqual(GP_VYR_LIM_DEBUG, GP_UXT_LIM_DEBUG);
    if (gp(GP_VYR_LIM_PORT) == nullptr) {
        // The configuration may not have been read yet, so it is loaded and the pairs are made
        // equal a second time with the new values. A port already set skips this.
        if (initenv_(nullptr, nullptr) < 0) {
            return -1;
        }
        pairEqual(GP_VYR_LIM_PORT, GP_UXT_LIM_PORT);
        pairEqual(GP_VYR_LIM_DEBUG, GP_UXT_LIM_DEBUG);
    }
    const char* port = gp(GP_VYR_LIM_PORT);
    if (port != nullptr) {
        long n = strtol(port, nullptr, 10);
        // Only the low 16 bits count: 70000 becomes 4464, while 65536 and plain text become 0 and
        // are refused with vyerrno 26.
        if ((n & 0xffff) == 0) {
            vyerrno = 26;
            return 0;
        }
        return static_cast<int>(n & 0xffff);
    }
    if (gp(GP_VYR_LIM_DEBUG) != nullptr) {
        return kLimDebugPort;
    }
    struct servent* service = getservbyname("lim", protocol);
    if (service == nullptr) {
        vyerrno = 26;
        return 0;
    }
    // The services database gives the port in network order; this function promises host order.
    return ntohs(static_cast<uint16_t>(service->s_port));
}

// Asks the hosts of VYR_SERVER_HOSTS one after the other, sending on the UNBOUND slot and waiting
// 20 ms for each. The first usable reply is left in recvBuf with its length in g_datagramLength,
// just as callLimUdp_ leaves one, so the caller decodes both alike.
int callLimServerHosts(char* sendBuf, char* recvBuf, int length, int recvSize,
                       struct VYRHeader* hdr) {
    static const char kFn[] = "callLimServerHosts";
    if (traceOrComm()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", kFn);
    }
    if (openDgram(LIM_UNBOUND) < 0) {
        return -1;
    }
    const char* list = gp(GP_VYR_SERVER_HOSTS);
    for (const std::string& host : wordsOf_(list)) {
        // The same datagram goes to each host, so the refcode is the same too: a late reply from
        // an earlier host is accepted while a later one is being waited for.
        if (callLimUdp_(sendBuf, recvBuf, length, recvSize, hdr, host.c_str(), LIM_SEND_ONLY) < 0) {
            if (commOn()) {
                vy_syslog(LOG_DEBUG, vyFmtM_("%s: callLimUdp_(%s) failed, %M"), kFn, host.c_str());
            }
            continue;
        }
        for (;;) {
            if (!readable(LIM_UNBOUND, kServerHostWaitMs)) {
                if (traceOrComm()) {
                    vy_syslog(LOG_DEBUG, "%s: timeout ...", kFn);
                }
                break;
            }
            int n = chanRcvDgramExt_(limchans_[LIM_UNBOUND], recvBuf, recvSize, nullptr,
                                     limRecvTimeout_ * 1000);
            if (n < 0) {
                return -1;
            }
            struct VYRHeader reply {};
            if (!decodeHeader(recvBuf, n, &reply)) {
                return -1;
            }
            // An answer to an earlier request is dropped, and the wait for this host starts again
            // with its full 20 ms.
            if (reply.refcode != hdr->refcode) {
                continue;
            }
            // Opcode 2 ends the whole search, while 8 and 26 below only end this host's turn and
            // the next one is asked.
            if (reply.opcode == 2) {
                vyerrno = 4;
                return -1;
            }
            if (reply.opcode == 8) {
                vyerrno = 4;
                break;
            }
            if (reply.opcode == 26) {
                vyerrno = 101;
                break;
            }
            // The caller decodes the header again and needs the datagram's length for it.
            g_datagramLength = n;
            return 0;
        }
    }
    if (traceOrComm()) {
        vy_syslog(LOG_DEBUG,
                  "%s: Communication with all servers defined in VYR_SERVER_HOSTS (%s) timed out",
                  kFn, list != nullptr ? list : "");
    }
    return -1;
}

// Encodes the request into the buffer: the message length, or -1 (vyerrno 1).
int encodeRequest(char* buffer, int size, int reqCode, void* request, vyXdrFunc_ coder,
                  struct VYRHeader* hdr) {
    clearVYRHeader_(hdr);
    hdr->opcode = static_cast<int16_t>(reqCode);
    // Cut to 16 bits, so serial 65537 travels as 1. The UDP receivers match a reply to its request
    // by this number.
    hdr->refcode = static_cast<uint16_t>(nextReqSerial_());
    hdr->version = VYR_XDR_VERSION;
    // Bit 0 tells the daemon that the request is an ISV one. callLimVarXdrSize_ reads the same bit
    // back to know whether a refusal is worth a second round.
    if (isISVRequest_(reqCode)) {
        hdr->reserved1 |= 1;
    }
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, static_cast<u_int>(size), XDR_ENCODE);
    // Without a request structure the coder is dropped as well and the message is the header
    // alone.
    int ok =
        xdr_encodeUXTMsg_(&xdrs, request, hdr, request != nullptr ? coder : nullptr, 0, nullptr);
    // The position must be taken before the stream is destroyed; it counts only when the encoding
    // succeeded.
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    if (!ok) {
        vyerrno = 1;
        return -1;
    }
    return length;
}

// Hosts that could be the master themselves never raise the flag. callLimVarXdrSize_ clears it at
// the start of each round.
void markMasterDown() {
    if (!isLocalMasterCandidate_()) {
        masterLimDown = 1;
    }
}

// Opens the TCP channel to the TCP slot within the connect limit; 0, or -1
// with errno of the connect kept in *error.
int connectTcp(int* error) {
    *error = 0;
    // An open channel counts as connected, which is how one kept with LIM_KEEP_TCP is used again.
    if (limchans_[LIM_TCP] >= 0) {
        return 0;
    }
    int chan = chanClientSocketExt_(limAddrFamily_, SOCK_STREAM, 0, 0);
    if (chan < 0) {
        *error = errno;
        return -1;
    }
    limchans_[LIM_TCP] = chan;
    // Cleared so that a failure which sets no errno is not reported with an old value, such as an
    // earlier ECONNREFUSED that would mark the master down.
    errno = 0;
    if (chanConnectExt_(chan, slotAddr(LIM_TCP), limConnTimeout_ * 1000) < 0) {
        *error = errno;
        closeChan(LIM_TCP);
        return -1;
    }
    return 0;
}

// Finds the master by asking the candidates over TCP; 0 with the TCP slot
// set, or -1.
int probeCandidates(const char* host) {
    // With a host, this only proves that the host can be connected to and leaves its address in
    // the TCP slot. Without one, it sends request 5 to the local host and then to the configured
    // hosts, until one names the master, which learnMaster stores.
    static const char kFn[] = "callLimTcp_";
    std::vector<std::string> candidates;
    if (host != nullptr) {
        candidates.emplace_back(host);
    } else {
        const char* local = vy_getmyhostname2();
        if (local != nullptr) {
            candidates.emplace_back(local);
        }
        const char* others = gp(GP_VYR_SERVER_HOSTS);
        if (others == nullptr) {
            // Has to come before serverHostList, which caches the list it builds from this
            // parameter.
            pairEqual(GP_VYR_MASTER_LIST, GP_UXT_MASTER_LIST);
            others = serverHostList();
        }
        for (const std::string& word : wordsOf_(others)) {
            candidates.push_back(word);
        }
    }
    struct VYRHeader hdr {};
    char sendBuf[64];
    int length = encodeRequest(sendBuf, sizeof sendBuf, 5, nullptr, nullptr, &hdr);
    if (length < 0) {
        return -1;
    }
    for (const std::string& candidate : candidates) {
        if (traceOrComm()) {
            vy_syslog(LOG_DEBUG2, "%s: Trying host (%s) use tcp", kFn, candidate.c_str());
        }
        bool connected = false;
        // The first try uses the plain lookup, the second may refresh it, which helps when a host
        // has moved to a new address since it was last resolved.
        for (int attempt = 0; attempt < 2 && !connected; ++attempt) {
            struct sockaddr_storage address {};
            bool found = attempt == 0 ? resolve(candidate.c_str(), &address, false)
                                      : resolveAgain(candidate.c_str(), &address);
            // An unknown name ends the whole probe, unlike a failed connect, which moves on to the
            // next candidate.
            if (!found) {
                vyerrno = 46;
                return -1;
            }
            sockIds_[LIM_TCP] = address;
            int port = Getportbyhost_(candidate.c_str(), 0);
            // Without a port of its own the host gets the one in the PRIMARY slot, which was set
            // from the configured lim port.
            if (port > 0) {
                setSlotPort(LIM_TCP, port);
            } else {
                (void)addrSetPort_(slotAddr(LIM_TCP),
                                   static_cast<unsigned int>(addrGetPort_(slotAddr(LIM_PRIMARY))));
            }
            int error = 0;
            if (connectTcp(&error) == 0) {
                connected = true;
                break;
            }
            if (attempt == 0) {
                if (traceOrComm()) {
                    vy_syslog(LOG_DEBUG, "%s: == failed in connecting to limChans_[TCP]=<%d> <%s>",
                              kFn, limchans_[LIM_TCP], limAddrText_(slotAddr(LIM_TCP)));
                }
            } else if (error == ECONNREFUSED) {
                vyerrno = 5;
                markMasterDown();
            }
        }
        if (!connected) {
            continue;
        }
        // The connection was only a test. The slot keeps the address, and tcpAttempt opens its own
        // channel for the real request.
        if (host != nullptr) {
            free(lastTcpHost_);
            lastTcpHost_ = strdup(host);
            closeChan(LIM_TCP);
            return 0;
        }
        chanBuf request{};
        request.data = sendBuf;
        request.len = length;
        chanBuf reply{};
        struct VYRHeader replyHdr {};
        if (chanRpc_(limchans_[LIM_TCP], &request, &reply, &replyHdr, limRecvTimeout_ * 1000) < 0) {
            closeChan(LIM_TCP);
            continue;
        }
        closeChan(LIM_TCP);
        if (replyHdr.opcode == 8) {
            free(reply.data);
            vyerrno = 4;
            return -1;
        }
        struct sockaddr_storage master {};
        // Copies all that is needed into masterInfo_ and master, so the body can be freed right
        // after.
        bool found = masterOfReply(reply.data, reply.len, &replyHdr, &master);
        free(reply.data);
        if (!found) {
            return -1;
        }
        learnMaster(&master);
        // The host that answered and the master it named may differ. If they do, tcpAttempt clears
        // the TCP slot at the next call and probes again.
        free(lastTcpHost_);
        lastTcpHost_ = strdup(candidate.c_str());
        free(lastTcpMaster_);
        lastTcpMaster_ = strdup(masterInfo_.hostName);
        return 0;
    }
    return -1;
}

// A missing name counts as no difference, so a call without a host, or one made before any probe,
// is not held against the slot.
bool differs(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcmp(a, b) != 0;
}

// One attempt of the TCP road.
int tcpAttempt(char* message, int length, const char* host, int options, struct VYRHeader* replyHdr,
               chanBuf* reply) {
    static const char kFn[] = "callLimTcp_";
    // Decides how an unknown master is found: by probing over TCP when each call goes over TCP,
    // otherwise by vy_getmastername.
    bool probing = tcpWithEveryCall();
    // A host not asked last time must not be answered by the one that was.
    if ((host != nullptr && (lastTcpHost_ == nullptr || strcmp(host, lastTcpHost_) != 0)) ||
        differs(host, lastTcpMaster_) || differs(lastTcpHost_, lastTcpMaster_)) {
        // The slot is kept only if the names agree. With host "a", last host "a" and last master
        // "m" it is cleared, because it holds the address of "m".
        resetTcpSlot();
    }
    if (!tcpSlotKnown()) {
        if (!probing) {
            // The name is only tested for null. What matters is the side effect: getname_ passes
            // the address to learnMaster, which fills the TCP slot.
            if (vy_getmastername() == nullptr) {
                return -1;
            }
        } else if (probeCandidates(host) < 0) {
            return -1;
        }
    }
    // One repeat is shared by a failed connect and a redirect, so the loop runs at most twice.
    bool retried = false;
    for (;;) {
        if (limAddrFamily_ < 0) {
            return -1;
        }
        int error = 0;
        if (connectTcp(&error) < 0) {
            if (traceOrComm()) {
                vy_syslog(LOG_DEBUG,
                          "%s: 000 failed in connecting to limChans_[TCP]=<%d> <%s> errno <%d>",
                          kFn, limchans_[LIM_TCP], limAddrText_(slotAddr(LIM_TCP)), error);
            }
            if (error == ECONNREFUSED) {
                vyerrno = 5;
                markMasterDown();
            }
            // With probing on, a refused or unreachable host fails straight away; other errors,
            // and all errors without probing, get one more try at the master's freshly resolved
            // address.
            if (!retried && ((error != ECONNREFUSED && error != ENETUNREACH) || !probing)) {
                retried = true;
                const char* master = vy_getmastername();
                struct sockaddr_storage address {};
                if (master == nullptr || !resolveAgain(master, &address)) {
                    return -1;
                }
                // Only the address is replaced; the port must stay the master's TCP port, which
                // the lookup does not know.
                setSlotKeepPort(LIM_TCP, &address);
                closeChan(LIM_TCP);
                continue;
            }
            // Forgetting the address makes the next attempt look for the master from the start
            // instead of connecting to the same dead peer.
            resetTcpSlot();
            closeChan(LIM_TCP);
            return -1;
        }
        chanBuf request{};
        request.data = message;
        request.len = length;
        *reply = chanBuf{};
        if (chanRpc_(limchans_[LIM_TCP], &request, reply, replyHdr, limRecvTimeout_ * 1000) < 0) {
            // The stream cannot be used again after a failed exchange: a late reply on it could be
            // read as the answer to the next request.
            closeChan(LIM_TCP);
            return -1;
        }
        // Opcode 2 means that the daemon asked is not the master; the body names the one it knows.
        if (replyHdr->opcode == 2) {
            struct sockaddr_storage master {};
            bool found = masterOfReply(reply->data, reply->len, replyHdr, &master);
            free(reply->data);
            // callLimTcp_ frees reply.data after a failed attempt, so the pointer must not be left
            // dangling here.
            reply->data = nullptr;
            closeChan(LIM_TCP);
            if (!found) {
                return -1;
            }
            // A 0 from addrEqual_ stands for the same address. Being sent to the master already on
            // record would lead nowhere new, so the attempt ends with vyerrno 12.
            if (addrEqual_(reinterpret_cast<struct sockaddr*>(&master), slotAddr(LIM_MASTER)) ==
                0) {
                vyerrno = 12;
                return -1;
            }
            learnMaster(&master);
            // The slot now holds another address, so the next UDP call should start on a new
            // socket.
            closeChan(LIM_MASTER);
            // The second redirect fails this attempt, but the master it named has been stored and
            // the next attempt starts there.
            if (retried) {
                vyerrno = 5;
                markMasterDown();
                return -1;
            }
            retried = true;
            continue;
        }
        if (replyHdr->opcode == 8) {
            free(reply->data);
            reply->data = nullptr;
            closeChan(LIM_TCP);
            vyerrno = 4;
            return -1;
        }
        if ((options & LIM_KEEP_TCP) == 0) {
            closeChan(LIM_TCP);
        }
        return 0;
    }
}

}  // namespace

// Turns a reply's opcode into a vyerrno: 1 is success and gives 0, 2 gives 4 from the table, and a
// code not listed is shifted, so 19 gives 10019.
int limReplyToErrno_(int replyCode) {
    static const int kTable[][2] = {
        {2, 4},    {3, 21},     {4, 10},   {5, 11},   {6, 3},    {7, 6},    {8, 4},
        {9, 14},   {10, 15},    {11, 16},  {12, 19},  {13, 17},  {14, 18},  {15, 56},
        {16, 57},  {17, 58},    {18, 59},  {21, 66},  {22, 64},  {24, 90},  {25, 89},
        {26, 101}, {27, 10027}, {28, 111}, {29, 118}, {30, 119}, {31, 120}, {32, 121},
        {33, 25},  {34, 80},    {35, 122}, {37, 123}, {38, 124}, {39, 125}, {40, 127},
        {41, 128}, {44, 135},   {45, 137}, {46, 138}, {47, 149}, {48, 150}, {50, 151},
    };
    if (replyCode == 1) {
        return 0;
    }
    for (const auto& row : kTable) {
        if (row[0] == replyCode) {
            return row[1];
        }
    }
    return 10000 + replyCode;
}

// With both families usable IPv4 wins unless VYR_DUALSTACK_PREFER_IPV6 is "y"; with one usable the
// preference is ignored. -1 means neither.
int getLimAddrFamily_(void) {
    pairEqual(GP_VYR_DUALSTACK_PREFER_IPV6, GP_UXT_DUALSTACK_PREFER_IPV6);
    const char* prefer = gp(GP_VYR_DUALSTACK_PREFER_IPV6);
    bool v4 = canUseIPv4_() == 1;
    bool v6 = hasUsableIPv6Addr_() == 1;
    if (v4 && v6) {
        return prefer != nullptr && strcasecmp(prefer, "y") == 0 ? AF_INET6 : AF_INET;
    }
    if (v4) {
        return AF_INET;
    }
    return v6 ? AF_INET6 : -1;
}

// Sets the channels to -1 without closing them, so it may run only while none is open: at the
// first call, or after resetLimCalls_ has closed them.
int initLimSockIds_(void) {
    int port = configuredPort("udp");
    if (port <= 0) {
        return -1;
    }
    limAddrFamily_ = getLimAddrFamily_();
    if (limAddrFamily_ < 0) {
        return -1;
    }
    for (int slot = 0; slot < 4; ++slot) {
        memset(&sockIds_[slot], 0, sizeof sockIds_[slot]);
        sockIds_[slot].ss_family = static_cast<sa_family_t>(limAddrFamily_);
        // These slots start at the loopback address with the lim port, so until a master is
        // learned even a request to the MASTER slot goes to this host's own daemon.
        if (slot < LIM_TCP) {
            (void)addrSetSpecial_(slotAddr(slot), VY_ADDR_LOOPBACK);
            setSlotPort(slot, port);
        } else {
            resetTcpSlot();
        }
        limchans_[slot] = -1;
    }
    return 0;
}

// Forgets the channel numbers without closing the channels, whereas resetLimCalls_ closes them.
// The addresses in sockIds_ stay.
void resetLimChans_(void) {
    CallLock lock;
    for (int& chan : limchans_) {
        chan = -1;
    }
}

int getForceMulticast_(void) {
    return g_forceMulticast;
}
void setForceMulticast_(int on) {
    g_forceMulticast = on;
}
int getMulticastMasterName_(void) {
    return g_multicastMasterName;
}
// Looked at by vy_getmastername alone, which then forces multicast for the length of that one
// lookup.
void setMulticastMasterName_(int on) {
    g_multicastMasterName = on;
}

// Returns 1 on success and 0 on failure, not 0 and -1 as the calls here do. The mode lives in the
// environment, so getISVMode_ sees it at once and child processes inherit it.
int setISVMode(const char* mode) {
    if (setEnv_("VYR_ISV_MODE", mode) < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed.", "setISVMode", "putenv");
        return 0;
    }
    if (traceOrComm()) {
        vy_syslog(LOG_DEBUG2, "%s: set ISV mode <%s>", "setISVMode", mode);
    }
    return 1;
}

// An empty value counts as no mode. The text belongs to the environment, so the caller must not
// free it.
const char* getISVMode_(void) {
    const char* mode = getenv("VYR_ISV_MODE");
    return mode != nullptr && mode[0] != '\0' ? mode : nullptr;
}

// Both conditions are needed: a mode in the environment and one of these request codes. Other
// codes are sent unmarked whatever the mode is.
int isISVRequest_(int reqCode) {
    if (getISVMode_() == nullptr) {
        return 0;
    }
    switch (reqCode) {
        case 1:
        case 2:
        case 4:
        case 5:
        case 6:
        case 8:
        case 15:
        case 16:
            return 1;
        default:
            return 0;
    }
}

namespace {
int codeText(XDR* xdrs, void* record, struct VYRHeader*) {
    return xdr_var_string(xdrs, static_cast<char**>(record));
}

// A caller's buffer with its full size, terminator included; the size must be at least 1 for the
// subtraction in codeBoundedText.
struct boundedText {
    char* buffer;
    int size;
};

int codeBoundedText(XDR* xdrs, void* record, struct VYRHeader*) {
    auto* text = static_cast<boundedText*>(record);
    // A pointer that is not null makes xdr_string decode into the caller's buffer instead of
    // allocating one. The limit of size - 1 leaves room for the terminator; a longer text fails
    // the decode and is not cut short.
    char* p = text->buffer;
    return xdr_string(xdrs, &p, static_cast<u_int>(text->size - 1));
}

int codeMasterInfo(XDR* xdrs, void* record, struct VYRHeader* hdr) {
    return xdr_masterInfo(xdrs, static_cast<struct masterInfo*>(record), hdr);
}
}  // namespace

// Request 18 asks the daemon for its mode. The mode is also put into the environment, so requests
// encoded afterwards are marked. The caller owns the returned text; null stands for a failure or
// an empty mode.
char* fetchISVMode_(void) {
    if (initenv_(nullptr, nullptr) < 0) {
        return nullptr;
    }
    char* text = nullptr;
    if (callLim_(18, nullptr, nullptr, &text, codeText, nullptr, 0, nullptr) < 0) {
        return nullptr;
    }
    if (text == nullptr || text[0] == '\0') {
        free(text);
        return nullptr;
    }
    (void)setISVMode(text);
    return text;
}

// Frees what the record holds but not the record itself, and clears the members so that a second
// call finds nothing left to free.
void freeupVyrLiveConf(vyrLiveConf* conf) {
    if (conf == nullptr) {
        return;
    }
    free(conf->text);
    conf->text = nullptr;
    // A count without both arrays cannot be walked, so the record is logged and its arrays and
    // count are left as they are; the text has already been freed.
    if (conf->count != 0 && (conf->names == nullptr || conf->values == nullptr)) {
        vy_syslog(LOG_ERR, "%s: %s %s", "invalid", "Parameter", "freeupVyrLiveConf");
        return;
    }
    for (int i = 0; i < conf->count; ++i) {
        free(conf->names[i]);
        free(conf->values[i]);
    }
    free(conf->names);
    free(conf->values);
    conf->names = nullptr;
    conf->values = nullptr;
    conf->count = 0;
}

// The text sits in one shared buffer, so the next call overwrites it and two results cannot be
// used in one log line. A failure gives "" and never null.
const char* limAddrText_(const struct sockaddr* address) {
    if (addrToStr_(address, g_addrText, sizeof g_addrText, 0) == nullptr) {
        g_addrText[0] = '\0';
    }
    return g_addrText;
}

// One exchange over UDP. sendBuf must hold the message encoded together with hdr, whose refcode
// picks out the matching reply. On 0 the datagram is in recvBuf with its length in
// g_datagramLength, or with LIM_SEND_ONLY it has merely been sent; -1 leaves the reason in
// vyerrno.
int callLimUdp_(char* sendBuf, char* recvBuf, int length, int recvSize, struct VYRHeader* hdr,
                const char* host, int options) {
    static const char kFn[] = "callLimUdp_";
    CallLock lock;
    free(g_keptName);
    g_keptName = nullptr;
    pairEqual(GP_VYR_MASTER_LIST, GP_UXT_MASTER_LIST);
    (void)serverHostList();
    const char* hostList =
        gp(GP_VYR_SERVER_HOSTS) != nullptr ? gp(GP_VYR_SERVER_HOSTS) : serverHostList();
    std::vector<std::string> multicastHosts = wordsOf_(hostList);
    makeTables();

    // The slot follows from the arguments: PRIMARY for a local request without a host list,
    // PRIMARY or UNBOUND for a named host, UNBOUND for a multicast, and MASTER otherwise.
    int slot = LIM_MASTER;
    bool multicast = false;
    if (hostList == nullptr && (options & LIM_LOCAL) != 0) {
        if (commOn()) {
            vy_syslog(LOG_DEBUG1, "%s: Calling lim using PRIMARY socket, reqCode <%d>", kFn,
                      hdr->opcode);
        }
        slot = LIM_PRIMARY;
        int port = host != nullptr && (virtualCluster || getenv("VIRTUAL_HOSTNAME") != nullptr)
                       ? Getportbyhost_(host, 0)
                       : -1;
        // Without a port for this host the slot keeps the one it already has.
        if (port > 0) {
            setSlotPort(LIM_PRIMARY, port);
        }
    } else if (host != nullptr) {
        struct sockaddr_storage address {};
        if (!resolve(virtualCluster ? nameOnly(host).c_str() : host, &address, false)) {
            vyerrno = 46;
            return -1;
        }
        // Remembered so that a failed send or receive can have the name looked up once more.
        if (!virtualCluster) {
            g_keptName = strdup(host);
        }
        if ((options & LIM_USE_PRIMARY) != 0) {
            if ((logclass & LC_XDR) != 0) {
                vy_syslog(LOG_DEBUG1,
                          " %s: Calling lim on host <%s> using PRIMARY socket, reqCode <%d>", kFn,
                          host, hdr->opcode);
            }
            // The PRIMARY channel was opened for another address, so it is closed and the next
            // send makes a new one.
            if (addrEqual_(reinterpret_cast<struct sockaddr*>(&address), slotAddr(LIM_PRIMARY)) !=
                0) {
                closeChan(LIM_PRIMARY);
            }
            slot = LIM_PRIMARY;
        } else {
            if (commOn()) {
                vy_syslog(LOG_DEBUG1,
                          "%s: Calling lim on host <%s> using UNBOUND socket, reqCode <%d>", kFn,
                          host, hdr->opcode);
            }
            slot = LIM_UNBOUND;
        }
        setSlotKeepPort(slot, &address);
        int port = Getportbyhost_(host, 0);
        if (port > 0) {
            setSlotPort(slot, port);
        }
    } else if ((limchans_[LIM_MASTER] < 0 || g_forceMulticast) && !multicastHosts.empty()) {
        // No master channel is open yet, or multicast is forced: the same datagram goes to the
        // hosts one by one, and the first to answer leads to the master.
        multicast = true;
        slot = LIM_UNBOUND;
    } else {
        if (commOn()) {
            vy_syslog(LOG_DEBUG1, "%s: Calling master lim, reqCode <%d>", kFn, hdr->opcode);
        }
        slot = LIM_MASTER;
    }

    // These flags bound the repeats: one move to PRIMARY, one refreshed lookup and one new socket
    // after a send error.
    bool fallback = false;
    bool refreshed = false;
    bool sendRepeated = false;
    // Stays true when multicast is cleared later. The nested sends may have left their own host in
    // g_keptName, and refreshing that name would move the wrong slot.
    bool multicastHappened = multicast;
    bool haveRedirect = false;
    struct sockaddr_storage redirectAddr {};
    size_t nextHost = 0;
    // The name in play for a failure's second lookup.
    auto nameInPlay = [&]() -> const char* { return g_keptName != nullptr ? g_keptName : host; };
    // One fresh lookup per name until resetLimCalls_, and only for a call with a name that has not
    // fallen back to PRIMARY.
    auto mayRefresh = [&]() {
        const char* name = nameInPlay();
        return !multicastHappened && !fallback && !refreshed && name != nullptr &&
               h_getEnt_(&g_refreshedHosts, name) == nullptr;
    };
    auto markRefreshed = [&]() {
        // With the channel closed, openDgram makes a new socket, so that late answers to the old
        // one are not read.
        closeChan(slot);
        int isNew = 0;
        (void)h_addEnt_(&g_refreshedHosts, nameInPlay(), &isNew);
        refreshed = true;
    };
    // Sends to the next hosts of the list until a reply is waiting.
    auto multicastSend = [&]() -> int {
        // Returns 0 both when a reply is waiting and when the list is used up; the caller then
        // blocks in its own receive either way. nextHost lives outside, so a further call after a
        // stale reply goes on with the hosts not yet asked.
        for (;;) {
            if (readable(LIM_UNBOUND, kMulticastWaitMs)) {
                return 0;
            }
            // Reached when the local host, which is asked first, has not answered within 5 ms.
            flagFloatClient = 1;
            if (nextHost >= multicastHosts.size()) {
                return 0;
            }
            const std::string& next = multicastHosts[nextHost++];
            if (commOn()) {
                vy_syslog(LOG_DEBUG1, "%s: Multicasting, calling lim on host <%s>, reqCode <%d>",
                          kFn, next.c_str(), hdr->opcode);
            }
            // The nested call returns right after its send. A host that cannot be reached is only
            // logged, as another one may still answer.
            if (callLimUdp_(sendBuf, recvBuf, length, recvSize, hdr, next.c_str(),
                            options | LIM_SEND_ONLY) < 0) {
                vy_syslog(LOG_DEBUG, vyFmtM_("%s: callLimUdp_(%s) failed, %M"), kFn, next.c_str());
            }
        }
    };

    if (multicast) {
        if (commOn()) {
            vy_syslog(LOG_DEBUG1, "%s: Multicasting, calling lim on localhost, reqCode <%d>", kFn,
                      hdr->opcode);
        }
        const char* local = vy_getmyhostname2();
        if (local == nullptr || local[0] == '\0') {
            return -1;
        }
        std::string localName = local;
        if (callLimUdp_(sendBuf, recvBuf, length, recvSize, hdr, localName.c_str(),
                        options | LIM_SEND_ONLY) < 0) {
            return -1;
        }
        (void)multicastSend();
    }

    // A multicast has done its sending above and goes straight to the receive.
    bool needSend = !multicast;
    for (;;) {
        if (needSend) {
            const char* name = nameInPlay();
            if (refreshed && name != nullptr) {
                struct sockaddr_storage address {};
                std::string kept = name;
                bool found = resolveAgain(kept.c_str(), &address);
                free(g_keptName);
                g_keptName = nullptr;
                // If the fresh lookup fails too, the old address stays in the slot and is tried
                // once more.
                if (found) {
                    setSlotKeepPort(slot, &address);
                }
            }
            if (openDgram(slot) < 0) {
                return -1;
            }
            if (chanSendDgramExt_(limchans_[slot], sendBuf, length, slotAddr(slot)) < 0) {
                if (mayRefresh()) {
                    markRefreshed();
                    continue;
                }
                // vyerrno 2 gets one more send on a new socket; any other error, or the same one
                // again, ends the call.
                if (vyerrno != 2 || sendRepeated) {
                    return -1;
                }
                closeChan(slot);
                sendRepeated = true;
                continue;
            }
            if ((options & LIM_SEND_ONLY) != 0) {
                return 0;
            }
            needSend = false;
        }
        int n =
            chanRcvDgramExt_(limchans_[slot], recvBuf, recvSize, nullptr, limRecvTimeout_ * 1000);
        if (n < 0) {
            if (mayRefresh()) {
                markRefreshed();
                needSend = true;
                continue;
            }
            // Only a call without a host that failed with vyerrno 12 goes on to the fallback. A
            // named host has no substitute.
            if (!(vyerrno == 12 && host == nullptr)) {
                return -1;
            }
            // PRIMARY is the last resort. A call that started on MASTER sends again on PRIMARY,
            // and when that fails with 12 as well, fallback is set and the call ends with vyerrno
            // 5.
            if (slot == LIM_PRIMARY && (fallback || multicastHappened)) {
                vyerrno = 5;
                return -1;
            }
            slot = LIM_PRIMARY;
            fallback = true;
            multicast = false;
            needSend = true;
            continue;
        }
        struct VYRHeader reply {};
        if (!decodeHeader(recvBuf, n, &reply)) {
            return -1;
        }
        // A stale datagram does not count as a failure; the receive starts again with its full
        // time limit.
        if (reply.refcode != hdr->refcode) {
            // An answer to an earlier request: not ours.
            if (multicast) {
                (void)multicastSend();
            }
            continue;
        }
        switch (reply.opcode) {
            case 8:
                vyerrno = 4;
                return -1;
            case 26:
                vyerrno = 101;
                return -1;
            case 2: {
                int headerSize = vyrHeaderSize_();
                struct sockaddr_storage master {};
                if (n < headerSize) {
                    vyerrno = 1;
                    return -1;
                }
                if (!masterOfReply(recvBuf + headerSize, n - headerSize, &reply, &master)) {
                    return -1;
                }
                // The same master named twice running, while its channel is open, means that this
                // master itself declines. If A names B and B names B again, the call stops with
                // vyerrno 12; if B names C, C is asked.
                if (haveRedirect &&
                    addrEqual_(reinterpret_cast<struct sockaddr*>(&master),
                               reinterpret_cast<struct sockaddr*>(&redirectAddr)) == 0 &&
                    limchans_[LIM_MASTER] >= 0) {
                    vyerrno = 12;
                    return -1;
                }
                haveRedirect = true;
                redirectAddr = master;
                if (traceOrComm()) {
                    vy_syslog(LOG_DEBUG,
                              "%s: got reply LIME_WRONG_MASTER and tried to contact to new master "
                              "<%s>",
                              kFn, masterInfo_.hostName);
                }
                // The address is stored first and the channels closed after, so the send at the
                // top of the loop opens a socket for the new master. From here a call made for a
                // named host goes to the master too.
                learnMaster(&master);
                closeChan(LIM_MASTER);
                closeChan(LIM_TCP);
                slot = LIM_MASTER;
                multicast = false;
                needSend = true;
                continue;
            }
            default:
                // Other opcodes, refusals included, count as a completed exchange here;
                // callLimVarXdrSize_ maps them to a vyerrno.
                g_datagramLength = n;
                return 0;
        }
    }
}

// Sends an encoded message over TCP, with as many tries as getRetryNum allows. On 0 the caller
// owns *body, which is null for a reply without one; on -1 it is null too.
int callLimTcp_(char* message, int length, const char* host, int options,
                struct VYRHeader* replyHdr, char** body, int* bodyLength) {
    CallLock lock;
    // Unless VYR_CALL_LIM_WITH_TCP is "y" the host is dropped and the request goes to the master.
    if (!tcpWithEveryCall()) {
        host = nullptr;
    }
    if (traceOrComm()) {
        vy_syslog(LOG_DEBUG2, "%s: Entering...req_size=%d host %s", "callLimTcp_", length,
                  host != nullptr ? host : "NULL");
    }
    // Saved and put back, not just cleared, so that a nested call does not end the outer call's
    // mark.
    int wasRunning = limTcpRunning_;
    limTcpRunning_ = 1;
    *body = nullptr;
    *bodyLength = 0;
    int result = -1;
    for (int i = 1;; ++i) {
        chanBuf reply{};
        if (tcpAttempt(message, length, host, options, replyHdr, &reply) == 0) {
            *body = reply.data;
            *bodyLength = reply.data != nullptr ? reply.len : 0;
            result = 0;
            break;
        }
        free(reply.data);
        // The count starts at 1, so a setting of 3 makes three attempts with two sleeps of one
        // second between them.
        if (i >= getRetryNum()) {
            break;
        }
        if (traceOrComm()) {
            vy_syslog(LOG_DEBUG, "VYR daemon (LIM) not responding ... still trying");
        }
        sleepMs_(1000);
    }
    limTcpRunning_ = wasRunning;
    return result;
}

// The road each request takes: encode, exchange over UDP or TCP, then decode the body with
// replyCoder. Only opcode 1 gives 0. *replyHdr is written only when the reply has been decoded
// too, so it must not be read after -1.
int callLimVarXdrSize_(int reqCode, void* request, vyXdrFunc_ requestCoder, vySizeFunc_ sizeFunc,
                       void* reply, vyXdrFunc_ replyCoder, const char* host, int options,
                       struct VYRHeader* replyHdr) {
    CallLock lock;
    for (int round = 0;; ++round) {
        // 16384 bytes are added to the estimate for what the request's own size leaves out, so
        // 100000 makes a buffer of 116384. Without a size function the fixed size has to do.
        int sendSize = sizeFunc != nullptr ? sizeFunc(request) + 16384 : LIM_SEND_BUFSIZE;
        // Not cleared: the request is encoded over it and a reply is decoded
        // only within the bytes received.
        std::unique_ptr<char, decltype(&free)> sendBuf(
            static_cast<char*>(malloc(static_cast<size_t>(sendSize))), &free);
        if (sendBuf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed.", "callLimVarXdrSize_", "malloc", "sbuf");
            return -1;
        }
        std::unique_ptr<char, decltype(&free)> recvBuf(static_cast<char*>(malloc(LIM_RECV_BUFSIZE)),
                                                       &free);
        if (recvBuf == nullptr) {
            vy_syslog(LOG_ERR, "%s: %s(%s) failed.", "callLimVarXdrSize_", "malloc", "rbuf");
            return -1;
        }
        masterLimDown = 0;
        // Must come before any slot is used. The flag is cleared after the setup has succeeded, so
        // an error here leaves the next call to try again.
        if (g_firstCall) {
            if (initLimSockIds_() < 0) {
                return -1;
            }
            g_firstCall = false;
            readTimeLimits();
        }
        struct VYRHeader hdr {};
        int length = encodeRequest(sendBuf.get(), sendSize, reqCode, request, requestCoder, &hdr);
        if (length < 0) {
            return -1;
        }
        bool isvRequest = (hdr.reserved1 & 1) != 0;
        int callOptions = options | (tcpWithEveryCall() ? LIM_USE_TCP : 0);

        struct VYRHeader replyHeader {};
        char* body = nullptr;
        int bodyLength = 0;
        char* tcpBody = nullptr;
        if ((callOptions & LIM_USE_TCP) == 0) {
            for (int i = 0;; ++i) {
                if (callLimUdp_(sendBuf.get(), recvBuf.get(), length, LIM_RECV_BUFSIZE, &hdr, host,
                                callOptions) == 0) {
                    break;
                }
                // Kept because the search through the server hosts sets vyerrno itself; if it
                // finds nothing, the first error is put back for the caller.
                int error = vyerrno;
                // Only when no host was named and the master is the trouble, with vyerrno 4 or
                // 101, may another server host answer instead. Request 2 is excluded.
                if (gp(GP_VYR_SERVER_HOSTS) != nullptr && reqCode != 2 && host == nullptr &&
                    (error == 4 || error == 101)) {
                    if (callLimServerHosts(sendBuf.get(), recvBuf.get(), length, LIM_RECV_BUFSIZE,
                                           &hdr) == 0) {
                        break;
                    }
                    vyerrno = error;
                }
                // Inside a running TCP call there is no second try here, as that call repeats the
                // whole lookup itself.
                if (i + 1 >= getRetryNum() || limTcpRunning_) {
                    return -1;
                }
                if (traceOrComm()) {
                    vy_syslog(LOG_DEBUG, "VYR daemon (LIM) not responding ... still trying");
                }
                sleepMs_(1000);
            }
            // No reply was awaited, so recvBuf holds nothing to decode and neither reply nor
            // *replyHdr is touched.
            if ((callOptions & LIM_SEND_ONLY) != 0) {
                return 0;
            }
            if (!decodeHeader(recvBuf.get(), g_datagramLength, &replyHeader)) {
                return -1;
            }
            int headerSize = vyrHeaderSize_();
            body = recvBuf.get() + headerSize;
            // A datagram no longer than the header gives an empty body, never a negative length.
            bodyLength = g_datagramLength > headerSize ? g_datagramLength - headerSize : 0;
        } else {
            if (callLimTcp_(sendBuf.get(), length, host, callOptions, &replyHeader, &tcpBody,
                            &bodyLength) < 0) {
                return -1;
            }
            // Without a TCP body the length is 0, and the buffer only serves as a valid pointer
            // for the decoder.
            body = tcpBody != nullptr ? tcpBody : recvBuf.get();
        }
        vyr_lim_version = replyHeader.version;
        int result = -1;
        bool again = false;
        if (replyHeader.opcode == 1) {
            result = 0;
            // A body that cannot be decoded turns the call into a failure with vyerrno 1, although
            // the daemon has accepted the request.
            if (reply != nullptr && replyCoder != nullptr) {
                XDR xdrs;
                xdrmem_create(&xdrs, body, static_cast<u_int>(bodyLength), XDR_DECODE);
                if (!replyCoder(&xdrs, reply, &replyHeader)) {
                    vyerrno = 1;
                    result = -1;
                }
                xdr_destroy(&xdrs);
            }
            if (result == 0 && replyHdr != nullptr) {
                *replyHdr = replyHeader;
            }
        } else if (replyHeader.opcode == 27) {
            // The daemon wants the ISV mode: fetched once, then the call is
            // made once more; a second refusal ends it.
            char* mode = nullptr;
            // fetchISVMode_ also sets VYR_ISV_MODE, which lets encodeRequest mark the message in
            // the second round. A request already marked, or already in round 1, ends with 10027.
            if (!isvRequest && round == 0 && (mode = fetchISVMode_()) != nullptr) {
                free(mode);
                again = true;
            } else {
                vyerrno = 10027;
            }
        } else {
            vyerrno = limReplyToErrno_(replyHeader.opcode);
        }
        // Freed only now because body may point into it; over UDP it is null and free does
        // nothing.
        free(tcpBody);
        if (!again) {
            return result;
        }
    }
}

// The request is encoded into LIM_SEND_BUFSIZE bytes, and one that does not fit fails with vyerrno
// 1. Larger ones need callLimVarXdrSize_ with a size function.
int callLim_(int reqCode, void* request, vyXdrFunc_ requestCoder, void* reply,
             vyXdrFunc_ replyCoder, const char* host, int options, struct VYRHeader* replyHdr) {
    return callLimVarXdrSize_(reqCode, request, requestCoder, nullptr, reply, replyCoder, host,
                              options, replyHdr);
}

// The option picks the road only; host still counts just when VYR_CALL_LIM_WITH_TCP is "y",
// otherwise the master is asked.
int callLimTcpOnly_(int reqCode, void* request, vyXdrFunc_ requestCoder, void* reply,
                    vyXdrFunc_ replyCoder, const char* host, int options,
                    struct VYRHeader* replyHdr) {
    return callLim_(reqCode, request, requestCoder, reply, replyCoder, host, options | LIM_USE_TCP,
                    replyHdr);
}

// The outcome is dropped, but a failure still changes vyerrno.
void callLimCode10_(const char* host) {
    (void)callLim_(10, nullptr, nullptr, nullptr, nullptr, host, 0, nullptr);
}

// Sends an already encoded request to one named host over a TCP channel of its own, leaving the
// slots and the known master alone. Returns the length from the reply's header, so 0 is a success,
// or -1. The caller owns *replyBody, which stays null on failure; a null host fails with vyerrno
// 46.
int cmdCallLIM_(const char* host, char* request, int length, char** replyBody,
                struct VYRHeader* replyHdr) {
    static const char kFn[] = "cmdCallLIM_";
    CallLock lock;
    if (commOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine ... host=<%s>", kFn,
                  host != nullptr ? host : "NULL");
    }
    if (replyBody != nullptr) {
        *replyBody = nullptr;
    }
    vyerrno = 0;
    int port = configuredPort("tcp");
    if (port <= 0) {
        return -1;
    }
    if (commOn()) {
        vy_syslog(LOG_DEBUG, "%s: lim_port = %d", kFn, port);
    }
    struct addrinfo* chain = host != nullptr ? ns_getAddrinfoByName_(host) : nullptr;
    if (chain == nullptr) {
        vyerrno = 46;
        if ((logclass & LC_TRACE) != 0) {
            vy_syslog(LOG_DEBUG, "cmdCallLIM: ns_getAddrinfoByName_(%s) failed:%m",
                      host != nullptr ? host : "NULL");
        }
        return -1;
    }
    // The first record is taken whatever its family, and the socket is opened to match it, so the
    // lim family need not have been chosen before.
    struct sockaddr_storage address {};
    memcpy(&address, chain->ai_addr, static_cast<size_t>(addrLength_(chain->ai_addr)));
    freeAddrChain_(chain);
    (void)addrSetPort_(reinterpret_cast<struct sockaddr*>(&address),
                       htons(static_cast<uint16_t>(port)));
    if ((logclass & LC_TRACE) != 0) {
        char text[256];
        const char* shown =
            addrToStr_(reinterpret_cast<struct sockaddr*>(&address), text, sizeof text, 0);
        vy_syslog(LOG_DEBUG1, "serv_connect: Server host address is <%s>, port number is <%d>",
                  shown != nullptr ? shown : "<unknown>", port);
    }
    int chan = chanClientSocketExt_(address.ss_family, SOCK_STREAM, 0, 0);
    if (chan < 0) {
        return -1;
    }
    // Makes sure that ECONNREFUSED below comes from this connect and not from an earlier call.
    errno = 0;
    if (chanConnectExt_(chan, reinterpret_cast<struct sockaddr*>(&address),
                        limConnTimeout_ * 1000) < 0) {
        if (errno == ECONNREFUSED) {
            vyerrno = 5;
        }
        chanClose_(chan);
        return -1;
    }
    chanBuf sent{};
    sent.data = request;
    sent.len = length;
    chanBuf reply{};
    struct VYRHeader hdr {};
    int rc = chanRpc_(chan, &sent, &reply, &hdr, limRecvTimeout_ * 1000);
    chanClose_(chan);
    if (rc < 0) {
        return -1;
    }
    if (replyHdr != nullptr) {
        *replyHdr = hdr;
    }
    if (replyBody != nullptr) {
        *replyBody = reply.data;
    } else {
        free(reply.data);
    }
    return static_cast<int>(hdr.length);
}

// Code 4 decodes the daemon's text straight into the buffer; any other code asks for the master's
// record, stores the master for later calls and copies its name.
int getname_(int code, char* buffer, int size) {
    CallLock lock;
    if (initenv_(nullptr, nullptr) < 0) {
        return -1;
    }
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "getname_");
    }
    if (code == 4) {
        boundedText text{buffer, size};
        return callLim_(4, nullptr, nullptr, &text, codeBoundedText, nullptr, LIM_LOCAL, nullptr);
    }
    // Decoded into the shared masterInfo_ and not into a local, because learnMaster reads the TCP
    // port from there.
    if (callLim_(5, nullptr, nullptr, &masterInfo_, codeMasterInfo, nullptr, LIM_LOCAL, nullptr) <
        0) {
        return -1;
    }
    struct sockaddr_storage master {};
    if (!resolve(masterInfo_.hostName, &master, false)) {
        return -1;
    }
    // Has to be compared before learnMaster overwrites the slot. Channels are closed only if the
    // master has moved; otherwise they stay usable.
    if (addrEqual_(reinterpret_cast<struct sockaddr*>(&master), slotAddr(LIM_MASTER)) != 0) {
        closeChan(LIM_MASTER);
        closeChan(LIM_TCP);
    }
    learnMaster(&master);
    // A name longer than size - 1 characters is cut, not refused.
    snprintf(buffer, static_cast<size_t>(size), "%s", masterInfo_.hostName);
    return 0;
}

// Asks for the master afresh at each call and so also renews the MASTER and TCP slots, which
// tcpAttempt relies on. Null on failure; the text is the shared buffer.
const char* vy_getmastername(void) {
    CallLock lock;
    if ((logclass & LC_TRACE) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Entering this routine...", "vy_getmastername");
    }
    // Put back after the lookup whatever its result, so the caller's own setting is not lost.
    int saved = g_forceMulticast;
    if (g_multicastMasterName) {
        g_forceMulticast = 1;
    }
    int rc = getname_(5, g_masterName, sizeof g_masterName);
    g_forceMulticast = saved;
    return rc < 0 ? nullptr : g_masterName;
}

// Returns to the state before the first call, so the next one reads the port, address family and
// time limits again. The two multicast switches keep their settings.
void resetLimCalls_(void) {
    CallLock lock;
    // Must come before the next call's initLimSockIds_, which overwrites the channel numbers and
    // would lose any still open.
    for (int slot = 0; slot < 4; ++slot) {
        closeChan(slot);
    }
    g_firstCall = true;
    limRetryCount_ = -1;
    limAddrFamily_ = -1;
    free(g_serverHostList);
    g_serverHostList = nullptr;
    g_serverHostListBuilt = false;
    free(g_keptName);
    g_keptName = nullptr;
    free(lastTcpHost_);
    lastTcpHost_ = nullptr;
    free(lastTcpMaster_);
    lastTcpMaster_ = nullptr;
    if (g_tablesMade) {
        // The tables serve only as sets of names with no values stored, so there are none to free.
        h_freeTabWith_(&g_refreshedHosts, H_KEEP_VALUES);
        h_freeTabWith_(&g_firstLookupHosts, H_KEEP_VALUES);
        g_tablesMade = false;
    }
    memset(&masterInfo_, 0, sizeof masterInfo_);
    masterknown_ = 0;
    flagFloatClient = 0;
}
