// The real daemon hands jobs to another batch system: a folder under
// QN_ENVDIR "/other_batch" whose templates drive the stand-in VYR batch
// system, the stand-in monitor "eem.otherbatch" that runs them and reports
// the jobs' states on the sensing port, and the flows whose jobs end there.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

// A flow of root's with one job "step" of the other batch system "vyrsim".
std::string flowDocument(const std::string& name, const std::string& command) {
    return rootFlowDocument(
        name, {{"step", "otherbatch", {{"BatchName", "vyrsim"}, {"JobCmdLine", command}}, ""}});
}

class OtherBatchDaemon : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(access((DaemonRunner::simDir() + "/eem.otherbatch").c_str(), X_OK), 0)
            << "the stand-in monitor eem.otherbatch is not built";
        DaemonRunner::Options options = rootDemoOptions();
        options.prepare = [](const std::string& runDir) {
            namespace fs = std::filesystem;
            const fs::path dir = fs::path(runDir) / "etc/other_batch/vyrsim";
            fs::create_directories(dir);
            // Again when the daemon starts again.
            fs::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir,
                     fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        };
        m_daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting)) << m_daemon->log();
    }
    void TearDown() override {
        if (m_daemon != nullptr) {
            int status = m_daemon->stop();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << m_daemon->log();
        }
    }

    long run(const std::string& flow, const std::string& command) {
        return publishAndTrigger(*m_daemon, flow, flowDocument(flow, command));
    }
    std::string waitForState(long id, const std::string& state) const {
        return waitForInstanceState(*m_daemon, id, state);
    }

    std::unique_ptr<DaemonRunner> m_daemon;
};

// The stand-in batch system's table entry of the job taken under the name
// (one file of "key=value" lines per job), or empty while it has none.
std::string batchEntry(const DaemonRunner& daemon, const std::string& jobName) {
    const std::string dir = daemon.workDir() + "/vyq/wkcluster/sim/jobs";
    for (const std::string& id : entryNames(dir)) {
        for (const std::string& line : readLines(dir + "/" + id)) {
            if (line == "name=" + jobName) {
                return dir + "/" + id;
            }
        }
    }
    return std::string();
}

// The state word of a table entry ("4" running, "32" exited, "64" done).
std::string batchState(const std::string& entry) {
    for (const std::string& line : readLines(entry)) {
        if (line.rfind("state=", 0) == 0) {
            return line.substr(6);
        }
    }
    return std::string();
}

}  // namespace

TEST_F(OtherBatchDaemon, TheSystemsFolderIsListedWithItsSubmitOptions) {
    const std::string body =
        callAsRoot(*m_daemon, "WKOtherBatchCfgService", "WK_GetAllOtherBatchCfg", "");
    EXPECT_EQ(elementText(body, "return"), "0") << body;
    // The document escapes the quotes; a client reads "-q" QUEUE 1;.
    for (const char* attribute :
         {"Name=\"vyrsim\"", "Host=\"localhost\"", "User=\"root\"", "TmpDir=\"/tmp\"",
          "QueryInterval=\"1\"", "TimeOut=\"300\"", "SubOpt=\"&quot;-q&quot; QUEUE 1;\""}) {
        EXPECT_NE(body.find(attribute), std::string::npos) << attribute << "\n" << body;
    }
    EXPECT_EQ(body.find("<item", body.find("<item") + 1), std::string::npos) << body;
}

TEST_F(OtherBatchDaemon, AFlowsJobRunsOnTheOtherSystemAndEndsFromItsReportedStates) {
    const std::string output = m_daemon->dir().file("output/other.txt");
    struct Case {
        std::string flow;
        std::string command;
        std::string instanceState, jobState, statusCode;
    };
    const Case cases[] = {
        {"hello", "echo from the other system > " + output, "2", "7", "0"},
        {"three", "exit 3", "3", "9", "3"},
    };
    for (const Case& c : cases) {
        const long id = run(c.flow, c.command);
        ASSERT_GT(id, 0) << m_daemon->log();
        const std::string job = std::to_string(id) + ":root:" + c.flow + ":step";
        const std::string answer = waitForState(id, c.instanceState);
        EXPECT_EQ(elementText(answer, "state"), c.instanceState) << answer << m_daemon->log();
        EXPECT_EQ(jobField(answer, job, "state"), c.jobState) << answer;
        EXPECT_EQ(jobField(answer, job, "statusCode"), c.statusCode) << answer;
    }
    // The job ran in the stand-in batch system, as root.
    EXPECT_EQ(readFile(output), "from the other system\n");
}

// The batch name belongs in BatchName: the type "otherbatch.NAME" is refused
// at submission with a text that names the form that works, and nothing is
// stored.
TEST_F(OtherBatchDaemon, TheBatchNameInTheExecutionTypeIsRefusedNamingTheRightForm) {
    const std::string document =
        rootFlowDocument("dotted", {{"step", "otherbatch.vyrsim", {{"JobCmdLine", "true"}}, ""}});
    const std::string answer =
        callAsRoot(*m_daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
    EXPECT_EQ(elementText(answer, "return"), "4") << answer;
    EXPECT_NE(answer.find("<ErrorCode>10016</ErrorCode>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("The job definition root:dotted:step has the execution type "
                          "otherbatch.vyrsim; a job of another batch system has the execution "
                          "type \"otherbatch\" and names the system in BatchName: "
                          "ExecutionType=\"otherbatch\" with &lt;BatchName "
                          "Value=\"vyrsim\"/&gt;."),
              std::string::npos)
        << answer;
    const std::string stored =
        callAsRoot(*m_daemon, "WKScheduler", "WK_QueryFlow", "<flowName>root:dotted</flowName>");
    EXPECT_EQ(elementText(stored, "return"), "1") << stored;
}

// A job that asks to run on the other system as an account its flow's user
// may not run jobs as is refused when it runs: it ends Exit 126, and both its
// history and its detail, which a client reads, say why.
TEST_F(OtherBatchDaemon, AJobRefusedTheAccountItAsksToRunAsSaysSoInItsDetail) {
    WK_REQUIRE_TEST_ACCOUNTS();
    const std::string document =
        "<TaskweaveReq MainEntry=\"wkuser:asroot\" Operation=\"Schedule\" Owner=\"wkuser\">"
        "<JobDef ExecutionType=\"otherbatch\" Name=\"wkuser:asroot:step\"><UserName "
        "Value=\"wkuser\"/><BatchName Value=\"vyrsim\"/><JobCmdLine Value=\"true\"/>"
        "<RunOnOtherBatchAs Value=\"root\"/></JobDef><TaskweaveDef Name=\"wkuser:asroot\">"
        "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"wkuser:asroot:step\"/>"
        "</TaskweaveDef></TaskweaveReq>";
    auto asUser = [&](const std::string& request, const std::string& inner) {
        return sendRequest(m_daemon->port(), "WKScheduler",
                           "<" + request + ">" + inner + "</" + request + ">", {}, "wkuser")
            .body;
    };
    std::string answer = asUser("WK_SubmitFlow", "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                                     document + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    answer =
        asUser("WK_TriggerFlow", "<flowName>wkuser:asroot</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    const long id = std::stol(elementText(answer, "instanceId"));
    const std::string job = std::to_string(id) + ":wkuser:asroot:step";
    ASSERT_EQ(elementText(waitForState(id, "3"), "state"), "3") << m_daemon->log();
    // Read as the finished instance is kept.
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }));
    const std::string info = instanceInfo(*m_daemon, id);
    EXPECT_EQ(jobField(info, job, "state"), "9") << info << m_daemon->log();
    EXPECT_EQ(jobField(info, job, "statusCode"), "126") << info;
    const std::string refusal =
        "User &lt;wkuser&gt; does not have permission to run this job as user &lt;root&gt;";
    EXPECT_EQ(jobField(info, job, "detail"), refusal) << info;
    auto refusedInHistory = [&] {
        for (const HistoryEntry& entry : historyOf(*m_daemon, job)) {
            if (entry.action == "Exception" &&
                entry.data ==
                    "User <wkuser> does not have permission to run this job as user <root>") {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(eventually(refusedInHistory)) << historyText(*m_daemon);
}

// The daemon is killed while three of its jobs run on the other system, and
// started again: its new monitor follows the jobs it took before. A job that
// ended while the daemon was down, and one that ends after it is back, end
// their instance Done with their own exit code (which the job counts as a
// success); one the other system has forgotten meanwhile ends Exit, with an
// "Exception" record saying why, instead of running for ever. A job that
// ended ends at the time the other system recorded, not when the daemon
// back saw it.
TEST_F(OtherBatchDaemon, JobsTakenBeforeARestartAreFollowedToTheirEnd) {
    struct Case {
        std::string flow;
        std::string gate;
        std::string exitCode;
        bool forgotten;
        std::string instanceState, jobState, statusCode;
    };
    const std::string down = m_daemon->dir().file("go.down");
    const Case cases[] = {
        {"down", down, "3", false, "2", "7", "3"},
        {"back", m_daemon->dir().file("go.back"), "4", false, "2", "7", "4"},
        {"gone", down, "0", true, "3", "9", "128"},
    };
    std::map<std::string, long> ids;
    std::map<std::string, std::string> entries;
    auto jobOf = [&](const Case& c) {
        return std::to_string(ids[c.flow]) + ":root:" + c.flow + ":step";
    };
    // The batch job id, which names the job's table entry.
    auto batchId = [&](const Case& c) {
        return std::filesystem::path(entries[c.flow]).filename().string();
    };
    for (const Case& c : cases) {
        const std::string command =
            "while [ ! -e " + c.gate + " ]; do sleep 0.2; done; exit " + c.exitCode;
        ids[c.flow] =
            publishAndTrigger(*m_daemon, c.flow,
                              rootFlowDocument(c.flow, {{"step",
                                                         "otherbatch",
                                                         {{"BatchName", "vyrsim"},
                                                          {"NonZeroSuccessExitCodes", "3 4"},
                                                          {"JobCmdLine", command}},
                                                         ""}}));
        ASSERT_GT(ids[c.flow], 0) << m_daemon->log();
    }
    // Each job runs on the other system, and the daemon has its New.
    for (const Case& c : cases) {
        const std::string job = jobOf(c);
        ASSERT_TRUE(eventually(
            [&] {
                entries[c.flow] = batchEntry(*m_daemon, job);
                return !entries[c.flow].empty() && batchState(entries[c.flow]) == "4" &&
                       jobField(instanceInfo(*m_daemon, ids[c.flow]), job, "state") == "5";
            },
            120))
            << instanceInfo(*m_daemon, ids[c.flow]) << m_daemon->log();
    }
    const std::string before = m_daemon->log();
    const int killed = m_daemon->stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;

    // The end the other system recorded in the job's entry.
    auto recordedEnd = [&](const Case& c) {
        const std::string entry = readFile(entries[c.flow]);
        std::smatch match;
        return std::regex_search(entry, match, std::regex("\nend=(\\d+)\n")) ? std::stol(match[1])
                                                                             : 0L;
    };
    // Two jobs end while the daemon is down, which stays down a while
    // longer; the other system forgets one.
    writeFile(down, "");
    long lastEnd = 0;
    for (const Case& c : cases) {
        if (c.gate == down) {
            ASSERT_TRUE(eventually(
                [&] { return batchState(entries[c.flow]) == (c.exitCode == "0" ? "64" : "32"); },
                120))
                << readFile(entries[c.flow]);
            lastEnd = std::max(lastEnd, recordedEnd(c));
        }
        if (c.forgotten) {
            ASSERT_TRUE(std::filesystem::remove(entries[c.flow]));
        }
    }
    ASSERT_GT(lastEnd, 0L);
    ASSERT_TRUE(eventually([&] { return time(nullptr) >= lastEnd + 3; }));
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting, 120)) << m_daemon->log();
    // The job of "back" ends only once the new monitor follows it.
    const Case& back = cases[1];
    ASSERT_TRUE(m_daemon->waitForLog("job " + jobOf(back) + " (" + batchId(back) +
                                         ") of the batch system vyrsim is followed, found RUNNING",
                                     120))
        << m_daemon->log();
    writeFile(back.gate, "");

    for (const Case& c : cases) {
        EXPECT_TRUE(eventually([&] { return instanceFinished(*m_daemon, ids[c.flow]); }, 120))
            << c.flow << "\n"
            << instanceInfo(*m_daemon, ids[c.flow]) << "---- before the kill\n"
            << before << "---- after\n"
            << m_daemon->log();
    }
    const std::string history = historyText(*m_daemon);
    for (const Case& c : cases) {
        const std::string job = jobOf(c);
        const std::string info = instanceInfo(*m_daemon, ids[c.flow]);
        EXPECT_EQ(elementText(info, "state"), c.instanceState) << c.flow << "\n" << info;
        EXPECT_EQ(jobField(info, job, "state"), c.jobState) << info;
        EXPECT_EQ(jobField(info, job, "statusCode"), c.statusCode) << info;
        if (!c.forgotten) {
            EXPECT_EQ(jobTime(info, job, "finishTime"), recordedEnd(c)) << c.flow << "\n" << info;
        }
        // Only the forgotten job has an "Exception" record, which says why.
        EXPECT_EQ(history.find("\"" + job + "\" \"Exception\"") != std::string::npos, c.forgotten)
            << history;
        if (c.forgotten) {
            EXPECT_NE(history.find("\"" + job +
                                   "\" \"Exception\" \"Unable to track job status - the batch "
                                   "system vyrsim no longer knows job " +
                                   batchId(c) + "\""),
                      std::string::npos)
                << history;
        }
    }
}

namespace {

// A time field ("start", "end") of a table entry, in seconds; 0 when unset.
long entryTime(const std::string& entry, const std::string& field) {
    for (const std::string& line : readLines(entry)) {
        if (line.rfind(field + "=", 0) == 0) {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return 0;
}

// Where the job's first history record of the action is, and its time; -1
// for both when there is none.
std::pair<long, long> findRecord(const std::string& history, const std::string& job,
                                 const std::string& action) {
    std::smatch match;
    const std::regex record("\"(\\d+)\" \"" + job + "\" \"" + action + "\"");
    if (!std::regex_search(history, match, record)) {
        return {-1L, -1L};
    }
    return {static_cast<long>(match.position(0)), std::stol(match[1])};
}

// A time item ("StartTime", "FinishTime") of the job's "Finished job" record.
long finishedItem(const std::string& history, const std::string& job, const std::string& item) {
    std::smatch match;
    const std::regex record("\" \"" + job + "\" \"Finished job\" \"[^\"]*\\|" + item + "=(\\d+)");
    return std::regex_search(history, match, record) ? std::stol(match[1]) : -1L;
}

// A job seen waiting at one look and ended at the next was never seen
// running: the start made for it comes at the start the system recorded,
// else at its recorded end, never when its end was seen; in the instance as
// in the history, it starts no later than it ends.
struct SeenEnded {
    std::string flow;
    std::string exitCode;
    bool startRecorded;
    std::string jobState;
};

void expectStartedBeforeEnded(const DaemonRunner& daemon, long id, const std::string& job,
                              const std::string& entry, const SeenEnded& c) {
    const std::string info = instanceInfo(daemon, id);
    const std::string history = historyText(daemon);
    const long recordedStart = entryTime(entry, "start");
    const long recordedEnd = entryTime(entry, "end");
    ASSERT_GT(recordedStart, 0L) << readFile(entry);
    ASSERT_GE(recordedEnd, recordedStart) << readFile(entry);
    EXPECT_EQ(jobField(info, job, "state"), c.jobState) << c.flow << "\n" << info;
    EXPECT_EQ(jobTime(info, job, "finishTime"), recordedEnd) << c.flow << "\n" << info;
    EXPECT_LE(jobTime(info, job, "startTime"), jobTime(info, job, "finishTime")) << c.flow << "\n"
                                                                                 << info;
    // "Execute job" comes first, and the run it closes starts before it ends.
    const auto executed = findRecord(history, job, "Execute job");
    const auto finished = findRecord(history, job, "Finished job");
    ASSERT_GE(executed.first, 0L) << c.flow << "\n" << history;
    ASSERT_GE(finished.first, 0L) << c.flow << "\n" << history;
    EXPECT_LT(executed.first, finished.first) << c.flow << "\n" << history;
    EXPECT_LE(executed.second, finished.second) << c.flow << "\n" << history;
    EXPECT_EQ(finishedItem(history, job, "FinishTime"), recordedEnd) << c.flow << "\n" << history;
    EXPECT_LE(finishedItem(history, job, "StartTime"), recordedEnd) << c.flow << "\n" << history;
    EXPECT_GE(finishedItem(history, job, "StartTime"), 0L) << c.flow << "\n" << history;
}

}  // namespace

// Both jobs run and end while the looks see them waiting; the look after
// sees them ended, a few seconds after their end.
TEST_F(OtherBatchDaemon, AJobSeenWaitingAndThenEndedStartsNoLaterThanItEnded) {
    const std::string folder = m_daemon->dir().file("etc/other_batch/vyrsim");
    writeFile(folder + "/looks.stale", "");
    const SeenEnded cases[] = {
        {"recorded", "0", true, "7"},
        {"unrecorded", "3", false, "9"},
    };
    std::map<std::string, long> ids;
    std::map<std::string, std::string> entries;
    std::string nostart;
    for (const SeenEnded& c : cases) {
        ids[c.flow] = run(c.flow, "exit " + c.exitCode);
        ASSERT_GT(ids[c.flow], 0) << m_daemon->log();
        if (!c.startRecorded) {
            nostart += std::to_string(ids[c.flow]) + ":root:" + c.flow + ":step\n";
        }
    }
    writeFile(folder + "/looks.nostart", nostart);
    long lastEnd = 0;
    for (const SeenEnded& c : cases) {
        const std::string job = std::to_string(ids[c.flow]) + ":root:" + c.flow + ":step";
        ASSERT_TRUE(eventually(
            [&] {
                entries[c.flow] = batchEntry(*m_daemon, job);
                const std::string state =
                    entries[c.flow].empty() ? "" : batchState(entries[c.flow]);
                return state == "32" || state == "64";
            },
            120))
            << m_daemon->log();
        lastEnd = std::max(lastEnd, entryTime(entries[c.flow], "end"));
    }
    ASSERT_TRUE(eventually([&] { return time(nullptr) >= lastEnd + 3; }));
    ASSERT_TRUE(std::filesystem::remove(folder + "/looks.stale"));
    for (const SeenEnded& c : cases) {
        const std::string job = std::to_string(ids[c.flow]) + ":root:" + c.flow + ":step";
        ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, ids[c.flow]); }, 120))
            << instanceInfo(*m_daemon, ids[c.flow]) << m_daemon->log();
        expectStartedBeforeEnded(*m_daemon, ids[c.flow], job, entries[c.flow], c);
    }
}

// The daemon is killed while the looks see its jobs waiting; they run and
// end while it is down. Back, it finds them ended, with no start seen.
TEST_F(OtherBatchDaemon, AJobSeenWaitingThatEndedWhileTheDaemonWasDownStartsNoLaterThanItEnded) {
    const std::string folder = m_daemon->dir().file("etc/other_batch/vyrsim");
    const std::string gate = m_daemon->dir().file("go.ended");
    writeFile(folder + "/looks.stale", "");
    const SeenEnded cases[] = {
        {"recorded", "0", true, "7"},
        {"unrecorded", "3", false, "9"},
    };
    std::map<std::string, long> ids;
    std::map<std::string, std::string> entries;
    std::string nostart;
    auto jobOf = [&](const SeenEnded& c) {
        return std::to_string(ids[c.flow]) + ":root:" + c.flow + ":step";
    };
    for (const SeenEnded& c : cases) {
        ids[c.flow] =
            run(c.flow, "while [ ! -e " + gate + " ]; do sleep 0.2; done; exit " + c.exitCode);
        ASSERT_GT(ids[c.flow], 0) << m_daemon->log();
        if (!c.startRecorded) {
            nostart += jobOf(c) + "\n";
        }
    }
    writeFile(folder + "/looks.nostart", nostart);
    // Each job runs on the other system, and the daemon has its New only.
    for (const SeenEnded& c : cases) {
        ASSERT_TRUE(eventually(
            [&] {
                entries[c.flow] = batchEntry(*m_daemon, jobOf(c));
                return !entries[c.flow].empty() && batchState(entries[c.flow]) == "4" &&
                       jobField(instanceInfo(*m_daemon, ids[c.flow]), jobOf(c), "state") == "5";
            },
            120))
            << instanceInfo(*m_daemon, ids[c.flow]) << m_daemon->log();
    }
    const std::string before = m_daemon->log();
    const int killed = m_daemon->stop(SIGKILL);
    ASSERT_TRUE(WIFSIGNALED(killed)) << killed;
    EXPECT_EQ(findRecord(historyText(*m_daemon), jobOf(cases[0]), "Execute job").first, -1L);

    writeFile(gate, "");
    long lastEnd = 0;
    for (const SeenEnded& c : cases) {
        ASSERT_TRUE(eventually(
            [&] {
                const std::string state = batchState(entries[c.flow]);
                return state == "32" || state == "64";
            },
            120))
            << readFile(entries[c.flow]);
        lastEnd = std::max(lastEnd, entryTime(entries[c.flow], "end"));
    }
    ASSERT_TRUE(eventually([&] { return time(nullptr) >= lastEnd + 3; }));
    ASSERT_TRUE(std::filesystem::remove(folder + "/looks.stale"));
    ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting, 120)) << m_daemon->log();
    for (const SeenEnded& c : cases) {
        ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, ids[c.flow]); }, 120))
            << instanceInfo(*m_daemon, ids[c.flow]) << "---- before the kill\n"
            << before << "---- after\n"
            << m_daemon->log();
        expectStartedBeforeEnded(*m_daemon, ids[c.flow], jobOf(c), entries[c.flow], c);
    }
}

// Eight jobs run on the other system when the daemon stops, by SIGTERM or
// by kill -9: half of them end while it is down, the others after it is
// back. The system takes seconds to look a job up by its name. Back, the
// daemon hands them to its monitor together, which looks them up side by
// side: every instance ends soon after the start, however many were taken,
// each job having run once, at the end the other system recorded.
TEST_F(OtherBatchDaemon, JobsTakenBeforeAStopAreTakenBackTogether) {
    constexpr int kJobs = 8;
    constexpr int kLookUpSeconds = 5;
    // Side by side the look-ups take kLookUpSeconds; one after the other
    // eight times as long.
    constexpr int kBackWithin = 30;
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "kill -9");
        const std::string tag = signal == SIGTERM ? "term" : "kill";
        const std::string down = m_daemon->dir().file(tag + ".down");
        const std::string back = m_daemon->dir().file(tag + ".back");
        auto gateOf = [&](int n) { return n % 2 == 0 ? down : back; };
        std::vector<long> ids;
        std::vector<std::string> jobs;
        std::vector<std::string> entries(kJobs);
        for (int n = 0; n < kJobs; ++n) {
            const std::string flow = tag + std::to_string(n);
            ids.push_back(run(flow, "while [ ! -e " + gateOf(n) + " ]; do sleep 0.2; done"));
            ASSERT_GT(ids.back(), 0) << m_daemon->log();
            jobs.push_back(std::to_string(ids.back()) + ":root:" + flow + ":step");
        }
        for (int n = 0; n < kJobs; ++n) {
            ASSERT_TRUE(eventually(
                [&] {
                    entries[n] = batchEntry(*m_daemon, jobs[n]);
                    return !entries[n].empty() && batchState(entries[n]) == "4" &&
                           jobField(instanceInfo(*m_daemon, ids[n]), jobs[n], "state") == "5";
                },
                120))
                << instanceInfo(*m_daemon, ids[n]) << m_daemon->log();
        }
        const int stopped = m_daemon->stop(signal);
        if (signal == SIGKILL) {
            ASSERT_TRUE(WIFSIGNALED(stopped)) << stopped;
        } else {
            ASSERT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << m_daemon->log();
        }
        writeFile(down, "");
        for (int n = 0; n < kJobs; n += 2) {
            ASSERT_TRUE(eventually([&] { return batchState(entries[n]) == "64"; }, 120))
                << readFile(entries[n]);
        }
        const std::string slow = m_daemon->dir().file("etc/other_batch/vyrsim/looks.slow");
        writeFile(slow, std::to_string(kLookUpSeconds) + "\n");
        ASSERT_TRUE(m_daemon->start() && m_daemon->waitForLog(kAccepting, 120)) << m_daemon->log();
        const time_t started = time(nullptr);
        writeFile(back, "");
        ASSERT_TRUE(eventually(
            [&] {
                return std::all_of(ids.begin(), ids.end(),
                                   [&](long id) { return instanceFinished(*m_daemon, id); });
            },
            kBackWithin))
            << "after " << time(nullptr) - started << " s\n"
            << m_daemon->log();
        ASSERT_TRUE(std::filesystem::remove(slow));
        const std::string history = historyText(*m_daemon);
        const std::string dir = m_daemon->workDir() + "/vyq/wkcluster/sim/jobs";
        for (int n = 0; n < kJobs; ++n) {
            const std::string info = instanceInfo(*m_daemon, ids[n]);
            EXPECT_EQ(elementText(info, "state"), "2") << jobs[n] << "\n" << info;
            EXPECT_EQ(jobField(info, jobs[n], "state"), "7") << info;
            EXPECT_EQ(jobTime(info, jobs[n], "finishTime"), entryTime(entries[n], "end")) << info;
            // Once on the other system, once in the history.
            int taken = 0;
            for (const std::string& id : entryNames(dir)) {
                for (const std::string& line : readLines(dir + "/" + id)) {
                    taken += line == "name=" + jobs[n] ? 1 : 0;
                }
            }
            EXPECT_EQ(taken, 1) << jobs[n];
            const std::string finished = "\"" + jobs[n] + "\" \"Finished job\"";
            size_t records = 0;
            for (size_t at = history.find(finished); at != std::string::npos;
                 at = history.find(finished, at + 1)) {
                ++records;
            }
            EXPECT_EQ(records, 1U) << jobs[n] << "\n" << history;
        }
    }
}
