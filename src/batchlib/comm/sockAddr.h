#pragma once

#include <netdb.h>
#include <sys/socket.h>

// Every network address of the batch library is a platform socket address,
// reached only through these operations. IPv4 and IPv6 are the families
// known; any other gives -1, null or false. While the family preference is
// off (the start), look-ups ask for IPv4 only and IPv6 text is not parsed.

// The port field exactly as stored (network byte order), or -1.
int addrGetPort_(const struct sockaddr* addr);
// Stores a port given in network byte order; 0, or -1 for a null record,
// another family or a value with the top bit of the integer set.
int addrSetPort_(struct sockaddr* addr, unsigned int port);
// 16 for IPv4, 28 for IPv6, -1 otherwise.
int addrLength_(const struct sockaddr* addr);
enum { VY_ADDR_LOOPBACK = 1, VY_ADDR_WILDCARD = 2 };
// Stores the wildcard or loopback address of the record's family; 0 or -1.
int addrSetSpecial_(struct sockaddr* addr, int kind);
// True for the wildcard (0.0.0.0, ::) or loopback (127.0.0.1, ::1,
// ::ffff:127.0.0.1) address.
int addrIsSpecial_(const struct sockaddr* addr, int kind);
// 0 for the same family and address bytes (ports not compared); else 1 or -1 by
// the first differing byte; -1 for null records or differing families.
int addrEqual_(const struct sockaddr* a, const struct sockaddr* b);
// As addrEqual_, with an IPv4-mapped IPv6 address equal to its IPv4 form.
int addrEqualMapped_(const struct sockaddr* a, const struct sockaddr* b);
// 0 same family and port, 1 only the ports differ, -1 otherwise.
int addrSamePort_(const struct sockaddr* a, const struct sockaddr* b);
// The IPv4 form of a mapped IPv6 address in a per-thread record, or null.
struct sockaddr* addrUnmapV4_(const struct sockaddr* addr);
// The IPv4-mapped IPv6 form of an IPv4 address; 0 or -1.
int addrMapV4_(const struct sockaddr* addr, struct sockaddr_storage* target);
struct sockaddr* addrMapV4Static_(const struct sockaddr* addr);
// The numeric text of the address, with ":" and the port when withPort is 1
// and the port is not 0 (left off when it does not fit); null when the
// address itself does not fit or the family is neither IPv4 nor IPv6.
char* addrToStr_(const struct sockaddr* addr, char* buffer, int size, int withPort);
int isIPv4Text_(const char* text);
int isIPv6Text_(const char* text);
// Parses an IPv4 text, or an IPv6 text while the preference is on; 0 or -1.
int sockaddr_pton(struct sockaddr_storage* addr, const char* text);
// 0 and a chain (freed with freeAddrinfo_), or the resolver's error code. A
// passive look-up without a host makes the wildcard record without asking.
int makeAddr_(const char* host, int port, int flags, int family, int socketType,
              struct addrinfo** result);
// The daemon's name for makeAddr_.
inline int my_getaddrinfo_(const char* host, int port, int flags, int family, int socketType,
                           struct addrinfo** result) {
    return makeAddr_(host, port, flags, family, socketType, result);
}
// Whether an IPv4 stream socket can be made: 1, 0 (no support) or -1 (unknown).
int canUseIPv4_(void);
// Whether the local host has an IPv6 address that can be bound: 1, 0, or -1.
int hasUsableIPv6Addr_(void);
// Releases a chain copied by the name service (record by record).
void freeAddrChain_(struct addrinfo* chain);
// Releases a chain of the system resolver.
void freeAddrinfo_(struct addrinfo* chain);
void setAddrFamilyPref_(int on);
int getAddrFamilyPref_(void);

// The system resolver as the library calls it. Tests install their own
// answers here so that nothing needs a real name server; a hook's chains must
// be ones the system's freeaddrinfo releases. Null restores the system's.
typedef int (*vyGetaddrinfoFn_)(const char* host, const char* service, const struct addrinfo* hints,
                                struct addrinfo** result);
typedef int (*vyGetnameinfoFn_)(const struct sockaddr* addr, socklen_t length, char* host,
                                socklen_t hostSize, char* service, socklen_t serviceSize,
                                int flags);
void setResolverHook_(vyGetaddrinfoFn_ lookupName, vyGetnameinfoFn_ lookupAddr);
int sysGetaddrinfo_(const char* host, const char* service, const struct addrinfo* hints,
                    struct addrinfo** result);
int sysGetnameinfo_(const struct sockaddr* addr, socklen_t length, char* host, socklen_t hostSize,
                    char* service, socklen_t serviceSize, int flags);
