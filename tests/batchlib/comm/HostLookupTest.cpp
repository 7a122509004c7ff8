#include "batchlib/comm/hostLookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

// A configuration folder with vyr.conf and the hosts file, the library
// pointed at it.
class HostLookupTest : public ::testing::Test {
  protected:
    void configure(const std::string& extra, const std::string& hosts) {
        m_dir.write("vyr.conf", "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" + m_dir.path() +
                                    "\nVYR_SERVERDIR=" + m_dir.path() + "\n" + extra);
        m_dir.write("hosts", hosts);
        setenv("VYR_ENVDIR", m_dir.path().c_str(), 1);
        resetConfEnv_();
        resetHostLookup_();
        ASSERT_EQ(initenv_(nullptr, nullptr), 0);
    }
    void TearDown() override {
        setResolverHook_(nullptr, nullptr);
        resetHostLookup_();
        unsetenv("VYR_ENVDIR");
    }
    TempDir m_dir;
};

std::string firstAddr(const struct hostent* ent) {
    if (ent == nullptr || ent->h_addr_list == nullptr || ent->h_addr_list[0] == nullptr) {
        return "<none>";
    }
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, ent->h_addr_list[0], text, sizeof text);
    return text;
}

std::vector<std::string> allAddrs(const struct hostent* ent) {
    std::vector<std::string> out;
    for (char** a = ent->h_addr_list; *a != nullptr; ++a) {
        char text[INET_ADDRSTRLEN];
        inet_ntop(AF_INET, *a, text, sizeof text);
        out.emplace_back(text);
    }
    return out;
}

// A name server answering with several IPv4 addresses per name.
std::map<std::string, std::vector<std::string>> g_answers;

int multiLookup(const char* host, const char* service, const struct addrinfo* hints,
                struct addrinfo** result) {
    if (host == nullptr) {
        return getaddrinfo(host, service, hints, result);
    }
    if (strcmp(host, "stalled") == 0) {
        for (;;) {
            pause();  // a name server that never answers
        }
    }
    auto found = g_answers.find(host);
    if (found == g_answers.end()) {
        return EAI_NONAME;
    }
    struct addrinfo* head = nullptr;
    struct addrinfo** tail = &head;
    for (const std::string& address : found->second) {
        struct addrinfo numeric {};
        numeric.ai_flags = AI_NUMERICHOST;
        numeric.ai_family = AF_INET;
        numeric.ai_socktype = SOCK_STREAM;
        struct addrinfo* one = nullptr;
        if (getaddrinfo(address.c_str(), nullptr, &numeric, &one) != 0) {
            return EAI_FAIL;
        }
        *tail = one;
        tail = &one->ai_next;
    }
    *result = head;
    return 0;
}

TEST_F(HostLookupTest, RangeAliasesOfAHostsFileLineAreKeysOfOneEntry) {
    configure("", "# cluster hosts\n10.0.0.9 alpha node[1-3]\n10.0.0.20 beta\n");
    struct hostent* byAlias = my_gethostbyname("node2");
    ASSERT_NE(byAlias, nullptr);
    EXPECT_STREQ(byAlias->h_name, "alpha");
    EXPECT_EQ(firstAddr(byAlias), "10.0.0.9");
    for (const char* key : {"alpha", "node1", "node2", "node3"}) {
        EXPECT_EQ(gethashCacheEnt(key), byAlias) << key;
    }
    EXPECT_EQ(gethashCacheEnt("node4"), nullptr);
    EXPECT_NE(gethashCacheEnt("beta"), byAlias);
    // A name the cache does not hold is still found by a line read, prefix-equal.
    struct hostent* longName = my_gethostbyname("beta.example.com");
    ASSERT_NE(longName, nullptr);
    EXPECT_EQ(firstAddr(longName), "10.0.0.20");
    EXPECT_EQ(my_gethostbyname("gamma"), nullptr);
}

TEST_F(HostLookupTest, WithTheCacheDisabledEveryLookupReadsTheFileAgain) {
    for (bool disabled : {true, false}) {
        configure(disabled ? "VYR_HOST_CACHE_DISABLE=y\n" : "", "10.0.0.9 alpha\n");
        EXPECT_EQ(firstAddr(my_gethostbyname("alpha")), "10.0.0.9");
        m_dir.write("hosts", "10.0.0.10 alpha\n");
        EXPECT_EQ(firstAddr(my_gethostbyname("alpha")), disabled ? "10.0.0.10" : "10.0.0.9")
            << disabled;
    }
}

TEST_F(HostLookupTest, TheNetworkFilterPicksAddressesInPatternOrder) {
    LibLog log;
    logclass |= LC_COMM;
    configure("VYR_HOST_NET_FILTER=\"10.2.*.* 10.1.*.*\"\n",
              "10.3.0.1 gamma\n10.1.0.1 gamma\n10.2.0.1 gamma\n");
    g_answers = {{"multi", {"10.1.0.5", "10.2.0.7"}}, {"outside", {"192.168.0.1", "10.3.0.4"}}};
    setResolverHook_(&multiLookup, nullptr);
    struct hostent* picked = filteredGetHostByName("multi");
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(allAddrs(picked), std::vector<std::string>({"10.2.0.7"}));
    EXPECT_EQ(filteredGetHostByName("outside"), nullptr);
    EXPECT_TRUE(log.has("host outside does not contain an IP to match VYR_HOST_NET_FILTER"));
    // A hosts-file entry keeps only the addresses a pattern matches, best first.
    struct hostent* fromFile = my_gethostbyname("gamma");
    ASSERT_NE(fromFile, nullptr);
    EXPECT_EQ(allAddrs(fromFile), std::vector<std::string>({"10.2.0.1", "10.1.0.1"}));
    EXPECT_EQ(matchAddrWithVyrHostNetFilter("10.1.9.9"), 1);
    EXPECT_EQ(matchAddrWithVyrHostNetFilter(""), -1);
}

TEST_F(HostLookupTest, TheResolverCallIsTimedWhenTimingIsOn) {
    LibLog log;
    configure("", "");
    g_answers = {{"multi", {"10.1.0.5"}}};
    setResolverHook_(&multiLookup, nullptr);
    const int saved = timinglevel;
    timinglevel = 0;
    EXPECT_EQ(firstAddr(filteredGetHostByName("multi")), "10.1.0.5");
    EXPECT_FALSE(log.has("gethostbyname rtime"));
    timinglevel = 1;
    EXPECT_EQ(firstAddr(filteredGetHostByName("multi")), "10.1.0.5");
    timinglevel = saved;
    EXPECT_TRUE(log.has("L0 gethostbyname rtime ")) << log.text();
}

TEST_F(HostLookupTest, ATimedLookupIsConfirmedByTheResolverChildFirst) {
    configure("", "");
    g_answers = {{"multi", {"10.1.0.5"}}};
    setResolverHook_(&multiLookup, nullptr);
    libHostLookupTimeout = 5;
    // Confirmed by the child, then asked in this process.
    EXPECT_EQ(firstAddr(filteredGetHostByName("multi")), "10.1.0.5");
    EXPECT_EQ(filteredGetHostByName("unknown"), nullptr);
    // A name the child cannot resolve in time is given up after the limit,
    // and the next lookup gets a new child.
    libHostLookupTimeout = 1;
    EXPECT_EQ(filteredGetHostByName("stalled"), nullptr);
    EXPECT_EQ(firstAddr(filteredGetHostByName("multi")), "10.1.0.5");
    libHostLookupTimeout = -1;
}

TEST_F(HostLookupTest, PortOfAHostNameWithAColon) {
    configure("", "");
    struct Case {
        const char* name;
        int service;
        int port;
    } cases[] = {{"h:6881", 2, 6883}, {"h:6881", 0, 6881}, {"h", 2, -1}, {"h:6881", 7, 6881}};
    for (const Case& c : cases) {
        EXPECT_EQ(Getportbyhost_(c.name, c.service), c.port) << c.name << " " << c.service;
    }
}

TEST_F(HostLookupTest, AFullCacheEvictsTheLeastRecentlyUsedSlot) {
    configure("", "10.0.0.9 alpha\n");
    hostNSEnt* victim = nullptr;
    for (int i = 0; i < HOSTNS_CACHE_SLOTS; ++i) {
        std::string name = "h" + std::to_string(i);
        struct in_addr address {};
        address.s_addr = htonl(0x0a010000u + static_cast<unsigned>(i));
        char* addrs[] = {reinterpret_cast<char*>(&address), nullptr};
        char* aliases[] = {nullptr};
        struct hostent given {};
        given.h_name = name.data();
        given.h_aliases = aliases;
        given.h_addrtype = AF_INET;
        given.h_length = 4;
        given.h_addr_list = addrs;
        ASSERT_NE(setHostEntry_(&given), nullptr) << name;
    }
    // Every slot used now; h17 was used long ago, the others just now.
    for (int i = 0; i < HOSTNS_CACHE_SLOTS; ++i) {
        hostNSEnt* slot = getHostNSEntByName(("h" + std::to_string(i)).c_str(), HOSTNS_SLOT_ONLY);
        ASSERT_NE(slot, nullptr);
        if (i == 17) {
            victim = slot;
        }
    }
    victim->useTime = 1;
    hostNSEnt* loaded = getHostNSEntByName("alpha", 0);
    ASSERT_EQ(loaded, victim);
    EXPECT_STREQ(loaded->hostEnt.h_name, "alpha");
    EXPECT_EQ(firstAddr(&loaded->hostEnt), "10.0.0.9");
    EXPECT_EQ(getHostNSEntByName("h17", HOSTNS_FILE_ONLY), nullptr);
    EXPECT_EQ(vyerrno, 46);
}

TEST_F(HostLookupTest, UnderDhcpSupportOnlyOptionTwoRefreshesAnExpiredEntry) {
    configure("VYR_DHCP_ENV=y\nVYR_HOST_CACHE_DISABLE=y\n", "10.0.0.1 alpha\n");
    hostNSEnt* slot = getHostNSEntByName("alpha", HOSTNS_DHCP_REFRESH);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(isDhcpEnabled_(), 1);
    EXPECT_EQ(slot->attribFlags, 0);
    for (int round = 2; round <= 4; ++round) {
        std::string address = "10.0.0." + std::to_string(round);
        m_dir.write("hosts", address + " alpha\n");
        slot->loadTime -= 5;  // older than the time to live of 0
        std::string before = firstAddr(&slot->hostEnt);
        EXPECT_EQ(firstAddr(&getHostNSEntByName("alpha", 0)->hostEnt), before);
        EXPECT_EQ(firstAddr(&getHostNSEntByName("alpha", HOSTNS_SLOT_ONLY)->hostEnt), before);
        EXPECT_EQ(firstAddr(&getHostNSEntByName("alpha", HOSTNS_DHCP_REFRESH)->hostEnt), address);
    }
}

TEST_F(HostLookupTest, ListedDomainsAreStrippedAtADotOnly) {
    configure("", "10.0.0.5 HostA.DOM\n");
    free(stripDomains_);
    stripDomains_ = strdup("other:dom");
    EXPECT_STREQ(getHostOfficialByName_("hosta.dom"), "hosta");
    struct Case {
        const char* given;
        const char* kept;
    } cases[] = {{"HostB.Dom", "hostb"}, {"random", "random"}, {"x.other", "x"}, {"DOM", "dom"}};
    for (const Case& c : cases) {
        struct in_addr address {};
        inet_pton(AF_INET, "10.9.9.9", &address);
        char* addrs[] = {reinterpret_cast<char*>(&address), nullptr};
        char* aliases[] = {nullptr};
        struct hostent given {};
        given.h_name = const_cast<char*>(c.given);
        given.h_aliases = aliases;
        given.h_addrtype = AF_INET;
        given.h_length = 4;
        given.h_addr_list = addrs;
        struct hostent* set = setHostEntry_(&given);
        ASSERT_NE(set, nullptr) << c.given;
        EXPECT_STREQ(set->h_name, c.kept) << c.given;
    }
    free(stripDomains_);
    stripDomains_ = nullptr;
}

TEST_F(HostLookupTest, AnOverlongHostsFileLineStaysWithinTheStaticEntry) {
    std::string official(300, 'o');
    std::string line = "10.0.0.7 " + official;
    for (int i = 0; i < 50; ++i) {
        line += " alias" + std::to_string(i) + std::string(200, 'x');
    }
    configure("VYR_HOST_CACHE_DISABLE=y\n", line + "\n");
    struct hostent* ent = my_gethostbyname(official.c_str());
    ASSERT_NE(ent, nullptr);
    EXPECT_EQ(strlen(ent->h_name), 127u);
    int aliases = 0;
    for (char** a = ent->h_aliases; *a != nullptr; ++a, ++aliases) {
        EXPECT_EQ(strlen(*a), 127u);
    }
    EXPECT_EQ(aliases, 35);
    EXPECT_EQ(firstAddr(ent), "10.0.0.7");
}

TEST_F(HostLookupTest, ByAddressTheHostsFileLineGivesTheOfficialName) {
    configure("", "10.0.0.9 alpha a1\n");
    struct in_addr address {};
    inet_pton(AF_INET, "10.0.0.9", &address);
    EXPECT_STREQ(getHostOfficialByAddr_(&address), "alpha");
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr = address;
    sin.sin_port = htons(7000);
    struct hostent* withPort = hostNameWithPort_(&sin, nullptr, htons(6881));
    ASSERT_NE(withPort, nullptr);
    EXPECT_STREQ(withPort->h_name, "alpha:7000");
    EXPECT_STREQ(sinAddrPortText_(&sin), "10.0.0.9:7000");
    char name[] = "alpha.example";
    EXPECT_EQ(cutAtFirstDot_(name), '.');
    EXPECT_STREQ(name, "alpha");
}

}  // namespace
