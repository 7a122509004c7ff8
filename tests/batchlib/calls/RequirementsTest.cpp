#include "batchlib/calls/requirements.h"
#include "batchlib/events/jobStart.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

TEST(NetworkRequirements, ParsedFlagsProtocolsAndErrors) {
    struct Case {
        const char* text;
        int result;
        int flags;
        const char* protocols;
        int protocolCount;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"type=sn_single:mode=IP:usage=shared", 0, 0x4, "mpi", 1,
         "type=sn_single:protocol=mpi:mode=IP:usage=shared"},
        {"mode=IP", 0, 0xC, "mpi", 1, "protocol=mpi:mode=IP:usage=shared"},
        {"\"mode=IP\"", 0, 0xC, "mpi", 1, "protocol=mpi:mode=IP:usage=shared"},
        {"protocol=mpi(2), lapi", 0, 0x7, "mpi(2),lapi", 3,
         "type=sn_all:protocol=mpi(2),lapi:mode=US:usage=shared:instance=1"},
        {"mode=US:usage=dedicated:instance=2", 0, 0x3, "mpi", 1,
         "type=sn_all:protocol=mpi:mode=US:usage=dedicated:instance=2"},
        {"protocol=mpi(0)", 591, 0, nullptr, 0, nullptr},
        {"protocol=mpi(129)", 591, 0, nullptr, 0, nullptr},
        {"protocol=mpi(x)", 613, 0, nullptr, 0, nullptr},
        {"protocol=m pi", 586, 0, nullptr, 0, nullptr},
        {"protocol=mpi,,lapi", 586, 0, nullptr, 0, nullptr},
        {"usage=dedicated:mode=IP", 593, 0, nullptr, 0, nullptr},
        {"mode=IP:usage=dedicated", 593, 0, nullptr, 0, nullptr},
        {"instance=2:mode=IP", 587, 0, nullptr, 0, nullptr},
        {"instance=0", 589, 0, nullptr, 0, nullptr},
        {"type=sn_many", 585, 0, nullptr, 0, nullptr},
        {"mode=XX", 592, 0, nullptr, 0, nullptr},
        {"usage=odd", 588, 0, nullptr, 0, nullptr},
        {"colour=red", 584, 0, nullptr, 0, nullptr},
        {"mode", 584, 0, nullptr, 0, nullptr},
        {"mode=", 584, 0, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        networkReq req{};
        ASSERT_EQ(parseNetworkReq(c.text, &req), c.result);
        if (c.result == 0) {
            EXPECT_EQ(req.options, c.flags);
            EXPECT_STREQ(req.protocols, c.protocols);
            EXPECT_EQ(req.nProtocol, c.protocolCount);
            EXPECT_STREQ(networkReq2Str(&req), c.printed);
            networkReq copy{};
            ASSERT_EQ(copyNetworkReq(&copy, &req), 0);
            freeNetworkReq(&req);
            EXPECT_STREQ(networkReq2Str(&copy), c.printed);
            freeNetworkReq(&copy);
        } else {
            EXPECT_EQ(req.protocols, nullptr);
        }
    }
    EXPECT_EQ(parseNetworkReq(nullptr, nullptr), 35);
    networkReq none{};
    none.nInstance = -1;
    EXPECT_STREQ(networkReq2Str(&none), "");
}

TEST(GpuRequirements, ParsedAndPrinted) {
    struct Case {
        const char* text;
        int result;
        const char* printed;
    };
    const std::vector<Case> cases = {
        {"num=4:gtile=3", 800, nullptr},
        {"num=4:gtile=2", 0, "num=4:gtile=2"},
        {"num=3:gtile='!'", 0, "num=3:gtile='!'"},
        {"gmem=10", 755, nullptr},
        {"num=1:gmem=0", 799, nullptr},
        {"num=2:mode=exclusive_process:mps=yes", 0, "num=2:mode=exclusive_process:mps=yes"},
        {"mode=shared", 0, "mode=shared"},
        {"num=1:gmodel=TeslaK80", 0, "num=1:gmodel=TeslaK80"},
        {"num=1:gmodel=-12", 798, nullptr},
        {"num=1:gmodel="
         "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
         798, nullptr},
        {"num=1:nvlink=no", 801, nullptr},
        {"num=0", 756, nullptr},
        {"num=1:mode=odd", 757, nullptr},
        {"num=1:mps=maybe", 758, nullptr},
        {"num=1:j_exclusive=maybe", 763, nullptr},
        {"size=1", 755, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        gpuReq req;
        initGpuReq(&req);
        ASSERT_EQ(parseGpuReq(c.text, &req), c.result);
        if (c.result == 0) {
            char* text = gpuReq2Str(&req);
            EXPECT_STREQ(text, c.printed);
            free(text);
        }
    }
    gpuReq empty;
    initGpuReq(&empty);
    EXPECT_EQ(gpuReq2Str(&empty), nullptr);
}

TEST(AllocFlagsRequirements, FlagsAndErrors) {
    struct Case {
        const char* text;
        int result;
        int flags;
    };
    const std::vector<Case> cases = {
        {"\"wuf=Y:step_cgroup=n\"", 0, 0x4 | 0x40},
        {"core_isolation=0", 0, 0x10},
        {"core_isolation=3:cn_mem=5:alloc_flags=smt4", 0, 0x2},
        {"core_isolation=7", 779, 0},
        {"cn_mem=0", 780, 0},
        {"wuf=maybe", 777, 0},
        {"step_cgroup=x", 778, 0},
        {"other=1", 782, 0},
        {"wuf", 776, 0},
        {"  ", 35, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        allocFlagsReq req{};
        EXPECT_EQ(parseAllocFlagsReq(c.text, &req), c.result);
        if (c.result == 0) {
            EXPECT_EQ(req.flags, c.flags);
        }
        free(req.text);
        free(req.alloc_flags);
    }
}

TEST(NetworkAllocations, ParsedPrintedAndRefused) {
    int count = -1;
    networkAlloc* entries = nullptr;
    ASSERT_EQ(parseNetworkAlloc("2:net1,4:net2,8", &count, &entries), 0);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(entries[0].networkID, "net1");
    EXPECT_EQ(entries[0].num_window, 4);
    EXPECT_STREQ(entries[1].networkID, "net2");
    EXPECT_EQ(entries[1].num_window, 8);
    EXPECT_STREQ(networkAlloc2Str(count, entries), "2:net1,4:net2,8");
    for (int i = 0; i < count; ++i) {
        free(entries[i].networkID);
    }
    free(entries);
    EXPECT_STREQ(networkAlloc2Str(0, nullptr), "");

    ASSERT_EQ(parseNetworkAlloc("", &count, &entries), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(entries, nullptr);

    for (const char* broken :
         {"net1,4", "0:net1,4", "x:net1,4", "2:net1,4", "1:net1", "1:net1,x", "2:net1:net2,3"}) {
        count = -1;
        EXPECT_EQ(parseNetworkAlloc(broken, &count, &entries), -1) << broken;
        EXPECT_EQ(count, 0) << broken;
        EXPECT_EQ(entries, nullptr) << broken;
    }
}
