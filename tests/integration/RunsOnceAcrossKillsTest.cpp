// What a run makes, it makes once, whatever the daemon's stops: the history
// of a batch job read back from the event log at each start after a kill
// holds its records once, and of two ends in one second the one that came
// last is the last item's. Batch jobs run through the stand-in batch system;
// each job's run appends a line to a marker file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/Readme.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

// A daemon of root's with a folder every account may write in, for the
// jobs' markers and the files they wait for; ended instances stay among the
// active ones, so that their information can be asked.
class RunsOnceAcrossKills : public ::testing::Test {
  protected:
    RunsOnceAcrossKills() {
        m_out = m_files.file("out");
        mkdir(m_out.c_str(), 0777);
        chmod(m_out.c_str(), 0777);
        m_markers = m_out + "/markers";
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.env = {{"TZ", "UTC"}, {"WK_FAULT_HOLD_ENDED_FLOWS", "yes"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
    }
    ~RunsOnceAcrossKills() override {
        if (m_daemon->running()) {
            m_daemon->stop();
        }
    }

    bool start() { return startKeepingLogs(*m_daemon, m_runs); }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }
    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }
    std::string mark(const std::string& text) const {
        return "echo " + text + " &gt;&gt; " + m_markers;
    }
    std::vector<std::string> marks() const { return readLines(m_markers); }
    long trigger(const std::string& flow) const {
        const std::string answer =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>" + flow + "</flowName><variableList></variableList>");
        EXPECT_EQ(elementText(answer, "return"), "0") << answer;
        return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId"))
                                                    : -1;
    }

    TempDir m_files;
    std::string m_out;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace

// Four instances of a flow whose batch job "quick" ends Done at once, while
// the manual job "gate" holds the instance running and "after" waits for it.
// Each is suspended once "quick" has ended; the daemon is killed and started
// twice, each start reading the event log back. Resumed, each instance ends
// Done: "quick" and "after" ran once each, and every batch job of theirs has
// one "Started job", one "Execute job" and one "Finished job".
TEST_F(RunsOnceAcrossKills, SuspendedInstancesWhoseJobsEndedKeepOneRecordOfEachStep) {
    ASSERT_TRUE(start()) << logs();
    const std::string f = "root:held";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        rootVyrJob(f + ":quick", mark("quick-$VYQ_JOBNAME")) +
        "<JobDef ExecutionType=\"manual\" Name=\"" + f +
        ":gate\"><UserName Value=\"root\"/></JobDef>" +
        rootVyrJob(f + ":after", mark("after-$VYQ_JOBNAME")) + "<TaskweaveDef Name=\"" + f + "\">" +
        jobActivity(f, "quick") + jobActivity(f, "gate") +
        jobActivity(
            f, "after",
            "<Events><Event GeneratorType=\"manual\">Done(" + f + ":gate)</Event></Events>") +
        "</TaskweaveDef></TaskweaveReq>";
    std::vector<long> ids = {publishAndTrigger(*m_daemon, "held", document)};
    ASSERT_GT(ids.front(), 0) << logs();
    for (int n = 1; n < 4; ++n) {
        ids.push_back(trigger(f));
        ASSERT_GT(ids.back(), 0) << logs();
    }
    const auto name = [&](long id, const std::string& item) {
        return std::to_string(id) + ":" + f + ":" + item;
    };
    for (long id : ids) {
        // Suspended once the end of "quick" is recorded.
        ASSERT_TRUE(eventually([&] {
            for (const HistoryEntry& entry : historyOf(*m_daemon, name(id, "quick"))) {
                if (entry.action == "Finished job") {
                    return true;
                }
            }
            return false;
        })) << info(id)
            << historyText(*m_daemon) << logs();
        const std::string answer =
            call("WKInstanceManager", "WK_SuspendInstance", "<id>" + std::to_string(id) + "</id>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
        const std::string suspended = waitForInstanceState(*m_daemon, id, "5");
        ASSERT_EQ(elementText(suspended, "state"), "5") << suspended << logs();
    }
    for (int k = 0; k < 2; ++k) {
        m_daemon->stop(SIGKILL);
        ASSERT_TRUE(start()) << "start " << k << "\n" << logs();
        for (long id : ids) {
            ASSERT_EQ(elementText(info(id), "state"), "5") << info(id) << logs();
        }
    }
    for (long id : ids) {
        const std::string resumed =
            call("WKInstanceManager", "WK_ResumeInstance", "<id>" + std::to_string(id) + "</id>");
        ASSERT_EQ(elementText(resumed, "return"), "0") << resumed << logs();
        const std::string acked =
            call("WKManual", "WK_AckManualJob",
                 "<flowid>" + std::to_string(id) + "</flowid><name>" + f +
                     ":gate</name><description>checked</description><exitcode>0</exitcode>");
        ASSERT_EQ(elementText(acked, "return"), "0") << acked << logs();
    }
    for (long id : ids) {
        const std::string got = waitForInstanceState(*m_daemon, id, "2");
        EXPECT_EQ(elementText(got, "state"), "2") << got << logs();
        for (const std::string item : {"quick", "after"}) {
            EXPECT_EQ(jobField(got, name(id, item), "state"), "7") << got;
            EXPECT_EQ(countLines(marks(), item + "-" + name(id, item)), 1u) << readFile(m_markers);
            const std::vector<HistoryEntry> records = historyOf(*m_daemon, name(id, item));
            const std::vector<std::string> runs = startedRuns(records);
            ASSERT_EQ(runs.size(), 1u) << name(id, item) << "\n" << historyText(*m_daemon);
            const RunRecords run = runRecords(records, runs.front());
            EXPECT_EQ(run.started, 1) << name(id, item) << "\n" << historyText(*m_daemon);
            EXPECT_EQ(run.executed, 1) << name(id, item) << "\n" << historyText(*m_daemon);
            EXPECT_EQ(run.finished, 1) << name(id, item) << "\n" << historyText(*m_daemon);
        }
    }
}

namespace {

enum class Stop { kNone, kKill };

class LastItemCode : public RunsOnceAcrossKills, public ::testing::WithParamInterface<Stop> {};

}  // namespace

// Of a flow with ExitCodeRule="FromLastItem", the jobs "a" and "b" both end
// Done with codes of their own (3 and 4, each a success code of its job's),
// "b" once the batch system has written the end of "a", in the same second.
// The instance's code is that of "b", which ended last: with the daemon
// running, and with both ends read back while it starts after a kill. Two
// ends that fall in two seconds show nothing of the order within one, so
// such an instance is tried again on a new flow.
TEST_P(LastItemCode, TheItemThatEndedLastGivesTheCode) {
    const bool kill = GetParam() == Stop::kKill;
    ASSERT_TRUE(start()) << logs();
    const std::string events = m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events";
    bool sameSecond = false;
    for (int attempt = 1; attempt <= 5 && !sameSecond; ++attempt) {
        const std::string name = "last" + std::to_string(attempt);
        const std::string f = "root:" + name;
        const std::string go = m_out + "/go-" + name;
        const std::string wait =
            mark("began-$VYQ_JOBNAME") + "; while [ ! -e " + go + " ]; do sleep 0.05; done; ";
        const auto job = [&](const std::string& item, const std::string& command,
                             const std::string& code) {
            return "<JobDef ExecutionType=\"vyr\" Name=\"" + f + ":" + item +
                   "\"><UserName Value=\"root\"/><NonZeroSuccessExitCodes Value=\"" + code +
                   "\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
        };
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f +
            "\" Operation=\"Schedule\" Owner=\"root\" ExitCodeRule=\"FromLastItem\">" +
            job("a", wait + "exit 3", "3") +
            job("b",
                wait + "while ! grep -q &quot;^.JOB_FINISH.*:" + f + ":a.&quot; " + events +
                    "; do sleep 0.05; done; exit 4",
                "4") +
            "<TaskweaveDef Name=\"" + f + "\">" + jobActivity(f, "a") + jobActivity(f, "b") +
            "</TaskweaveDef></TaskweaveReq>";
        const long id = publishAndTrigger(*m_daemon, name, document);
        ASSERT_GT(id, 0) << logs();
        const std::string ids = std::to_string(id);
        ASSERT_TRUE(eventually([&] {
            return countLines(marks(), "began-" + ids + ":" + f + ":a") == 1 &&
                   countLines(marks(), "began-" + ids + ":" + f + ":b") == 1;
        })) << info(id)
            << logs();
        if (kill) {
            m_daemon->stop(SIGKILL);
        }
        // Let go early in a second, so that both ends fall in it.
        ASSERT_TRUE(eventually(
            [] {
                const auto now = std::chrono::system_clock::now().time_since_epoch();
                return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() % 1000 <
                       100;
            },
            10));
        (void)m_files.write("out/go-" + name, "");
        if (kill) {
            // Both end while the daemon is down.
            const auto ended = [&](const std::string& item) {
                for (const std::string& line : readLines(events)) {
                    if (line.rfind("\"JOB_FINISH\"", 0) == 0 &&
                        line.find(":" + f + ":" + item + "\"") != std::string::npos) {
                        return true;
                    }
                }
                return false;
            };
            ASSERT_TRUE(eventually([&] { return ended("a") && ended("b"); })) << readFile(events);
            ASSERT_TRUE(start()) << logs();
        }
        const std::string got = waitForInstanceState(*m_daemon, id, "2");
        ASSERT_EQ(elementText(got, "state"), "2") << got << logs();
        const std::string a = ids + ":" + f + ":a";
        const std::string b = ids + ":" + f + ":b";
        EXPECT_EQ(jobField(got, a, "statusCode"), "3") << got;
        EXPECT_EQ(jobField(got, b, "statusCode"), "4") << got;
        sameSecond = jobTime(got, a, "finishTime") == jobTime(got, b, "finishTime");
        if (sameSecond) {
            EXPECT_EQ(elementText(got, "statusCode"), "4") << got;
        }
    }
    EXPECT_TRUE(sameSecond) << "no attempt ended both jobs in one second";
}

INSTANTIATE_TEST_SUITE_P(Stops, LastItemCode, ::testing::Values(Stop::kNone, Stop::kKill),
                         [](const ::testing::TestParamInfo<Stop>& info) {
                             return std::string(info.param == Stop::kNone ? "Running"
                                                                          : "AcrossKill");
                         });

namespace {

// Root's flow of one flow array "arr" of `elements` elements, each one link
// job: every element writes its records as it ends.
std::string linkArrayFlow(const std::string& f, int elements) {
    return "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"link\" Name=\"" + f +
           ":arr:l\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" + f +
           "\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
           ":arr\" FirstElement=\"1\" LastElement=\"" + std::to_string(elements) +
           "\"/></TaskweaveDef><TaskweaveDef Name=\"" + f +
           ":arr\"><ActivityDef Name=\"l\" ImplementType=\"Job\" ImplementRefer=\"" + f +
           ":arr:l\"/></TaskweaveDef></TaskweaveReq>";
}

}  // namespace

// 31 instances of "a" (3 s) then "b" are suspended, one of them while its
// batch job runs; that batch job its owner resumes in the batch system, so
// "a" ends Done inside the Suspended instance. Then a flow array writes
// tens of thousands of records, and the daemon is killed and started twice.
// Each batch job of "a" keeps one record of each of its steps; resumed,
// every instance ends Done with each job run once.
TEST_F(RunsOnceAcrossKills, AStepRecordedLongBeforeTheKillIsNotRecordedAgain) {
    // The flow array's tens of thousands of items log less, and its end
    // shows as its file among the finished ones.
    DaemonRunner::Options options = rootDemoOptions();
    options.env = {{"TZ", "UTC"}};
    m_daemon = std::make_unique<DaemonRunner>(options);
    ASSERT_TRUE(start()) << logs();
    const std::string f = "root:sus";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        rootVyrJob(f + ":a", mark("began-$VYQ_JOBNAME") + "; sleep 3; " + mark("a-$VYQ_JOBNAME")) +
        rootVyrJob(f + ":b", mark("b-$VYQ_JOBNAME")) + "<TaskweaveDef Name=\"" + f + "\">" +
        jobActivity(f, "a") +
        jobActivity(f, "b",
                    "<Events><Event GeneratorType=\"vyr\">Done(" + f + ":a)</Event></Events>") +
        "</TaskweaveDef></TaskweaveReq>";
    const auto name = [&](long id, const std::string& item) {
        return std::to_string(id) + ":" + f + ":" + item;
    };
    // Suspended (5), or suspended before it started (6).
    const auto suspended = [&](long id) {
        const std::string state = elementText(info(id), "state");
        return state == "5" || state == "6";
    };
    const auto suspend = [&](long id) {
        const std::string answer =
            call("WKInstanceManager", "WK_SuspendInstance", "<id>" + std::to_string(id) + "</id>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    };
    const long resumedInBatch = publishAndTrigger(*m_daemon, "sus", document);
    ASSERT_GT(resumedInBatch, 0) << logs();
    // Suspended while its batch job runs, which the owner then lets go on.
    ASSERT_TRUE(eventually([&] {
        return countLines(marks(), "began-" + name(resumedInBatch, "a")) == 1;
    })) << info(resumedInBatch)
        << logs();
    suspend(resumedInBatch);
    ASSERT_TRUE(eventually([&] { return suspended(resumedInBatch); }))
        << info(resumedInBatch) << logs();
    const std::vector<std::string> runs =
        startedRuns(historyOf(*m_daemon, name(resumedInBatch, "a")));
    ASSERT_EQ(runs.size(), 1u) << historyText(*m_daemon);
    const ToolRun resumed = runTool({"/usr/bin/env", "VYR_ENVDIR=" + m_daemon->etcDir(),
                                     DaemonRunner::simDir() + "/vqresume", runs.front()});
    ASSERT_EQ(resumed.status, 0) << resumed.out << resumed.err;
    ASSERT_TRUE(eventually([&] {
        return runRecords(historyOf(*m_daemon, name(resumedInBatch, "a")), runs.front()).finished >
               0;
    })) << info(resumedInBatch)
        << historyText(*m_daemon) << logs();
    ASSERT_EQ(elementText(info(resumedInBatch), "state"), "5");
    std::vector<long> ids = {resumedInBatch};
    // The others at once, before "a" can end.
    for (int n = 1; n < 31; ++n) {
        ids.push_back(trigger(f));
        ASSERT_GT(ids.back(), 0) << logs();
        suspend(ids.back());
    }
    for (long id : ids) {
        ASSERT_TRUE(eventually([&] { return suspended(id); })) << info(id) << logs();
    }
    const long array = publishAndTrigger(*m_daemon, "many", linkArrayFlow("root:many", 12000));
    ASSERT_GT(array, 0) << logs();
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, array); }, 1800)) << logs();
    for (int k = 0; k < 2; ++k) {
        m_daemon->stop(SIGKILL);
        ASSERT_TRUE(start()) << "start " << k << "\n" << logs();
        for (long id : ids) {
            ASSERT_TRUE(suspended(id)) << info(id) << logs();
        }
    }
    for (long id : ids) {
        const std::string answer =
            call("WKInstanceManager", "WK_ResumeInstance", "<id>" + std::to_string(id) + "</id>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    }
    ASSERT_TRUE(eventually([&] { return allFinished(*m_daemon, ids); }, 600)) << logs();
    for (long id : ids) {
        const std::string got = info(id);
        ASSERT_EQ(elementText(got, "state"), "2") << got << logs();
        for (const std::string item : {"a", "b"}) {
            EXPECT_EQ(countLines(marks(), item + "-" + name(id, item)), 1u) << readFile(m_markers);
            const std::vector<HistoryEntry> records = historyOf(*m_daemon, name(id, item));
            for (const std::string& jobId : startedRuns(records)) {
                const RunRecords run = runRecords(records, jobId);
                EXPECT_EQ(run.started, 1) << name(id, item) << " " << jobId;
                EXPECT_EQ(run.executed, 1) << name(id, item) << " " << jobId;
                EXPECT_EQ(run.finished, 1) << name(id, item) << " " << jobId;
            }
        }
    }
    const std::vector<HistoryEntry> records = historyOf(*m_daemon, name(resumedInBatch, "a"));
    EXPECT_EQ(startedRuns(records), runs);
    EXPECT_EQ(runRecords(records, runs.front()).finished, 1) << historyText(*m_daemon);
}
