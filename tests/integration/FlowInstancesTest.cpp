// The flow manager inside the real daemon: ended instances completed and
// their files moved to the finished ones, the active instances restored and
// started again on the same work directory, the queue of an exclusive flow
// across a restart, shutdown on request, and instances acknowledged before
// the daemon was killed found once after its restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// A flow of root's with one job of the type; the request attributes (such as
// Exclusive="Yes") go on the request element.
std::string flowDocument(const std::string& name, const std::string& type,
                         const std::string& attributes = "") {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\" " +
           attributes + "><JobDef ExecutionType=\"" + type + "\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef Name=\"step\" " +
           "ImplementType=\"Job\" ImplementRefer=\"" + full + ":step\"/></TaskweaveDef>" +
           "</TaskweaveReq>";
}

std::string call(const DaemonRunner& daemon, const std::string& request, const std::string& inner) {
    RawResponse r = sendRequest(daemon.port(), "WKScheduler",
                                "<" + request + ">" + inner + "</" + request + ">", {}, "root");
    return r.body;
}

std::string submit(const DaemonRunner& daemon, const std::string& document) {
    return elementText(
        call(daemon, "WK_SubmitFlow",
             "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>"),
        "return");
}

// The id the daemon acknowledged, or -1 when the answer holds none.
long trigger(const DaemonRunner& daemon, const std::string& flow) {
    const std::string answer =
        call(daemon, "WK_TriggerFlow",
             "<flowName>root:" + flow + "</flowName><variableList></variableList>");
    if (elementText(answer, "return") != "0") {
        return -1;
    }
    return std::stol(elementText(answer, "instanceId"));
}

std::string storageFile(const DaemonRunner& daemon, const char* folder, long id) {
    return daemon.workDir() + "/storage/flow_instance_storage/" + folder + "/" +
           std::to_string(id) + ".dat";
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

DaemonRunner::Options options() {
    DaemonRunner::Options o;
    o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}, {"QN_LOG_MASK", "LOG_DEBUG3"}};
    o.binary = DaemonRunner::testBinary();
    return o;
}

bool ready(DaemonRunner& daemon) {
    return daemon.start() && daemon.waitForLog(kAccepting);
}

// Waits until the instance's file is among the finished ones and no longer
// among the active ones.
bool waitFinished(const DaemonRunner& daemon, long id) {
    return eventually(
        [&] {
            return exists(storageFile(daemon, "finished", id)) &&
                   !exists(storageFile(daemon, "active", id));
        },
        60);
}

bool exitedZero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

// The one-job instance ends Done: its link job is the only kind this daemon
// can both read and run without a batch system. Completion treats every end
// alike; an Exit end is completed in the flow manager's own tests.
TEST(FlowInstances, AnEndedInstanceMovesFromActiveToFinished) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    ASSERT_EQ(submit(daemon, flowDocument("once", "link")), "0");
    const long id = trigger(daemon, "once");
    ASSERT_EQ(id, 1) << daemon.log();
    // The periodic pass runs every 5 seconds: the file moves within two.
    const auto triggered = std::chrono::steady_clock::now();
    EXPECT_TRUE(waitFinished(daemon, id)) << daemon.log();
    EXPECT_LT(std::chrono::steady_clock::now() - triggered, std::chrono::seconds(15));
    EXPECT_TRUE(daemon.waitForLog("flow instance id <1> completed")) << daemon.log();
    EXPECT_TRUE(exitedZero(daemon.stop())) << daemon.log();
}

TEST(FlowInstances, ARestartRestoresTheRunningInstanceAndKeepsTheQueueBehindIt) {
    DaemonRunner daemon(options());
    const std::string agentLog = daemon.dir().file("agent.log");
    // Batch jobs go to the recording agent, which leaves them running.
    daemon.setEnv("WK_TEST_AGENT_LOG", agentLog);
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    ASSERT_EQ(submit(daemon, flowDocument("long", "vyr", "Exclusive=\"Yes\"")), "0");
    ASSERT_EQ(submit(daemon, flowDocument("quick", "link")), "0");
    ASSERT_EQ(trigger(daemon, "long"), 1) << daemon.log();
    ASSERT_TRUE(eventually([&] {
        return readFile(agentLog).find("submit 1:root:long:step") != std::string::npos;
    })) << daemon.log();
    ASSERT_EQ(trigger(daemon, "long"), 2);
    EXPECT_TRUE(daemon.waitForLog("Active instances of exclusive flow, adding to queue"));
    // A snapshot leaves the queued instance's file as it is: the file
    // already holds its state.
    const auto written = std::filesystem::last_write_time(storageFile(daemon, "active", 2));
    RawResponse snapshot =
        sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_Snapshot/>", {}, "root");
    EXPECT_EQ(elementText(snapshot.body, "return"), "0") << snapshot.raw;
    EXPECT_TRUE(daemon.waitForLog("The snapshot has been committed.")) << daemon.log();
    EXPECT_EQ(std::filesystem::last_write_time(storageFile(daemon, "active", 2)), written);
    ASSERT_TRUE(exitedZero(daemon.stop(SIGTERM))) << daemon.log();

    ASSERT_TRUE(ready(daemon)) << daemon.log();
    // The running instance is restored and started again at once; the queued
    // one stays queued behind it.
    EXPECT_TRUE(
        daemon.waitForLog("active instance of exclusive flow \"root:long\" found, "
                          "start it directly."))
        << daemon.log();
    EXPECT_TRUE(exists(storageFile(daemon, "active", 1)));
    EXPECT_TRUE(exists(storageFile(daemon, "active", 2)));
    // The definitions are back and the next trigger gets the next id.
    EXPECT_EQ(trigger(daemon, "quick"), 3) << daemon.log();
    // The queued instance was not started: its job never reached the agent.
    EXPECT_TRUE(daemon.waitForLog("Added 3 to WKFlowManager List")) << daemon.log();
    EXPECT_EQ(daemon.log().find("Starting Flow Instance: \"2:root:long\""), std::string::npos);
    EXPECT_EQ(readFile(agentLog).find("2:root:long"), std::string::npos) << readFile(agentLog);
    EXPECT_TRUE(exists(storageFile(daemon, "active", 2)));

    // Shut down on request by root: the answer, then the daemon's own end.
    RawResponse r = sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_Shutdown/>", {}, "root");
    EXPECT_EQ(elementText(r.body, "return"), "0") << r.raw;
    int status = daemon.waitForExit(120);
    EXPECT_TRUE(exitedZero(status)) << status << daemon.log();
}

TEST(FlowInstances, EveryAcknowledgedInstanceIsFoundOnceAfterTheDaemonWasKilled) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(ready(daemon)) << daemon.log();
    ASSERT_EQ(submit(daemon, flowDocument("load", "link")), "0");
    std::mt19937 random(std::random_device{}());
    std::set<long> acknowledged;
    for (int round = 0; round < 4; ++round) {
        // Triggers from two clients; the daemon dies after a random number of
        // answers, while both clients still send.
        const int killAfter = std::uniform_int_distribution<int>(3, 40)(random);
        std::atomic<int> answers{0};
        std::atomic<bool> stop{false};
        std::mutex lock;
        std::vector<long> ids;
        std::vector<std::thread> clients;
        for (int c = 0; c < 2; ++c) {
            clients.emplace_back([&] {
                while (!stop.load()) {
                    long id = trigger(daemon, "load");
                    if (id <= 0) {
                        continue;
                    }
                    std::lock_guard<std::mutex> guard(lock);
                    ids.push_back(id);
                    ++answers;
                }
            });
        }
        ASSERT_TRUE(eventually([&] { return answers.load() >= killAfter; }, 120)) << daemon.log();
        daemon.stop(SIGKILL);
        stop = true;
        for (std::thread& client : clients) {
            client.join();
        }
        for (long id : ids) {
            EXPECT_TRUE(acknowledged.insert(id).second) << "id " << id << " was given twice";
        }

        ASSERT_TRUE(ready(daemon)) << "round " << round << ": " << daemon.log();
        for (long id : acknowledged) {
            const bool active = exists(storageFile(daemon, "active", id));
            const bool finished = exists(storageFile(daemon, "finished", id));
            EXPECT_TRUE(active != finished) << "round " << round << ", id " << id << ": active "
                                            << active << ", finished " << finished;
        }
        // The counter never goes back: the next id is above every one given.
        const long next = trigger(daemon, "load");
        EXPECT_GT(next, *acknowledged.rbegin()) << "round " << round;
        acknowledged.insert(next);
        // And the restored instances run to their ends and are completed.
        EXPECT_TRUE(eventually(
            [&] {
                for (long id : acknowledged) {
                    if (!exists(storageFile(daemon, "finished", id))) {
                        return false;
                    }
                }
                return true;
            },
            60))
            << "round " << round << ": " << daemon.log();
    }
    EXPECT_TRUE(exitedZero(daemon.stop())) << daemon.log();
}
