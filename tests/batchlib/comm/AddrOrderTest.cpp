/*
 * Checks how a list of resolved addresses is reordered so that a preferred network or address
 * family comes first. Masks arrive as text or as a parsed list, and both forms work on addrinfo
 * chains and on the older hostent. The ordering functions report 1 when an address matched, 2 when
 * none did and 3 when no mask was given. Chains are built from numeric texts, so no name lookup
 * takes part.
 */
#include "batchlib/comm/addrOrder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/comm/sockAddr.h"

namespace {

// A chain of numeric addresses, released by the system's routine.
addrinfo* chainOf(const std::vector<std::string>& texts) {
    addrinfo* head = nullptr;
    // Points at the link to be filled next, first head and then the ai_next of the newest node, so
    // the order of the texts is kept.
    addrinfo** tail = &head;
    for (const std::string& text : texts) {
        addrinfo hints{};
        hints.ai_flags = AI_NUMERICHOST;
        // Naming one socket type makes getaddrinfo return a single node for each address. Without
        // it there would be one per type, and setting ai_next would cut off the others.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* one = nullptr;
        EXPECT_EQ(getaddrinfo(text.c_str(), nullptr, &hints, &one), 0) << text;
        *tail = one;
        tail = &one->ai_next;
    }
    return head;
}

std::vector<std::string> textsOf(const addrinfo* chain) {
    std::vector<std::string> out;
    for (const addrinfo* ai = chain; ai != nullptr; ai = ai->ai_next) {
        char text[64];
        // The text buffer is used again for each address; the vector keeps its own string copy.
        out.push_back(addrToStr_(ai->ai_addr, text, sizeof text, 0));
    }
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(AddrOrder, MaskTexts) {
    struct Case {
        const char* text;
        int valid;
    };
    // 0 is valid and -1 is not. All four parts and a slash are required, the length may not exceed
    // 32 and a trailing blank is refused, yet null and an empty length after the slash pass.
    const std::vector<Case> cases = {
        {"10.2.0.0/16", 0},   {"10.2.0.0/16 192.168.0.0/24", 0},
        {nullptr, 0},         {"10.1/16", -1},
        {"10.1.0.0", -1},     {"10.1.0.0/33", -1},
        {"10.2.0.0/16 ", -1}, {"10.2.0.0/1x", -1},
        {"10.2.0.0/", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkIpMaskText_(c.text), c.valid) << (c.text ? c.text : "null");
    }
    vyIpMaskList_* list = nullptr;
    // Parsing is more lenient than the check: the bad word is skipped and the other two masks are
    // kept, so masks[1] comes from the third word.
    ASSERT_EQ(parseIpMaskList_("10.2.0.0/16 bad 192.168.0.0/24", &list), 0);
    ASSERT_EQ(list->count, 2);
    EXPECT_EQ(list->masks[1].prefixLen, 24);
    freeIpMaskList_(list);
}

TEST(AddrOrder, PreferredNetworkMovesToTheFront) {
    addrinfo* chain = chainOf({"10.1.0.5", "10.2.0.7", "192.168.1.1"});
    // Only the matching address moves; the others keep their order behind it.
    EXPECT_EQ(orderAddrinfoByMaskText_(&chain, "10.2.0.0/16"), 1);
    EXPECT_EQ(textsOf(chain), (Texts{"10.2.0.7", "10.1.0.5", "192.168.1.1"}));
    // A mask of length 0 matches the first address: nothing changes.
    EXPECT_EQ(orderAddrinfoByMaskText_(&chain, "0.0.0.0/0"), 1);
    EXPECT_EQ(textsOf(chain), (Texts{"10.2.0.7", "10.1.0.5", "192.168.1.1"}));
    vyIpMaskList_* list = nullptr;
    parseIpMaskList_("192.168.0.0/16", &list);
    EXPECT_EQ(orderAddrinfoByMaskList_(&chain, list), 1);
    EXPECT_EQ(textsOf(chain).front(), "192.168.1.1");
    freeaddrinfo(chain);

    addrinfo* single = chainOf({"10.1.0.5"});
    EXPECT_EQ(orderAddrinfoByMaskList_(&single, list), 2);
    EXPECT_EQ(orderAddrinfoByMaskList_(&single, nullptr), 3);
    freeaddrinfo(single);

    // A host entry of the older calls.
    in_addr address{};
    inet_pton(AF_INET, "10.1.0.5", &address);
    // The address list of a hostent is an array of pointers ended by null. Everything here is on
    // the stack, so nothing of the entry is released afterwards.
    char* addresses[] = {reinterpret_cast<char*>(&address), nullptr};
    hostent entry{};
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list = addresses;
    EXPECT_EQ(orderHostentByMaskText_(&entry, "10.2.0.0/16"), 2);
    EXPECT_EQ(orderHostentByMaskList_(&entry, list), 2);
    EXPECT_EQ(orderHostentByMaskText_(&entry, nullptr), 3);
    freeIpMaskList_(list);
}

TEST(AddrOrder, FamilyOrderKeepsTheCanonicalNameOnTheHead) {
    // The preference is a global setting. The expected family is asked from preferredFamily_ below
    // instead of being assumed.
    setAddrFamilyPref_(1);
    addrinfo* chain = chainOf({"2001:db8::5", "10.0.0.5"});
    free(chain->ai_canonname);
    // The name must come from the heap because freeaddrinfo releases it together with its node.
    chain->ai_canonname = strdup("dual.example");
    int preferred = preferredFamily_(0);
    orderAddrinfoByFamily_(&chain, 0);
    EXPECT_EQ(chain->ai_family, preferred);
    // Whichever node ends up first has to carry the name, since callers look for it on the head of
    // a chain.
    ASSERT_NE(chain->ai_canonname, nullptr);
    EXPECT_STREQ(chain->ai_canonname, "dual.example");
    EXPECT_EQ(textsOf(chain).size(), 2u);
    freeaddrinfo(chain);
}
