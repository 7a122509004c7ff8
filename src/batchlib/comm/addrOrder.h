#pragma once

#include <netdb.h>
#include <netinet/in.h>

// The order in which a host's addresses are tried: the first address inside a
// preferred network ("10.1.0.0/16 192.168.0.0/24", from UXT_PREFERRED_IP_MASK)
// moves to the front, then the families are ordered by what the local host
// supports and the dual-stack preference.

typedef struct vyIpMask_ {
    struct in_addr net;  // network byte order
    int prefixLen;
} vyIpMask_;

typedef struct vyIpMaskList_ {
    int count;
    vyIpMask_* masks;
} vyIpMaskList_;

// UXT_PREFERRED_IP_MASK as the library's set-up read it (null: none).
extern vyIpMaskList_* uxtPreferredIPMaskList;

// Cuts "a.b.c.d/len" at the "/" and stores the length; 0 or -1.
int splitPrefixLen_(char* item, int* length);
// 0 when every blank-separated item is a valid mask (a null text is valid).
int checkIpMaskText_(const char* text);
int parseIpMaskList_(const char* text, vyIpMaskList_** list);
int freeIpMaskList_(vyIpMaskList_* list);

// 1 an address moved to the front (or already was), 2 no match and one
// address, 0 no match or no address, 3 no list or text.
int orderHostentByMaskList_(struct hostent* entry, const vyIpMaskList_* list);
int orderHostentByMaskText_(struct hostent* entry, const char* text);
int orderAddrinfoByMaskList_(struct addrinfo** chain, const vyIpMaskList_* list);
// 1 a record moved to the head (or already was), 0 otherwise.
int orderAddrinfoByMaskText_(struct addrinfo** chain, const char* text);
// The preferred family first, then the other, then the rest; the first
// canonical name of the chain ends up on the new head.
void orderAddrinfoByFamily_(struct addrinfo** chain, int preferIPv6);
int preferredFamily_(int preferIPv6);

struct hostent* gethostbynamePref_(const char* name, const vyIpMaskList_* list);
struct hostent* gethostbyaddrPref_(const void* addr, socklen_t length, int type,
                                   const vyIpMaskList_* list);
int gethostbyname_rPref_(const char* name, struct hostent* entry, char* buffer, size_t size,
                         struct hostent** result, int* error, const vyIpMaskList_* list);
struct hostent* gethostbynamePrefText_(const char* name, const char* text);
struct hostent* gethostbyaddrPrefText_(const void* addr, socklen_t length, int type,
                                       const char* text);
int gethostbyname_rPrefText_(const char* name, struct hostent* entry, char* buffer, size_t size,
                             struct hostent** result, int* error, const char* text);
int getaddrinfoPrefList_(const char* host, const char* service, const struct addrinfo* hints,
                         struct addrinfo** result, const vyIpMaskList_* list, int preferIPv6);
int getaddrinfoPrefText_(const char* host, const char* service, const struct addrinfo* hints,
                         struct addrinfo** result, const char* text, int preferIPv6);
