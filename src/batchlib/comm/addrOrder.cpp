/*
 * Reorders resolver results in place so that addresses inside preferred IPv4 networks, and records
 * of the preferred family, come first. Masks arrive either as a parsed list or as a text cut at
 * blanks; both become a vector that is tested against each address. Host entries have two
 * addresses swapped, while addrinfo chains are relinked. The getaddrinfo wrappers apply the masks
 * first and the family second, so the family decides the final head and the mask preference holds
 * within a family.
 */
#include "batchlib/comm/addrOrder.h"

#include <arpa/inet.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/nsState.h"
#include "batchlib/comm/sockAddr.h"

namespace {

constexpr size_t kItemMax = 46;

// The items of a mask text cut at single blanks (empty items included).
std::vector<std::string> itemsOf(const char* text) {
    return nsSplit_(text, ' ');
}

// The network and length of an item; false when it is not a mask.
bool maskOf(const std::string& item, vyIpMask_& mask, bool requireFourParts) {
    // The size limit is what makes the strcpy into the buffer below fit, terminator included.
    if (item.empty() || item.size() > kItemMax) {
        return false;
    }
    char buffer[kItemMax + 1];
    strcpy(buffer, item.c_str());
    // Cuts the buffer at the slash, so inet_pton then sees the address alone. inet_pton with
    // AF_INET takes only dotted IPv4, so an IPv6 item is no mask.
    if (splitPrefixLen_(buffer, &mask.prefixLen) < 0) {
        return false;
    }
    if (inet_pton(AF_INET, buffer, &mask.net) != 1) {
        return false;
    }
    if (requireFourParts) {
        int dots = 0;
        for (const char* p = buffer; *p != '\0'; ++p) {
            dots += *p == '.';
        }
        if (dots < 3) {
            return false;
        }
    }
    return true;
}

bool matches(const struct in_addr& address, const vyIpMask_& mask) {
    if (mask.prefixLen == 0) {
        return true;
    }
    // A length of 24 gives 0xffffffff >> 24 = 0xff, inverted to 0xffffff00. Lengths of 32 are
    // handled apart because shifting a 32-bit value by 32 is undefined. ntohl puts the first octet
    // in the high bits, where the mask expects it.
    uint32_t bits = mask.prefixLen >= 32 ? 0xffffffffu : ~(0xffffffffu >> mask.prefixLen);
    return (ntohl(address.s_addr) & bits) == (ntohl(mask.net.s_addr) & bits);
}

bool recordMatches(const struct addrinfo* ai, const vyIpMask_& mask) {
    // The family must be known before the cast below; records of other families never match a
    // mask.
    if (ai->ai_addr == nullptr || ai->ai_addr->sa_family != AF_INET) {
        return false;
    }
    return matches(reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, mask);
}

// Moves the first record that the test accepts to the head; true when one did.
template <typename Test>
bool moveFirstMatchToHead(struct addrinfo** chain, Test test) {
    struct addrinfo* previous = nullptr;
    for (struct addrinfo* ai = *chain; ai != nullptr; previous = ai, ai = ai->ai_next) {
        if (test(ai)) {
            // The match is unlinked and put in front while the others keep their order: A, B, C
            // with a match at C becomes C, A, B. A match already at the head needs no change but
            // still counts.
            if (previous != nullptr) {
                previous->ai_next = ai->ai_next;
                ai->ai_next = *chain;
                *chain = ai;
            }
            return true;
        }
    }
    return false;
}

int orderHostent(struct hostent* entry, const std::vector<vyIpMask_>& masks) {
    if (entry == nullptr || entry->h_addr_list == nullptr || entry->h_addr_list[0] == nullptr) {
        return 0;
    }
    int count = 0;
    for (char** a = entry->h_addr_list; *a != nullptr; ++a) {
        ++count;
        // Copied out because the list holds plain char pointers, with no promise of alignment for
        // in_addr.
        struct in_addr address {};
        memcpy(&address, *a, sizeof address);
        // The address order decides, not the mask order: the first address that fits any of the
        // masks wins, even if a later address fits an earlier mask.
        for (const vyIpMask_& mask : masks) {
            if (entry->h_addrtype == AF_INET && matches(address, mask)) {
                // A swap, not a shift: a, b, c with a match at c becomes c, b, a.
                std::swap(entry->h_addr_list[0], *a);
                return 1;
            }
        }
    }
    // Reached only without a match, so count covers the whole list: 2 means a single address with
    // nothing to reorder, 0 several addresses left as they were.
    return count == 1 ? 2 : 0;
}

std::vector<vyIpMask_> masksOfList(const vyIpMaskList_* list) {
    return std::vector<vyIpMask_>(list->masks, list->masks + list->count);
}

std::vector<vyIpMask_> masksOfText(const char* text) {
    std::vector<vyIpMask_> masks;
    for (const std::string& item : itemsOf(text)) {
        vyIpMask_ mask{};
        // Items that are no masks, empty ones included, are passed over without an error.
        if (maskOf(item, mask, false)) {
            masks.push_back(mask);
        }
    }
    return masks;
}

}  // namespace

int splitPrefixLen_(char* item, int* length) {
    if (item == nullptr || length == nullptr) {
        return -1;
    }
    char* slash = strchr(item, '/');
    if (slash == nullptr) {
        return -1;
    }
    int value = 0;
    for (const char* p = slash + 1; *p != '\0'; ++p) {
        if (!isdigit(static_cast<unsigned char>(*p))) {
            return -1;
        }
        value = value * 10 + (*p - '0');
        // Checked after each digit, so a long run of digits is refused before value can overflow.
        if (value > 32) {
            return -1;
        }
    }
    *slash = '\0';
    *length = value;
    return 0;
}

int checkIpMaskText_(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    // Stricter than the parsers: one bad item fails the whole text, and so does the empty item
    // between two blanks in a row.
    for (const std::string& item : itemsOf(text)) {
        vyIpMask_ mask{};
        if (!maskOf(item, mask, true)) {
            return -1;
        }
    }
    return 0;
}

int parseIpMaskList_(const char* text, vyIpMaskList_** list) {
    if (list == nullptr) {
        return -1;
    }
    *list = nullptr;
    if (text == nullptr) {
        // A null text succeeds with a null list, which the list orderers answer with 3. A text
        // without any valid mask gives an allocated list of count 0 instead.
        return 0;
    }
    auto* parsed = static_cast<vyIpMaskList_*>(calloc(1, sizeof(vyIpMaskList_)));
    if (parsed == nullptr) {
        return -1;
    }
    for (const std::string& item : itemsOf(text)) {
        // An empty item ends the list here, so masks after two blanks in a row are not taken,
        // whereas masksOfText goes on past them. Other invalid items are just skipped.
        if (item.empty()) {
            break;
        }
        vyIpMask_ mask{};
        if (!maskOf(item, mask, false)) {
            continue;
        }
        auto* grown = static_cast<vyIpMask_*>(
            realloc(parsed->masks, sizeof(vyIpMask_) * static_cast<size_t>(parsed->count + 1)));
        // After a failed realloc the old array is still owned by parsed and is freed with it; the
        // caller's pointer stays null.
        if (grown == nullptr) {
            freeIpMaskList_(parsed);
            return -1;
        }
        parsed->masks = grown;
        parsed->masks[parsed->count++] = mask;
    }
    *list = parsed;
    return 0;
}

int freeIpMaskList_(vyIpMaskList_* list) {
    if (list == nullptr) {
        return -1;
    }
    free(list->masks);
    free(list);
    return 0;
}

int orderHostentByMaskList_(struct hostent* entry, const vyIpMaskList_* list) {
    if (list == nullptr) {
        return 3;
    }
    return orderHostent(entry, masksOfList(list));
}

int orderHostentByMaskText_(struct hostent* entry, const char* text) {
    if (text == nullptr) {
        return 3;
    }
    return orderHostent(entry, masksOfText(text));
}

int orderAddrinfoByMaskList_(struct addrinfo** chain, const vyIpMaskList_* list) {
    if (list == nullptr) {
        return 3;
    }
    if (chain == nullptr || *chain == nullptr) {
        return 0;
    }
    std::vector<vyIpMask_> masks = masksOfList(list);
    bool moved = moveFirstMatchToHead(chain, [&](const struct addrinfo* ai) {
        for (const vyIpMask_& mask : masks) {
            if (recordMatches(ai, mask)) {
                return true;
            }
        }
        return false;
    });
    if (moved) {
        return 1;
    }
    // Without a match, 2 means a chain of one record and 0 a longer chain, the same codes as for
    // host entries.
    return (*chain)->ai_next == nullptr ? 2 : 0;
}

int orderAddrinfoByMaskText_(struct addrinfo** chain, const char* text) {
    // Unlike the list form, this one answers 0 for a null text and does not single out a chain of
    // one record.
    if (chain == nullptr || *chain == nullptr || text == nullptr) {
        return 0;
    }
    std::vector<vyIpMask_> masks = masksOfText(text);
    return moveFirstMatchToHead(chain,
                                [&](const struct addrinfo* ai) {
                                    for (const vyIpMask_& mask : masks) {
                                        if (recordMatches(ai, mask)) {
                                            return true;
                                        }
                                    }
                                    return false;
                                })
               ? 1
               : 0;
}

int preferredFamily_(int preferIPv6) {
    bool ipv4 = canUseIPv4_() == 1;
    bool ipv6 = hasUsableIPv6Addr_() == 1;
    // If just one family is usable it wins whatever the caller prefers. With both or neither, the
    // lowest bit of preferIPv6 decides.
    if (ipv4 != ipv6) {
        return ipv4 ? AF_INET : AF_INET6;
    }
    return (preferIPv6 & 0x1) != 0 ? AF_INET6 : AF_INET;
}

void orderAddrinfoByFamily_(struct addrinfo** chain, int preferIPv6) {
    if (chain == nullptr || *chain == nullptr) {
        return;
    }
    int first = preferredFamily_(preferIPv6);
    int second = first == AF_INET ? AF_INET6 : AF_INET;
    char* canonical = nullptr;
    // Finds the first canonical name before relinking; callers of getaddrinfo look for it in the
    // head record, which may change below.
    for (struct addrinfo* ai = *chain; ai != nullptr && canonical == nullptr; ai = ai->ai_next) {
        canonical = ai->ai_canonname;
    }
    std::vector<struct addrinfo*> ordered;
    // One pass each for the preferred family, the other one, and the remaining families. Each
    // record is taken exactly once and keeps its order within its group, so ordered is never empty
    // here. With IPv6 preferred, the chain 4a, 6a, 4b, 6b becomes 6a, 6b, 4a, 4b.
    for (int pass = 0; pass < 3; ++pass) {
        for (struct addrinfo* ai = *chain; ai != nullptr; ai = ai->ai_next) {
            bool take = pass == 0   ? ai->ai_family == first
                        : pass == 1 ? ai->ai_family == second
                                    : ai->ai_family != first && ai->ai_family != second;
            if (take) {
                ordered.push_back(ai);
            }
        }
    }
    // Links are rewritten only after collecting, because the passes above still walk the old ones.
    for (size_t i = 0; i < ordered.size(); ++i) {
        ordered[i]->ai_next = i + 1 < ordered.size() ? ordered[i + 1] : nullptr;
    }
    *chain = ordered.front();
    if (canonical != nullptr && (*chain)->ai_canonname != canonical) {
        // The name moves to the head; the record that held it keeps a copy.
        char* copy = strdup(canonical);
        // If the copy fails, the head keeps the name it had and the new order still stands.
        // Separate copies let each record's name be freed on its own.
        if (copy != nullptr) {
            free((*chain)->ai_canonname);
            (*chain)->ai_canonname = copy;
        }
    }
}

struct hostent* gethostbynamePref_(const char* name, const vyIpMaskList_* list) {
    // The entry lies in the C library's static storage, so it is reordered there and a later
    // lookup may overwrite it. The ordering's return code is dropped: a lookup succeeds even when
    // no address matches.
    struct hostent* entry = gethostbyname(name);
    if (entry != nullptr) {
        orderHostentByMaskList_(entry, list);
    }
    return entry;
}

struct hostent* gethostbyaddrPref_(const void* addr, socklen_t length, int type,
                                   const vyIpMaskList_* list) {
    struct hostent* entry = gethostbyaddr(addr, length, type);
    if (entry != nullptr) {
        orderHostentByMaskList_(entry, list);
    }
    return entry;
}

int gethostbyname_rPref_(const char* name, struct hostent* entry, char* buffer, size_t size,
                         struct hostent** result, int* error, const vyIpMaskList_* list) {
    int rc = gethostbyname_r(name, entry, buffer, size, result, error);
    // gethostbyname_r can return 0 with a null result when the host is not found, so both are
    // tested.
    if (rc == 0 && result != nullptr && *result != nullptr) {
        orderHostentByMaskList_(*result, list);
    }
    return rc;
}

struct hostent* gethostbynamePrefText_(const char* name, const char* text) {
    struct hostent* entry = gethostbyname(name);
    if (entry != nullptr) {
        orderHostentByMaskText_(entry, text);
    }
    return entry;
}

struct hostent* gethostbyaddrPrefText_(const void* addr, socklen_t length, int type,
                                       const char* text) {
    struct hostent* entry = gethostbyaddr(addr, length, type);
    if (entry != nullptr) {
        orderHostentByMaskText_(entry, text);
    }
    return entry;
}

int gethostbyname_rPrefText_(const char* name, struct hostent* entry, char* buffer, size_t size,
                             struct hostent** result, int* error, const char* text) {
    int rc = gethostbyname_r(name, entry, buffer, size, result, error);
    if (rc == 0 && result != nullptr && *result != nullptr) {
        orderHostentByMaskText_(*result, text);
    }
    return rc;
}

int getaddrinfoPrefList_(const char* host, const char* service, const struct addrinfo* hints,
                         struct addrinfo** result, const vyIpMaskList_* list, int preferIPv6) {
    int rc = sysGetaddrinfo_(host, service, hints, result);
    // The chain is touched only on success, since a failed lookup gives no result to order.
    if (rc == 0) {
        orderAddrinfoByMaskList_(result, list);
        orderAddrinfoByFamily_(result, preferIPv6);
    }
    return rc;
}

int getaddrinfoPrefText_(const char* host, const char* service, const struct addrinfo* hints,
                         struct addrinfo** result, const char* text, int preferIPv6) {
    int rc = sysGetaddrinfo_(host, service, hints, result);
    if (rc == 0) {
        // The masks must come first: the family step keeps the order within each family, so a
        // matched IPv4 record still leads the IPv4 group, even when IPv6 records are put before
        // it.
        orderAddrinfoByMaskText_(result, text);
        orderAddrinfoByFamily_(result, preferIPv6);
    }
    return rc;
}
