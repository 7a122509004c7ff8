// How instances and their items end, against the real daemon whose batch
// jobs run through the stand-in batch system: a killed job reads what the
// batch system says of its end, a killed job array ends as its elements'
// ends say, an item that waits for what can no longer come does not keep its
// instance running, and a held flow still runs when a user triggers it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

struct Item {
    std::string name;
    std::string executionType;
    std::string command;  // empty for a link
    std::string awaits;   // the text of one vyr or link event, or empty
};

// Root's flow "root:<name>" of the items, each waiting for its one event.
std::string flowDocument(const std::string& name, const std::vector<Item>& items) {
    const std::string full = "root:" + name;
    std::string definitions;
    std::string activities;
    for (const Item& item : items) {
        definitions +=
            "<JobDef ExecutionType=\"" + item.executionType + "\" Name=\"" + full + ":" +
            item.name + "\"><UserName Value=\"root\"/>" +
            (item.command.empty() ? "" : "<JobCmdLine Value=\"" + item.command + "\"/>") +
            "</JobDef>";
        activities += "<ActivityDef Name=\"" + item.name +
                      "\" ImplementType=\"Job\" ImplementRefer=\"" + full + ":" + item.name +
                      "\">" +
                      (item.awaits.empty() ? ""
                                           : "<Events CombinationType=\"And\"><Event "
                                             "GeneratorType=\"vyr\">" +
                                                 item.awaits + "</Event></Events>") +
                      "</ActivityDef>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           definitions + "<TaskweaveDef Name=\"" + full + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

class InstanceEnds : public ::testing::Test {
  protected:
    void SetUp() override {
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG"}}));
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr && m_daemon->running()) {
            const int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
    }

    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }
    // The instance's file has moved to the finished ones: every item has
    // completed and the flow manager has let the instance go.
    bool finished(long id) const {
        const std::string dir = m_daemon->workDir() + "/storage/flow_instance_storage/";
        return eventually(
            [&] {
                return fs::exists(dir + "finished/" + std::to_string(id) + ".dat") &&
                       !fs::exists(dir + "active/" + std::to_string(id) + ".dat");
            },
            120);
    }
    // Once the instance has finished: its state and each listed job's (job
    // name to state); the information, for more checks.
    std::string expectEnded(long id, const std::string& state,
                            const std::map<std::string, std::string>& jobs) const {
        EXPECT_TRUE(finished(id)) << info(id) << m_daemon->log();
        const std::string ended = info(id);
        EXPECT_EQ(elementText(ended, "state"), state) << ended;
        for (const auto& job : jobs) {
            EXPECT_EQ(jobField(ended, job.first, "state"), job.second) << job.first << ended;
        }
        return ended;
    }
    // The running batch job of the item, known to the daemon by its id. A
    // job the batch system has taken reads Running while it still waits there
    // (isPending): killed then, it never ran and ends without a signal.
    ::testing::AssertionResult runningInTheBatchSystem(long id, const std::string& job) const {
        const bool running = eventually(
            [&] {
                const std::string answer = info(id);
                return jobField(answer, job, "state") == "5" &&
                       jobField(answer, job, "isPending") == "false" &&
                       std::regex_search(answer, std::regex("<id>[1-9][0-9]*</id><name>" + job));
            },
            120);
        if (!running) {
            return ::testing::AssertionFailure() << info(id) << m_daemon->log();
        }
        return ::testing::AssertionSuccess();
    }

    TempDir m_files;
    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

// A running batch job killed by a user ends Killed (8) with the status the
// shells give a job the batch system ended by its signal (9, the stand-in's
// kill): 137, never 127 ("command not found"). Killed with its instance, the
// instance is Killed; killed alone, its instance ends Exit with that status.
TEST_F(InstanceEnds, AKilledJobReadsTheSignalTheBatchSystemEndedItWith) {
    struct Case {
        std::string flow;
        std::string request;  // WKInstanceManager or WKJobService
        std::string instanceState;
        std::string instanceStatus;
    };
    const Case cases[] = {
        {"nap", "WK_KillInstance", "4", "1"},
        {"doze", "WK_KillJobInstance", "3", "137"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const long id = publishAndTrigger(
            *m_daemon, c.flow, flowDocument(c.flow, {{"sleep", "vyr", "sleep 600", ""}}));
        ASSERT_GT(id, 0);
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":sleep";
        ASSERT_TRUE(runningInTheBatchSystem(id, job));
        const std::string answer =
            c.request == "WK_KillInstance"
                ? call("WKInstanceManager", c.request, "<id>" + std::to_string(id) + "</id>")
                : call("WKJobService", c.request, "<JobName>" + job + "</JobName>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << m_daemon->log();
        // Killed at once; complete once the batch system reports the end.
        EXPECT_EQ(jobField(info(id), job, "state"), "8") << info(id);
        const std::string ended = expectEnded(id, c.instanceState, {{job, "8"}});
        EXPECT_EQ(elementText(ended, "statusCode"), c.instanceStatus) << ended;
        EXPECT_EQ(jobField(ended, job, "statusCode"), "137") << ended;
        EXPECT_EQ(jobField(ended, job, "completionDescription"), "Killed: ended by signal 9")
            << ended;
    }
}

// A job that waits for its predecessor's failure cannot run once the
// predecessor has ended Done: the instance ends Done with it left waiting,
// on its first run and on a rerun after a failure.
TEST_F(InstanceEnds, AnItemWaitingForAFailureThatCannotComeLetsTheInstanceEnd) {
    const std::string ok = m_files.file("ok");
    const std::string ran = m_files.file("onfail.out");
    auto document = [&](const std::string& name) {
        return flowDocument(name, {{"flaky", "vyr", "test -e " + ok, ""},
                                   {"onfail", "vyr", "echo ran &gt;&gt; " + ran,
                                    "Exit(root:" + name + ":flaky,!=,0)"}});
    };
    // Done at once: the failure never comes.
    writeFile(ok, "");
    const long first = publishAndTrigger(*m_daemon, "steady", document("steady"));
    ASSERT_GT(first, 0);
    expectEnded(first, "2", {{"1:root:steady:flaky", "7"}, {"1:root:steady:onfail", "3"}});
    EXPECT_EQ(readFile(ran), "");

    // Fails first: the handler runs and the instance ends Exit. Rerun once
    // the job can succeed: it ends Done, the handler waits again for a
    // failure that cannot come, and the instance ends Done.
    fs::remove(ok);
    const long second = publishAndTrigger(*m_daemon, "retry", document("retry"));
    ASSERT_GT(second, 0);
    const std::string flaky = std::to_string(second) + ":root:retry:flaky";
    const std::string onfail = std::to_string(second) + ":root:retry:onfail";
    expectEnded(second, "3", {{flaky, "9"}, {onfail, "7"}});
    EXPECT_EQ(readFile(ran), "ran\n");
    writeFile(ok, "");
    const std::string rerun =
        call("WKInstanceManager", "WK_RerunInstance",
             "<id>" + std::to_string(second) +
                 "</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
    ASSERT_EQ(elementText(rerun, "return"), "0") << rerun << m_daemon->log();
    ASSERT_TRUE(eventually([&] { return elementText(info(second), "state") == "2"; }, 120))
        << info(second) << m_daemon->log();
    expectEnded(second, "2", {{flaky, "7"}, {onfail, "3"}});
    EXPECT_EQ(readFile(ran), "ran\n");

    // A restart finds both ended as they were.
    const int status = m_daemon->stop();
    ASSERT_TRUE(WIFEXITED(status)) << m_daemon->log();
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    EXPECT_EQ(elementText(info(first), "state"), "2");
    EXPECT_EQ(elementText(info(second), "state"), "2");
}

// A hold keeps a flow's triggers from starting instances, not a user who
// asks: the README's chain of links, held, runs to its end when triggered.
TEST_F(InstanceEnds, AHeldFlowRunsWhenAUserTriggersIt) {
    const std::string submitted =
        sendRequest(m_daemon->port(), "WKScheduler",
                    readFile(std::string(WK_SOURCE_DIR) + "/examples/submit-two-job-chain.xml"))
            .body;
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    ASSERT_EQ(
        elementText(call("WKScheduler", "WK_HoldFlow", "<flowName>root:two_job_chain</flowName>"),
                    "return"),
        "0");
    const std::string triggered =
        sendRequest(m_daemon->port(), "WKScheduler",
                    readFile(std::string(WK_SOURCE_DIR) + "/examples/trigger-two-job-chain.xml"))
            .body;
    ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
    const long id = std::stol(elementText(triggered, "instanceId"));
    const std::string ended = waitForInstanceState(*m_daemon, id, "2");
    EXPECT_EQ(elementText(ended, "state"), "2") << ended;
    for (const char* job : {"build", "check"}) {
        EXPECT_EQ(jobField(ended, std::to_string(id) + ":root:two_job_chain:" + job, "state"), "7")
            << ended;
    }
}

// The job an instance ended Exit with, run again by hand and Done, lets the
// item that waits for it run, and the instance ends Done.
TEST_F(InstanceEnds, AFailedJobRunByHandLetsItsDependantRunAndTheInstanceEnd) {
    const std::string ok = m_files.file("ok");
    const std::string ran = m_files.file("after.out");
    const long id = publishAndTrigger(
        *m_daemon, "manual",
        flowDocument("manual",
                     {{"first", "vyr", "test -e " + ok, ""},
                      {"after", "vyr", "echo ran &gt;&gt; " + ran, "Done(root:manual:first)"}}));
    ASSERT_GT(id, 0);
    const std::string first = std::to_string(id) + ":root:manual:first";
    const std::string after = std::to_string(id) + ":root:manual:after";
    expectEnded(id, "3", {{first, "9"}, {after, "3"}});

    writeFile(ok, "");
    const std::string answer =
        call("WKJobService", "WK_RunJobInstance", "<JobName>" + first + "</JobName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << m_daemon->log();
    ASSERT_TRUE(eventually([&] { return jobField(info(id), after, "state") == "7"; }, 120))
        << info(id) << m_daemon->log();
    expectEnded(id, "2", {{first, "7"}, {after, "7"}});
    EXPECT_EQ(readFile(ran), "ran\n");
}

// A running job array of three elements killed by a user is Killed only
// until the batch system reports its elements' ends: each element ends Exit
// (9) with the status of a job ended by signal 9, and the array, judged by its
// elements, ends Exit with their statuses summed (3 x 137), as does its
// instance, whose code is the sum of its items'.
TEST_F(InstanceEnds, AKilledJobArrayEndsExitWithItsElementsStatusesSummed) {
    const std::string f = "root:heap";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        "<JobDef ExecutionType=\"vyr\" Name=\"" + f + ":each\"><UserName Value=\"root\"/>" +
        "<JobCmdLine Value=\"sleep 600\"/></JobDef><TaskweaveDef Name=\"" + f + "\">" +
        "<ActivityDef Name=\"each\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":each\" IndexList=\"[1-3]\"/></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(*m_daemon, "heap", document);
    ASSERT_GT(id, 0);
    const std::string array = std::to_string(id) + ":" + f + ":each";
    auto elements = [](const std::string& state) {
        std::string states = "<states>";
        for (int index = 1; index <= 3; ++index) {
            states +=
                "<item><id>" + std::to_string(index) + "</id><state>" + state + "</state></item>";
        }
        return states + "</states>";
    };
    ASSERT_TRUE(eventually([&] { return info(id).find(elements("5")) != std::string::npos; }, 120))
        << info(id) << m_daemon->log();
    const std::string answer =
        call("WKJobService", "WK_KillJobArrayInstance", "<JobName>" + array + "</JobName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << m_daemon->log();

    const std::string ended = expectEnded(id, "3", {{array, "9"}});
    EXPECT_EQ(jobField(ended, array, "statusCode"), "411") << ended;
    EXPECT_NE(ended.find(elements("9")), std::string::npos) << ended;
    EXPECT_EQ(elementText(ended, "statusCode"), "411") << ended;
    EXPECT_TRUE(eventually([&] {
        return historyText(*m_daemon).find("\"" + array + "\" \"User action: Kill job array\"") !=
               std::string::npos;
    })) << historyText(*m_daemon);
}

// An item that waits for the end of a sub-flow, flow array or job array of
// its instance that has come out otherwise can never run: the instance ends
// (and leaves the active ones) with the item left waiting, its command never
// run; Exit where the item waited for failed, Done otherwise. The waiting
// item may be of any kind.
TEST_F(InstanceEnds, AnItemWaitingForAnEndThatCannotComeOfAFlowOrArrayLetsTheInstanceEnd) {
    enum Kind { kJob, kJobArray, kSubFlow, kFlowArray };
    const struct {
        std::string flow;
        Kind part;              // the item waited for, named "part"
        bool partFails;         // its job (each element's) exits 3, else ends Done
        std::string generator;  // of the waiting item's one event
        std::string condition;  // its text; % stands for the flow's name
        Kind waiter;            // the waiting item, named "waiter"
        std::string state;      // the instance's end
    } cases[] = {
        {"fail_of_done_sub_flow", kSubFlow, false, "flow", "Fail(%:part)", kJob, "2"},
        {"exit_of_done_sub_flow", kSubFlow, false, "flow", "Exit(%:part)>0", kJob, "2"},
        {"fail_of_done_flow_array", kFlowArray, false, "flowarray", "Fail(%:part)", kJob, "2"},
        {"fail_of_done_job_array", kJobArray, false, "jobarray", "Fail(%:part)", kJob, "2"},
        {"done_of_exit_flow_array", kFlowArray, true, "flowarray", "Done(%:part)", kJob, "3"},
        {"done_of_exit_job_array", kJobArray, true, "jobarray", "Done(%:part)", kJob, "3"},
        {"sub_flow_waits", kSubFlow, false, "flow", "Fail(%:part)", kSubFlow, "2"},
        {"job_array_waits", kSubFlow, false, "flow", "Fail(%:part)", kJobArray, "2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flow);
        const std::string f = "root:" + c.flow;
        const std::string ran = m_files.file(c.flow + ".waiter");
        std::string condition = c.condition;
        condition.replace(condition.find('%'), 1, f);
        // An item of the kind: its ActivityDef, and the job definition it
        // runs, within a flow of its own for sub-flows and flow arrays.
        std::string jobs;
        std::string flows;
        auto item = [&](const std::string& name, Kind kind, const std::string& command,
                        const std::string& events) {
            const bool flowKind = kind == kSubFlow || kind == kFlowArray;
            const std::string job = f + ":" + name + (flowKind ? ":inner" : "");
            jobs += "<JobDef ExecutionType=\"vyr\" Name=\"" + job +
                    "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
            if (flowKind) {
                flows += "<TaskweaveDef Name=\"" + f + ":" + name +
                         "\"><ActivityDef Name=\"inner\" ImplementType=\"Job\" ImplementRefer=\"" +
                         job + "\"/></TaskweaveDef>";
            }
            const std::string shape = kind == kJobArray    ? " IndexList=\"[1-2]\""
                                      : kind == kFlowArray ? " FirstElement=\"1\" LastElement=\"2\""
                                                           : "";
            return "<ActivityDef Name=\"" + name + "\" ImplementType=\"" +
                   (flowKind ? "SubFlow" : "Job") + "\" ImplementRefer=\"" + f + ":" + name + "\"" +
                   shape + ">" + events + "</ActivityDef>";
        };
        const std::string part = item("part", c.part, c.partFails ? "exit 3" : "true", "");
        const std::string waiter = item("waiter", c.waiter, "echo ran &gt;&gt; " + ran,
                                        "<Events CombinationType=\"And\"><Event GeneratorType=\"" +
                                            c.generator + "\">" + condition + "</Event></Events>");
        const std::string document = "<TaskweaveReq MainEntry=\"" + f +
                                     "\" Operation=\"Schedule\" Owner=\"root\">" + jobs +
                                     "<TaskweaveDef Name=\"" + f + "\">" + part + waiter +
                                     "</TaskweaveDef>" + flows + "</TaskweaveReq>";
        const long id = publishAndTrigger(*m_daemon, c.flow, document);
        ASSERT_GT(id, 0);
        const std::string prefix = std::to_string(id) + ":" + f + ":";
        // The item waited for ended as its job did; the waiter never left
        // Waiting (3 for a job or job array, 0 for a flow).
        const bool flowPart = c.part == kSubFlow || c.part == kFlowArray;
        const std::string partState =
            flowPart ? (c.partFails ? "3" : "2") : (c.partFails ? "9" : "7");
        const std::string waiting = c.waiter == kSubFlow ? "0" : "3";
        const std::string ended =
            expectEnded(id, c.state, {{prefix + "part", partState}, {prefix + "waiter", waiting}});
        EXPECT_EQ(readFile(ran), "") << ended;
    }
}

// A wait that can still come keeps the instance Running: here a file that is
// not there, while the item before it has ended Done.
TEST_F(InstanceEnds, AnItemWaitingForAMissingFileKeepsTheInstanceRunning) {
    const std::string f = "root:awaits_file";
    const std::string never = m_files.file("never");
    const std::string ran = m_files.file("later.out");
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        "<JobDef ExecutionType=\"vyr\" Name=\"" + f +
        ":first\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/></JobDef>"
        "<JobDef ExecutionType=\"vyr\" Name=\"" +
        f + ":later\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo ran &gt;&gt; " + ran +
        "\"/></JobDef><TaskweaveDef Name=\"" + f +
        "\"><ActivityDef Name=\"first\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":first\"/><ActivityDef Name=\"later\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":later\"><Events CombinationType=\"And\"><Event GeneratorType=\"FileAgent_v1.0\">exist(" +
        never + ")</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(*m_daemon, "awaits_file", document);
    ASSERT_GT(id, 0);
    const std::string prefix = std::to_string(id) + ":" + f + ":";
    ASSERT_TRUE(
        eventually([&] { return jobField(info(id), prefix + "first", "state") == "7"; }, 120))
        << info(id) << m_daemon->log();
    // However long one looks: Running, with later waiting.
    for (int look = 0; look < 30; ++look) {
        const std::string running = info(id);
        ASSERT_EQ(elementText(running, "state"), "1") << running;
        ASSERT_EQ(jobField(running, prefix + "later", "state"), "3") << running;
        usleep(100 * 1000);
    }
    EXPECT_EQ(readFile(ran), "");
    const std::string killed =
        call("WKInstanceManager", "WK_KillInstance", "<id>" + std::to_string(id) + "</id>");
    EXPECT_EQ(elementText(killed, "return"), "0") << killed;
    expectEnded(id, "4", {{prefix + "later", "3"}});
}
