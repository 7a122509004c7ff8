#pragma once

#include <netdb.h>
#include <netinet/in.h>
#include <time.h>

// The older host lookups of the batch library, still used by the load-daemon
// calls: the cluster's hosts file (kept in a hash cache built once), the
// system resolver asked through the host network filter and, with a time
// limit, only after a resolver child has confirmed the name in time, and a
// fixed cache of 6000 host entries in the system's layout, reused by least
// recent use. Entries are IPv4 only. One recursive lock serialises the whole
// module, so the daemon's threads cannot interleave its process-wide caches;
// a returned entry stays valid until the next lookup of any thread.

// A cache slot: the host entry first, so a slot is also a host entry.
typedef struct hostNSEnt {
    struct hostent hostEnt;
    time_t loadTime;
    time_t useTime;
    int attribFlags;
} hostNSEnt;

// Options of the cache lookups.
enum {
    HOSTNS_FILE_ONLY = 1,     // the system resolver is not asked
    HOSTNS_DHCP_REFRESH = 2,  // an expired entry is refreshed under DHCP support too
    HOSTNS_FORCE = 4,         // refresh whatever the age
    HOSTNS_SLOT_ONLY = 8      // a slot without lookup
};

enum { HOSTNS_CACHE_SLOTS = 6000, HOSTNS_TTL = 86400 };

// Set by the embedding program: attribute flags of a host (1 or 8 keep an
// entry for the positive time to live; 2 without 8 a DHCP client that may have
// no address), or -1. Called with a name and 86400; the periodic refresh
// passes further arguments.
typedef int (*hostAttribFunc_)(const char* name, int lifetime, ...);
extern hostAttribFunc_ getHostAttribFuncP;
// Cache slots examined by name lookups.
extern long nPERF_FindHostInCacheByNameCnt;
// Seconds a resolver lookup may take; -1 asks the resolver directly.
extern int libHostLookupTimeout;
// Set in a virtual cluster, where a host name may carry ":port".
extern int virtualCluster;
extern char* myVirtualHostname;
extern int daemonId;

// Hosts file and filtered resolver.
struct hostent* my_gethostbyname(const char* name);
void mkHashCache(void);
struct hostent* gethashCacheEnt(const char* name);
// The list (count addresses, ended by null) with the address added in order of
// filter preference; null when memory runs out (the old list is kept then).
char** addCacheAddr_(char** list, int count, const char* address);
struct hostent* filteredGetHostByName(const char* name);
// The filter position of a dotted address text: 0 best (also with no filter),
// -1 when no pattern matches, the text is empty or no configuration is read.
int matchAddrWithVyrHostNetFilter(const char* address);

// The host entry cache.
hostNSEnt* getHostNSEntByName(const char* name, int options);
hostNSEnt* getHostNSEntByAddr(const void* address, int options);
struct hostent* getHostEntryByName_(const char* name);
const char* getHostFirstAddr_(const char* name);
const char* refreshHostAddr_(const char* name);
const char* getHostOfficialByName_(const char* name);
int isValidHost_(const char* name);
struct hostent* Gethostbyname_ex_(const char* name, int options);
struct hostent* gethostbynameCached_(const char* name);
struct hostent* setHostEntry_(const struct hostent* entry);
struct hostent* Gethostbyaddr_(const void* address, int length);
struct hostent* getHostEntryByAddr_(const void* address);
const char* getHostOfficialByAddr_(const void* address);
const char* refreshHostName_(const void* address);
// portRecord: a port in host order, or null for the address's own port.
struct hostent* hostNameWithPort_(const struct sockaddr_in* address,
                                  const unsigned short* portRecord, unsigned short defaultPort);
int loadHostEntByName(const char* name, int options, hostNSEnt* slot);
int loadHostEntByAddr(const void* address, int options, hostNSEnt* slot);
int loadHostEnt_(const struct hostent* entry, hostNSEnt* slot);
int copyHostEnt_(const struct hostent* from, struct hostent* to);

// The port carried by "name:port" plus the service id (0 to 3); -1 without ":".
int Getportbyhost_(const char* name, int serviceId);
const char* getMyVirtualHostName_(void);
const char* sinAddrPortText_(const struct sockaddr_in* address);
void refreshHostAttribs_(void);
int getDaemonId_(void);
int isDhcpEnabled_(void);
// Ends the name at its first dot; the dot, or 0 when there was none.
int cutAtFirstDot_(char* name);

// Forgets every cache, the name server and the settings read (tests).
void resetHostLookup_(void);
