// Large and malformed flow documents from several clients while another
// client triggers a small flow every second: every trigger is answered while
// the documents are read, and the daemon still ends promptly on SIGTERM.
// The test prints its figures (the slowest trigger's answer, the time to
// end); bench/bad-input-triggers.sh runs it in a release tree and holds them
// to their real bounds. Here the bounds are only generous ones.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

using Clock = std::chrono::steady_clock;

// A flow of many jobs, each after the one before: a large document the
// daemon reads whole and checks before it takes it.
std::string largeDocument(const std::string& name, int jobs) {
    std::string document =
        "<TaskweaveReq MainEntry=\"root:" + name + "\" Operation=\"Schedule\" Owner=\"root\">";
    std::string activities;
    for (int i = 0; i < jobs; ++i) {
        const std::string job = "root:" + name + ":j" + std::to_string(i);
        document += "<JobDef ExecutionType=\"vyr\" Name=\"" + job +
                    "\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/></JobDef>";
        activities += "<ActivityDef Name=\"j" + std::to_string(i) +
                      "\" ImplementType=\"Job\" ImplementRefer=\"" + job + "\">";
        if (i > 0) {
            activities +=
                "<Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(root:" + name +
                ":j" + std::to_string(i - 1) + ")</Event></Events>";
        }
        activities += "</ActivityDef>";
    }
    return document + "<TaskweaveDef Name=\"root:" + name + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

// The documents one flooding client sends: whole ones and ones cut short,
// with bytes changed, or nested beyond reason.
std::string floodDocument(int client, int round, std::mt19937& random) {
    const std::string name = "flood" + std::to_string(client) + "x" + std::to_string(round);
    std::string document = largeDocument(name, 1500);
    switch (round % 4) {
        case 0:
            break;
        case 1:
            document.resize(document.size() / 2 + random() % 1000);
            break;
        case 2:
            for (int i = 0; i < 200; ++i) {
                document[random() % document.size()] = static_cast<char>("<>&\"'x]"[random() % 7]);
            }
            break;
        default:
            document = std::string(20000, '<') + "TaskweaveReq>";
            for (int i = 0; i < 20000; ++i) {
                document += "<a>";
            }
            break;
    }
    return document;
}

// One trigger: how long its answer took, and the answer.
struct Trigger {
    double seconds = -1;
    std::string answer;
};

}  // namespace

TEST(RequestsUnderBadInput, EveryTriggerIsAnsweredAndTheDaemonEndsOnSigterm) {
    DaemonRunner daemon(daemonflows::rootDemoOptions({}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    ASSERT_GT(daemonflows::publishAndTrigger(
                  daemon, "small",
                  daemonflows::rootFlowDocument("small",
                                                {{"only", "vyr", {{"JobCmdLine", "true"}}, ""}})),
              0)
        << daemon.log();

    // Bounded in count and in time: a few rounds from each flooding client.
    const int kClients = 3;
    const int kRounds = 8;
    const int kTriggers = 10;
    std::atomic<bool> triggersDone{false};
    std::atomic<int> floodAnswers{0};
    std::vector<std::thread> flooders;
    for (int client = 0; client < kClients; ++client) {
        flooders.emplace_back([&, client] {
            std::mt19937 random(1234 + client);
            for (int round = 0; round < kRounds && !triggersDone.load(); ++round) {
                const std::string body = "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" +
                                         floodDocument(client, round, random) +
                                         "]]></xmlFlowDef></WK_SubmitFlow>";
                if (sendRequest(daemon.port(), "WKScheduler", body).connected) {
                    ++floodAnswers;
                }
            }
        });
    }
    std::vector<Trigger> triggers(kTriggers);
    for (Trigger& trigger : triggers) {
        const Clock::time_point sent = Clock::now();
        trigger.answer =
            daemonflows::callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                    "<flowName>root:small</flowName><variableList></variableList>");
        trigger.seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        std::this_thread::sleep_until(sent + std::chrono::seconds(1));
    }
    triggersDone.store(true);
    for (std::thread& flooder : flooders) {
        flooder.join();
    }
    EXPECT_GT(floodAnswers.load(), 0);
    double slowest = 0;
    for (const Trigger& trigger : triggers) {
        slowest = std::max(slowest, trigger.seconds);
        EXPECT_EQ(elementText(trigger.answer, "return"), "0") << trigger.answer;
        // Generous: a trigger that waited for the documents before it took
        // about as long as all of them.
        EXPECT_LT(trigger.seconds, 30.0) << trigger.answer;
    }

    // The load is over; the daemon ends on SIGTERM, cleanly.
    const Clock::time_point asked = Clock::now();
    const int status = daemon.stop(SIGTERM);
    const double ending = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << daemon.log();
    EXPECT_LT(ending, 60.0);
    printf("figures: slowest trigger %.2f s, ended %.2f s after SIGTERM\n", slowest, ending);
}
