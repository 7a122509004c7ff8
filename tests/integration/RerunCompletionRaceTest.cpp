// Reruns that meet the flow manager's completion of the same instance: many
// instances end and are rerun at once, over and over, while the periodic
// completion judges the ended ones. Every rerun must run to its end (its job
// submitted once more, the instance Exit again) and no instance may be lost.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// One batch job, which the recording agent runs at once and ends with Exit.
std::string failingFlow(const std::string& name) {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":step\"><UserName Value=\"root\"/><Command Value=\"/bin/false\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef ImplementType=\"Job\" " +
           "ImplementRefer=\"" + full + ":step\"/></TaskweaveDef></TaskweaveReq>";
}

using daemonflows::callAsRoot;

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string tail(const std::string& text, size_t size) {
    return text.size() > size ? text.substr(text.size() - size) : text;
}

}  // namespace

TEST(RerunCompletionRace, EveryRerunRunsToItsEndAndNoInstanceIsLost) {
    const int kInstances = 8;
    const int kReruns = 8;
    DaemonRunner::Options o;
    o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}};
    o.binary = DaemonRunner::testBinary();
    o.env = {{"WK_TEST_AGENT_AUTORUN", "1"}, {"WK_TEST_AGENT_EXIT", "root:race"}};
    DaemonRunner daemon(o);
    const std::string agentLog = daemon.dir().file("agent.log");
    daemon.setEnv("WK_TEST_AGENT_LOG", agentLog);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string document = failingFlow("race");
    ASSERT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                                     "<ready>true</ready><xmlFlowDef><![CDATA[" + document +
                                         "]]></xmlFlowDef>"),
                          "return"),
              "0");

    std::vector<long> ids;
    for (int n = 0; n < kInstances; ++n) {
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:race</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ids.push_back(std::stol(elementText(answer, "instanceId")));
    }

    // The instance has ended its run number `runs`: its job was submitted
    // that many times and it is Exit with its job Exit.
    auto endedRun = [&](long id, int runs) {
        const std::string submit = "submit " + std::to_string(id) + ":root:race:step\n";
        if (occurrences(readFile(agentLog), submit) != static_cast<size_t>(runs)) {
            return false;
        }
        const std::string info = callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                                            "<id>" + std::to_string(id) + "</id>");
        return elementText(info, "state") == "3" &&
               info.find("<state>9</state>") != std::string::npos;
    };

    std::atomic<int> failures{0};
    std::vector<std::string> messages(ids.size());
    std::vector<std::thread> clients;
    for (size_t n = 0; n < ids.size(); ++n) {
        clients.emplace_back([&, n] {
            const long id = ids[n];
            for (int run = 1; run <= kReruns + 1; ++run) {
                if (!eventually([&] { return endedRun(id, run); }, 120)) {
                    messages[n] = "instance " + std::to_string(id) + " did not end run " +
                                  std::to_string(run);
                    ++failures;
                    return;
                }
                if (run == kReruns + 1) {
                    return;
                }
                // Sent at once, while the completion may be judging the
                // instance; 2016 means the completion is under way: again.
                std::string answer;
                const bool answered = eventually(
                    [&] {
                        answer = callAsRoot(daemon, "WKInstanceManager", "WK_RerunInstance",
                                            "<id>" + std::to_string(id) +
                                                "</id><variableList></variableList>"
                                                "<startPointsOnly>false</startPointsOnly>");
                        return elementText(answer, "return") != "2016";
                    },
                    120);
                if (!answered || elementText(answer, "return") != "0") {
                    messages[n] = "rerun of " + std::to_string(id) + " refused: " + answer;
                    ++failures;
                    return;
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    for (const std::string& message : messages) {
        EXPECT_EQ(message, "");
    }
    ASSERT_EQ(failures.load(), 0) << readFile(agentLog);

    // Every instance is completed at last, its file among the finished ones.
    // The completion is a periodic pass (every five seconds, paused while a
    // snapshot runs): on a loaded machine the last ones can take a minute
    // and more, so the wait is ten minutes, as long as any run's above.
    const std::string storage = daemon.workDir() + "/storage/flow_instance_storage/";
    for (long id : ids) {
        const std::string finished = storage + "finished/" + std::to_string(id) + ".dat";
        const std::string active = storage + "active/" + std::to_string(id) + ".dat";
        EXPECT_TRUE(eventually([&] { return exists(finished) && !exists(active); }, 600))
            << id << ": finished " << exists(finished) << ", active " << exists(active) << "\n"
            << callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                          "<id>" + std::to_string(id) + "</id>")
                   .substr(0, 4000)
            << "\n"
            << tail(daemon.log(), 20000);
        EXPECT_TRUE(endedRun(id, kReruns + 1)) << id;
    }
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon.log();
}
