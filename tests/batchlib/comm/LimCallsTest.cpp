#include "batchlib/comm/limCalls.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/chanTable.h"
#include "batchlib/comm/procHelpers.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/LimFixture.h"
#include "batchlib/support/ResolverHook.h"
#include "lim/LimServer.h"
#include "support/Descriptors.h"
#include "support/TempDir.h"

namespace {

class LimCallsTest : public LimFixture {};

int codeMaster(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_masterInfo(xdrs, static_cast<masterInfo*>(record), hdr);
}

int masterPort(const masterInfo& info) {
    uint16_t port = 0;
    memcpy(&port, info.portno, 2);
    return ntohs(port);
}

std::vector<int> codesSeen(const LimServer& server) {
    std::vector<int> codes;
    for (const LimServer::Seen& s : server.seen()) {
        codes.push_back(s.code);
    }
    return codes;
}

TEST_F(LimCallsTest, MasterInformationOverUdpDecodes) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    masterInfo info{};
    ASSERT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), 0)
        << vyerrno;
    EXPECT_STREQ(info.hostName, "local");
    EXPECT_EQ(masterPort(info), local.port());
    EXPECT_EQ(memcmp(info.addr, "\x7f\x00\x00\x01", 4), 0);
    // Reply 1 with no reply data decodes nothing; a send-only call returns
    // as soon as the datagram is out.
    EXPECT_EQ(callLim_(10, nullptr, nullptr, nullptr, nullptr, nullptr, LIM_LOCAL, nullptr), 0);
    EXPECT_EQ(callLim_(10, nullptr, nullptr, nullptr, nullptr, nullptr, LIM_LOCAL | LIM_SEND_ONLY,
                       nullptr),
              0);
    EXPECT_EQ(vyr_lim_version, VYR_XDR_VERSION);
    // The channel kept open to the local daemon is the library's.
    ASSERT_GE(limchans_[LIM_PRIMARY], 0);
    EXPECT_EQ(isLibraryFd_(chanSocketOf_(limchans_[LIM_PRIMARY])), 1);
    EXPECT_EQ(local.seen().front().tcp, false);
}

TEST_F(LimCallsTest, ReplyCodesBecomeErrorNumbers) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    struct Case {
        int reply;
        int error;
    } cases[] = {{49, 10049}, {3, 21}, {8, 4}, {26, 101}, {9, 14}, {48, 150}, {36, 10036}};
    for (const Case& c : cases) {
        local.replyCodes(5, {c.reply});
        masterInfo info{};
        EXPECT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr),
                  -1);
        EXPECT_EQ(vyerrno, c.error) << c.reply;
    }
}

TEST_F(LimCallsTest, AReplyWithAnEarlierRefcodeIsIgnored) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    local.staleFirst(true);
    for (int i = 0; i < 3; ++i) {
        masterInfo info{};
        ASSERT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), 0)
            << vyerrno;
        EXPECT_STREQ(info.hostName, "local");
    }
    EXPECT_EQ(local.count(5), 3);
}

TEST_F(LimCallsTest, AnInvalidRetryCountIsLoggedOnceAndOneAttemptMade) {
    LibLog log;
    LimServer& local = serve("127.0.0.1", 0, "local");
    int asked = 0;
    for (const char* value : {"0", "abc", "65536"}) {
        configure(local.port(), std::string("VYR_LIM_API_NTRIES=") + value + "\n");
        local.replyCodes(5, {8, 8});
        for (int call = 0; call < 2; ++call) {
            masterInfo info{};
            EXPECT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr),
                      -1);
            EXPECT_EQ(vyerrno, 4);
        }
        asked += 2;
        EXPECT_EQ(local.count(5), asked) << value;
        EXPECT_EQ(log.count(std::string("The value you set for VYR_LIM_API_NTRIES <") + value +
                            "> is not valid"),
                  1)
            << value;
    }
}

TEST_F(LimCallsTest, ASilentDaemonIsAskedAsOftenAsTheRetryCountSaysASecondApart) {
    LibLog log;
    logclass |= LC_COMM;
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "VYR_LIM_API_NTRIES=3\n");
    local.silent(true);
    auto start = std::chrono::steady_clock::now();
    masterInfo info{};
    EXPECT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), -1);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Each attempt asks the local daemon, and once more after its time out.
    EXPECT_EQ(vyerrno, 5);
    EXPECT_EQ(local.count(5), 6);
    EXPECT_EQ(log.count("VYR daemon (LIM) not responding ... still trying"), 2);
    EXPECT_GE(elapsed, std::chrono::seconds(2));
}

TEST_F(LimCallsTest, ARedirectionToTheDaemonAlreadyAskedEndsWith12) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    local.replyCodes(5, {2, 2, 2});
    masterInfo info{};
    EXPECT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), -1);
    EXPECT_EQ(vyerrno, 12);
    EXPECT_EQ(local.count(5), 2);
}

TEST_F(LimCallsTest, ARedirectionToASecondDaemonMovesTheCallThere) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    LimServer& second = serve("127.0.0.2", local.port(), "second");
    configure(local.port(), "");
    local.replyCodes(5, {2});
    local.redirectTo("second", "127.0.0.2", local.port());
    masterInfo info{};
    ASSERT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr), 0)
        << vyerrno;
    EXPECT_STREQ(info.hostName, "second");
    EXPECT_EQ(local.count(5), 1);
    EXPECT_EQ(second.count(5), 1);
    EXPECT_EQ(masterknown_, 1);
}

TEST_F(LimCallsTest, Reply27FetchesTheIsvModeAndTheCallRunsOnceMore) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    local.replyCodes(5, {27});
    masterInfo info{};
    ASSERT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, 0, nullptr), 0) << vyerrno;
    ASSERT_NE(getenv("VYR_ISV_MODE"), nullptr);
    EXPECT_STREQ(getenv("VYR_ISV_MODE"), "mode-a");
    EXPECT_EQ(codesSeen(local), std::vector<int>({5, 18, 5}));
    EXPECT_FALSE(local.seen()[0].isv);
    EXPECT_TRUE(local.seen()[2].isv);
    // A request outside the ISV set never carries the flag: a daemon that
    // keeps answering 27 gets it once more, no more.
    local.replyCodes(10, {27, 27, 27});
    EXPECT_EQ(callLim_(10, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(vyerrno, 10027);
    EXPECT_EQ(local.count(10), 2);
}

TEST_F(LimCallsTest, AMasterListIsMulticastFromTheLocalHostWithTheFirstMasterLast) {
    struct Case {
        const char* list;
        std::vector<std::string> order;  // the addresses asked, in turn
    } cases[] = {
        {"a b c", {"127.0.0.1", "127.0.0.3", "127.0.0.4", "127.0.0.2"}},
        {"a", {"127.0.0.1", "127.0.0.2"}},
    };
    LimServer& local = serve("127.0.0.1", 0, "local");
    LimServer& a = serve("127.0.0.2", local.port(), "a");
    LimServer& b = serve("127.0.0.3", local.port(), "b");
    LimServer& c = serve("127.0.0.4", local.port(), "c");
    for (LimServer* silent : {&local, &b, &c}) {
        silent->silent(true);
    }
    const std::pair<LimServer*, const char*> servers[] = {
        {&local, "127.0.0.1"}, {&a, "127.0.0.2"}, {&b, "127.0.0.3"}, {&c, "127.0.0.4"}};
    // Which stand-in saw each request, in the order the kernel received them.
    auto arrivals = [&] {
        std::vector<std::pair<long long, std::string>> all;
        for (const auto& server : servers) {
            for (const LimServer::Seen& one : server.first->seen()) {
                all.emplace_back(one.arrival, server.second);
            }
        }
        std::sort(all.begin(), all.end());
        return all;
    };
    for (const Case& k : cases) {
        const size_t before = arrivals().size();
        configure(local.port(), std::string("VYR_MASTER_LIST=\"") + k.list + "\"\n");
        masterInfo info{};
        ASSERT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, 0, nullptr), 0)
            << vyerrno;
        EXPECT_STREQ(info.hostName, "a");
        // The call returns on the first answer; a silent stand-in's thread may
        // record what it received only later.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (arrivals().size() < before + k.order.size() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> where;
        for (const auto& one : arrivals()) {
            where.push_back(one.second);
        }
        ASSERT_GE(where.size(), before + k.order.size()) << k.list;
        std::vector<std::string> last(where.end() - static_cast<long>(k.order.size()), where.end());
        EXPECT_EQ(last, k.order) << k.list;
        EXPECT_EQ(flagFloatClient, 1);
    }
}

TEST_F(LimCallsTest, ServerHostsAreTriedInTurnWhenTheLocalDaemonCannotHelp) {
    LibLog log;
    logclass |= LC_COMM;
    LimServer& local = serve("127.0.0.1", 0, "local");
    LimServer& s1 = serve("127.0.0.3", local.port(), "b");
    LimServer& s2 = serve("127.0.0.4", local.port(), "c");
    s1.silent(true);
    s2.silent(true);
    int round = 0;
    for (int reply : {26, 8}) {
        ++round;
        configure(local.port(), "VYR_SERVER_HOSTS=\"b c\"\n");
        local.replyCodes(5, {reply});
        masterInfo info{};
        EXPECT_EQ(callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, 0, nullptr), -1);
        EXPECT_EQ(vyerrno, reply == 26 ? 101 : 4);
        EXPECT_EQ(log.count("Communication with all servers defined in VYR_SERVER_HOSTS (b c) "
                            "timed out"),
                  round);
        // The last request each server host saw came from the turn, b first.
        ASSERT_FALSE(s1.seen().empty());
        ASSERT_FALSE(s2.seen().empty());
        EXPECT_LT(s1.seen().back().arrival, s2.seen().back().arrival);
        EXPECT_GT(s1.seen().back().arrival, local.seen().back().arrival);
    }
}

TEST_F(LimCallsTest, TcpProbesTheLocalHostThenTheRotatedMasterList) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    LimServer& a = serve("127.0.0.2", local.port(), "a");
    LimServer& b = serve("127.0.0.3", local.port(), "b");
    LimServer& c = serve("127.0.0.4", local.port(), "c");
    for (LimServer* silent : {&local, &b, &c}) {
        silent->silent(true);
    }
    configure(local.port(), "VYR_MASTER_LIST=\"a b c\"\nVYR_CALL_LIM_WITH_TCP=y\n");
    ASSERT_EQ(callLim_(10, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0) << vyerrno;
    std::vector<std::pair<long long, std::string>> probes;
    for (auto [server, name] : std::vector<std::pair<LimServer*, std::string>>{
             {&local, "local"}, {&a, "a"}, {&b, "b"}, {&c, "c"}}) {
        for (const LimServer::Seen& s : server->seen()) {
            EXPECT_TRUE(s.tcp);
            probes.emplace_back(s.arrival, name + ":" + std::to_string(s.code));
        }
    }
    std::sort(probes.begin(), probes.end());
    std::vector<std::string> order;
    for (const auto& p : probes) {
        order.push_back(p.second);
    }
    EXPECT_EQ(order, std::vector<std::string>({"local:5", "b:5", "c:5", "a:5", "a:10"}));
    EXPECT_STREQ(lastTcpMaster_, "a");
}

TEST_F(LimCallsTest, ATcpHostArgumentWithAPortReachesThatPort) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    LimServer& second = serve("127.0.0.2", 0, "second");
    ASSERT_NE(second.port(), local.port());
    configure(local.port(), "VYR_CALL_LIM_WITH_TCP=y\n");
    // A master learnt already must not answer for a host asked by name.
    ASSERT_NE(vy_getmastername(), nullptr) << vyerrno;
    std::string withPort = "second:" + std::to_string(second.port());
    ASSERT_EQ(callLim_(10, nullptr, nullptr, nullptr, nullptr, withPort.c_str(), 0, nullptr), 0)
        << vyerrno;
    EXPECT_EQ(second.count(10), 1);
    EXPECT_TRUE(second.seen().back().tcp);
    // Without a port, the lim port of the host.
    ASSERT_EQ(callLim_(10, nullptr, nullptr, nullptr, nullptr, "local", 0, nullptr), 0) << vyerrno;
    EXPECT_EQ(local.count(10), 1);
    EXPECT_TRUE(local.seen().back().tcp);
}

TEST_F(LimCallsTest, ADaemonThatRedirectsEveryTimeFailsAfterOneRedirection) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    LimServer& second = serve("127.0.0.2", local.port(), "second");
    local.redirectTo("second", "127.0.0.2", local.port());
    second.redirectTo("local", "127.0.0.1", local.port());
    local.alwaysRedirectTcp(true);
    second.alwaysRedirectTcp(true);
    configure(local.port(), "");
    EXPECT_EQ(callLimTcpOnly_(10, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), -1);
    EXPECT_EQ(vyerrno, 5);
    EXPECT_EQ(local.count(10), 1);
    EXPECT_EQ(second.count(10), 1);
    // The master was learnt over UDP first.
    EXPECT_FALSE(local.seen().front().tcp);
    EXPECT_EQ(local.seen().front().code, 5);
}

TEST_F(LimCallsTest, CmdCallLimTalksToTheNamedHostOnlyWhenItResolves) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    char request[64];
    VYRHeader hdr{};
    hdr.opcode = 5;
    hdr.refcode = 77;
    XDR xdrs;
    xdrmem_create(&xdrs, request, sizeof request, XDR_ENCODE);
    ASSERT_TRUE(xdr_encodeUXTMsg_(&xdrs, nullptr, &hdr, nullptr, 0, nullptr));
    int length = static_cast<int>(xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);

    const DescriptorWatch descriptors;
    char* body = nullptr;
    VYRHeader reply{};
    EXPECT_EQ(cmdCallLIM_("nowhere.example", request, length, &body, &reply), -1);
    EXPECT_EQ(vyerrno, 46);
    EXPECT_EQ(body, nullptr);
    EXPECT_EQ(descriptors.leaked(), std::vector<std::string>());

    int got = cmdCallLIM_("local", request, length, &body, &reply);
    ASSERT_GT(got, 0) << vyerrno;
    EXPECT_EQ(reply.opcode, 1);
    EXPECT_EQ(reply.refcode, 77);
    masterInfo info{};
    xdrmem_create(&xdrs, body, static_cast<u_int>(got), XDR_DECODE);
    EXPECT_TRUE(xdr_masterInfo(&xdrs, &info, &reply));
    xdr_destroy(&xdrs);
    free(body);
    EXPECT_STREQ(info.hostName, "local");
}

TEST_F(LimCallsTest, WithoutALimPortEveryCallFailsAtOnceWith26) {
    if (getservbyname("lim", "udp") != nullptr) {
        GTEST_SKIP() << "this host registers a lim service";
    }
    configure(0, "");
    auto start = std::chrono::steady_clock::now();
    for (int code : {5, 10, 19}) {
        EXPECT_EQ(callLim_(code, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr), -1);
        EXPECT_EQ(vyerrno, 26) << code;
    }
    EXPECT_EQ(vy_getmastername(), nullptr);
    EXPECT_EQ(vyerrno, 26);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

namespace {

TEST_F(LimCallsTest, TcpAsksTheMasterLearntOverUdpAndKeepsItsChannelOnlyWhenAsked) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    for (int round = 0; round < 2; ++round) {
        masterInfo info{};
        ASSERT_EQ(callLimTcpOnly_(5, nullptr, nullptr, &info, codeMaster, nullptr, 0, nullptr), 0)
            << vyerrno;
        EXPECT_STREQ(info.hostName, "local");
        EXPECT_EQ(limchans_[LIM_TCP], -1);
    }
    ASSERT_EQ(
        callLimTcpOnly_(10, nullptr, nullptr, nullptr, nullptr, nullptr, LIM_KEEP_TCP, nullptr), 0)
        << vyerrno;
    EXPECT_GE(limchans_[LIM_TCP], 0);
    // The master is asked once over UDP, then every request goes over TCP.
    std::vector<std::string> seen;
    for (const LimServer::Seen& s : local.seen()) {
        seen.push_back(std::string(s.tcp ? "tcp:" : "udp:") + std::to_string(s.code));
    }
    EXPECT_EQ(seen, std::vector<std::string>({"udp:5", "tcp:5", "tcp:5", "tcp:10"}));
}

}  // namespace

namespace {

TEST_F(LimCallsTest, CallsFromSeveralThreadsDoNotCrossTheirReplies) {
    LimServer& local = serve("127.0.0.1", 0, "local");
    configure(local.port(), "");
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&good, t] {
            for (int i = 0; i < 50; ++i) {
                masterInfo info{};
                bool udp = (i + t) % 2 == 0;
                int rc = udp ? callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL,
                                        nullptr)
                             : callLimTcpOnly_(5, nullptr, nullptr, &info, codeMaster, nullptr, 0,
                                               nullptr);
                if (rc == 0 && strcmp(info.hostName, "local") == 0) {
                    good.fetch_add(1);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(good.load(), 200);
}

TEST_F(LimCallsTest, TheStandInRefusesTheWildcardAddress) {
    LimServer::Options options;
    options.addresses = {"0.0.0.0"};
    LimServer server(options);
    std::string error;
    EXPECT_FALSE(server.start(&error));
    EXPECT_NE(error.find("not a bindable address"), std::string::npos) << error;
}

}  // namespace
