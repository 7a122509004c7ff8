#include "batchlib/comm/sockAddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/comm/hostName.h"
#include "batchlib/comm/sigHelpers.h"

namespace {

sockaddr_in ipv4(const char* text, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, text, &a.sin_addr);
    return a;
}

sockaddr_in6 ipv6(const char* text, uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return a;
}

const sockaddr* sa(const void* p) {
    return static_cast<const sockaddr*>(p);
}

std::string text(const addrinfo* entry) {
    char buffer[64];
    const char* s = addrToStr_(entry->ai_addr, buffer, sizeof buffer, 1);
    return s != nullptr ? s : "<null>";
}

}  // namespace

TEST(MyGetaddrinfo, PassiveWithoutHostGivesTheWildcardOfTheFamily) {
    struct Case {
        int preference;
        int family;
        int expectedFamily;
        const char* expected;
    } cases[] = {
        {1, AF_INET, AF_INET, "0.0.0.0:1966"},
        {1, AF_INET6, AF_INET6, ":::1966"},
        {0, AF_INET6, AF_INET, "0.0.0.0:1966"},  // preference off: always IPv4
        {0, AF_INET, AF_INET, "0.0.0.0:1966"},
    };
    for (const Case& c : cases) {
        setAddrFamilyPref_(c.preference);
        EXPECT_EQ(getAddrFamilyPref_(), c.preference);
        addrinfo* list = nullptr;
        ASSERT_EQ(my_getaddrinfo_(nullptr, 1966, AI_PASSIVE, c.family, SOCK_STREAM, &list), 0);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->ai_family, c.expectedFamily);
        EXPECT_EQ(list->ai_addr->sa_family, c.expectedFamily);
        EXPECT_EQ(list->ai_flags, AI_PASSIVE);
        EXPECT_EQ(list->ai_socktype, SOCK_STREAM);
        EXPECT_EQ(list->ai_protocol, 0);
        EXPECT_EQ(list->ai_canonname, nullptr);
        EXPECT_EQ(list->ai_next, nullptr);
        EXPECT_EQ(list->ai_addrlen,
                  c.expectedFamily == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in));
        EXPECT_EQ(text(list), c.expected);
        EXPECT_EQ(addrGetPort_(list->ai_addr), htons(1966));
        freeaddrinfo(list);
    }
}

TEST(MyGetaddrinfo, WithAHostItAsksTheResolver) {
    setAddrFamilyPref_(1);
    addrinfo* list = nullptr;
    ASSERT_EQ(my_getaddrinfo_("127.0.0.1", 80, AI_NUMERICHOST, AF_INET, SOCK_STREAM, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(text(list), "127.0.0.1:80");
    freeaddrinfo(list);
    list = nullptr;
    EXPECT_NE(my_getaddrinfo_("not an address", 80, AI_NUMERICHOST, AF_INET, SOCK_STREAM, &list),
              0);
}

TEST(AddrToStr, NumericTextWithAndWithoutPort) {
    sockaddr_in v4 = ipv4("192.0.2.7", 1966);
    sockaddr_in v4noPort = ipv4("192.0.2.7", 0);
    sockaddr_in6 v6 = ipv6("2001:db8::1", 443);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    struct Case {
        const sockaddr* addr;
        int size;
        int withPort;
        const char* expected;  // null: no text
    } cases[] = {
        {sa(&v4), 64, 0, "192.0.2.7"},
        {sa(&v4), 64, 1, "192.0.2.7:1966"},
        {sa(&v4noPort), 64, 1, "192.0.2.7"},
        {sa(&v6), 64, 0, "2001:db8::1"},
        {sa(&v6), 64, 1, "2001:db8::1:443"},
        {sa(&v4), 10, 0, "192.0.2.7"},  // just fits
        {sa(&v4), 12, 1, "192.0.2.7"},  // the port does not fit: left off
        {sa(&v4), 9, 0, nullptr},       // the address does not fit
        {sa(&v4), 0, 0, nullptr},
        {sa(&local), 64, 0, nullptr},
        {nullptr, 64, 0, nullptr},
    };
    for (const Case& c : cases) {
        char buffer[64];
        memset(buffer, 'X', sizeof buffer);
        char* result = addrToStr_(c.addr, buffer, c.size, c.withPort);
        if (c.expected == nullptr) {
            EXPECT_EQ(result, nullptr) << "size " << c.size;
        } else {
            ASSERT_EQ(result, buffer) << c.expected;
            EXPECT_STREQ(result, c.expected);
        }
    }
    char buffer[64];
    EXPECT_EQ(addrToStr_(sa(&v4), nullptr, 64, 0), nullptr);
    EXPECT_NE(addrToStr_(sa(&v4), buffer, 64, 0), nullptr);
}

TEST(AddrGetPort, PortAsStoredForIPv4AndIPv6Only) {
    sockaddr_in v4 = ipv4("127.0.0.1", 1966);
    sockaddr_in6 v6 = ipv6("::1", 8080);
    sockaddr_un local{};
    local.sun_family = AF_UNIX;
    EXPECT_EQ(addrGetPort_(sa(&v4)), htons(1966));  // network byte order
    EXPECT_EQ(addrGetPort_(sa(&v6)), htons(8080));
    EXPECT_EQ(addrGetPort_(sa(&local)), -1);
    EXPECT_EQ(addrGetPort_(nullptr), -1);
}

TEST(CommHelpers, IPv4ProbeSignalHandlerAndHostName) {
    EXPECT_EQ(canUseIPv4_(), 1);
    EXPECT_EQ(canUseIPv4_(), 1);

    vySigHandler_ first = setSigHandler_(SIGUSR2, SIG_IGN);
    EXPECT_EQ(first, SIG_DFL);
    EXPECT_EQ(setSigHandler_(SIGUSR2, SIG_DFL), SIG_IGN);
    struct sigaction current {};
    setSigHandler_(SIGUSR2, [](int) {});
    sigaction(SIGUSR2, nullptr, &current);
    EXPECT_EQ(current.sa_flags & SA_RESTART, 0);
    EXPECT_EQ(sigismember(&current.sa_mask, SIGUSR2), 1);
    EXPECT_EQ(setSigHandler_(SIGKILL, SIG_IGN), reinterpret_cast<vySigHandler_>(-1));

    // A virtual host name takes the place of the machine's name; loopback
    // resolves without any network.
    setenv("VIRTUAL_HOSTNAME", "localhost", 1);
    const char* name = vy_getmyhostname2();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind("localhost", 0), 0u) << name;
    EXPECT_EQ(vy_getmyhostname2(), name);  // kept for later calls
}

TEST(SockAddr, ComparisonsAcrossTheMappedForm) {
    setAddrFamilyPref_(1);
    sockaddr_in a = ipv4("10.0.0.1", 80);
    sockaddr_in b = ipv4("10.0.0.1", 81);
    sockaddr_in c = ipv4("10.0.0.2", 80);
    sockaddr_in6 mapped = ipv6("::ffff:10.0.0.1", 80);
    EXPECT_EQ(addrEqual_(sa(&a), sa(&b)), 0);  // ports are not compared
    EXPECT_EQ(addrEqual_(sa(&a), sa(&c)), -1);
    EXPECT_EQ(addrEqual_(sa(&c), sa(&a)), 1);
    EXPECT_EQ(addrEqual_(sa(&mapped), sa(&a)), -1);
    EXPECT_EQ(addrEqualMapped_(sa(&mapped), sa(&a)), 0);
    EXPECT_EQ(addrEqualMapped_(sa(&a), sa(&mapped)), 0);
    EXPECT_EQ(addrEqualMapped_(nullptr, sa(&a)), -1);
    EXPECT_EQ(addrSamePort_(sa(&a), sa(&b)), 1);
    EXPECT_EQ(addrSamePort_(sa(&a), sa(&c)), 0);
    EXPECT_EQ(addrSamePort_(sa(&a), sa(&mapped)), -1);

    struct Special {
        const char* text;
        int kind;
        int expected;
    };
    const Special specials[] = {{"::ffff:127.0.0.1", VY_ADDR_LOOPBACK, 1},
                                {"127.0.0.2", VY_ADDR_LOOPBACK, 0},
                                {"::1", VY_ADDR_LOOPBACK, 1},
                                {"0.0.0.0", VY_ADDR_WILDCARD, 1},
                                {"::", VY_ADDR_WILDCARD, 1},
                                {"127.0.0.1", 3, 0}};
    for (const Special& s : specials) {
        sockaddr_storage parsed{};
        ASSERT_EQ(sockaddr_pton(&parsed, s.text), 0) << s.text;
        EXPECT_EQ(addrIsSpecial_(sa(&parsed), s.kind), s.expected) << s.text;
    }

    sockaddr_storage back{};
    ASSERT_EQ(addrMapV4_(sa(&a), &back), 0);
    char text[64];
    EXPECT_STREQ(addrToStr_(sa(&back), text, sizeof text, 1), "::ffff:10.0.0.1:80");
    EXPECT_STREQ(addrToStr_(addrUnmapV4_(sa(&back)), text, sizeof text, 1), "10.0.0.1:80");
    sockaddr_in port = ipv4("10.1.2.3", 8080);
    EXPECT_STREQ(addrToStr_(sa(&port), text, sizeof text, 1), "10.1.2.3:8080");
    EXPECT_EQ(addrSetPort_(reinterpret_cast<sockaddr*>(&port), 0x80000000u), -1);
    EXPECT_EQ(addrGetPort_(sa(&port)), htons(8080));
    EXPECT_EQ(addrLength_(sa(&port)), 16);
    EXPECT_EQ(addrLength_(sa(&mapped)), 28);
}

TEST(SockAddr, FamilyPreferenceGatesIPv6) {
    setAddrFamilyPref_(0);
    sockaddr_storage parsed{};
    EXPECT_EQ(sockaddr_pton(&parsed, "::1"), -1);
    EXPECT_EQ(hasUsableIPv6Addr_(), 0);
    addrinfo* list = nullptr;
    ASSERT_EQ(makeAddr_("127.0.0.1", 80, AI_NUMERICHOST, AF_INET6, SOCK_STREAM, &list), 0);
    for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
        EXPECT_EQ(ai->ai_family, AF_INET);
    }
    freeAddrinfo_(list);
    setAddrFamilyPref_(1);
    EXPECT_EQ(sockaddr_pton(&parsed, "::1"), 0);
    EXPECT_EQ(parsed.ss_family, AF_INET6);
    ASSERT_EQ(makeAddr_(nullptr, 0, AI_PASSIVE, AF_INET6, SOCK_STREAM, &list), 0);
    char text[64];
    EXPECT_STREQ(addrToStr_(list->ai_addr, text, sizeof text, 1), "::");
    freeAddrinfo_(list);
}
