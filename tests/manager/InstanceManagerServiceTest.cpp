// The instance manager service against the real daemon: answers for unknown
// instances and malformed requests, the policy, finished instances listed from
// the cache file or rebuilt from the instance storage, the count policy at
// work, and a start-up refused for an unknown policy.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "InstanceSeeds.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using cachetest::seedFinishedInstances;
namespace fs = std::filesystem;

const char* const kService = "WKInstanceManager";

RawResponse ask(const DaemonRunner& daemon, const std::string& request,
                const std::string& parameters = "") {
    return sendRequest(daemon.port(), kService,
                       "<" + request + ">" + parameters + "</" + request + ">");
}

std::string info(const DaemonRunner& daemon, long id) {
    return ask(daemon, "WK_GetInstanceInfo", "<id>" + std::to_string(id) + "</id>").body;
}

std::string listing(const DaemonRunner& daemon, const std::string& filter) {
    return ask(daemon, "WK_GetPseudoInstances", "<filter>" + filter + "</filter>").body;
}

std::string finishedDir(const DaemonRunner& daemon) {
    return daemon.workDir() + "/storage/flow_instance_storage/finished";
}

std::string cacheFile(const DaemonRunner& daemon) {
    return daemon.workDir() + "/storage/cache/Cache";
}

DaemonRunner::Options testDaemon(std::map<std::string, std::string> conf = {}) {
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = std::move(conf);
    return options;
}

TEST(InstanceManagerService, UnknownInstancesMalformedRequestsAndThePolicy) {
    DaemonRunner daemon(testDaemon());
    ASSERT_TRUE(daemon.start()) << daemon.log();

    RawResponse unknown = ask(daemon, "WK_GetInstanceInfo", "<id>4711</id>");
    EXPECT_EQ(unknown.status, 200);
    EXPECT_EQ(unknown.body,
              "<WK_GetInstanceInfoResponse><return>8004</return><errormessages><item>"
              "<ErrorCode>8004</ErrorCode><Severity>5</Severity><ErrorMessage>No flow instance "
              "4711 was found.</ErrorMessage></item></errormessages></WK_GetInstanceInfoResponse>"
              "\r\n\r\n");
    RawResponse noId = ask(daemon, "WK_GetInstanceInfo");
    EXPECT_EQ(noId.status, 407);
    EXPECT_EQ(noId.body, "");

    std::string policy = ask(daemon, "WK_GetPolicyInfo").body;
    EXPECT_NE(policy.find("<policy><item Life=\"36\" Type=\"WK_IM_IPolicy\"/></policy>"),
              std::string::npos)
        << policy;
    EXPECT_EQ(elementText(policy, "return"), "0");

    EXPECT_EQ(elementText(listing(daemon, ""), "return"), "8004");
    EXPECT_EQ(elementText(listing(daemon, "state=killed"), "return"), "8001");
    std::string signal =
        ask(daemon, "WK_SignalInstance", "<id>4711</id><signalId>9</signalId>").body;
    EXPECT_EQ(elementText(signal, "return"), "8007");
    EXPECT_EQ(ask(daemon, "WK_SignalInstance", "<id>4711</id>").status, 407);
    // A flow array's name must begin with an instance id and ":".
    for (const char* name : {"abc", "0:x", "-3:x", "4711:u:f:arr"}) {
        std::string array = ask(daemon, "WK_GetFlowArrayInstanceInfo",
                                std::string("<arrayName>") + name + "</arrayName><index>1</index>")
                                .body;
        EXPECT_EQ(elementText(array, "return"), "8004") << name << array;
    }
    EXPECT_EQ(ask(daemon, "WK_GetFlowArrayInstanceInfo", "<arrayName>1:a</arrayName>").status, 407);
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

TEST(InstanceManagerService, FinishedInstancesComeFromTheCacheFileOrAreRebuiltFromTheStorage) {
    DaemonRunner daemon(testDaemon());
    seedFinishedInstances(daemon.workDir(), {{1, 4, time(nullptr) - 600}});

    // No cache file yet: rebuilt from the finished instances.
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string listed = listing(daemon, "state=Killed");
    EXPECT_EQ(elementText(listed, "return"), "0") << listed;
    EXPECT_EQ(elementText(listed, "instanceName"), "1:alice:ledger");
    std::string one = info(daemon, 1);
    EXPECT_EQ(elementText(one, "return"), "0") << one;
    EXPECT_EQ(elementText(one, "id"), "1") << one;
    EXPECT_EQ(elementText(one, "name"), "1:alice:ledger") << one;
    EXPECT_EQ(elementText(one, "state"), "4") << one;
    EXPECT_EQ(elementText(ask(daemon, "WK_KillInstance", "<id>1</id>").body, "return"), "8005");
    EXPECT_EQ(elementText(ask(daemon, "WK_SuspendInstance", "<id>1</id>").body, "return"), "8005");
    EXPECT_EQ(elementText(ask(daemon, "WK_SignalInstance", "<id>1</id><signalId>1</signalId>").body,
                          "return"),
              "8005");
    daemon.stop();
    ASSERT_TRUE(fs::exists(cacheFile(daemon)));

    // The cache file alone lists it: the instance file is set aside meanwhile.
    const std::string file = finishedDir(daemon) + "/1.dat";
    fs::rename(file, daemon.dir().file("1.dat"));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(elementText(listing(daemon, "state=Killed"), "instanceName"), "1:alice:ledger");
    daemon.stop();

    // Without the cache file it is rebuilt from the finished folder again.
    fs::rename(daemon.dir().file("1.dat"), file);
    fs::remove(cacheFile(daemon));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    EXPECT_EQ(elementText(listing(daemon, "state=Killed"), "instanceName"), "1:alice:ledger");
    EXPECT_EQ(elementText(listing(daemon, "state=Done"), "return"), "8004");
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

// The range filter reads its hours by their leading digits, as the docs say:
// no digits is 0 hours, which keeps only unfinished instances; a number too
// large for the clock keeps every instance; a value with a "-" is always a
// span of epoch seconds.
TEST(InstanceManagerService, TheRangeFilterReadsItsHoursLeniently) {
    DaemonRunner daemon(testDaemon());
    seedFinishedInstances(daemon.workDir(), {{1, 4, time(nullptr) - 600}});
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const struct {
        const char* filter;
        const char* answer;
    } cases[] = {
        {"range=1", "0"},
        {"range=1h", "0"},
        {"range=abc", "8004"},
        {"range=0", "8004"},
        {"range=99999999999999999999", "0"},
        {"range=-5", "8004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::string listed = listing(daemon, c.filter);
        EXPECT_EQ(elementText(listed, "return"), c.answer) << listed;
        if (std::string(c.answer) == "0") {
            EXPECT_EQ(elementText(listed, "instanceName"), "1:alice:ledger") << listed;
        }
    }
}

TEST(InstanceManagerService, TheCountPolicyRemovesTheEarliestFinishedInstances) {
    DaemonRunner daemon(
        testDaemon({{"QN_IM_POLICY_NOOFFLOWS", "2"}, {"QN_IM_POLICY_CHECKING_INTERVAL", "1"}}));
    const time_t ten = time(nullptr) - 4 * 3600;
    seedFinishedInstances(
        daemon.workDir(),
        {{3, 2, ten + 2 * 3600}, {1, 2, ten}, {4, 3, ten + 3 * 3600}, {2, 4, ten + 3600}});
    ASSERT_TRUE(daemon.start()) << daemon.log();
    std::string policy = ask(daemon, "WK_GetPolicyInfo").body;
    EXPECT_NE(policy.find("Life=\"2\""), std::string::npos) << policy;

    // The first run comes one interval (a minute) after the start.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
    while (entryNames(finishedDir(daemon)).size() > 2 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(entryNames(finishedDir(daemon)), (std::vector<std::string>{"3.dat", "4.dat"}));
    for (long id : {1L, 2L}) {
        EXPECT_EQ(elementText(info(daemon, id), "return"), "8004") << id;
    }
    for (long id : {3L, 4L}) {
        EXPECT_EQ(elementText(info(daemon, id), "return"), "0") << id;
    }
    int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}

TEST(InstanceManagerService, DuringASnapshotEveryRequestAnswers22AndTheCacheFileIsRewritten) {
    DaemonRunner daemon(testDaemon());
    seedFinishedInstances(daemon.workDir(), {{5, 2, time(nullptr) - 60}});
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string committed = "The snapshot has been committed.";
    writeFile(daemon.workDir() + "/hold-snapshot", "");
    RawResponse snapshot =
        sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_Snapshot></WK_Snapshot>");
    EXPECT_EQ(elementText(snapshot.body, "return"), "0") << snapshot.body;
    ASSERT_TRUE(daemon.waitForLog("WKTestSnapshotGate: the snapshot is held")) << daemon.log();
    EXPECT_EQ(ask(daemon, "WK_GetPolicyInfo").body,
              "<WK_GetPolicyInfoResponse><return>22</return><errormessages><item><ErrorCode>27003"
              "</ErrorCode><Severity>3</Severity><ErrorMessage>A snapshot is in progress; send the "
              "request again a moment later.</ErrorMessage></item></errormessages>"
              "</WK_GetPolicyInfoResponse>\r\n\r\n");
    EXPECT_EQ(elementText(listing(daemon, ""), "return"), "22");
    EXPECT_EQ(elementText(info(daemon, 5), "return"), "22");
    writeFile(daemon.workDir() + "/release-snapshot", "");
    ASSERT_TRUE(eventually([&] { return daemon.log().find(committed) != std::string::npos; }))
        << daemon.log();
    EXPECT_EQ(elementText(info(daemon, 5), "return"), "0");
    EXPECT_FALSE(fs::exists(cacheFile(daemon) + ".update"));
    std::string cache = readFile(cacheFile(daemon));
    EXPECT_NE(cache.find("5:alice:ledger"), std::string::npos) << cache;
    daemon.stop();
}

TEST(InstanceManagerService, AnUnknownActivePolicyStopsTheStart) {
    DaemonRunner::Options options = testDaemon({{"QN_IM_ACTIVEPOLICY", "wk_im_ipolicy"}});
    options.waitUntilListening = false;
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start());
    int status = daemon.waitForExit(60);
    // A failed start-up's status.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 203) << status << daemon.log();
    EXPECT_NE(daemon.log().find("Exception 26480: The value <wk_im_ipolicy> of QN_IM_ACTIVEPOLICY "
                                "is not accepted: write WK_IM_IPolicy or WK_IM_TPolicy."),
              std::string::npos)
        << daemon.log();
}

}  // namespace
