#pragma once

#include <netdb.h>
#include <stdint.h>
#include <sys/socket.h>

#include "batchlib/base/commHooks.h"

// The name service of the batch library: host names to address chains and
// addresses to official names, answered from two process-wide tables, the
// batch system's hosts file, the registered-hosts file, the DNS cache file and
// the system resolver (behind a time-limited resolver process when a limit is
// set). One recursive lock guards it all; every answer is a copy the caller
// keeps. The resolver error code of a thread's last call is ns_getErrno_().

// The log function is handed a format and its arguments; the service passes
// its finished texts as the argument of "%s", never as a format.
typedef void (*nsLogFunc_)(int level, const char* format, ...);
typedef int (*nsHostStatusFunc_)(const char* name, int lifetime);

typedef struct NameServiceSetup {
    const char* confDir;        // holds the batch system's hosts file
    const char* posTtl;         // UXT_HOST_CACHE_PTTL
    const char* negTtl;         // UXT_HOST_CACHE_NTTL
    const char* cacheDisable;   // UXT_HOST_CACHE_DISABLE
    const char* dhcpEnv;        // UXT_DHCP_ENV
    const char* stripDomains;   // UXT_STRIP_DOMAIN
    const char* preferIPv6;     // UXT_DUALSTACK_PREFER_IPV6
    const char* preferredMask;  // UXT_PREFERRED_IP_MASK
    nsLogFunc_ logFunc;
    int logClass;
    const char* shareDir;       // VYQ_SHAREDIR
    const char* regHostCache;   // VYR_REG_HOSTCACHE
    const char* regFloatHosts;  // VYR_REG_FLOAT_HOSTS
    int confFromMaster;
    const char* tmpDir;
    int dnsCache;  // VYR_DNS_CACHE is "y"
} NameServiceSetup;

// Where an entry came from.
enum { NS_SRC_DNS = 0, NS_SRC_HOSTS_FILE = 1, NS_SRC_REG_HOSTS = 2 };

typedef struct HostCacheEntry {
    char name[1025];
    int64_t added;
    int64_t statusTime;
    struct addrinfo* addrs;  // null for a negative entry
    int status;
    int error;
    int source;
} HostCacheEntry;

typedef struct HostCacheList {
    int count;
    HostCacheEntry** entries;  // a slot may be empty
} HostCacheList;

typedef struct AddrCacheEntry {
    int64_t added;
    int64_t statusTime;
    char name[1025];  // empty for a negative entry
    int status;
    int error;
    int source;
} AddrCacheEntry;

int initNameService_(const NameServiceSetup* setup);
void initNameCacheLock_(void);
int initializeHostCache(void);
void ns_setLogFunc_(nsLogFunc_ logFunc);
void ns_setLogClass_(int mask);
int ns_getLogClass_(void);
void ns_setHostStatusFunc_(nsHostStatusFunc_ hook);
void ns_useNamesAsGiven_(void);
int ns_namesAsGiven_(void);
const char* ns_getIpMaskError_(void);
void ns_logIPv6Options(void);
int ns_getErrno_(void);
void ns_deleteErrKey_(void);
// A copy of the strip-domain list ("dom1:dom2"), or null; the caller frees it.
char* copyStripDomains_(void);

// Forward look-ups; the chain belongs to the caller (freeAddrChain_).
enum { NS_REFRESH = 0x1 };
struct addrinfo* ns_getAddrinfoByNameEx_(const char* name, int options);
struct addrinfo* ns_getAddrinfoByName_(const char* name);
struct addrinfo* ns_refreshEntryByName_(const char* name);
char* ns_getHostNameByName_(const char* name, char* buffer, int size);
char* ns_getHostNameByNameNoCache_(const char* name, char* buffer, int size);
int isSameHost_(const char* a, const char* b);
int ns_isKnownHost_(const char* name);

// Changes.
struct addrinfo* ns_setHostEntry_(struct addrinfo* chain);
void ns_deleteEntryByName_(const char* key);
int ns_updAddrInfoByName(const char* name, const struct sockaddr* address);
void ns_addHostCacheEntrys(char** names, int count);
void ns_updateCache(void);
void ns_resetNameCache_(void);
void putAiInNameCache(const char* name, struct addrinfo* chain, void* tableEntry, int isNew,
                      int source);
void putNameInAddrCache(const struct sockaddr* address, const char* name, int source);
struct addrinfo* dupAddrinfo(const struct addrinfo* chain, int* failed);
void dumpAddrinfo(const struct addrinfo* chain, const char* caller, int level, const char* title);
char* unifyOfficialName(const char* name);
void freeNameList_(HostCacheList* list);

// The time limit of system look-ups in milliseconds (negative: none); with a
// limit they are first tried in a resolver process.
void ns_setLookupTimeout_(int milliseconds);
// 0 resolved in time, 1 failed in time, 2 no verdict in time, 3 not reachable.
int resolveHostByDNS(const char* text, int isName, int milliseconds);
int nb_getnameinfo(const struct sockaddr* addr, socklen_t length, char* host, socklen_t hostSize,
                   char* service, socklen_t serviceSize, int flags);
struct addrinfo* _getAddrinfoByName_(const char* name, const char* caller);
// The resolver process's id, -1 when none.
int ns_resolverPid_(void);
// The request for the resolver process: the length in four big-endian bytes,
// then "NAME" or "ADDR" and the text; its size, or -1 when it does not fit.
int ns_resolverRequest_(int isName, const char* text, unsigned char* buffer, int size);

// Reverse look-ups.
char* ns_getHostNameBySockaddrEx_(const struct sockaddr* address, char* buffer, int size,
                                  int options);
char* ns_getHostNameBySockaddr_(const struct sockaddr* address, char* buffer, int size);
struct addrinfo* ns_getAddrinfoBySockaddr_(const struct sockaddr* address);
struct addrinfo* ns_refreshEntryBySockaddr_(const struct sockaddr* address);
struct addrinfo* ns_gethostbyport_(const struct sockaddr* address,
                                   const struct sockaddr* portRecord, int port);

// Host cache reports.
int ns_logHostCache(const char* name, const char* path);
int logOneHostCache(HostCacheList* list, const char* key, const char* path, int titleMode);
int ns_getHostCacheStr(const char* name, char** slot);
int getOneHostCacheStr_(HostCacheList* list, const char* key, char** text, int* capacity,
                        int* length);
char* stringCat(char* text, const char* piece, int count, int* capacity);

// Within the communication layer: the lock, the log and the thread's error.
void ns_lock_(void);
void ns_unlock_(void);
void ns_log_(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void ns_setErrno_(int error);
