#include "batchlib/base/addrRange.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "batchlib/base/confServices.h"
#include "batchlib/support/LibLog.h"

TEST(AddrRange, PatternsMatchAddressesOfTheirFamily) {
    struct Case {
        const char* pattern;
        const char* address;
        int match;
    } cases[] = {
        {"10.*.*.*", "10.1.2.3", 1},
        {"10.*.*.*", "11.1.2.3", 0},
        {"10", "10.200.3.4", 1},
        {"10", "100.200.3.4", 0},
        {"192.168.1.10-20", "192.168.1.15", 1},
        {"192.168.1.10-20", "192.168.1.21", 0},
        {"192.168.1.10-20", "192.168.1.10", 1},
        {"192.168.*-5", "192.168.3.1", 1},
        {"192.168.5-*", "192.168.4.1", 0},
        {"10.*", "::ffff:10.1.2.3", 1},
        {"::FFFF:10.1.2.3", "10.1.2.3", 1},
        {"fe80::*", "fe80::1", 1},
        {"fe80::*", "fe81::1", 0},
        {"fe80::1-a", "fe80::b", 0},
        {"fe80::1-a", "fe80::9", 1},
        {"fe80::*", "10.1.2.3", 0},
        {"fe80", "fe80::2", 1},
        {"fe80", "10.1.2.3", 0},  // only hexadecimal reads it: an IPv6 prefix
        {"*", "10.1.2.3", 1},
        {"*", "::1", 1},
        {"11.* 10.1.*", "10.1.9.9", 1},
        {"11.* 12.*", "10.1.9.9", 0},
        {"10.*", "", 0},
        {"", "10.1.2.3", 0},
        {"10.*", "host.name", 0},
        {"10.*", "name", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchAddrRange_(c.pattern, c.address), c.match)
            << c.pattern << " / " << c.address;
    }
    EXPECT_EQ(matchAddrRange_(nullptr, "10.1.2.3"), 1);
    EXPECT_EQ(matchAddrRange_("10.*", nullptr), 0);
}

TEST(AddrRange, InvalidPatternsAreRejectedWithTheirWord) {
    struct Case {
        const char* pattern;
        int valid;
        const char* logged;
    } cases[] = {
        {"10.*.*.*", 1, nullptr},
        {"192.168.1.10-20 fe80::*", 1, nullptr},
        {"1.2.3.", 1, nullptr},
        {"::ffff:10.1.2.3", 1, nullptr},
        {"1.2.3.4.5", 0, "validateAddrRange: too many fields in address range <1.2.3.4.5>"},
        {"300.1.1.1", 0, "validateAddrRange: invalid address range <300.1.1.1>"},
        {"1.2.3.9-5", 0, "validateAddrRange: invalid address range <1.2.3.9-5>"},
        {"1..2", 0, "validateAddrRange: invalid address range <1..2>"},
        {"10.* a.b", 0, "validateAddrRange: invalid address range <a.b>"},
        {"fe80::1::2", 0, nullptr},
        {"1:2:3:4:5:6:7:8:9", 0, "too many fields in address range <1:2:3:4:5:6:7:8:9>"},
        {"1:2::3:4:5:6:7:8", 0, "too many fields"},
        {"::1:2:3:4:5:6:7:8:9", 0, "too many fields"},
        {"::1:2:3:4:5:6:7:8", 1, nullptr},
        {"::1:2:3:4:5:6:7", 1, nullptr},
        {"fffff::1", 0, "invalid address range <fffff::1>"},
        {"zz", 0, "invalid address range <zz>"},
    };
    for (const Case& c : cases) {
        LibLog log;
        EXPECT_EQ(validateAddrRange(c.pattern), c.valid) << c.pattern;
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(c.logged)) << c.pattern << "\n" << log.text();
        }
    }
    EXPECT_EQ(validateAddrRange(nullptr), 1);
}

TEST(AddrRange, ComponentsAndExpansion) {
    struct Compare {
        const char* range;
        const char* value;
        int family;
        int result;
    } compares[] = {
        {"5", "5", VY_ADDR_DECIMAL, 1},   {"5-*", "1000", VY_ADDR_DECIMAL, 1},
        {"*-5", "6", VY_ADDR_DECIMAL, 0}, {"-5", "0", VY_ADDR_DECIMAL, 1},
        {"a-f", "c", VY_ADDR_HEX, 1},     {"a-f", "c", VY_ADDR_DECIMAL, 0},
        {"10", "x", VY_ADDR_DECIMAL, 0},  {"10", "10", 3, 0},
    };
    for (const Compare& c : compares) {
        EXPECT_EQ(compareAddrValues(c.range, c.value, c.family), c.result)
            << c.range << " " << c.value;
    }
    EXPECT_EQ(validAddrComponent_("255", VY_ADDR_DECIMAL), 1);
    EXPECT_EQ(validAddrComponent_("256", VY_ADDR_DECIMAL), 0);
    EXPECT_EQ(validAddrComponent_("ffff", VY_ADDR_HEX), 1);
    EXPECT_EQ(validAddrComponent_("*-7", VY_ADDR_DECIMAL), 1);
    EXPECT_EQ(validAddrComponent_("7-", VY_ADDR_DECIMAL), 0);

    EXPECT_STREQ(expandIPv6Text_("fe80::1"), "fe80:0:0:0:0:0:0:1");
    EXPECT_STREQ(expandIPv6Text_("fe80::*"), "fe80:0:0:0:0:0:0:*");
    EXPECT_STREQ(expandIPv6Text_("::1"), "0:0:0:0:0:0:0:1");
    EXPECT_STREQ(expandIPv6Text_("fe80::"), "fe80:0:0:0:0:0:0:0");
    EXPECT_STREQ(expandIPv6Text_("1:2:3:4:5:6:7:8"), "1:2:3:4:5:6:7:8");

    char mappedText[] = "::FFFF:10.1.2.3";
    EXPECT_TRUE(isMappedIPv4_(mappedText));
    EXPECT_STREQ(mappedText, "::ffff:10.1.2.3");
    char twice[] = "::ffff:::ffff:1.2.3.4";
    EXPECT_FALSE(isMappedIPv4_(twice));

    EXPECT_EQ(addrListHasFamily_("10.* fe80::*", AF_INET6), 1);
    EXPECT_EQ(addrListHasFamily_("10.*", AF_INET6), 0);
    EXPECT_EQ(addrListHasFamily_("::ffff:10.1.2.3", AF_INET), 1);
    EXPECT_EQ(addrListHasFamily_("*", AF_INET6), 1);
}

// The host-network filter keeps the words that validateAddrRange accepts, in
// order; the others are reported as rejected components, after the header
// and under the caller's name (or the function's own), and only when there
// are any.
TEST(AddrRange, TheHostNetworkFilterReportsTheComponentsItRejected) {
    const char* const bad = "a component of VYR_HOST_NET_FILTER has an incorrect format";
    {
        LibLog log;
        ASSERT_EQ(setVyrHostNetFilter_("10.*.*.* 300.1.1.1 fe80::* 1.2.3.4.5"), 0);
        ASSERT_EQ(vyrHostNetFilter.count, 2);
        EXPECT_STREQ(vyrHostNetFilter.filters[0], "10.*.*.*");
        EXPECT_STREQ(vyrHostNetFilter.filters[1], "fe80::*");
        ASSERT_EQ(vyrHostNetFilter.rejectedCount, 2);
        logBadVyrHostNetFIlters(nullptr, "VYR_HOST_NET_FILTER is partly ignored");
        const std::string text = log.text();
        const size_t header =
            text.find("logBadVyrHostNetFIlters: VYR_HOST_NET_FILTER is partly ignored");
        const size_t first =
            text.find(std::string("logBadVyrHostNetFIlters: ") + bad + ", <300.1.1.1>");
        const size_t second =
            text.find(std::string("logBadVyrHostNetFIlters: ") + bad + ", <1.2.3.4.5>");
        ASSERT_NE(header, std::string::npos) << text;
        ASSERT_NE(first, std::string::npos) << text;
        ASSERT_NE(second, std::string::npos) << text;
        EXPECT_LT(header, first);
        EXPECT_LT(first, second);
    }
    {
        LibLog log;
        logBadVyrHostNetFIlters("initenv_", nullptr);
        EXPECT_EQ(log.count(std::string("initenv_: ") + bad), 2) << log.text();
        EXPECT_EQ(log.count("initenv_: "), 2) << log.text();
    }
    // Nothing rejected, or no filter at all: nothing to report.
    for (const char* value : {"10.1 192.168.1.10-20", "", static_cast<const char*>(nullptr)}) {
        LibLog log;
        ASSERT_EQ(setVyrHostNetFilter_(value), 0);
        EXPECT_EQ(vyrHostNetFilter.rejectedCount, 0);
        logBadVyrHostNetFIlters("initenv_", "header");
        EXPECT_FALSE(log.has("initenv_")) << (value != nullptr ? value : "null") << log.text();
    }
    EXPECT_EQ(vyrHostNetFilter.count, 0);
    freeVyrHostNetFilter_();
}
