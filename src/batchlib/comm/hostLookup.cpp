// The hosts file, the filtered resolver and the host entry cache of the older
// lookups (see hostLookup.h). Everything here is process-wide; the module lock
// is taken by every public call and is recursive, as the calls nest.
#include "batchlib/comm/hostLookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/addrRange.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/funcProfile.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/lineReader.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordLists.h"
#include "batchlib/comm/addrOrder.h"
#include "batchlib/comm/fixedIo.h"
#include "batchlib/comm/hostRange.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sigHelpers.h"
#include "batchlib/comm/sockAddr.h"

// Optional source of a host's attribute flags. While it is null, loaded entries get flags 0, and
// an answer of -1 is turned into 0 as well when an entry is loaded.
hostAttribFunc_ getHostAttribFuncP = nullptr;
// Counts the slots looked at by lookups by name, not the lookups: a hit in the third slot adds 3.
long nPERF_FindHostInCacheByNameCnt = 0;
// Seconds a lookup may wait for the helper process. A negative value means that no helper is used
// and the system resolver is called directly.
int libHostLookupTimeout = -1;
int virtualCluster = 0;
// Heap text: getMyVirtualHostName_ frees it when it takes a new name from the environment, so
// whatever is stored here must come from malloc or strdup.
char* myVirtualHostname = nullptr;
int daemonId = 0;

// File-local: the name service has functions of the same names.
namespace hostlookup {
namespace {

// Bounds of the static entries: a name of 127 characters, 35 aliases.
constexpr int kNameMax = 127;
// The pointer arrays have one element more than this, for the closing null. Aliases beyond the
// limit are dropped without a message.
constexpr int kAliasMax = 35;
constexpr int kAddrMax = 35;
// Limit of alias words on one line for the hosts-file cache, counted before ranges are expanded.
constexpr int kHashAliasMax = 511;

// Holds the module mutex for a scope, so early returns release it too. Results returned by pointer
// outlive the lock: they lie in static entries or cache slots that a later call may overwrite or
// free.
class ModuleLock {
  public:
    ModuleLock() { pthread_mutex_lock(&mutex()); }
    ~ModuleLock() { pthread_mutex_unlock(&mutex()); }
    ModuleLock(const ModuleLock&) = delete;
    ModuleLock& operator=(const ModuleLock&) = delete;

  private:
    // A function-local static with a constant initializer is ready before any constructor runs, so
    // a lookup during start-up finds a usable mutex.
    static pthread_mutex_t& mutex() {
        static pthread_mutex_t m = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
        return m;
    }
};

bool traceOn() {
    return (logclass & LC_TRACE) != 0;
}
bool commOn() {
    return (logclass & LC_COMM) != 0;
}
bool traceOrComm() {
    return (logclass & (LC_TRACE | LC_COMM)) != 0;
}

// Copies at most size - 1 characters and ends the copy: names longer than a
// static entry's field are cut there, never written past it.
void copyBounded(char* dest, size_t size, const char* src) {
    // A 200-character name in a 128-byte field is copied as 127 characters and a null.
    size_t n = strnlen(src, size - 1);
    memcpy(dest, src, n);
    dest[n] = '\0';
}

// A host entry with one address, in fixed storage that the next call of
// its owner overwrites.
struct StaticEntry {
    char name[kNameMax + 1];
    char aliases[kAliasMax][kNameMax + 1];
    // These point into the arrays of the same object. A plain copy of the struct would still point
    // into the original, so entries are used in place.
    char* aliasPtrs[kAliasMax + 1];
    char addrs[kAddrMax][4];
    char* addrPtrs[kAddrMax + 1];
    struct hostent ent;

    // Starts a new answer. Clearing the first pointer of each list is enough to empty it; the old
    // texts are overwritten as new ones are added.
    void reset(const char* official) {
        copyBounded(name, sizeof name, official);
        aliasPtrs[0] = nullptr;
        addrPtrs[0] = nullptr;
        ent.h_name = name;
        ent.h_aliases = aliasPtrs;
        ent.h_addrtype = AF_INET;
        ent.h_length = 4;
        ent.h_addr_list = addrPtrs;
    }
    // The end of a null-ended list of at most max pointers; -1 when full.
    static int nextFree(char* const* ptrs, int max) {
        // The closing null may sit at index max, which the array still has, so the walk ends
        // inside it. With 35 aliases n reaches 35 and the list counts as full.
        int n = 0;
        while (ptrs[n] != nullptr) {
            ++n;
        }
        return n < max ? n : -1;
    }
    void addAlias(const char* alias) {
        int n = nextFree(aliasPtrs, kAliasMax);
        if (n < 0) {
            return;
        }
        copyBounded(aliases[n], sizeof aliases[n], alias);
        aliasPtrs[n] = aliases[n];
        aliasPtrs[n + 1] = nullptr;
    }
    void addAddr(const void* address) {
        int n = nextFree(addrPtrs, kAddrMax);
        if (n < 0) {
            return;
        }
        memcpy(addrs[n], address, 4);
        addrPtrs[n] = addrs[n];
        addrPtrs[n + 1] = nullptr;
    }
};

// Each source has its own storage because one answer is read while another is built:
// filteredGetHostByName copies from the resolver's entry into the filtered one.
StaticEntry g_fileEntry;
StaticEntry g_resolverEntry;
StaticEntry g_filteredEntry;

// The hosts-file cache.
bool g_hashBuilt = false;
// Maps official names and aliases to entries. Several keys can point to one entry, so the table
// does not own them.
hTable g_hashCache;
// Owns the table's entries, each listed once, so that resetHostLookup_ can free them without
// following shared keys.
std::vector<struct hostent*> g_hashEntries;
// Tells that the filter setting has been handled, even if it was empty; only a reset clears it.
bool g_filterLoaded = false;

// The name server child.
pid_t g_serverPid = -1;
// The parent's ends of two pipes: requests go out here, one-byte answers come back on the other.
// Both are -1 while no child runs.
int g_requestFd = -1;
int g_answerFd = -1;

// The host entry cache.
hostNSEnt* g_cache = nullptr;
// Lifetime in seconds of entries without special flags; it becomes 0 in DHCP mode.
int g_normalTtl = HOSTNS_TTL;
bool g_dhcp = false;
time_t g_lastAttribRefresh = 0;
// The machine's own name, kept once it has been resolved. An empty first character means that it
// is not known yet.
char g_myName[128];
char g_portText[32];
char g_sinText[128];

bool readConfiguration() {
    return initenv_(nullptr, nullptr) >= 0;
}

std::string hostsFile() {
    const char* dir =
        uxtEnabled ? genParams_[GP_UXT_CONFDIR].paramValue : genParams_[GP_VYR_CONFDIR].paramValue;
    return std::string(dir != nullptr ? dir : "") + "/hosts";
}

const char* confDirKey() {
    return uxtEnabled ? "UXT_CONFDIR" : "VYR_CONFDIR";
}

void loadNetFilter() {
    if (!g_filterLoaded) {
        // Set first and whatever the setter returns, so the setting is handled once and not again
        // for each address tested.
        g_filterLoaded = true;
        (void)setVyrHostNetFilter_(genParams_[GP_VYR_HOST_NET_FILTER].paramValue);
    }
}

bool filterConfigured() {
    loadNetFilter();
    return vyrHostNetFilter.count > 0;
}

std::string addrText(const void* address) {
    char text[INET_ADDRSTRLEN] = "";
    if (inet_ntop(AF_INET, address, text, sizeof text) == nullptr) {
        // An empty text stands for failure; matchAddrWithVyrHostNetFilter answers it with -1, no
        // match.
        return "";
    }
    return text;
}

// Whether a name of the line stands for the name asked: prefix-equal, or
// one of the names of a range.
bool lineNameMatches(const std::string& word, const char* name) {
    return hostNamePrefixEq_(word.c_str(), name) || isHostInRange_(name, word.c_str());
}

// Frees what the entry points to, not the entry itself, and zeroes it. The null name left behind
// is what marks a cache slot as free, and it makes a second call harmless.
void freeHostEnt(struct hostent* ent) {
    if (ent == nullptr) {
        return;
    }
    free(ent->h_name);
    if (ent->h_aliases != nullptr) {
        for (char** a = ent->h_aliases; *a != nullptr; ++a) {
            free(*a);
        }
        free(ent->h_aliases);
    }
    if (ent->h_addr_list != nullptr) {
        for (char** a = ent->h_addr_list; *a != nullptr; ++a) {
            free(*a);
        }
        free(ent->h_addr_list);
    }
    memset(ent, 0, sizeof *ent);
}

int countOf(char** list) {
    int n = 0;
    while (list != nullptr && list[n] != nullptr) {
        ++n;
    }
    return n;
}

// Appends a copy of the text to a null-terminated list; false on memory.
bool appendText(char*** list, const char* text) {
    // The list must be null or end with a null, as its length is counted anew on each call.
    int n = countOf(*list);
    char* copy = strdup(text);
    // n + 2 makes room for the old elements, the new one and the closing null.
    auto** grown = static_cast<char**>(realloc(*list, sizeof(char*) * static_cast<size_t>(n + 2)));
    if (copy == nullptr || grown == nullptr) {
        free(copy);
        // A successful realloc may have moved the list, so its new address is stored even though
        // the text could not be copied. The caller's old pointer would be dangling.
        if (grown != nullptr) {
            *list = grown;
        }
        return false;
    }
    grown[n] = copy;
    grown[n + 1] = nullptr;
    *list = grown;
    return true;
}

// Adds a name of the hosts file as a key of the entry; an existing key is a
// duplicate and stays with its first entry.
bool addHashKey(struct hostent* ent, const std::string& name, bool isAlias) {
    int isNew = 0;
    hEnt* key = h_addEnt_(&g_hashCache, name.c_str(), &isNew);
    if (key == nullptr) {
        return false;
    }
    // The first definition wins. The later entry does not get the name in its alias list either,
    // but this is no error and the rest of the line is still read.
    if (!isNew) {
        if (isAlias && traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: Host alias %s has duplicate definition", "mkHashCache",
                      name.c_str());
        }
        return true;
    }
    key->hData = ent;
    return !isAlias || appendText(&ent->h_aliases, name.c_str());
}

// Every name an alias word stands for: the names of a range, or itself.
std::vector<std::string> namesOf(const std::string& word) {
    std::vector<std::string> names;
    if (checkRangeSyntax(word.c_str())) {
        // The buffer is the output and also the only state passed from one call to the next, so it
        // starts empty and must not be changed inside the loop.
        char buffer[1025] = "";
        while (nextAlphaNumericRange(buffer, word.c_str()) != nullptr) {
            names.emplace_back(buffer);
        }
    } else {
        names.push_back(word);
    }
    return names;
}

bool readHashLine(const std::vector<std::string>& words) {
    struct in_addr address {};
    // Short lines and lines whose first word is not an IPv4 address are skipped as a success.
    // False is kept for lack of memory, which ends the whole load.
    if (words.size() < 2 || inet_pton(AF_INET, words[0].c_str(), &address) != 1) {
        return true;
    }
    size_t last = words.size();
    // Words 0 and 1 are the address and the official name. Of 600 words 598 would be aliases; last
    // becomes 513, so words 2 to 512 are used, 511 in all.
    if (last - 2 > static_cast<size_t>(kHashAliasMax)) {
        last = 2 + kHashAliasMax;
        vy_syslog(LOG_WARNING, "%s: some aliases have been ignore from reading $%s/hosts",
                  "mkHashCache", confDirKey());
    }
    const std::string& official = words[1];
    // The name may be known from an earlier line, as official name or as alias. The address then
    // joins that entry, so a host listed on several lines gathers its addresses in one place.
    hEnt* known = h_getEnt_(&g_hashCache, official.c_str());
    struct hostent* ent = known != nullptr ? static_cast<struct hostent*>(known->hData) : nullptr;
    if (ent == nullptr) {
        ent = static_cast<struct hostent*>(calloc(1, sizeof *ent));
        if (ent == nullptr || (ent->h_name = strdup(official.c_str())) == nullptr) {
            free(ent);
            return false;
        }
        ent->h_addrtype = AF_INET;
        ent->h_length = 4;
        // An empty list is a real array holding one null, so later code can walk it and grow it
        // like any other.
        ent->h_aliases = static_cast<char**>(calloc(1, sizeof(char*)));
        ent->h_addr_list = static_cast<char**>(calloc(1, sizeof(char*)));
        if (ent->h_aliases == nullptr || ent->h_addr_list == nullptr) {
            freeHostEnt(ent);
            free(ent);
            return false;
        }
        if (g_hashEntries.size() == g_hashEntries.capacity()) {
            g_hashEntries.reserve(g_hashEntries.size() + 64);
        }
        // Recorded before the key is added, so that the entry is still freed by a reset if adding
        // the key fails.
        g_hashEntries.push_back(ent);
        if (!addHashKey(ent, official, false)) {
            return false;
        }
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: host %s addr %s added to hashCache", "mkHashCache",
                      official.c_str(), words[0].c_str());
        }
    }
    // An address that the filter rejects leaves the list as it was, and the names of the line are
    // still added. Null means that the old list is unchanged and still belongs to the entry.
    char** grown = addCacheAddr_(ent->h_addr_list, countOf(ent->h_addr_list),
                                 reinterpret_cast<const char*>(&address));
    if (grown == nullptr) {
        return false;
    }
    ent->h_addr_list = grown;
    for (size_t i = 2; i < last; ++i) {
        for (const std::string& name : namesOf(words[i])) {
            if (!addHashKey(ent, name, true)) {
                return false;
            }
        }
    }
    return true;
}

// Its preference; -1 for none, the count of patterns standing for "worst".
int preferenceOf(const void* address) {
    std::string text = addrText(address);
    return matchAddrWithVyrHostNetFilter(text.c_str());
}

// The name server: a child that resolves one name at a time and answers one
// byte, so that the parent can give up on it after the time limit.
void stopNameServer() {
    // Closing the pipes also ends a child that is waiting for a request, as its read then comes up
    // short.
    if (g_requestFd >= 0) {
        close(g_requestFd);
    }
    if (g_answerFd >= 0) {
        close(g_answerFd);
    }
    g_requestFd = -1;
    g_answerFd = -1;
    // The test matters for kill: a pid of -1 would signal every process the caller may signal.
    // waitpid then collects the child so that no zombie stays behind.
    if (g_serverPid > 0) {
        kill(g_serverPid, SIGTERM);
        (void)waitpid(g_serverPid, nullptr, 0);
    }
    g_serverPid = -1;
}

// The child's whole life: read a request, answer one byte, until a pipe fails or the parent closes
// its end. It leaves through _exit so that exit handlers and buffered output inherited from the
// parent do not run a second time.
[[noreturn]] void serveNames(int requestFd, int answerFd) {
    static const char kFn[] = "resolveHostByDNS";
    defaultAllSigs_();
    for (;;) {
        unsigned char header[4];
        int cc = b_read_fix(requestFd, reinterpret_cast<char*>(header), 4);
        if (cc != 4) {
            vy_syslog(LOG_ERR, "%s: b_read_fix failed, cc=%d: %m", kFn, cc);
            _exit(255);
        }
        // The length comes in network byte order and counts the four-letter tag: bytes 0 0 0 9
        // announce "NAME" and five more characters.
        uint32_t length = (static_cast<uint32_t>(header[0]) << 24) |
                          (static_cast<uint32_t>(header[1]) << 16) |
                          (static_cast<uint32_t>(header[2]) << 8) | header[3];
        // Zero-filled and larger than the longest request accepted, so the text ends in a null
        // even if none was sent.
        char request[1024] = {};
        // A request longer than the buffer is refused: the child stops, and
        // the parent, finding the pipe closed, treats the lookup as failed
        // internally.
        if (length < 4 || length >= sizeof request) {
            vy_syslog(LOG_ERR, "%s: request of %u bytes refused", kFn, length);
            _exit(255);
        }
        cc = b_read_fix(requestFd, request, static_cast<int>(length));
        if (cc != static_cast<int>(length)) {
            vy_syslog(LOG_ERR, "%s: b_read_fix failed, cc=%d: %m", kFn, cc);
            _exit(255);
        }
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: got host <%s>", kFn, request);
        }
        char answer = '0';
        // The text follows the tag. Any tag other than NAME makes it a dotted address to be looked
        // up in reverse.
        const char* text = request + 4;
        if (strncmp(request, "NAME", 4) == 0) {
            struct addrinfo hints {};
            hints.ai_family = AF_INET;
            struct addrinfo* chain = nullptr;
            if (sysGetaddrinfo_(text, nullptr, &hints, &chain) != 0) {
                vy_syslog(LOG_ERR, "%s: gethostbyname(%s) failed", kFn, text);
            } else {
                // The addresses are dropped. A '1' only tells the parent that the resolver answers
                // for this name, and the parent then repeats the call in its own process.
                freeAddrinfo_(chain);
                answer = '1';
            }
        } else {
            struct sockaddr_in sin {};
            sin.sin_family = AF_INET;
            char host[NI_MAXHOST];
            if (inet_pton(AF_INET, text, &sin.sin_addr) != 1 ||
                sysGetnameinfo_(reinterpret_cast<struct sockaddr*>(&sin), sizeof sin, host,
                                sizeof host, nullptr, 0, NI_NAMEREQD) != 0) {
                vy_syslog(LOG_ERR, "%s: gethostbyaddr(%s) failed", kFn, text);
            } else {
                answer = '1';
            }
        }
        if (b_write_fix(answerFd, &answer, 1) != 1) {
            _exit(255);
        }
    }
}

// 0 resolvable, 1 not resolvable, 2 no answer in time, 3 internal failure.
// File-local: the name service has its own, with other messages and a limit
// in milliseconds.
int resolveHostByDNS(const char* text, bool byName, int seconds) {
    static const char kFn[] = "resolveHostByDNS";
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ...", kFn);
    }
    if (g_serverPid > 0) {
        // An idle child has nothing to say, so an event here is a leftover answer or a closed
        // pipe. The child is replaced, because after a leftover each answer would belong to the
        // question before.
        struct pollfd p = {g_answerFd, POLLIN, 0};
        int rc = poll(&p, 1, 0);
        if (rc != 0) {
            if (rc < 0) {
                vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "rd_select_");
            } else {
                vy_syslog(LOG_ERR, "%s: got exception", "rd_select_");
            }
            stopNameServer();
        }
    }
    if (g_serverPid <= 0) {
        int in[2];
        int out[2];
        // O_CLOEXEC keeps programs started later from holding these ends open, which would hide
        // from one side that the other has gone.
        if (pipe2(in, O_CLOEXEC) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "pipe(in)");
            return 3;
        }
        if (pipe2(out, O_CLOEXEC) < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "pipe(out)");
            close(in[0]);
            close(in[1]);
            return 3;
        }
        pid_t pid = forkSafe_();
        if (pid < 0) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "fork");
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            return 3;
        }
        if (pid == 0) {
            // Each side closes the ends it does not use. Otherwise the child would hold the
            // writing end of its own request pipe and would not notice the parent closing it.
            close(in[1]);
            close(out[0]);
            serveNames(in[0], out[1]);
        }
        // With the parent's copy of the answer end closed, the death of the child shows up as a
        // hang-up in poll.
        close(in[0]);
        close(out[1]);
        g_serverPid = pid;
        g_requestFd = in[1];
        g_answerFd = out[0];
        vy_syslog(LOG_INFO, "%s: new name resolution server <%d> created", kFn,
                  static_cast<int>(pid));
    }
    unsigned char request[1100];
    int size = ns_resolverRequest_(byName ? 1 : 0, text, request, sizeof request);
    // Nothing has been sent at this point, so the child stays usable for the next lookup.
    if (size < 0) {
        return 3;
    }
    if (b_write_fix(g_requestFd, reinterpret_cast<char*>(request), size) != size) {
        vy_syslog(LOG_ERR, "%s: b_write_fix <%s> failed, cc=%d: %m", kFn, text, -1);
        stopNameServer();
        return 3;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: b_write_fix <%s> ok", kFn, text);
    }
    struct pollfd p = {g_answerFd, POLLIN, 0};
    int rc;
    do {
        // 5 seconds become 5000 milliseconds, and 0 accepts only an answer that is already there.
        // A wait interrupted by a signal starts again with the full limit.
        rc = poll(&p, 1, seconds * 1000);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", kFn, "rd_select");
        stopNameServer();
        return 3;
    }
    if (rc == 0) {
        vy_syslog(LOG_ERR, "%s: failed to resolve host <%s>: communication timeout", kFn, text);
        // The child must go, because its late answer would otherwise be read as the verdict on the
        // next name.
        stopNameServer();
        return 2;
    }
    char answer = 0;
    int cc = b_read_fix(g_answerFd, &answer, 1);
    if (cc != 1) {
        vy_syslog(LOG_ERR, "%s: b_read_fix failed, cc=%d: %m", kFn, cc);
        stopNameServer();
        return 3;
    }
    if (answer == '0') {
        vy_syslog(LOG_INFO, "%s: host <%s> resolution failed, in time", kFn, text);
        return 1;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: host <%s> successfully resolved in time", kFn, text);
    }
    return 0;
}

// The system resolver's IPv4 answer for a name, as a static entry.
struct hostent* resolverByName(const char* name) {
    struct addrinfo hints {};
    hints.ai_family = AF_INET;
    // Naming one socket type keeps getaddrinfo from listing the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    struct addrinfo* chain = nullptr;
    if (sysGetaddrinfo_(name, nullptr, &hints, &chain) != 0 || chain == nullptr) {
        return nullptr;
    }
    // getaddrinfo puts the canonical name on the first element only. The pointer may lead into the
    // chain, so the name is copied by reset before the chain is freed.
    const char* official = chain->ai_canonname != nullptr ? chain->ai_canonname : name;
    g_resolverEntry.reset(official);
    // Keeping the name asked for as an alias lets a later lookup with the same name find the cache
    // slot.
    if (strcasecmp(official, name) != 0) {
        g_resolverEntry.addAlias(name);
    }
    for (struct addrinfo* a = chain; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET) {
            g_resolverEntry.addAddr(&reinterpret_cast<struct sockaddr_in*>(a->ai_addr)->sin_addr);
        }
    }
    freeAddrinfo_(chain);
    // An answer without a single IPv4 address counts as no answer.
    return g_resolverEntry.addrPtrs[0] != nullptr ? &g_resolverEntry.ent : nullptr;
}

struct hostent* resolverByAddr(const void* address) {
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    memcpy(&sin.sin_addr, address, 4);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes an address without a name fail, where otherwise its digits would come back
    // as a host name.
    if (sysGetnameinfo_(reinterpret_cast<struct sockaddr*>(&sin), sizeof sin, host, sizeof host,
                        nullptr, 0, NI_NAMEREQD) != 0) {
        return nullptr;
    }
    g_resolverEntry.reset(host);
    g_resolverEntry.addAddr(address);
    return &g_resolverEntry.ent;
}

// A lower-case copy of the name without a listed domain; null (vyerrno 23)
// when memory runs out. A domain is stripped only at a "." boundary, so
// "random" keeps its name under the domain "dom". File-local: the name
// service has its own with other messages.
char* unifyOfficialName(const char* name) {
    char* copy = strdup(name);
    if (copy == nullptr) {
        vy_syslog(LOG_ERR, "%s: strdup for hname failed", "unifyOfficialName");
        vyerrno = 23;
        return nullptr;
    }
    size_t length = strlen(copy);
    const char* list = stripDomains_;
    while (list != nullptr && *list != '\0') {
        // Leading dots are skipped with the separators, so ".dom" and "dom" mean the same domain.
        while (*list == ':' || *list == ' ' || *list == '.') {
            ++list;
        }
        size_t n = strcspn(list, ": ");
        // n + 1 < length leaves at least one character before the dot. For "Node1.Dom.Org" and the
        // domain "dom.org" length is 13, n is 7 and the dot sits at index 5, so "Node1" remains
        // and "node1" is returned. Only the first domain that matches is removed.
        if (n > 0 && n + 1 < length && copy[length - n - 1] == '.' &&
            strncasecmp(copy + length - n, list, n) == 0) {
            copy[length - n - 1] = '\0';
            break;
        }
        list += n;
    }
    for (char* p = copy; *p != '\0'; ++p) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    return copy;
}

int attribFor(const char* name) {
    if (getHostAttribFuncP == nullptr) {
        return 0;
    }
    int flags = getHostAttribFuncP(name, -1);
    return flags == -1 ? 0 : flags;
}

void initHostNSCache() {
    const char* dhcp = genParams_[GP_VYR_DHCP_ENV].paramValue;
    if (dhcp == nullptr) {
        dhcp = getenv("VYR_DHCP_ENV");
    }
    // The presence of the setting decides, not its value: even an empty environment variable turns
    // DHCP mode on.
    if (dhcp != nullptr) {
        g_normalTtl = 0;
        g_dhcp = true;
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: Enable DHCP support", "initHostNSCache");
        }
    } else {
        g_normalTtl = HOSTNS_TTL;
    }
    // Zeroed slots have no name, so all of them start out free. If this fails, g_cache stays null
    // and the next lookup tries again.
    g_cache = static_cast<hostNSEnt*>(calloc(HOSTNS_CACHE_SLOTS, sizeof(hostNSEnt)));
}

bool slotUsed(const hostNSEnt& slot) {
    return slot.hostEnt.h_name != nullptr;
}

bool slotMatchesName(const hostNSEnt& slot, const char* name) {
    if (hostNamePrefixEq_(slot.hostEnt.h_name, name)) {
        return true;
    }
    // Only aliases are tested as ranges. my_gethostbyname keeps the range words of a line
    // unexpanded when it scans the file, so one alias can stand for many hosts.
    for (char** a = slot.hostEnt.h_aliases; a != nullptr && *a != nullptr; ++a) {
        if (hostNamePrefixEq_(*a, name) || isHostInRange_(name, *a)) {
            return true;
        }
    }
    return false;
}

bool slotMatchesAddr(const hostNSEnt& slot, const void* address) {
    for (char** a = slot.hostEnt.h_addr_list; a != nullptr && *a != nullptr; ++a) {
        // The comparison reads h_length bytes, 4 for entries built in this module, so the caller's
        // address must have as many.
        if (memcmp(*a, address, static_cast<size_t>(slot.hostEnt.h_length)) == 0) {
            return true;
        }
    }
    return false;
}

int ttlOf(const hostNSEnt& slot) {
    // Entries with flag 1 or 8 keep the full lifetime even in DHCP mode, where the lifetime of
    // others is 0.
    return (slot.attribFlags & (1 | 8)) != 0 ? HOSTNS_TTL : g_normalTtl;
}

bool needsRefresh(const hostNSEnt& slot, int options) {
    if ((options & HOSTNS_FORCE) != 0) {
        return true;
    }
    // The age must exceed the lifetime, so with a lifetime of 0 an entry is still fresh within the
    // second in which it was loaded.
    bool expired = time(nullptr) - slot.loadTime > ttlOf(slot);
    // In DHCP mode an expired entry is renewed only for callers that ask for it; the others get it
    // as it is.
    return expired && (!g_dhcp || (options & HOSTNS_DHCP_REFRESH) != 0);
}

void logExit(int level, const char* fn, const hostNSEnt* slot) {
    if (!traceOn()) {
        return;
    }
    if (slot == nullptr) {
        vy_syslog(level, "%s: Exit this routine, hostNSCacheEntP = NULL", fn);
    } else if (slot->hostEnt.h_addr_list != nullptr && slot->hostEnt.h_addr_list[0] != nullptr) {
        vy_syslog(level, "%s: Exit this routine, official = %s, addr = %s", fn,
                  slot->hostEnt.h_name, addrText(slot->hostEnt.h_addr_list[0]).c_str());
    } else {
        vy_syslog(level, "%s: Exit this routine, official = %s, addr = NULL", fn,
                  slot->hostEnt.h_name);
    }
}

// The slot for a miss: the first free one, else the least recently used
// (freed), else the first.
// The used slot that matches, or null; on the way it notes the first free
// slot and the least recently used one, where a miss is put. visits, if
// given, counts the slots looked at.
template <typename Match>
hostNSEnt* scanCache(Match match, hostNSEnt** firstFree, hostNSEnt** lru, long* visits = nullptr) {
    // A match ends the scan early, so the two notes are complete only after a null result, the one
    // case in which they are used.
    for (int i = 0; i < HOSTNS_CACHE_SLOTS; ++i) {
        if (visits != nullptr) {
            ++*visits;
        }
        hostNSEnt& slot = g_cache[i];
        if (!slotUsed(slot)) {
            if (*firstFree == nullptr) {
                *firstFree = &slot;
            }
            continue;
        }
        if (match(slot)) {
            return &slot;
        }
        // Use times are whole seconds and often equal; the strict comparison then keeps the lower
        // slot.
        if (*lru == nullptr || slot.useTime < (*lru)->useTime) {
            *lru = &slot;
        }
    }
    return nullptr;
}

// Reusing a slot frees its entry, so pointers that a caller got from it earlier become invalid.
hostNSEnt* slotForMiss(hostNSEnt* firstFree, hostNSEnt* lru) {
    if (firstFree != nullptr) {
        return firstFree;
    }
    if (lru != nullptr) {
        freeHostEnt(&lru->hostEnt);
        lru->attribFlags = 0;
        return lru;
    }
    return &g_cache[0];
}

bool fillEmpty(hostNSEnt* slot, const char* name, int flags) {
    // The old contents go first, so name must not point into this slot.
    freeHostEnt(&slot->hostEnt);
    slot->hostEnt.h_name = strdup(name);
    slot->hostEnt.h_aliases = static_cast<char**>(calloc(1, sizeof(char*)));
    slot->hostEnt.h_addr_list = static_cast<char**>(calloc(1, sizeof(char*)));
    if (slot->hostEnt.h_name == nullptr || slot->hostEnt.h_aliases == nullptr ||
        slot->hostEnt.h_addr_list == nullptr) {
        // Clears what was built so far, which makes the slot count as free again.
        freeHostEnt(&slot->hostEnt);
        vyerrno = 23;
        return false;
    }
    slot->hostEnt.h_addrtype = AF_INET;
    slot->hostEnt.h_length = 4;
    slot->attribFlags = flags;
    slot->loadTime = time(nullptr);
    slot->useTime = slot->loadTime;
    return true;
}

bool hasAddr(const struct hostent* ent) {
    return ent != nullptr && ent->h_addr_list != nullptr && ent->h_addr_list[0] != nullptr;
}

}  // namespace
}  // namespace hostlookup

using namespace hostlookup;

void mkHashCache(void) {
    ModuleLock lock;
    if (g_hashBuilt) {
        return;
    }
    // Set before the work, so a missing file, a disabled cache or a memory failure is not tried
    // again until a reset. my_gethostbyname then depends on reading the file itself.
    g_hashBuilt = true;
    (void)copyParamValue_(&genParams_[GP_VYR_HOST_CACHE_DISABLE].paramValue,
                          &genParams_[GP_UXT_HOST_CACHE_DISABLE].paramValue);
    // With this parameter present, whatever its value, the table gets no buckets and each lookup
    // in it is a miss.
    if (genParams_[GP_VYR_HOST_CACHE_DISABLE].paramValue != nullptr) {
        return;
    }
    std::string path = hostsFile();
    struct stat st {};
    if (stat(path.c_str(), &st) < 0) {
        // A missing hosts file is an ordinary case and is not logged.
        if (errno != ENOENT) {
            vy_syslog(LOG_ERR, "%s: %s() failed, %m.", "mkHashCache", "stat");
        }
        return;
    }
    // Sizes the table by the file, one bucket for each 40 bytes: a file of 4000 bytes asks for
    // 100.
    h_initTab(&g_hashCache, static_cast<int>(st.st_size / 40));
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        return;
    }
    int lineNum = 0;
    char* line;
    while ((line = readLine_(f, &lineNum, 1)) != nullptr) {
        // Only lack of memory stops the load. Entries from the lines before stay in the table and
        // are used.
        if (!readHashLine(wordsOf_(line))) {
            vyerrno = 23;
            break;
        }
    }
    fclose(f);
}

struct hostent* gethashCacheEnt(const char* name) {
    ModuleLock lock;
    if (name == nullptr || !h_tabHasBuckets_(&g_hashCache)) {
        return nullptr;
    }
    hEnt* key = h_getEnt_(&g_hashCache, name);
    if (key == nullptr) {
        return nullptr;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: host %s is in hashCache", "gethashCacheEnt()", name);
    }
    // The entry still belongs to the table and may serve several names, so callers copy it, as
    // loadHostEnt_ does, before changing anything.
    return static_cast<struct hostent*>(key->hData);
}

// Returns the list to use from now on. A rejected address or a failed malloc gives a list with its
// old contents; null means that realloc failed and the old list is still valid and owned by the
// caller.
char** addCacheAddr_(char** list, int count, const char* address) {
    int preference = 0;
    if (filterConfigured()) {
        preference = preferenceOf(address);
        if (preference < 0) {
            return list;
        }
    }
    char* copy = static_cast<char*>(malloc(4));
    auto** grown =
        static_cast<char**>(realloc(list, sizeof(char*) * static_cast<size_t>(count + 2)));
    if (copy == nullptr || grown == nullptr) {
        free(copy);
        return grown;
    }
    memcpy(copy, address, 4);
    int at = count;
    if (filterConfigured()) {
        // The new address goes before the first one with a worse preference: with 0 and 2 in the
        // list, a 1 lands at position 1. Equal ones keep their order of arrival. Without a filter
        // at stays at count, the end.
        for (int i = 0; i < count; ++i) {
            if (preferenceOf(grown[i]) > preference) {
                at = i;
                break;
            }
        }
    }
    // Moves the tail up by one. The closing null is not among the count - at elements moved and is
    // written again below.
    memmove(grown + at + 1, grown + at, sizeof(char*) * static_cast<size_t>(count - at));
    grown[at] = copy;
    grown[count + 1] = nullptr;
    return grown;
}

int matchAddrWithVyrHostNetFilter(const char* address) {
    static const char kFn[] = "matchAddrWithVyrHostNetFilter";
    ModuleLock lock;
    if (!readConfiguration() || address == nullptr || address[0] == '\0') {
        return -1;
    }
    loadNetFilter();
    // Without a filter all addresses are equally good. As 0 is also the best preference, searches
    // can stop at their first match.
    if (vyrHostNetFilter.count == 0) {
        return 0;
    }
    // The index of the first matching pattern is the preference, and lower is better. A null
    // pattern is skipped but keeps its index, so those after it do not move up.
    for (int i = 0; i < vyrHostNetFilter.count; ++i) {
        const char* pattern = vyrHostNetFilter.filters[i];
        if (pattern == nullptr) {
            if (commOn()) {
                vy_syslog(LOG_DEBUG, "%s: VYR_HOST_NET_FILTER[%d] is NULL", kFn, i);
            }
            continue;
        }
        if (matchAddrRange_(pattern, address)) {
            if (commOn()) {
                vy_syslog(LOG_DEBUG, "%s: %s matched the filter %s, preferencial order is %d", kFn,
                          address, pattern, i);
            }
            return i;
        }
    }
    if (commOn()) {
        vy_syslog(LOG_DEBUG, "%s: Cannot find a match of %s in VYR_HOST_NET_FILTER", kFn, address);
    }
    return -1;
}

struct hostent* my_gethostbyname(const char* name) {
    static const char kFn[] = "my_gethostbyname";
    ModuleLock lock;
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering...for %s", kFn, name != nullptr ? name : "NULL");
    }
    if (name == nullptr || !readConfiguration()) {
        return nullptr;
    }
    mkHashCache();
    // A miss here is not final. The scan below works without the table and also accepts names that
    // match only by lineNameMatches.
    struct hostent* cached = gethashCacheEnt(name);
    if (cached != nullptr) {
        return cached;
    }
    std::string path = hostsFile();
    FILE* f = fopen(path.c_str(), "re");
    if (f == nullptr) {
        vy_syslog(LOG_DEBUG, "%s: failed to open %s", kFn, path.c_str());
        return nullptr;
    }
    std::vector<std::string> best;
    struct in_addr bestAddr {};
    int bestPref = -1;
    bool stoppedEarly = false;
    int lineNum = 0;
    char* line;
    while ((line = readLine_(f, &lineNum, 1)) != nullptr) {
        std::vector<std::string> words = wordsOf_(line);
        struct in_addr address {};
        if (words.size() < 2 || inet_pton(AF_INET, words[0].c_str(), &address) != 1) {
            continue;
        }
        bool matches = false;
        for (size_t i = 1; i < words.size() && !matches; ++i) {
            matches = lineNameMatches(words[i], name);
        }
        if (!matches) {
            continue;
        }
        int pref = preferenceOf(&address);
        // Keeps the matching line with the lowest preference. Preferences 2, 1 and 1 leave the
        // second line, as a tie does not replace the one already found.
        if (pref < 0 || (bestPref >= 0 && pref >= bestPref)) {
            continue;
        }
        best = words;
        bestAddr = address;
        bestPref = pref;
        // Nothing can beat 0, so the scan ends. Without a filter this happens at the first
        // matching line.
        if (pref == 0) {
            stoppedEarly = true;
            break;
        }
    }
    fclose(f);
    if (bestPref < 0) {
        vy_syslog(LOG_DEBUG, "%s: host <%s> not in hostfile", kFn, name);
        return nullptr;
    }
    // The answer stays valid only until the next file lookup, by name or by address, fills the
    // same static entry.
    g_fileEntry.reset(best[1].c_str());
    for (size_t i = 2; i < best.size(); ++i) {
        g_fileEntry.addAlias(best[i].c_str());
    }
    g_fileEntry.addAddr(&bestAddr);
    if (!stoppedEarly && traceOrComm()) {
        vy_syslog(LOG_DEBUG, "%s: set IP address %s for host %s to match VYR_HOST_NET_FILTER", kFn,
                  best[0].c_str(), name);
    }
    return &g_fileEntry.ent;
}

struct hostent* filteredGetHostByName(const char* name) {
    static const char kFn[] = "filteredGetHostByName";
    ModuleLock lock;
    if ((logclass & (LC_EXEC | LC_TRACE)) != 0) {
        vy_syslog(LOG_DEBUG, "%s: Entering ... ", kFn);
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering ... for %s", "nb_gethostbyname()", name);
    }
    if (name == nullptr) {
        return nullptr;
    }
    // A child left from a time when a limit was set has no further use and is stopped.
    if (libHostLookupTimeout < 0) {
        stopNameServer();
    } else {
        int verdict = resolveHostByDNS(name, true, libHostLookupTimeout);
        // Only "not resolvable" and "no answer in time" end the lookup. After an internal failure,
        // verdict 3, the resolver is still asked, but then without a time limit.
        if (verdict == 1 || verdict == 2) {
            return nullptr;
        }
    }
    // The resolver's own time is what a slow name service costs every caller.
    static int site = 0;
    funcTiming_ timing;
    funcTiming_begin_(&timing, &site, 0);
    struct hostent* answer = resolverByName(name);
    funcTiming_end_(&timing, "gethostbyname");
    if (answer == nullptr) {
        return nullptr;
    }
    // Without a filter all addresses of the answer stay, and only their order may change.
    if (!filterConfigured()) {
        (void)orderHostentByMaskList_(answer, uxtPreferredIPMaskList);
        return answer;
    }
    // With a filter the answer shrinks to its single best address: preferences 3, 1 and 2 select
    // the second one, and -1 leaves an address out.
    int bestPref = -1;
    const char* bestAddr = nullptr;
    for (char** a = answer->h_addr_list; *a != nullptr; ++a) {
        std::string text = addrText(*a);
        if (text.empty()) {
            vy_syslog(LOG_ERR, "%s: %s() failed.", kFn, "inet_ntoa");
            return nullptr;
        }
        int pref = matchAddrWithVyrHostNetFilter(text.c_str());
        if (pref >= 0 && (bestPref < 0 || pref < bestPref)) {
            bestPref = pref;
            bestAddr = *a;
            if (pref == 0) {
                break;
            }
        }
    }
    if (bestAddr == nullptr) {
        if (commOn()) {
            vy_syslog(LOG_DEBUG, "%s: host %s does not contain an IP to match VYR_HOST_NET_FILTER",
                      kFn, name);
        }
        return nullptr;
    }
    // The names and bestAddr still point into the resolver's static entry, so the result is built
    // in a different one.
    g_filteredEntry.reset(answer->h_name);
    for (char** a = answer->h_aliases; *a != nullptr; ++a) {
        g_filteredEntry.addAlias(*a);
    }
    g_filteredEntry.addAddr(bestAddr);
    if (commOn()) {
        vy_syslog(LOG_DEBUG, "%s: set IP address %s for host %s to match VYR_HOST_NET_FILTER", kFn,
                  addrText(bestAddr).c_str(), name);
    }
    return &g_filteredEntry.ent;
}

int copyHostEnt_(const struct hostent* from, struct hostent* to) {
    // The target is overwritten without being freed, so it must own nothing on entry. After a
    // failure it is zeroed again and owns nothing either.
    memset(to, 0, sizeof *to);
    to->h_name = strdup(from->h_name != nullptr ? from->h_name : "");
    to->h_addrtype = from->h_addrtype;
    to->h_length = from->h_length;
    bool ok = to->h_name != nullptr;
    to->h_aliases = static_cast<char**>(calloc(1, sizeof(char*)));
    to->h_addr_list = static_cast<char**>(calloc(1, sizeof(char*)));
    ok = ok && to->h_aliases != nullptr && to->h_addr_list != nullptr;
    for (char** a = from->h_aliases; ok && a != nullptr && *a != nullptr; ++a) {
        ok = appendText(&to->h_aliases, *a);
    }
    int n = 0;
    for (char** a = from->h_addr_list; ok && a != nullptr && *a != nullptr; ++a) {
        auto** grown = static_cast<char**>(
            realloc(to->h_addr_list, sizeof(char*) * static_cast<size_t>(n + 2)));
        char* copy = static_cast<char*>(malloc(static_cast<size_t>(from->h_length)));
        // Stored at once, even if the malloc beside it failed, so that the cleanup frees the list
        // realloc returned and not the address it had before.
        if (grown != nullptr) {
            to->h_addr_list = grown;
        }
        if (grown == nullptr || copy == nullptr) {
            free(copy);
            ok = false;
            break;
        }
        memcpy(copy, *a, static_cast<size_t>(from->h_length));
        grown[n++] = copy;
        // The list is closed after each address, so freeHostEnt can walk it if a later allocation
        // fails.
        grown[n] = nullptr;
    }
    if (!ok) {
        freeHostEnt(to);
        vyerrno = 23;
        return -1;
    }
    return 0;
}

// A copy of the entry, under its unified name (which the slot takes, or
// which is freed when the copy fails: -1), loaded into the slot now.
static int storeCopy(const struct hostent* entry, hostNSEnt* slot, char* unified, int flags) {
    // The copy is made before the slot is freed. So entry may be the slot's own contents, and a
    // failed copy leaves the slot as it was.
    struct hostent copy {};
    if (copyHostEnt_(entry, &copy) < 0) {
        free(unified);
        return -1;
    }
    freeHostEnt(&slot->hostEnt);
    slot->hostEnt = copy;
    free(slot->hostEnt.h_name);
    slot->hostEnt.h_name = unified;
    slot->attribFlags = flags;
    slot->loadTime = time(nullptr);
    slot->useTime = slot->loadTime;
    return 0;
}

int loadHostEnt_(const struct hostent* entry, hostNSEnt* slot) {
    char* unified = hostlookup::unifyOfficialName(entry->h_name);
    if (unified == nullptr) {
        return -1;
    }
    // A refresh under the same name keeps the flags, and a different name asks the callback. The
    // slot's name is read here, so the slot must be zeroed or filled beforehand.
    int flags = slot->hostEnt.h_name != nullptr && strcmp(slot->hostEnt.h_name, unified) == 0
                    ? slot->attribFlags
                    : attribFor(unified);
    return storeCopy(entry, slot, unified, flags);
}

int loadHostEntByName(const char* name, int options, hostNSEnt* slot) {
    static const char kFn[] = "loadHostEntByName";
    ModuleLock lock;
    if (traceOn()) {
        vy_syslog(LOG_DEBUG3, "%s: Enter this routine, load hostent for host <%s>", kFn, name);
    }
    // The hosts file comes before the resolver. HOSTNS_FILE_ONLY, or DISABLE_HNAME_SERVER in the
    // environment with any value, ends the search after the file.
    struct hostent* found = my_gethostbyname(name);
    if (found == nullptr && (options & HOSTNS_FILE_ONLY) == 0 &&
        getenv("DISABLE_HNAME_SERVER") == nullptr) {
        vy_syslog(LOG_DEBUG1, "%s: Calling getHostByNamer_(%s) ...", kFn, name);
        found = filteredGetHostByName(name);
    }
    if (found == nullptr) {
        // 46 marks a name that does not resolve. getHostNSEntByName uses it to tell this case from
        // lack of memory.
        vyerrno = 46;
        return -1;
    }
    return loadHostEnt_(found, slot);
}

int loadHostEntByAddr(const void* address, int options, hostNSEnt* slot) {
    static const char kFn[] = "loadHostEntByAddr";
    ModuleLock lock;
    std::string text = addrText(address);
    if (traceOn()) {
        vy_syslog(LOG_DEBUG3, "%s: Enter this routine, load hostent for host <%s>", kFn,
                  text.c_str());
    }
    struct hostent* found = nullptr;
    if (readConfiguration()) {
        FILE* f = fopen(hostsFile().c_str(), "re");
        if (f != nullptr) {
            int lineNum = 0;
            char* line;
            // The first line with the same binary address wins. The hash table is keyed by names
            // and cannot help here, and the filter is not applied to this match.
            while (found == nullptr && (line = readLine_(f, &lineNum, 1)) != nullptr) {
                std::vector<std::string> words = wordsOf_(line);
                struct in_addr lineAddr {};
                if (words.size() >= 2 && inet_pton(AF_INET, words[0].c_str(), &lineAddr) == 1 &&
                    memcmp(&lineAddr, address, 4) == 0) {
                    g_fileEntry.reset(words[1].c_str());
                    for (size_t i = 2; i < words.size(); ++i) {
                        g_fileEntry.addAlias(words[i].c_str());
                    }
                    g_fileEntry.addAddr(address);
                    found = &g_fileEntry.ent;
                }
            }
            fclose(f);
        }
    }
    // Worked out once, so that the reverse lookup and the forward lookup after it obey the same
    // restriction.
    bool askResolver =
        (options & HOSTNS_FILE_ONLY) == 0 && getenv("DISABLE_HNAME_SERVER") == nullptr;
    if (found == nullptr && askResolver) {
        vy_syslog(LOG_DEBUG1, "%s: Calling gethostbyaddr(%s) ...", kFn, text.c_str());
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, "%s: Entering ... for %s", "nb_gethostbyaddr()", text.c_str());
        }
        // With a negative limit the child is stopped and the verdict is 0, which leads straight to
        // the resolver.
        int verdict = libHostLookupTimeout < 0
                          ? (stopNameServer(), 0)
                          : resolveHostByDNS(text.c_str(), false, libHostLookupTimeout);
        if (verdict != 1 && verdict != 2) {
            found = resolverByAddr(address);
            if (found != nullptr) {
                (void)orderHostentByMaskList_(found, uxtPreferredIPMaskList);
            }
        }
    }
    if (found == nullptr) {
        vyerrno = 46;
        return -1;
    }
    // A private copy is needed because the forward lookup may fill the same static entry that
    // found points to.
    hostNSEnt reverse{};
    if (loadHostEnt_(found, &reverse) < 0) {
        return -1;
    }
    // The name is looked up again to get its full address list, as the reverse answer holds just
    // the address asked for. If the name leads nowhere, the lookup fails with 46 and the slot
    // keeps its old entry.
    struct hostent* forward = my_gethostbyname(reverse.hostEnt.h_name);
    if (forward == nullptr && askResolver) {
        vy_syslog(LOG_DEBUG1, "%s: Calling filteredGetHostByname(%s) ...", kFn,
                  reverse.hostEnt.h_name);
        forward = filteredGetHostByName(reverse.hostEnt.h_name);
    }
    if (forward == nullptr) {
        freeHostEnt(&reverse.hostEnt);
        vyerrno = 46;
        return -1;
    }
    // The slot takes over the memory of reverse, which must not be freed after this. With its name
    // and flags in the slot, loadHostEnt_ need not ask the callback again when the forward name is
    // the same.
    freeHostEnt(&slot->hostEnt);
    *slot = reverse;
    bool listed = false;
    for (char** a = forward->h_addr_list; *a != nullptr && !listed; ++a) {
        listed = memcmp(*a, address, 4) == 0;
    }
    if (listed) {
        return loadHostEnt_(forward, slot);
    }
    // The forward answer lacks the address asked for. It is added so that the next lookup by this
    // address hits the slot, and added to a copy because forward may be an entry of the hosts-file
    // table.
    struct hostent withAddr {};
    if (copyHostEnt_(forward, &withAddr) < 0) {
        return loadHostEnt_(forward, slot);
    }
    char** grown = nullptr;
    int n = countOf(withAddr.h_addr_list);
    grown = static_cast<char**>(
        realloc(withAddr.h_addr_list, sizeof(char*) * static_cast<size_t>(n + 2)));
    char* copy = static_cast<char*>(malloc(4));
    if (grown != nullptr) {
        withAddr.h_addr_list = grown;
    }
    int rc;
    if (grown == nullptr || copy == nullptr) {
        free(copy);
        rc = loadHostEnt_(forward, slot);
    } else {
        memcpy(copy, address, 4);
        grown[n] = copy;
        grown[n + 1] = nullptr;
        rc = loadHostEnt_(&withAddr, slot);
    }
    // The slot has its own copy by now, so this one is freed whichever branch was taken.
    freeHostEnt(&withAddr);
    return rc;
}

// The host cache, made at its first use; false (vyerrno 23, logged for the
// caller fn) when it cannot be.
static bool hostCacheReady(const char* fn) {
    if (g_cache == nullptr) {
        initHostNSCache();
        if (g_cache == nullptr) {
            vyerrno = 23;
            vy_syslog(LOG_ERR, vyFmtM_("%s: %s() failed. %M."), fn, "initHostNSCache");
            return false;
        }
    }
    return true;
}

// The start of a look-up: false (vyerrno 3, or as hostCacheReady says) for
// a null key, logged with the caller's message, or a cache that cannot be
// made.
static bool lookupReady(const char* fn, const void* key, const char* nullMessage) {
    if (key == nullptr) {
        vyerrno = 3;
        vy_syslog(LOG_ERR, vyFmtM_(nullMessage), fn);
        return false;
    }
    return hostCacheReady(fn);
}

// A loaded entry that the cache did not hold, stored in the slot given.
static hostNSEnt* storeLoaded(const char* fn, int level, hostNSEnt* slot, const hostNSEnt& loaded) {
    *slot = loaded;
    logExit(level, fn, slot);
    return slot;
}

// A cached entry found: refreshed by load when it is due (unless the caller
// wants the slot only), its use time renewed unless the refresh failed, in
// which case the old entry serves.
template <typename Load>
static hostNSEnt* cacheHit(const char* fn, int level, hostNSEnt& slot, int options, Load load) {
    // Evaluated from left to right, so load runs only for an entry that is due. After a failed
    // load the use time stays old, which brings the slot nearer to eviction.
    if ((options & HOSTNS_SLOT_ONLY) != 0 || !needsRefresh(slot, options) || load(&slot) >= 0) {
        slot.useTime = time(nullptr);
    }
    logExit(level, fn, &slot);
    return &slot;
}

// An empty entry for the caller to fill; it carries the name so that the
// slot counts as used.
static hostNSEnt* emptySlot(hostNSEnt* slot, const char* name) {
    return fillEmpty(slot, name, 0) ? slot : nullptr;
}

hostNSEnt* getHostNSEntByName(const char* name, int options) {
    static const char kFn[] = "getHostNSEntByName";
    ModuleLock lock;
    if (traceOn()) {
        vy_syslog(LOG_DEBUG3, "%s: Enter this routine, hostName = %s, options = %d", kFn,
                  name != nullptr ? name : "NULL", options);
    }
    if (!lookupReady(kFn, name, "%s Exiting: hostName == NULL, %M")) {
        return nullptr;
    }
    hostNSEnt* firstFree = nullptr;
    hostNSEnt* lru = nullptr;
    hostNSEnt* found = scanCache([&](const hostNSEnt& slot) { return slotMatchesName(slot, name); },
                                 &firstFree, &lru, &nPERF_FindHostInCacheByNameCnt);
    if (found != nullptr) {
        return cacheHit(kFn, LOG_DEBUG3, *found, options,
                        [&](hostNSEnt* slot) { return loadHostEntByName(name, options, slot); });
    }
    // Callers such as setHostEntry_ only want a place to fill, so neither the file nor the
    // resolver is asked.
    if ((options & HOSTNS_SLOT_ONLY) != 0) {
        return emptySlot(slotForMiss(firstFree, lru), name);
    }
    // Loaded into a local entry first. A slot is chosen only afterwards, so a name that simply
    // does not resolve pushes nothing out of the cache.
    hostNSEnt loaded{};
    if (loadHostEntByName(name, options, &loaded) == 0) {
        return storeLoaded(kFn, LOG_DEBUG3, slotForMiss(firstFree, lru), loaded);
    }
    // In DHCP mode a name that does not resolve can still be a known host. With flag 2 set and
    // flag 8 clear it gets an entry with a name and no address, which callers recognise through
    // hasAddr.
    if (vyerrno == 46 && g_dhcp && getHostAttribFuncP != nullptr) {
        char* unified = hostlookup::unifyOfficialName(name);
        int flags = unified != nullptr ? getHostAttribFuncP(unified, HOSTNS_TTL) : -1;
        if (unified != nullptr && flags != -1 && (flags & 2) != 0 && (flags & 8) == 0) {
            hostNSEnt* slot = slotForMiss(firstFree, lru);
            bool ok = fillEmpty(slot, unified, flags);
            free(unified);
            logExit(LOG_DEBUG3, kFn, ok ? slot : nullptr);
            return ok ? slot : nullptr;
        }
        free(unified);
        // Set again because the calls since the test may have changed it, and callers read it as
        // the reason for the null.
        vyerrno = 46;
    }
    logExit(LOG_DEBUG3, kFn, nullptr);
    return nullptr;
}

hostNSEnt* getHostNSEntByAddr(const void* address, int options) {
    static const char kFn[] = "getHostNSEntByAddr";
    ModuleLock lock;
    if (traceOn()) {
        vy_syslog(LOG_DEBUG2, "%s: Enter this routine, hostAddr = %s, options = %d", kFn,
                  address != nullptr ? addrText(address).c_str() : "NULL", options);
    }
    if (!lookupReady(kFn, address, "Exiting %s: hostAddr == NULL, %M")) {
        return nullptr;
    }
    hostNSEnt* firstFree = nullptr;
    hostNSEnt* lru = nullptr;
    hostNSEnt* found = scanCache(
        [&](const hostNSEnt& slot) { return slotMatchesAddr(slot, address); }, &firstFree, &lru);
    if (found != nullptr) {
        return cacheHit(kFn, LOG_DEBUG2, *found, options, [&](hostNSEnt* slot) {
            if (loadHostEntByAddr(address, options, slot) < 0) {
                vy_syslog(LOG_WARNING,
                          "%s: failed to update expired cache for host <%s>.  Keeping old cache "
                          "entry.",
                          kFn, slot->hostEnt.h_name);
                return -1;
            }
            return 0;
        });
    }
    if ((options & HOSTNS_SLOT_ONLY) != 0) {
        // The address text serves as the name until the caller fills the entry.
        return emptySlot(slotForMiss(firstFree, lru), addrText(address).c_str());
    }
    hostNSEnt loaded{};
    if (loadHostEntByAddr(address, options, &loaded) < 0) {
        logExit(LOG_DEBUG2, kFn, nullptr);
        return nullptr;
    }
    return storeLoaded(kFn, LOG_DEBUG2, slotForMiss(firstFree, lru), loaded);
}

namespace {

void logNameFailure(const char* fn, const char* name) {
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, vyFmtM_("%s: getHostNSEntByName() failed for host <%s>: %M"), fn,
                  name);
    }
}

void logDhcpClient(const char* fn, const char* name) {
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: host <%s> is a DHCP client without addr", fn, name);
    }
}

// The host's cached entry, refreshed for a DHCP client; null (logged for
// the caller fn) when the name does not resolve or the entry has no address.
hostNSEnt* addressedEntry(const char* fn, const char* name) {
    hostNSEnt* slot = getHostNSEntByName(name, HOSTNS_DHCP_REFRESH);
    if (slot == nullptr) {
        logNameFailure(fn, name);
        return nullptr;
    }
    // The host exists in the cache but has no address at present, so it gets a message of its own,
    // while the caller still sees null.
    if (!hasAddr(&slot->hostEnt)) {
        logDhcpClient(fn, name);
        return nullptr;
    }
    return slot;
}

}  // namespace

struct hostent* getHostEntryByName_(const char* name) {
    ModuleLock lock;
    hostNSEnt* slot = addressedEntry("getHostEntryByName_", name);
    return slot != nullptr ? &slot->hostEnt : nullptr;
}

const char* getHostFirstAddr_(const char* name) {
    ModuleLock lock;
    // The result is four raw bytes inside the cache slot. A refresh or an eviction frees them, so
    // they should be copied before the next lookup.
    hostNSEnt* slot = addressedEntry("getHostFirstAddr_", name);
    return slot != nullptr ? slot->hostEnt.h_addr_list[0] : nullptr;
}

const char* refreshHostAddr_(const char* name) {
    ModuleLock lock;
    // If the forced load fails for a cached host, cacheHit returns the old entry, so the address
    // may be the previous one.
    hostNSEnt* slot = getHostNSEntByName(name, HOSTNS_FORCE);
    if (slot == nullptr) {
        logNameFailure("refreshHostAddr_", name);
        return nullptr;
    }
    return hasAddr(&slot->hostEnt) ? slot->hostEnt.h_addr_list[0] : nullptr;
}

const char* getHostOfficialByName_(const char* name) {
    ModuleLock lock;
    // With options 0 an expired entry is not renewed in DHCP mode. A DHCP client without an
    // address still has a name to return.
    hostNSEnt* slot = getHostNSEntByName(name, 0);
    if (slot == nullptr) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG,
                      vyFmtM_("%s:getHostNSEntByName() : Couldn't get the official name for <%s>. "
                              "Maybe <%s> is not a host: %M"),
                      "getHostOfficialByName_", name, name);
        }
        return nullptr;
    }
    return slot->hostEnt.h_name;
}

int isValidHost_(const char* name) {
    ModuleLock lock;
    // An entry without an address counts as valid here, while getHostEntryByName_ returns null for
    // it.
    if (getHostNSEntByName(name, 0) == nullptr) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, vyFmtM_("%s failed for host <%s>: %M"), "isValidHost_", name);
        }
        return 0;
    }
    return 1;
}

struct hostent* Gethostbyname_ex_(const char* name, int options) {
    static const char kFn[] = "Gethostbyname_ex_";
    ModuleLock lock;
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Entering, for host :<%s>", kFn, name != nullptr ? name : "NULL");
    }
    if (name == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    // 127 characters are accepted and 128 are refused as an unknown host, so the lower-case copy
    // fits its buffer together with the null.
    if (strlen(name) >= 128) {
        vyerrno = 46;
        return nullptr;
    }
    char lower[128];
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
        lower[i] = static_cast<char>(tolower(static_cast<unsigned char>(name[i])));
    }
    lower[i] = '\0';
    // The refresh option is added to whatever the caller passes, so an expired address is renewed
    // in DHCP mode as well.
    hostNSEnt* slot = getHostNSEntByName(lower, options | HOSTNS_DHCP_REFRESH);
    if (slot == nullptr) {
        // Only lack of memory is logged as an error; an unknown name is an ordinary outcome.
        if (vyerrno == 23) {
            vy_syslog(LOG_ERR, vyFmtM_("%s: getHostNSEntByName() failed for host: <%s>, %M"), kFn,
                      name);
        }
        return nullptr;
    }
    if (!hasAddr(&slot->hostEnt)) {
        logDhcpClient(kFn, name);
        vyerrno = 46;
        return nullptr;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Exiting this routine, find a cached entry for host: <%s>", kFn,
                  name);
    }
    return &slot->hostEnt;
}

struct hostent* gethostbynameCached_(const char* name) {
    return Gethostbyname_ex_(name, 0);
}

struct hostent* setHostEntry_(const struct hostent* entry) {
    static const char kFn[] = "setHostEntry_";
    ModuleLock lock;
    if (entry == nullptr || entry->h_name == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    hostNSEnt* slot = getHostNSEntByName(entry->h_name, HOSTNS_SLOT_ONLY);
    if (slot == nullptr) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, vyFmtM_("%s: getHostNSEntByName() failed for host: <%s>, %M"), kFn,
                      entry->h_name);
        }
        return nullptr;
    }
    char* unified = hostlookup::unifyOfficialName(entry->h_name);
    if (unified == nullptr) {
        return nullptr;
    }
    // A slot that already bears this name keeps its flags. Any other starts with 0, as the
    // callback is not asked on this path.
    int flags = slot->hostEnt.h_name != nullptr && strcmp(slot->hostEnt.h_name, unified) == 0
                    ? slot->attribFlags
                    : 0;
    // An entry with an address is copied whole. One without reduces the slot to its name, so
    // addresses and aliases stored earlier are forgotten.
    if (hasAddr(entry)) {
        return storeCopy(entry, slot, unified, flags) == 0 ? &slot->hostEnt : nullptr;
    }
    bool ok = fillEmpty(slot, unified, flags);
    free(unified);
    return ok ? &slot->hostEnt : nullptr;
}

struct hostent* Gethostbyaddr_(const void* address, int length) {
    static const char kFn[] = "Gethostbyaddr_";
    ModuleLock lock;
    if (address == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    // The address must point to at least four bytes; length is only written to the trace.
    const auto* b = static_cast<const unsigned char*>(address);
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: %x %x %x %x len %d", kFn, b[0], b[1], b[2], b[3], length);
    }
    hostNSEnt* slot = getHostNSEntByAddr(address, HOSTNS_DHCP_REFRESH);
    if (slot == nullptr) {
        if (traceOn()) {
            vy_syslog(LOG_DEBUG, vyFmtM_("%s: getHostNSEntByAddr() failed for host: <%s>, %M"), kFn,
                      addrText(address).c_str());
        }
        return nullptr;
    }
    if (traceOn()) {
        vy_syslog(LOG_DEBUG, "%s: Exiting this routine, cache for host: <%s>", kFn,
                  slot->hostEnt.h_name);
    }
    return &slot->hostEnt;
}

struct hostent* getHostEntryByAddr_(const void* address) {
    ModuleLock lock;
    hostNSEnt* slot = getHostNSEntByAddr(address, HOSTNS_DHCP_REFRESH);
    if (slot == nullptr && traceOn()) {
        vy_syslog(LOG_DEBUG, vyFmtM_("%s: getHostNSEntByAddr() failed for host <%s>: %M"),
                  "getHostEntryByAddr_", address != nullptr ? addrText(address).c_str() : "NULL");
    }
    return slot != nullptr ? &slot->hostEnt : nullptr;
}

const char* getHostOfficialByAddr_(const void* address) {
    ModuleLock lock;
    struct hostent* ent = getHostEntryByAddr_(address);
    return ent != nullptr ? ent->h_name : nullptr;
}

const char* refreshHostName_(const void* address) {
    ModuleLock lock;
    // As in refreshHostAddr_, a failed refresh of a cached entry still returns what the cache
    // held.
    hostNSEnt* slot = getHostNSEntByAddr(address, HOSTNS_FORCE);
    return slot != nullptr ? slot->hostEnt.h_name : nullptr;
}

struct hostent* hostNameWithPort_(const struct sockaddr_in* address,
                                  const unsigned short* portRecord, unsigned short defaultPort) {
    ModuleLock lock;
    if (address == nullptr) {
        vyerrno = 3;
        return nullptr;
    }
    struct hostent* ent = Gethostbyaddr_(&address->sin_addr, 4);
    if (ent == nullptr) {
        return nullptr;
    }
    std::string name = ent->h_name;
    // The name belongs to the cache slot and may carry a port from an earlier call. Cutting at the
    // colon keeps "node1:7001" from growing into "node1:7001:7001".
    name = name.substr(0, name.find(':'));
    // Ports are compared in network byte order, so defaultPort must come in that order and
    // *portRecord in host order. Port 7001 against a default of 7000 gives "node1:7001", while the
    // default port leaves the plain name.
    unsigned short port = portRecord != nullptr ? htons(*portRecord) : address->sin_port;
    if (port != defaultPort) {
        name += ":" + std::to_string(ntohs(port));
    }
    char* copy = strdup(name.c_str());
    if (copy == nullptr) {
        vyerrno = 23;
        return nullptr;
    }
    // This changes the entry in the cache itself, so later users of the slot see the new name, and
    // pointers to the old one are invalid.
    free(ent->h_name);
    ent->h_name = copy;
    return ent;
}

int Getportbyhost_(const char* name, int serviceId) {
    ModuleLock lock;
    const char* colon = name != nullptr ? strchr(name, ':') : nullptr;
    if (colon == nullptr) {
        return -1;
    }
    copyBounded(g_portText, sizeof g_portText, colon + 1);
    // Text that does not start with a number gives 0. For "node1:7000" service 2 returns 7002, and
    // an id outside 0 to 3 is logged and returns 7000.
    int port = atoi(g_portText);
    if (serviceId < 0 || serviceId > 3) {
        vy_syslog(LOG_ERR, "%s: Invalid service ID %d", "Getportbyhost_", serviceId);
        return port;
    }
    return port + serviceId;
}

const char* getMyVirtualHostName_(void) {
    ModuleLock lock;
    // A name set for a virtual cluster comes before the environment, and the environment before
    // the machine's own name.
    if (virtualCluster && myVirtualHostname != nullptr) {
        return myVirtualHostname;
    }
    // Read again on each call that gets this far. The old text is freed once the new copy exists,
    // so a pointer from an earlier call must not be kept.
    const char* env = getenv("VIRTUAL_HOSTNAME");
    if (env != nullptr) {
        char* copy = strdup(env);
        if (copy != nullptr) {
            free(myVirtualHostname);
            myVirtualHostname = copy;
            return myVirtualHostname;
        }
    }
    if (g_myName[0] != '\0') {
        return g_myName;
    }
    // gethostname need not close a name it had to cut, so the last byte is held back and set to
    // null below.
    if (gethostname(g_myName, sizeof g_myName - 1) < 0) {
        g_myName[0] = '\0';
        return nullptr;
    }
    g_myName[sizeof g_myName - 1] = '\0';
    // The raw name is replaced by its official form. On failure the buffer is emptied, because the
    // next call would return any text left in it as the final name.
    const char* official = getHostOfficialByName_(g_myName);
    if (official == nullptr) {
        g_myName[0] = '\0';
        return nullptr;
    }
    copyBounded(g_myName, sizeof g_myName, official);
    return g_myName;
}

const char* sinAddrPortText_(const struct sockaddr_in* address) {
    ModuleLock lock;
    // All calls share one buffer, so two results used in the same log statement would show the
    // same text.
    snprintf(g_sinText, sizeof g_sinText, "%s:%d", addrText(&address->sin_addr).c_str(),
             ntohs(address->sin_port));
    return g_sinText;
}

void refreshHostAttribs_(void) {
    ModuleLock lock;
    time_t now = time(nullptr);
    // Works only in DHCP mode with an existing cache, and at most once in HOSTNS_TTL seconds.
    if (!g_dhcp || g_cache == nullptr || now - g_lastAttribRefresh < HOSTNS_TTL) {
        return;
    }
    // The call without a name comes first. If it answers -1, the flags and the time of the last
    // round stay as they are, so the next call tries again.
    if (getHostAttribFuncP == nullptr ||
        getHostAttribFuncP(nullptr, HOSTNS_TTL, reinterpret_cast<void*>(getHostAttribFuncP)) ==
            -1) {
        return;
    }
    for (int i = 0; i < HOSTNS_CACHE_SLOTS; ++i) {
        hostNSEnt& slot = g_cache[i];
        if (slotUsed(slot)) {
            slot.attribFlags =
                getHostAttribFuncP != nullptr
                    ? getHostAttribFuncP(slot.hostEnt.h_name, HOSTNS_TTL, -1, HOSTNS_CACHE_SLOTS)
                    : -1;
        }
    }
    g_lastAttribRefresh = now;
}

int getDaemonId_(void) {
    return daemonId;
}

int isDhcpEnabled_(void) {
    ModuleLock lock;
    // Stays 0 until the first lookup creates the cache, because the setting is read only then.
    return g_dhcp ? 1 : 0;
}

int cutAtFirstDot_(char* name) {
    // Cuts in place: "node1.dom.org" becomes "node1" and '.' is returned. A name without a dot
    // stays as it is and gives 0, and so does null.
    char* dot = name != nullptr ? strchr(name, '.') : nullptr;
    if (dot == nullptr) {
        return 0;
    }
    *dot = '\0';
    return '.';
}

// Makes the next lookup read the hosts file and the settings again. Pointers into the cache or the
// hosts-file table are invalid afterwards.
void resetHostLookup_(void) {
    ModuleLock lock;
    stopNameServer();
    if (g_cache != nullptr) {
        for (int i = 0; i < HOSTNS_CACHE_SLOTS; ++i) {
            freeHostEnt(&g_cache[i].hostEnt);
        }
        free(g_cache);
        g_cache = nullptr;
    }
    if (h_tabHasBuckets_(&g_hashCache)) {
        // Several keys can share one entry, so freeing values key by key would free some of them
        // more than once. They are kept here, and the loop below frees each entry once.
        h_freeTabWith_(&g_hashCache, H_KEEP_VALUES);
    }
    // A zeroed table has no buckets, so gethashCacheEnt reports misses until mkHashCache has run
    // again.
    memset(&g_hashCache, 0, sizeof g_hashCache);
    for (struct hostent* ent : g_hashEntries) {
        freeHostEnt(ent);
        free(ent);
    }
    g_hashEntries.clear();
    g_hashBuilt = false;
    if (g_filterLoaded) {
        freeVyrHostNetFilter_();
    }
    g_filterLoaded = false;
    g_dhcp = false;
    g_normalTtl = HOSTNS_TTL;
    g_myName[0] = '\0';
    nPERF_FindHostInCacheByNameCnt = 0;
}
