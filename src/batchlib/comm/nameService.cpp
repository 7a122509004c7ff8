// The name service: set-up, the two tables, forward look-ups and upkeep.
#include "batchlib/comm/nameService.h"

#include <pthread.h>
#include <syslog.h>

#include <strings.h>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/addrOrder.h"
#include "batchlib/comm/hostFiles.h"
#include "batchlib/comm/nsState.h"
#include "batchlib/comm/sockAddr.h"

namespace {

// Recursive, because locked calls nest: ns_refreshEntryByName_ and ns_setHostEntry_ hold the lock
// while the look-up they call takes it again. With a plain mutex the thread would block on itself.
pthread_mutex_t g_lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
// Each thread reads back the error of its own last look-up here. g_errorCopy holds the value last
// published by whichever thread wrote it, so it can belong to another thread.
thread_local int t_error = 0;
std::atomic<int> g_errorCopy{0};
// Atomic so that nsTrace_ can test it without taking the lock. The functions below do that test on
// entry, before they build a message.
std::atomic<int> g_logClass{0};

// Lock held for a scope.
struct NsLock {
    NsLock() { ns_lock_(); }
    ~NsLock() { ns_unlock_(); }
    // A copy would unlock once more than was locked, so copying is ruled out.
    NsLock(const NsLock&) = delete;
    NsLock& operator=(const NsLock&) = delete;
};

// Only the first character counts: "yes", "Y" and "yellow" all switch a setting on, while null, an
// empty text and "1" leave it off.
bool startsWithY(const char* text) {
    return text != nullptr && (text[0] == 'y' || text[0] == 'Y');
}

// A lifetime text: absent gives the default; a non-negative decimal number
// replaces the value; anything else leaves the previous one.
void applyLifetime(const char* text, int defaultValue, int& value) {
    if (text == nullptr) {
        value = defaultValue;
        return;
    }
    // The limit of nine digits keeps atoi within int: the largest text accepted is 999999999.
    // "300" gives 300, while "", "-5" and "1h" keep the old value. "0" is accepted too, and stops
    // answers of that kind from being stored.
    if (text[0] == '\0' || strspn(text, "0123456789") != strlen(text) || strlen(text) > 9) {
        return;
    }
    value = atoi(text);
}

// Meant for entries of the names table. Entries of the address table keep an AddrCacheEntry in the
// same untyped field, so this cast would be wrong for them.
HostCacheList* listOf(hEnt* entry) {
    return entry != nullptr ? static_cast<HostCacheList*>(entry->hData) : nullptr;
}

// Drops a key together with every host stored under it. The list is freed first and the field
// cleared, so the table is not left holding a freed pointer when the key goes.
void removeNameKey(hEnt* entry) {
    NsState& s = nsState_();
    freeNameList_(listOf(entry));
    entry->hData = nullptr;
    h_removeEnt_(&s.names, entry);
}

// The lifetimes of an entry: none in DHCP mode for a host the hook reports as
// changing addresses.
void lifetimesOf(int status, bool reverse, int& positive, int& negative) {
    NsState& s = nsState_();
    positive = s.posTtl;
    negative = s.negTtl;
    // Forward look-ups are shortened when bit 0x2 is set and 0x8 clear: status 2 is, status 10 is
    // not. Reverse ones are shortened when both 0x1 and 0x8 are clear, so status 0, which
    // nsAskStatus_ stores when there is no answer, shortens the reverse case but not the forward
    // one.
    bool shortened = reverse ? (status & 0x1) == 0 && (status & 0x8) == 0
                             : (status & 0x2) != 0 && (status & 0x8) == 0;
    if (s.dhcp && shortened) {
        positive = 0;
        negative = 0;
    }
}

// Replaces the first record's name with its lower-case, domain-stripped form. When no copy can be
// made the old name stays, so a chain does not lose its name through lack of memory.
void unifyCanonical(struct addrinfo* chain) {
    if (chain == nullptr || chain->ai_canonname == nullptr) {
        return;
    }
    char* unified = unifyOfficialName(chain->ai_canonname);
    if (unified != nullptr) {
        free(chain->ai_canonname);
        chain->ai_canonname = unified;
    }
}

// Orders a chain from a file or the resolver and unifies its first name.
void orderChain(struct addrinfo** chain) {
    NsState& s = nsState_();
    if (s.haveMask) {
        orderAddrinfoByMaskText_(chain, s.mask.c_str());
    }
    // The family order is applied after the mask order, so it works on a chain the mask has
    // already arranged. The name is unified last because ordering may put another record first,
    // and the name-only callers read the first record's name.
    orderAddrinfoByFamily_(chain, s.preferIPv6 ? 1 : 0);
    unifyCanonical(*chain);
}

// Frees one host with its chain. The slot in the list that pointed to it is the caller's to clear
// or discard.
void freeEntry(HostCacheEntry* entry) {
    if (entry != nullptr) {
        freeAddrChain_(entry->addrs);
        free(entry);
    }
}

// Builds a record that carries a name and no address: calloc leaves ai_addr null and the lengths
// zero. Returns null, with nothing left allocated, when either allocation fails.
struct addrinfo* nameOnlyRecord(const char* name) {
    auto* record = static_cast<struct addrinfo*>(calloc(1, sizeof(struct addrinfo)));
    if (record != nullptr) {
        record->ai_canonname = strdup(name);
        if (record->ai_canonname == nullptr) {
            free(record);
            record = nullptr;
        }
    }
    return record;
}

// Reloads the registered-hosts file when it changed; true when it did.
bool reloadRegHosts() {
    return loadRegHostsCacheFile(getRegHostsCacheFilePath()) == 1;
}

struct addrinfo* regHostsAnswer(const std::string& key, const char* unified) {
    static const char kFn[] = "getAi";
    if (nsTrace_(LC_EXEC | LC_TRACE)) {
        ns_log_(LOG_DEBUG2, "%s: Checking hostcache FILE for addr of: key=%s, hname=%s", kFn,
                key.c_str(), unified);
    }
    // The file is checked for changes before the search, so both tries below see its current
    // content. The short key goes first, then the unified name: for "node1.dom" these are "node1"
    // and "node1.dom", unless "dom" is a stripped domain, when both are "node1".
    reloadRegHosts();
    struct addrinfo* found = getAddrFromRegHostsCacheFilebyName(key.c_str());
    if (found == nullptr) {
        found = getAddrFromRegHostsCacheFilebyName(unified);
    }
    return found;
}

}  // namespace

// The state is built on first use, so set-up calls such as ns_setLogFunc_ work before
// initNameService_. C++ makes that construction thread-safe, but not later access to the fields,
// which is what the lock is for.
NsState& nsState_() {
    static NsState state;
    return state;
}

void ns_lock_(void) {
    pthread_mutex_lock(&g_lock);
}

void ns_unlock_(void) {
    pthread_mutex_unlock(&g_lock);
}

// Messages are dropped until a log function is set, and text beyond 4095 characters is cut off. It
// takes no lock itself, so it can be called with or without it.
void ns_log_(int level, const char* format, ...) {
    nsLogFunc_ logFunc = nsState_().logFunc;
    if (logFunc == nullptr) {
        return;
    }
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (text[0] != '\0') {
        // The finished text goes through "%s", since a percent sign in a host name would otherwise
        // be read as a conversion a second time.
        logFunc(level, "%s", text);
    }
}

// Empty pieces are kept: "a::b" gives "a", "" and "b", and an empty text gives one empty piece. A
// caller that doesn't want them has to skip them, as the strip-domain set-up does.
std::vector<std::string> nsSplit_(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t at = text.find(separator, start);
        pieces.push_back(
            text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) {
            return pieces;
        }
        start = at + 1;
    }
}

// One common bit is enough: a mask of several classes asks whether at least one of them is
// switched on.
bool nsTrace_(int classes) {
    return (g_logClass.load() & classes) != 0;
}

void ns_setErrno_(int error) {
    t_error = error;
    g_errorCopy.store(error);
}

// Reading also publishes this thread's error to the shared copy, so the call is not a pure read.
int ns_getErrno_(void) {
    g_errorCopy.store(t_error);
    return t_error;
}

// Clears this thread's error and leaves the shared copy as it was.
void ns_deleteErrKey_(void) {
    t_error = 0;
}

void initNameCacheLock_(void) {
    // The lock is a statically made recursive mutex and the thread's error a
    // per-thread variable: both exist before any set-up.
}

void ns_setLogFunc_(nsLogFunc_ logFunc) {
    nsState_().logFunc = logFunc;
}

// The mask is kept twice: the atomic is what nsTrace_ tests, and the field in the state mirrors
// it. Set it through this function so that the two stay equal.
void ns_setLogClass_(int mask) {
    g_logClass.store(mask);
    nsState_().logClass = mask;
}

int ns_getLogClass_(void) {
    return g_logClass.load();
}

void ns_setHostStatusFunc_(nsHostStatusFunc_ hook) {
    nsState_().statusHook = hook;
}

void ns_useNamesAsGiven_(void) {
    nsState_().namesAsGiven = true;
}

int ns_namesAsGiven_(void) {
    return nsState_().namesAsGiven ? 1 : 0;
}

// Null when the last set-up had no mask or an accepted one. The text is a constant, so the caller
// must not free it.
const char* ns_getIpMaskError_(void) {
    return nsState_().maskError;
}

// The result is allocated with strdup and belongs to the caller. Null means that no list was
// configured (or no memory was left), while a list that held no domains, such as ":", gives an
// empty string.
char* copyStripDomains_(void) {
    NsState& s = nsState_();
    if (!s.haveStripDomains) {
        return nullptr;
    }
    std::string joined;
    for (const std::string& domain : s.stripDomains) {
        if (!joined.empty()) {
            joined += ':';
        }
        joined += domain;
    }
    return strdup(joined.c_str());
}

// Can be called repeatedly: the flag lets just the first call build the tables, and
// ns_resetNameCache_ clears it to have them built anew. The caller should hold the lock. The
// result tells whether DHCP mode is on, not whether the call succeeded.
int nsMakeTables_() {
    NsState& s = nsState_();
    if (!s.tablesMade) {
        h_initTab(&s.names, 5120);
        h_initTab(&s.addrs, 5120);
        s.tablesMade = true;
        if (nsTrace_(LC_TRACE)) {
            ns_log_(LOG_DEBUG,
                    "%s: hostCacheDisable = <%d> dhcpEnv =<%d> hostCachePttl = <%d> "
                    "hostCacheNttl = <%d>",
                    "initializeHostCache", s.cacheDisabled, s.dhcp, s.posTtl, s.negTtl);
        }
    }
    return s.dhcp ? 1 : 0;
}

int initializeHostCache(void) {
    NsLock lock;
    return nsMakeTables_();
}

void ns_logIPv6Options(void) {
    NsState& s = nsState_();
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG,
                "%s: preferDualStack = <%d> hostCacheDisable = <%d> dhcpEnv =<%d> hostCachePttl = "
                "<%d> hostCacheNttl = <%d>",
                "ns_logIPv6Options", s.preferIPv6, s.cacheDisabled, s.dhcp, s.posTtl, s.negTtl);
    }
}

// Takes over a whole set of settings under the lock, so a locked look-up sees either the old set
// or the new one. It may be called again: most settings are replaced, but a malformed lifetime
// text keeps the earlier value. Returns -1 only for a null setup; a bad mask is reported through
// ns_getIpMaskError_ instead.
int initNameService_(const NameServiceSetup* setup) {
    if (setup == nullptr) {
        return -1;
    }
    NsLock lock;
    NsState& s = nsState_();
    s.confDir = setup->confDir != nullptr ? setup->confDir : "";
    // Lifetimes are in seconds, as they are added to time() values: a day for addresses found and
    // a minute for failed look-ups, unless the setup says otherwise.
    applyLifetime(setup->posTtl, 86400, s.posTtl);
    applyLifetime(setup->negTtl, 60, s.negTtl);
    s.cacheDisabled = startsWithY(setup->cacheDisable);
    s.dhcp = startsWithY(setup->dhcpEnv);
    s.stripDomains.clear();
    // Kept apart from the list itself, so that copyStripDomains_ can tell "not configured" from
    // "configured but empty".
    s.haveStripDomains = setup->stripDomains != nullptr;
    if (setup->stripDomains != nullptr) {
        for (const std::string& item : nsSplit_(setup->stripDomains, ':')) {
            if (!item.empty()) {
                s.stripDomains.push_back(item);
            }
        }
    }
    s.preferIPv6 = startsWithY(setup->preferIPv6);
    // Cleared before the check, so a mask or an error from an earlier set-up does not live on when
    // the new mask is absent or refused.
    s.maskError = nullptr;
    s.haveMask = false;
    s.mask.clear();
    if (setup->preferredMask != nullptr) {
        if (checkIpMaskText_(setup->preferredMask) == 0) {
            s.mask = setup->preferredMask;
            s.haveMask = true;
        } else {
            s.maskError = "UXT_PREFERRED_IP_MASK is malformed/not valid";
        }
    }
    s.logFunc = setup->logFunc;
    ns_setLogClass_(setup->logClass);
    s.shareDir = setup->shareDir != nullptr ? setup->shareDir : "";
    s.regHostCache = startsWithY(setup->regHostCache);
    s.regFloatHosts = startsWithY(setup->regFloatHosts);
    s.confFromMaster = setup->confFromMaster != 0;
    s.tmpDir = setup->tmpDir != nullptr ? setup->tmpDir : "";
    // A set-up can switch this on but not off: a zero leaves an earlier setting in place.
    if (setup->dnsCache) {
        s.dnsCache = true;
    }
    // This table has its own flag because ns_resetNameCache_ drops the names and address tables
    // but leaves this one standing.
    if (!s.regHostsMade) {
        h_initTab(&s.regHosts, 5120);
        s.regHostsMade = true;
    }
    // The files are read after the settings above are in place, so what the loaders take from the
    // state belongs to this set-up.
    makeNameCacheFromVYRHostFile();
    loadVYRDnsCacheFile();
    initNameCacheLock_();
    return 0;
}

// Gives the form under which hosts are cached and compared. The result is the caller's to free,
// and is null for a null name or when memory runs out. With "dom" in the list, "Node1.DOM" becomes
// "node1".
char* unifyOfficialName(const char* name) {
    if (name == nullptr) {
        return nullptr;
    }
    char* copy = strdup(name);
    if (copy == nullptr) {
        ns_log_(LOG_ERR, "%s: strdup(%s) failed, %s", "unifyOfficialName", name, strerror(errno));
        return nullptr;
    }
    size_t length = strlen(copy);
    for (const std::string& domain : nsState_().stripDomains) {
        // Only a whole domain is stripped: "random" does not end in ".dom".
        if (domain.size() + 1 < length && copy[length - domain.size() - 1] == '.' &&
            strcasecmp(copy + length - domain.size(), domain.c_str()) == 0) {
            copy[length - domain.size() - 1] = '\0';
            break;
        }
    }
    for (char* p = copy; *p != '\0'; ++p) {
        *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
    }
    return copy;
}

// The key is the text before the first dot, so "node1.a" and "node1.b" share the key "node1" and
// stand side by side in its list. Case is not changed here; a name should be unified first if it
// is to meet the keys the look-ups make.
std::string nsKeyOf_(const char* name) {
    std::string key = name != nullptr ? name : "";
    size_t dot = key.find('.');
    if (dot != std::string::npos) {
        key.erase(dot);
    }
    if (key.size() > 1024) {
        key.erase(1024);
    }
    return key;
}

std::string nsAddrKeyOf_(const struct sockaddr* address) {
    char key[128];
    if (address == nullptr) {
        return std::string();
    }
    // The four address bytes are read as one integer in the machine's own byte order, so a key has
    // meaning within machines of the same order only. The port is not part of it, so one address
    // has one key whatever the port.
    if (address->sa_family == AF_INET) {
        uint32_t raw = 0;
        memcpy(&raw, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        snprintf(key, sizeof key, "_ADDR_=%u", raw);
        return key;
    }
    if (address->sa_family == AF_INET6) {
        const auto* a = &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        uint32_t words[4];
        memcpy(words, a, sizeof words);
        // An IPv4 address written in IPv6 form gets the key of the plain IPv4 address, since its
        // last word holds the same four bytes. Both forms then find the same cached name.
        if (IN6_IS_ADDR_V4MAPPED(a)) {
            snprintf(key, sizeof key, "_ADDR_=%u", words[3]);
        } else {
            snprintf(key, sizeof key, "_ADDR_=%u %u %u %u", words[0], words[1], words[2], words[3]);
        }
        return key;
    }
    // Null and other address families give an empty key, which putNameInAddrCache takes as "don't
    // store".
    return std::string();
}

void nsAskStatus_(const char* name, int* status, int64_t* statusTime, time_t now) {
    NsState& s = nsState_();
    int answer = s.statusHook != nullptr ? s.statusHook(name, s.posTtl) : -1;
    // No hook and a hook that answers -1 are treated alike. The zero time makes the status count
    // as long out of date, so ns_updateCache asks for it again at its next full pass.
    if (answer == -1) {
        *status = 0;
        *statusTime = 0;
    } else {
        *status = answer;
        *statusTime = now;
    }
}

// Makes a deep copy which the caller frees with freeAddrChain_. A null chain gives null as well,
// so a caller that may pass one needs `failed` to tell an empty copy from a lack of memory.
struct addrinfo* dupAddrinfo(const struct addrinfo* chain, int* failed) {
    static const char kFn[] = "dupAddrinfo";
    if (failed != nullptr) {
        *failed = 0;
    }
    struct addrinfo* head = nullptr;
    struct addrinfo** tail = &head;
    for (const struct addrinfo* ai = chain; ai != nullptr; ai = ai->ai_next) {
        auto* copy = static_cast<struct addrinfo*>(calloc(1, sizeof(struct addrinfo)));
        if (copy == nullptr) {
            ns_log_(LOG_ERR, "%s: %s() failed, %s.", kFn, "calloc", strerror(errno));
        } else {
            *copy = *ai;
            // The assignment above copied the original's pointers too. They are cleared at once,
            // because freeing a half-made copy would otherwise free memory that belongs to the
            // original chain.
            copy->ai_next = nullptr;
            copy->ai_addr = nullptr;
            copy->ai_canonname = nullptr;
            *tail = copy;
            // The record is linked in before its address and name are allocated, so freeing from
            // the head on failure reaches it as well.
            tail = &copy->ai_next;
            if (ai->ai_addr != nullptr && ai->ai_addrlen > 0) {
                copy->ai_addr = static_cast<struct sockaddr*>(calloc(1, ai->ai_addrlen));
                if (copy->ai_addr == nullptr) {
                    ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "calloc", strerror(errno));
                    // This only marks the failure for the test at the end of the loop. The record
                    // itself is still reachable through the chain and is freed there.
                    copy = nullptr;
                } else {
                    memcpy(copy->ai_addr, ai->ai_addr, ai->ai_addrlen);
                }
            }
            if (copy != nullptr && ai->ai_canonname != nullptr) {
                copy->ai_canonname = strdup(ai->ai_canonname);
                if (copy->ai_canonname == nullptr) {
                    ns_log_(LOG_ERR, "%s: strdup() failed, %s", kFn, strerror(errno));
                    copy = nullptr;
                }
            }
        }
        if (copy == nullptr) {
            freeAddrChain_(head);
            if (failed != nullptr) {
                *failed = 1;
            }
            return nullptr;
        }
    }
    return head;
}

// A null chain is logged as such, so failed look-ups can be dumped without a test by the caller.
void dumpAddrinfo(const struct addrinfo* chain, const char* caller, int level, const char* title) {
    const char* name = caller != nullptr ? caller : "dumpAddrinfo";
    if (title != nullptr) {
        ns_log_(level, "%s: %s", name, title);
    }
    if (chain == nullptr) {
        ns_log_(level, "%s: struct addrinfo pointer is NULL", name);
        return;
    }
    for (const struct addrinfo* ai = chain; ai != nullptr; ai = ai->ai_next) {
        char text[64] = "";
        if (addrToStr_(ai->ai_addr, text, sizeof text, 1) == nullptr) {
            text[0] = '\0';
        }
        ns_log_(level,
                "%s: ai_flags=<%d> ai_family=<%d> ai_socktype=<%d> ai_protocol=<%d> "
                "ai_addrlen=<%d> ai_addr=<%s> ai_canonname=<%s>",
                name, ai->ai_flags, ai->ai_family, ai->ai_socktype, ai->ai_protocol,
                static_cast<int>(ai->ai_addrlen), text,
                ai->ai_canonname != nullptr ? ai->ai_canonname : "");
    }
}

// Frees the list, its hosts and their chains, but not the table entry that points to it. The
// caller must clear hData or remove the key afterwards.
void freeNameList_(HostCacheList* list) {
    if (list == nullptr) {
        return;
    }
    for (int i = 0; i < list->count; ++i) {
        freeEntry(list->entries[i]);
    }
    free(list->entries);
    free(list);
}

// Stores the outcome of a look-up; a null chain records a failure. The chain is copied and stays
// the caller's. Without a table entry the key is found or made here and isNew is set from that. No
// lock is taken, so the caller must hold it.
void putAiInNameCache(const char* name, struct addrinfo* chain, void* tableEntry, int isNew,
                      int source) {
    static const char kFn[] = "putAiInNameCache";
    NsState& s = nsState_();
    // Success and failure have separate lifetimes, and a zero lifetime means that kind of answer
    // is not stored at all.
    if (name == nullptr || !s.tablesMade || (chain != nullptr ? s.posTtl : s.negTtl) <= 0) {
        return;
    }
    auto* entry = static_cast<hEnt*>(tableEntry);
    if (entry == nullptr) {
        entry = h_addEnt_(&s.names, nsKeyOf_(name).c_str(), &isNew);
        if (entry == nullptr) {
            ns_log_(LOG_ERR, "%s: h_addEnt_() failed", kFn);
            return;
        }
    }
    int failed = 0;
    struct addrinfo* copy = dupAddrinfo(chain, &failed);
    if (failed) {
        // A key can stand without a list, because a look-up adds the key before it has an answer
        // and a refresh may empty the list. Such a key is removed here, while one that already
        // holds hosts is left as it was.
        if (isNew || entry->hData == nullptr) {
            removeNameKey(entry);
        }
        ns_log_(LOG_ERR, "%s: dupAddrinfo() failed", kFn);
        return;
    }
    if (isNew || entry->hData == nullptr) {
        auto* list = static_cast<HostCacheList*>(calloc(1, sizeof(HostCacheList)));
        if (list == nullptr) {
            freeAddrChain_(copy);
            removeNameKey(entry);
            ns_log_(LOG_ERR, "%s: %s() failed, %s.", kFn, "calloc", strerror(errno));
            return;
        }
        entry->hData = list;
    }
    HostCacheList* list = listOf(entry);
    HostCacheEntry* found = nullptr;
    for (int i = 0; i < list->count && found == nullptr; ++i) {
        HostCacheEntry* e = list->entries[i];
        if (e == nullptr) {
            if (nsTrace_(LC_COMM)) {
                ns_log_(LOG_DEBUG, "%s: hname = <%s>, data->array[%d] is NULL", kFn, name, i);
            }
        } else if (hostNamePrefixEq_(e->name, name)) {
            found = e;
        }
    }
    if (found != nullptr) {
        // A stored host keeps the source it was first stored with. Unless that is DNS, its
        // addresses stay too and the new copy is discarded, so a resolver answer does not displace
        // a hosts-file record.
        source = found->source;
        if (source != NS_SRC_DNS) {
            freeAddrChain_(copy);
        } else {
            // Names the old chain carried stay with the records at their places.
            const struct addrinfo* old = found->addrs;
            // The chains are walked in step. With old names "a" and none, and new names "b" and
            // "c", the result is "a" and "c": an old name wins at its place, and a place without
            // one keeps the new name.
            for (struct addrinfo* ai = copy; ai != nullptr && old != nullptr;
                 ai = ai->ai_next, old = old->ai_next) {
                if (old->ai_canonname != nullptr) {
                    char* name2 = strdup(old->ai_canonname);
                    if (name2 != nullptr) {
                        free(ai->ai_canonname);
                        ai->ai_canonname = name2;
                    }
                }
            }
            freeAddrChain_(found->addrs);
            found->addrs = copy;
        }
    } else {
        found = static_cast<HostCacheEntry*>(calloc(1, sizeof(HostCacheEntry)));
        if (found == nullptr) {
            freeAddrChain_(copy);
            ns_log_(LOG_ERR, "%s: %s() failed, %s", kFn, "calloc", strerror(errno));
            return;
        }
        // The result goes into a separate pointer because a failed realloc leaves the old array
        // valid. Writing null straight into the list would lose the hosts already in it.
        auto** grown = static_cast<HostCacheEntry**>(
            realloc(list->entries, sizeof(HostCacheEntry*) * static_cast<size_t>(list->count + 1)));
        if (grown == nullptr) {
            freeAddrChain_(copy);
            free(found);
            ns_log_(LOG_ERR, "%s: %s() failed, %s.", kFn, "realloc", strerror(errno));
            return;
        }
        list->entries = grown;
        list->entries[list->count++] = found;
        snprintf(found->name, sizeof found->name, "%s", name);
        found->addrs = copy;
        if (nsTrace_(LC_COMM)) {
            ns_log_(LOG_DEBUG, "%s: host %s is added to namecache", kFn, name);
        }
    }
    time_t now = time(nullptr);
    // Takes whatever error the thread holds now, so the look-up's error must still be in place
    // when this function is called. Later hits hand it back to their callers.
    found->error = t_error;
    found->added = now;
    nsAskStatus_(name, &found->status, &found->statusTime, now);
    // A host without an address which the hook reports with 0x2 set and 0x8 clear still gets a
    // record holding just its name, so it isn't cached as a failure. Status 2 qualifies; 0 and 10
    // do not.
    if (found->addrs == nullptr && (found->status & 0x2) != 0 && (found->status & 0x8) == 0) {
        found->addrs = nameOnlyRecord(name);
        if (found->addrs == nullptr) {
            ns_log_(LOG_ERR, "%s: %s() failed, %s", "makeAiStructWithoutAddr", "calloc",
                    strerror(errno));
        } else {
            // A time of zero puts the record past its lifetime from the start, wherever the
            // look-up goes by age.
            found->added = 0;
        }
    }
    found->source = source;
    if (nsTrace_(LC_COMM)) {
        char title[1200];
        snprintf(title, sizeof title, "Address added to namecache for host %s:  from %d", name,
                 source);
        dumpAddrinfo(found->addrs, kFn, LOG_DEBUG2, title);
    }
}

// The reverse direction: files a name under an address. Like putAiInNameCache it takes no lock and
// counts on the caller's. The source is recorded when the entry is made, and later calls leave it
// alone.
void putNameInAddrCache(const struct sockaddr* address, const char* name, int source) {
    static const char kFn[] = "putNameInAddrCache";
    NsState& s = nsState_();
    std::string key = nsAddrKeyOf_(address);
    if (key.empty() || !s.tablesMade) {
        return;
    }
    // An empty name stands for a failed reverse look-up, so it is stored under the lifetime for
    // failures.
    bool named = name != nullptr && name[0] != '\0';
    if ((named ? s.posTtl : s.negTtl) <= 0) {
        return;
    }
    int isNew = 0;
    hEnt* entry = h_addEnt_(&s.addrs, key.c_str(), &isNew);
    if (entry == nullptr) {
        ns_log_(LOG_ERR, "%s: h_addEnt_() failed", kFn);
        return;
    }
    if (isNew || entry->hData == nullptr) {
        auto* value = static_cast<AddrCacheEntry*>(calloc(1, sizeof(AddrCacheEntry)));
        if (value == nullptr) {
            // The key was added just before; removing it again avoids a key without a value.
            h_removeEnt_(&s.addrs, entry);
            ns_log_(LOG_ERR, "%s: calloc failed", kFn);
            return;
        }
        value->source = source;
        entry->hData = value;
    }
    auto* value = static_cast<AddrCacheEntry*>(entry->hData);
    if (named) {
        snprintf(value->name, sizeof value->name, "%s", name);
    }
    value->error = t_error;
    value->added = time(nullptr);
}

namespace {

// The look-up behind the by-name calls. With `canonical` given, a cached
// answer gives only its official name there (`*fromCache` 1, or -1 when the
// cached record has none) instead of a copy of its chain, as the name-only
// callers need: a hosts file of many lines looks every host up.
struct addrinfo* getAiByName(const char* name, int options, std::string* canonical,
                             int* fromCache) {
    static const char kFn[] = "ns_getAddrinfoByNameEx_";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for %s", kFn, name != nullptr ? name : "NULL");
    }
    NsLock lock;
    // Reset before the name is checked, so the error read after this call comes from this call and
    // not from an earlier one.
    ns_setErrno_(0);
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    NsState& s = nsState_();
    nsMakeTables_();
    char* unified = unifyOfficialName(name);
    if (unified == nullptr) {
        return nullptr;
    }
    loadVYRDnsCacheFile();
    const bool refresh = (options & NS_REFRESH) != 0;
    std::string key = nsKeyOf_(unified);
    struct addrinfo* result = nullptr;
    bool store = false;
    bool answered = false;
    int source = NS_SRC_DNS;
    int isNew = 0;
    hEnt* entry = nullptr;

    // With this setting the registered-hosts file goes before the cache. An answer from it is
    // returned directly: no key is made and nothing is stored.
    if (s.regFloatHosts) {
        result = regHostsAnswer(key, unified);
        answered = result != nullptr;
    }
    bool skipToResolver = false;
    if (!answered) {
        entry = h_addEnt_(&s.names, key.c_str(), &isNew);
        if (entry == nullptr) {
            // Without an entry the look-up carries on: the list is then null, so the cache is
            // passed over, and the store step further down is skipped.
            ns_log_(LOG_ERR, "%s: h_addEnt_() failed", kFn);
        }
        HostCacheList* list = listOf(entry);
        if (!isNew && list != nullptr) {
            time_t now = time(nullptr);
            bool removed = false;
            for (int i = 0; i < list->count && !answered && !skipToResolver; ++i) {
                HostCacheEntry* e = list->entries[i];
                // Hosts that differ only after the first dot share this list, so the full name has
                // to be compared as well.
                if (e == nullptr || !hostNamePrefixEq_(e->name, unified)) {
                    continue;
                }
                // A record taken from the registered-hosts file is not used once that file has
                // been found changed. The look-up leaves the cache and asks afresh.
                if (s.regFloatHosts && e->source == NS_SRC_REG_HOSTS && reloadRegHosts()) {
                    skipToResolver = true;
                    break;
                }
                int positive = 0;
                int negative = 0;
                lifetimesOf(e->status, false, positive, negative);
                if (e->addrs != nullptr) {
                    // Hosts-file records answer even during a refresh, and DNS records answer at
                    // whatever age until a refresh is asked for. Other sources go by age: added at
                    // 1000 with a lifetime of 86400, a record answers up to 87399.
                    bool answers = e->source == NS_SRC_HOSTS_FILE ||
                                   (e->source == NS_SRC_DNS && !refresh) ||
                                   (!refresh && now < e->added + positive);
                    // Copying the chain is skipped when only the name is wanted. With LC_COMM
                    // tracing on, the copy is made all the same, so that the dump at the end has a
                    // chain to show.
                    if (answers && canonical != nullptr && !nsTrace_(LC_COMM)) {
                        const char* official = e->addrs->ai_canonname;
                        *canonical = official != nullptr ? official : "";
                        *fromCache = official != nullptr ? 1 : -1;
                        ns_setErrno_(e->error);
                        answered = true;
                    } else if (answers) {
                        int failed = 0;
                        struct addrinfo* copy = dupAddrinfo(e->addrs, &failed);
                        if (copy != nullptr) {
                            // The error stored with the record is handed back, so a cached answer
                            // looks to ns_getErrno_ like the look-up that filled it.
                            ns_setErrno_(e->error);
                            result = copy;
                            answered = true;
                        } else {
                            // A failed copy does not end the search; with no other match the
                            // resolver is asked as if nothing had been cached.
                            ns_log_(LOG_ERR, "%s: dupAddrinfo() failed", "getAi");
                        }
                    } else if (e->source == NS_SRC_DNS && refresh) {
                        freeEntry(e);
                        // The slot is emptied and closed up after the loop, since moving the later
                        // hosts now would make the loop skip one. The old addresses are gone
                        // before the resolver is asked, so a refresh that fails doesn't fall back
                        // on them.
                        list->entries[i] = nullptr;
                        removed = true;
                    }
                } else if (!refresh && now < e->added + negative) {
                    ns_setErrno_(e->error);
                    answered = true;
                }
            }
            if (removed) {
                // Closes the gaps in place and keeps the order: A, null, B with a count of 3
                // becomes A, B with a count of 2. A list with no hosts left is freed and its field
                // cleared, which putAiInNameCache takes as the sign to make a new one.
                int kept = 0;
                for (int i = 0; i < list->count; ++i) {
                    if (list->entries[i] != nullptr) {
                        list->entries[kept++] = list->entries[i];
                    }
                }
                list->count = kept;
                if (kept == 0) {
                    freeNameList_(list);
                    entry->hData = nullptr;
                }
            }
        }
    }
    if (!answered) {
        struct addrinfo* found = nullptr;
        // The hosts file is searched directly only when caching is switched off. A match is
        // ordered here and returned without being stored.
        if (!skipToResolver && s.cacheDisabled) {
            found = getAiFromVYRHostFileByName(unified);
            source = NS_SRC_HOSTS_FILE;
        }
        if (found != nullptr) {
            orderChain(&found);
            if (s.cacheDisabled) {
                result = found;
                answered = true;
            }
        }
        if (!answered) {
            if (found == nullptr && s.regFloatHosts) {
                found = regHostsAnswer(key, unified);
                source = NS_SRC_REG_HOSTS;
            }
            if (found == nullptr) {
                source = NS_SRC_DNS;
                found = _getAddrinfoByName_(unified, kFn);
                g_errorCopy.store(t_error);
                if (found == nullptr && nsTrace_(LC_COMM)) {
                    ns_log_(LOG_DEBUG, "%s: failed to get address for host %s, %s", "getAi",
                            unified, gai_strerror(t_error));
                }
            }
            result = found;
            store = true;
        }
    }
    // Failures are stored as well as addresses, each kind only if its lifetime is at least one
    // second. The cache takes its own copies, so the chain returned stays separate from the cached
    // one.
    if (store && entry != nullptr &&
        ((result != nullptr && s.posTtl >= 1) || (result == nullptr && s.negTtl >= 1))) {
        putAiInNameCache(unified, result, entry, isNew, source);
        if (result != nullptr) {
            // Only the first address of the chain gets a reverse entry, and since ordering decides
            // which one is first, it decides this too.
            putNameInAddrCache(result->ai_addr, unified, source);
        }
    }
    if (nsTrace_(LC_COMM)) {
        char title[1200];
        snprintf(title, sizeof title, "Address returned for host %s", name);
        dumpAddrinfo(result, kFn, LOG_DEBUG2, title);
    }
    free(unified);
    return result;
}

}  // namespace

// The chain returned is the caller's to free with freeAddrChain_. Null means no address or a bad
// name; ns_getErrno_ on the same thread gives the error.
struct addrinfo* ns_getAddrinfoByNameEx_(const char* name, int options) {
    return getAiByName(name, options, nullptr, nullptr);
}

struct addrinfo* ns_getAddrinfoByName_(const char* name) {
    return ns_getAddrinfoByNameEx_(name, 0);
}

struct addrinfo* ns_refreshEntryByName_(const char* name) {
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for host %s", "ns_refreshEntryByName_",
                name != nullptr ? name : "NULL");
    }
    // Checked before the look-up starts, so an empty name returns here with the thread's earlier
    // error still in place.
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    NsLock lock;
    return ns_getAddrinfoByNameEx_(name, NS_REFRESH);
}

// Writes the official name into the caller's buffer, cut to its size, and returns the buffer. On
// null the buffer has not been written.
char* ns_getHostNameByName_(const char* name, char* buffer, int size) {
    if (name == nullptr || name[0] == '\0' || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    // In this mode the name is returned exactly as given: no look-up, no lower-casing and no
    // domain stripping.
    if (nsState_().namesAsGiven) {
        snprintf(buffer, static_cast<size_t>(size), "%s", name);
        return buffer;
    }
    std::string canonical;
    int fromCache = 0;
    struct addrinfo* chain = getAiByName(name, 0, &canonical, &fromCache);
    // Non-zero means the cache answered with the name alone, so the chain is null and there is
    // nothing to free. Zero means that a chain, or a failure, came back in the usual way.
    if (fromCache != 0) {
        if (fromCache < 0) {
            return nullptr;
        }
        snprintf(buffer, static_cast<size_t>(size), "%s", canonical.c_str());
        return buffer;
    }
    if (chain == nullptr || chain->ai_canonname == nullptr) {
        freeAddrChain_(chain);
        return nullptr;
    }
    snprintf(buffer, static_cast<size_t>(size), "%s", chain->ai_canonname);
    freeAddrChain_(chain);
    return buffer;
}

// Goes to the hosts file and then to the resolver, neither reading nor filling the two tables. The
// name is passed on as given, without being unified first.
char* ns_getHostNameByNameNoCache_(const char* name, char* buffer, int size) {
    static const char kFn[] = "ns_getHostNameByNameNoCache_";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for %s", kFn, name != nullptr ? name : "NULL");
    }
    if (name == nullptr || name[0] == '\0' || buffer == nullptr || size <= 0) {
        return nullptr;
    }
    NsLock lock;
    ns_setErrno_(0);
    struct addrinfo* chain = getAiFromVYRHostFileByName(name);
    if (chain != nullptr) {
        orderChain(&chain);
    } else {
        chain = _getAddrinfoByName_(name, kFn);
        if (chain == nullptr) {
            if (nsTrace_(LC_COMM)) {
                ns_log_(LOG_DEBUG, "%s: failed to get address for host %s, %s", kFn, name,
                        gai_strerror(g_errorCopy.load()));
            }
            return nullptr;
        }
    }
    char* answer = nullptr;
    if (chain->ai_canonname != nullptr) {
        snprintf(buffer, static_cast<size_t>(size), "%s", chain->ai_canonname);
        answer = buffer;
    }
    freeAddrChain_(chain);
    return answer;
}

int isSameHost_(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    // Equal texts need no look-up, so a name equals itself even if it can't be resolved. Otherwise
    // both must resolve to the same official name, and a failure of either counts as "not the
    // same".
    if (strcmp(a, b) == 0) {
        return 1;
    }
    char first[1025];
    char second[1025];
    if (ns_getHostNameByName_(a, first, sizeof first) == nullptr ||
        ns_getHostNameByName_(b, second, sizeof second) == nullptr) {
        return 0;
    }
    return strcmp(first, second) == 0 ? 1 : 0;
}

// A record that holds just a name counts as known too, since the test is for a chain and not for
// an address.
int ns_isKnownHost_(const char* name) {
    struct addrinfo* chain = ns_getAddrinfoByName_(name);
    if (chain == nullptr) {
        return 0;
    }
    freeAddrChain_(chain);
    return 1;
}

struct addrinfo* ns_setHostEntry_(struct addrinfo* chain) {
    NsLock lock;
    if (chain == nullptr || chain->ai_canonname == nullptr || chain->ai_canonname[0] == '\0') {
        return nullptr;
    }
    nsMakeTables_();
    char* unified = unifyOfficialName(chain->ai_canonname);
    if (unified == nullptr) {
        return nullptr;
    }
    // The cache copies the chain, so the caller still owns the one passed in and must also free
    // the one returned. The answer is looked up afresh: if the host was already cached from a
    // source other than DNS, that record comes back instead of the new one.
    putAiInNameCache(unified, chain, nullptr, 0, NS_SRC_DNS);
    free(unified);
    return ns_getAddrinfoByName_(chain->ai_canonname);
}

void ns_deleteEntryByName_(const char* key) {
    static const char kFn[] = "ns_deleteEntryByName_";
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...for host %s", kFn, key != nullptr ? key : "NULL");
    }
    if (key == nullptr) {
        return;
    }
    NsLock lock;
    NsState& s = nsState_();
    // The text is used as the key just as it stands. "node1" removes all hosts filed under it,
    // whereas "node1.dom" matches no key made by nsKeyOf_, as those end before the first dot.
    hEnt* entry = s.tablesMade ? h_getEnt_(&s.names, key) : nullptr;
    if (entry == nullptr) {
        ns_log_(LOG_DEBUG, "%s: entry for host %s doesn't exist in cache", kFn, key);
        return;
    }
    removeNameKey(entry);
}

// Replaces the address of a cached host. Returns 1 when it was changed, 0 when the first address
// is already the same, and -1 when the arguments are unusable, no cached address exists or memory
// runs out. The entry's time, status and source stay, so the new address gets no fresh lifetime,
// and the reverse table is not touched.
int ns_updAddrInfoByName(const char* name, const struct sockaddr* address) {
    static const char kFn[] = "ns_updAddrInfoByName";
    if (name == nullptr || address == nullptr || addrLength_(address) < 0) {
        return -1;
    }
    NsLock lock;
    NsState& s = nsState_();
    HostCacheList* list =
        s.tablesMade ? listOf(h_getEnt_(&s.names, nsKeyOf_(name).c_str())) : nullptr;
    for (int i = 0; list != nullptr && i < list->count; ++i) {
        HostCacheEntry* e = list->entries[i];
        if (e == nullptr || !hostNamePrefixEq_(e->name, name) || e->addrs == nullptr ||
            e->addrs->ai_addr == nullptr) {
            continue;
        }
        if (addrEqualMapped_(e->addrs->ai_addr, address) == 0) {
            return 0;
        }
        // The name belongs to the chain freed next, so it is copied first and handed to the new
        // record, which replaces the whole chain.
        char* canonical =
            e->addrs->ai_canonname != nullptr ? strdup(e->addrs->ai_canonname) : nullptr;
        freeAddrChain_(e->addrs);
        // Cleared at once, so that a failed allocation below does not leave the entry pointing to
        // freed memory.
        e->addrs = nullptr;
        auto* record = static_cast<struct addrinfo*>(calloc(1, sizeof(struct addrinfo)));
        int length = addrLength_(address);
        auto* copy = record != nullptr
                         ? static_cast<struct sockaddr*>(calloc(1, static_cast<size_t>(length)))
                         : nullptr;
        if (record == nullptr || copy == nullptr) {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: Fail to allocate memory and the location is %d", kFn,
                        record == nullptr ? 2 : 1);
            }
            // In both failing cases the address copy is null, so the record and the name are all
            // there is to free.
            free(record);
            free(canonical);
            return -1;
        }
        memcpy(copy, address, static_cast<size_t>(length));
        // The cached address should stand for the host and not for one connection, so the port of
        // the address passed in is dropped.
        addrSetPort_(copy, 0);
        record->ai_family = address->sa_family;
        record->ai_addrlen = static_cast<socklen_t>(length);
        record->ai_addr = copy;
        record->ai_canonname = canonical;
        e->addrs = record;
        return 1;
    }
    return -1;
}

void ns_addHostCacheEntrys(char** names, int count) {
    for (int i = 0; names != nullptr && i < count; ++i) {
        if (names[i] == nullptr) {
            continue;
        }
        // Called for its effect on the cache; the chain it returns is a copy and is freed straight
        // away. Hosts-file records are not replaced, since they answer even a refresh.
        struct addrinfo* chain = ns_refreshEntryByName_(names[i]);
        if (chain != nullptr) {
            if (nsTrace_(LC_TRACE)) {
                ns_log_(LOG_DEBUG, "%s: refresh host %s from DNS successfully.",
                        "ns_addHostCacheEntrys", names[i]);
            }
            freeAddrChain_(chain);
        }
    }
}

void ns_updateCache(void) {
    if (nsTrace_(LC_TRACE)) {
        ns_log_(LOG_DEBUG, "%s: entering...", "ns_updateCache");
    }
    NsLock lock;
    NsState& s = nsState_();
    nsMakeTables_();
    // Statuses shorten lifetimes only in DHCP mode, so without it there is nothing to do. The hook
    // is first asked without a host, and -1 from that call ends the pass before any host is asked
    // about.
    if (!s.dhcp || s.names.numEnts == 0 || s.statusHook == nullptr ||
        s.statusHook(nullptr, 86400) == -1) {
        return;
    }
    time_t now = time(nullptr);
    // Only statuses are renewed; addresses stay as they are. A status from 1000 with a lifetime of
    // 300 is due again from 1300. The hook runs with the lock held, so locked calls on other
    // threads wait for it.
    nsForEachEntry_([&](HostCacheEntry* e) {
        if (e->addrs != nullptr && e->addrs->ai_canonname != nullptr &&
            e->statusTime + s.posTtl <= now) {
            e->status = s.statusHook(e->addrs->ai_canonname, s.posTtl);
            e->statusTime = now;
        }
    });
}

void ns_resetNameCache_(void) {
    NsLock lock;
    NsState& s = nsState_();
    // Does something only when the DNS cache file is switched on, has been loaded and was used;
    // otherwise the tables stay as they are.
    if (!s.dnsCache || !s.tablesMade || !s.dnsFileLoaded || !s.dnsFileUsed) {
        return;
    }
    hWalk walk;
    for (hEnt* entry = h_walkFirst_(&s.names, &walk); entry != nullptr;
         entry = h_walkNext_(&walk)) {
        // The walk removes no keys, so its position stays valid. Clearing each field keeps the
        // freed lists out of the table when it is dropped below.
        freeNameList_(listOf(entry));
        entry->hData = nullptr;
    }
    h_dropTab_(&s.names);
    h_dropTab_(&s.addrs);
    // Without this, nsMakeTables_ would take the dropped tables for live ones and not set them up
    // again.
    s.tablesMade = false;
    // The records from the hosts file went with the names table, so the file is read in again if
    // it had been loaded before.
    if (s.hostsFileLoaded) {
        s.hostsFileLoaded = false;
        makeNameCacheFromVYRHostFile();
    }
    nsMakeTables_();
    s.dnsFileLoaded = true;
}
