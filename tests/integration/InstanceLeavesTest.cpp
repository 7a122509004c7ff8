// Every way an instance ends takes it out of the active ones: its file moves
// among the finished ones within seconds, requests about it answer its end,
// and nothing of it stays behind in the daemon's system folders.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <ctime>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/SubmissionMarks.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";
// Large enough that a clean-up costing the square of its size takes minutes.
const int kLargeArray = 20000;
const char* const kWide = "root:wide";

class InstanceLeaves : public ::testing::Test {
  protected:
    void SetUp() override { startDaemon(rootDemoOptions()); }
    void startDaemon(const DaemonRunner::Options& options) {
        m_daemon = std::make_unique<DaemonRunner>(options);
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
    long submitExample(const std::string& file, const std::string& flow) const {
        const std::string submitted =
            sendRequest(m_daemon->port(), "WKScheduler",
                        readFile(std::string(WK_SOURCE_DIR) + "/examples/flows/" + file), {},
                        "root")
                .body;
        EXPECT_EQ(elementText(submitted, "return"), "0") << submitted;
        return trigger(flow);
    }
    long trigger(const std::string& flow) const {
        const std::string answer =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>root:" + flow + "</flowName><variableList></variableList>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId"))
                                                    : -1;
    }
    // Root's flow "root:wide", a flow array of N elements of one link job
    // each, triggered with N: the instance id, or -1 with a failure added.
    long triggerWide(int elements) const {
        const std::string f = kWide;
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f +
            "\" Operation=\"Schedule\" Owner=\"root\">"
            "<JobDef ExecutionType=\"link\" Name=\"" +
            f + ":arr:a\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" + f +
            "\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
            ":arr\" FirstElement=\"1\" LastElement=\"#{N}\"/></TaskweaveDef><TaskweaveDef Name=\"" +
            f + ":arr\"><ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"" + f +
            ":arr:a\"/></TaskweaveDef></TaskweaveReq>";
        const std::string submitted =
            callAsRoot(*m_daemon, "WKScheduler", "WK_SubmitFlow",
                       "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
        EXPECT_EQ(elementText(submitted, "return"), "0") << submitted;
        const std::string triggered =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>" + f + "</flowName><variableList>N=" + std::to_string(elements) +
                     "</variableList>");
        EXPECT_EQ(elementText(triggered, "return"), "0") << triggered;
        return elementText(triggered, "return") == "0"
                   ? std::stol(elementText(triggered, "instanceId"))
                   : -1;
    }
    // The job has a batch job id and runs there, not only taken (a job waiting
    // in the batch system reads Running too, with isPending).
    bool runs(long id, const std::string& job) const {
        return eventually([&] {
            const std::string answer = info(id);
            return jobField(answer, job, "state") == "5" && batchJobId(answer, job) != "0" &&
                   jobField(answer, job, "isPending") == "false";
        });
    }
    // Left the active ones: its file is among the finished ones, and no
    // submission mark of it is left.
    ::testing::AssertionResult left(long id, int seconds = 60) const {
        if (!eventually([&] { return instanceFinished(*m_daemon, id); }, seconds)) {
            return ::testing::AssertionFailure() << "instance " << id << " is still active\n"
                                                 << info(id) << m_daemon->log();
        }
        for (const auto& entry : submissionmarks::entriesIn(m_daemon->workDir())) {
            if (entry.name.rfind(std::to_string(id) + ":", 0) == 0 ||
                entry.text.find(std::to_string(id) + ":") != std::string::npos) {
                return ::testing::AssertionFailure() << "submission mark left: " << entry.name;
            }
        }
        return ::testing::AssertionSuccess();
    }

    TempDir m_files;
    std::unique_ptr<DaemonRunner> m_daemon;
};

}  // namespace

// The docs' FlowContinueDelay example killed while its long job runs: the
// kill answers 0, the job ends Killed, and the instance leaves as Killed.
TEST_F(InstanceLeaves, AKilledFlowContinueDelayInstance) {
    const long id = submitExample("end-continue-delay.xml", "continue_delay");
    ASSERT_GT(id, 0);
    const std::string fails = std::to_string(id) + ":root:continue_delay:fails";
    const std::string longJob = std::to_string(id) + ":root:continue_delay:long";
    ASSERT_TRUE(runs(id, longJob)) << info(id) << m_daemon->log();
    ASSERT_TRUE(eventually([&] { return jobField(info(id), fails, "state") == "9"; })) << info(id);
    const std::string answer =
        call("WKInstanceManager", "WK_KillInstance", "<id>" + std::to_string(id) + "</id>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    ASSERT_TRUE(left(id));
    const std::string ended = info(id);
    EXPECT_EQ(elementText(ended, "state"), "4") << ended;
    EXPECT_EQ(jobField(ended, fails, "state"), "9") << ended;
    EXPECT_EQ(jobField(ended, longJob, "state"), "8") << ended;
}

// The docs' FlowStopKill example: the failing job ends the instance Exit and
// the daemon kills the job that still runs; once that kill's end is in, the
// instance leaves.
TEST_F(InstanceLeaves, AFlowStopKillInstanceOnceItsKilledJobHasEnded) {
    const long id = submitExample("end-stop-kill.xml", "stop_kill");
    ASSERT_GT(id, 0);
    ASSERT_TRUE(left(id, 120));
    const std::string ended = info(id);
    EXPECT_EQ(elementText(ended, "state"), "3") << ended;
    EXPECT_EQ(jobField(ended, std::to_string(id) + ":root:stop_kill:fails", "state"), "9") << ended;
    EXPECT_EQ(jobField(ended, std::to_string(id) + ":root:stop_kill:long", "state"), "8") << ended;
}

// A FlowContinueDelay flow whose own Overrun handler kills it: the handler's
// kill takes the instance out as a user's does. The daemon runs on a clock
// the test moves, so that the overrun comes at once.
TEST_F(InstanceLeaves, AFlowContinueDelayInstanceKilledByItsHandler) {
    m_daemon->stop();
    // Monday 15 January 2024, 00:00:00 UTC.
    const std::string clock = m_files.write("clock", "1705276800\n");
    DaemonRunner::Options options = rootDemoOptions();
    options.binary = DaemonRunner::testBinary();
    options.env = {{"WK_TEST_CLOCK_FILE", clock}, {"TZ", "UTC"}};
    startDaemon(options);
    const std::string f = "root:guarded";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f +
        "\" EndBehaviour=\"FlowContinueDelay\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"" +
        f +
        ":long\"><UserName Value=\"root\"/>"
        "<JobCmdLine Value=\"sleep 600\"/></JobDef><TaskweaveDef Name=\"" +
        f +
        "\">"
        "<ActivityDef Name=\"long\" ImplementType=\"Job\" ImplementRefer=\"" +
        f +
        ":long\"/>"
        "<Exceptions><Exception Type=\"kill\"><Event GeneratorType=\"flow_except\">Overrun," +
        f + ",1</Event></Exception></Exceptions></TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(*m_daemon, "guarded", document);
    ASSERT_GT(id, 0);
    const std::string job = std::to_string(id) + ":" + f + ":long";
    ASSERT_TRUE(runs(id, job)) << info(id) << m_daemon->log();
    // Two minutes on: past the handler's one minute.
    ASSERT_EQ(rename(m_files.write("clock.new", "1705276920\n").c_str(), clock.c_str()), 0);
    ASSERT_TRUE(left(id, 120));
    const std::string ended = info(id);
    EXPECT_EQ(elementText(ended, "state"), "4") << ended;
    EXPECT_EQ(jobField(ended, job, "state"), "8") << ended;
    EXPECT_EQ(jobField(ended, job, "statusCode"), "137") << ended;
}

// A FlowContinueDelay instance judges its end once nothing of it runs, and
// an item that still waits counts as complete then, whatever it waits for:
// after "fails" has ended Exit, the instance ends Exit and leaves while
// "later" still waits for a file, or a time, that could yet come.
TEST_F(InstanceLeaves, AFlowContinueDelayInstanceEndsExitWhileAnItemStillWaits) {
    // Twelve hours from now on the daemon's clock: a time that will come, but
    // not during the test.
    m_daemon->stop();
    DaemonRunner::Options options = rootDemoOptions();
    options.env = {{"TZ", "UTC"}};
    startDaemon(options);
    const int hour = static_cast<int>((time(nullptr) / 3600 + 12) % 24);
    const std::string never = m_files.file("never");
    const struct {
        const char* name;
        std::string generator;
        std::string waitsFor;
    } rows[] = {
        {"waits_for_file", "FileAgent_v1.0", "exist(" + never + ")"},
        {"waits_for_time", "CalendarTime_v1", "Daily:" + std::to_string(hour) + ":0%1@Sys"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string f = std::string("root:") + row.name;
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f +
            "\" EndBehaviour=\"FlowContinueDelay\" Operation=\"Schedule\" Owner=\"root\">"
            "<JobDef ExecutionType=\"vyr\" Name=\"" +
            f +
            ":fails\"><UserName Value=\"root\"/><JobCmdLine Value=\"exit 1\"/></JobDef>"
            "<JobDef ExecutionType=\"vyr\" Name=\"" +
            f +
            ":later\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/></JobDef>"
            "<TaskweaveDef Name=\"" +
            f + "\"><ActivityDef Name=\"fails\" ImplementType=\"Job\" ImplementRefer=\"" + f +
            ":fails\"/><ActivityDef Name=\"later\" ImplementType=\"Job\" ImplementRefer=\"" + f +
            ":later\"><Events CombinationType=\"And\"><Event GeneratorType=\"" + row.generator +
            "\">" + row.waitsFor + "</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
        const long id = publishAndTrigger(*m_daemon, row.name, document);
        ASSERT_GT(id, 0);
        ASSERT_TRUE(left(id, 120));
        const std::string ended = info(id);
        EXPECT_EQ(elementText(ended, "state"), "3") << ended;
        const std::string prefix = std::to_string(id) + ":" + f + ":";
        EXPECT_EQ(jobField(ended, prefix + "fails", "state"), "9") << ended;
        EXPECT_EQ(jobField(ended, prefix + "later", "state"), "3") << ended;
    }
    EXPECT_FALSE(fs::exists(never));
}

// An instance that ended as the daemon was told to stop: its end was taken
// in, but the stop came before the pass that lets ended instances go, and the
// snapshot of the stop left nothing that would bring it back. The next start
// lets it go, and says so.
TEST_F(InstanceLeaves, AnEndDuringAStopLeavesAtTheNextStart) {
    const std::string go = m_files.file("go");
    std::vector<FlowJob> jobs;
    for (int i = 1; i <= 20; ++i) {
        jobs.push_back({"j" + std::to_string(i),
                        "vyr",
                        {{"JobCmdLine", "while [ ! -e " + go + " ]; do sleep 0.1; done"}},
                        ""});
    }
    const long id = publishAndTrigger(*m_daemon, "fan", rootFlowDocument("fan", jobs));
    ASSERT_GT(id, 0);
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(runs(id, std::to_string(id) + ":root:fan:j" + std::to_string(i))) << info(id);
    }
    writeFile(go, "");
    // Stopped the moment its end is in, before the next pass can let it go.
    ASSERT_TRUE(eventually([&] { return elementText(info(id), "state") == "2"; }, 120)) << info(id);
    ASSERT_EQ(kill(m_daemon->pid(), SIGTERM), 0);
    const int status = m_daemon->waitForExit(120);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << m_daemon->log();

    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    ASSERT_TRUE(left(id));
    const std::string ended = info(id);
    EXPECT_EQ(elementText(ended, "state"), "2") << ended;
    for (int i = 1; i <= 20; ++i) {
        EXPECT_EQ(jobField(ended, std::to_string(id) + ":root:fan:j" + std::to_string(i), "state"),
                  "7")
            << ended;
    }
    EXPECT_TRUE(m_daemon->waitForLog("the flow instance " + std::to_string(id) +
                                     ":root:fan had ended before this start"))
        << m_daemon->log();
}

// An instance whose failed job is run again by hand while the daemon lets go
// of a large flow array that has just ended: its end does not wait behind
// that array's clean-up, and both leave with every item ended as it should.
TEST_F(InstanceLeaves, ARunByHandWhileALargeFlowArrayLeaves) {
#if defined(__SANITIZE_THREAD__)
    // Storing such an instance holds every element's lock at once, more than
    // ThreadSanitizer's deadlock detector follows in one thread.
    GTEST_SKIP() << "a flow array of thousands of elements is left to the other builds";
#endif
    // Its every step logged, the array would take minutes to run.
    m_daemon->stop();
    startDaemon(rootDemoOptions({{"QN_LOG_MASK", "LOG_INFO"}}));
    const std::string ok = m_files.file("ok");
    const long manual = publishAndTrigger(
        *m_daemon, "byhand",
        rootFlowDocument("byhand", {{"step", "vyr", {{"JobCmdLine", "test -e " + ok}}, ""}}));
    ASSERT_GT(manual, 0);
    ASSERT_TRUE(left(manual)) << info(manual);
    const std::string step = std::to_string(manual) + ":root:byhand:step";
    ASSERT_EQ(jobField(info(manual), step, "state"), "9") << info(manual);

    const int elements = kLargeArray;
    const std::string f = kWide;
    const long wide = triggerWide(elements);
    ASSERT_GT(wide, 0);
    // Its file is among the finished ones the moment its clean-up begins.
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, wide); }, 600))
        << m_daemon->log();

    writeFile(ok, "");
    const std::string answer =
        call("WKJobService", "WK_RunJobInstance", "<JobName>" + step + "</JobName>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    ASSERT_TRUE(left(manual, 30));
    const std::string ended = info(manual);
    EXPECT_EQ(elementText(ended, "state"), "2") << ended;
    EXPECT_EQ(jobField(ended, step, "state"), "7") << ended;

    EXPECT_EQ(elementText(info(wide), "state"), "2");
    const std::string prefix = std::to_string(wide) + ":" + f + ":arr";
    for (int index : {1, elements / 2, elements}) {
        const std::string element = call(
            "WKInstanceManager", "WK_GetFlowArrayInstanceInfo",
            "<arrayName>" + prefix + "</arrayName><index>" + std::to_string(index) + "</index>");
        const std::string name = prefix + "(" + std::to_string(index) + ")";
        EXPECT_EQ(elementText(element, "state"), "2") << element;
        EXPECT_EQ(jobField(element, name + ":a", "state"), "7") << element;
    }
}

// A kill of a large flow array while its elements are being started acts at
// once: the elements not yet started never run, every element ends Killed or
// as it had ended, and the instance leaves Killed.
TEST_F(InstanceLeaves, AKillOfALargeFlowArrayActsAtOnce) {
#if defined(__SANITIZE_THREAD__)
    // Storing such an instance holds every element's lock at once, more than
    // ThreadSanitizer's deadlock detector follows in one thread.
    GTEST_SKIP() << "a flow array of thousands of elements is left to the other builds";
#endif
    const int elements = 5000;
    const std::string f = kWide;
    const long id = triggerWide(elements);
    ASSERT_GT(id, 0);
    const std::string prefix = std::to_string(id) + ":" + f + ":arr";
    auto element = [&](int index) {
        return call(
            "WKInstanceManager", "WK_GetFlowArrayInstanceInfo",
            "<arrayName>" + prefix + "</arrayName><index>" + std::to_string(index) + "</index>");
    };
    ASSERT_TRUE(eventually([&] { return elementText(element(1), "state") == "2"; }))
        << m_daemon->log();
    const std::string answer =
        call("WKInstanceManager", "WK_KillInstance", "<id>" + std::to_string(id) + "</id>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    ASSERT_TRUE(left(id, 120));
    EXPECT_EQ(elementText(info(id), "state"), "4");
    // The first element had ended Done before the kill; the last one never ran.
    EXPECT_EQ(elementText(element(1), "state"), "2");
    const std::string last = element(elements);
    EXPECT_EQ(elementText(last, "state"), "4") << last;
    EXPECT_NE(jobField(last, prefix + "(" + std::to_string(elements) + "):a", "state"), "7")
        << last;
}

// A stop while a large flow array is starting its elements starts no further
// element: the last element has not run when the daemon has stopped, and the
// next start runs the rest, every element once, to the instance's end.
TEST_F(InstanceLeaves, AStopWhileALargeFlowArrayStartsLeavesTheRestToTheNextStart) {
#if defined(__SANITIZE_THREAD__)
    // Storing such an instance holds every element's lock at once, more than
    // ThreadSanitizer's deadlock detector follows in one thread.
    GTEST_SKIP() << "a flow array of thousands of elements is left to the other builds";
#endif
    const int elements = 5000;
    const std::string f = kWide;
    const long id = triggerWide(elements);
    ASSERT_GT(id, 0);
    const std::string prefix = std::to_string(id) + ":" + f + ":arr";
    // How many "Finished flow" records the history holds of each element.
    auto finished = [&] {
        const std::string history = historyText(*m_daemon);
        const std::string key = "\"" + prefix + "(";
        const std::string end = ")\" \"Finished flow\"";
        std::map<int, int> counts;
        for (size_t at = history.find(key); at != std::string::npos;
             at = history.find(key, at + 1)) {
            const size_t close = history.find(')', at);
            if (close == std::string::npos) {
                break;
            }
            if (history.compare(close, end.size(), end) == 0) {
                ++counts[std::stoi(history.substr(at + key.size(), close - at - key.size()))];
            }
        }
        return counts;
    };
    ASSERT_TRUE(eventually([&] { return finished().count(1) == 1; })) << m_daemon->log();
    ASSERT_EQ(kill(m_daemon->pid(), SIGTERM), 0);
    const int status = m_daemon->waitForExit(300);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << m_daemon->log();
    EXPECT_EQ(finished().count(elements), 0u);

    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    ASSERT_TRUE(left(id, 600));
    EXPECT_EQ(elementText(info(id), "state"), "2");
    const std::map<int, int> counts = finished();
    EXPECT_EQ(counts.size(), static_cast<size_t>(elements));
    for (const auto& [index, count] : counts) {
        ASSERT_EQ(count, 1) << "element " << index;
    }
    for (int index : {1, elements / 2, elements}) {
        const std::string element = call(
            "WKInstanceManager", "WK_GetFlowArrayInstanceInfo",
            "<arrayName>" + prefix + "</arrayName><index>" + std::to_string(index) + "</index>");
        EXPECT_EQ(elementText(element, "state"), "2") << element;
        EXPECT_EQ(jobField(element, prefix + "(" + std::to_string(index) + "):a", "state"), "7")
            << element;
    }
}
