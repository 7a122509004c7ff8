// What an instance did before a stop ends as it did, once, after the start:
// a rerun acknowledged just after the instance ended, an end the daemon had
// made just before a crash, and the queue of an exclusive flow. Every flow
// runs batch jobs through the stand-in batch system, and each job's run
// appends a line to a marker file, so that the test counts the runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <ctime>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

const char* const kAccepting = "The daemon is accepting client requests.";

size_t count(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines) {
        n += l == line;
    }
    return n;
}

// A daemon of root's with a marker file every account may append to, and a
// mailbox for the stand-in mail program.
class AcrossStop {
  public:
    explicit AcrossStop(std::map<std::string, std::string> env = {}) {
        const std::string out = m_files.file("out");
        mkdir(out.c_str(), 0777);
        chmod(out.c_str(), 0777);
        m_markers = out + "/markers";
        DaemonRunner::Options options = rootDemoOptions();
        env["WK_SIM_MAILBOX"] = m_mailbox.path();
        options.env = env;
        m_daemon = std::make_unique<DaemonRunner>(options);
    }
    ~AcrossStop() {
        if (m_daemon->running()) {
            m_daemon->stop();
        }
    }
    bool start() { return m_daemon->start() && m_daemon->waitForLog(kAccepting, 120); }
    DaemonRunner& daemon() { return *m_daemon; }
    std::string call(const std::string& service, const std::string& request,
                     const std::string& inner) const {
        return callAsRoot(*m_daemon, service, request, inner);
    }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }
    // Appends the text (shell words, expanded by the job) to the marker file.
    std::string mark(const std::string& text) const {
        return "echo " + text + " &gt;&gt; " + m_markers;
    }
    std::vector<std::string> marks() const { return readLines(m_markers); }
    std::string flagFile() const { return m_files.file("out") + "/flag"; }
    // The stand-in's record lines of the kind.
    size_t batchRecords(const std::string& kind) const {
        size_t n = 0;
        for (const std::string& line :
             readLines(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
            n += line.rfind("\"" + kind + "\"", 0) == 0;
        }
        return n;
    }
    std::vector<MailRun> mails() const { return readMailbox(m_mailbox.path()); }

  private:
    TempDir m_files;
    TempDir m_mailbox;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
};

std::string vyrJob(const std::string& name, const std::string& command) {
    return "<JobDef ExecutionType=\"vyr\" Name=\"" + name +
           "\"><UserName Value=\"root\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
}

std::string activity(const std::string& flow, const std::string& item,
                     const std::string& events = "") {
    return "<ActivityDef Name=\"" + item + "\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":" + item + "\">" + events + "</ActivityDef>";
}

// ---- A rerun acknowledged while its instance has just ended. ----

enum class Rerun { kRerunInstance, kRerunWithNewDef, kRunExitedJob };

struct RerunRow {
    const char* name;
    Rerun how;
};

void PrintTo(const RerunRow& row, std::ostream* out) {
    *out << row.name;
}

class RerunsAcrossCrash : public ::testing::TestWithParam<RerunRow> {};

}  // namespace

// Job "x" fails its first run and succeeds, slowly, when run again; "z"
// waits for its Done. The rerun is acknowledged while the ended instance
// still waits for the pass that takes it out of the active ones (held open
// by the test switch), the daemon is killed while the rerun's "x" runs, and
// "x" ends while the daemon is down. After the start the instance ends
// Done, "z" ran once, and the history has the rerun's end.
TEST_P(RerunsAcrossCrash, TheRerunEndsAsItWouldHave) {
    const RerunRow row = GetParam();
    AcrossStop run(std::map<std::string, std::string>{{"WK_FAULT_HOLD_ENDED_FLOWS", "yes"}});
    ASSERT_TRUE(run.start()) << run.daemon().log();
    const std::string f = "root:again";
    const std::string flag = run.flagFile();
    const std::string x = "if [ -e " + flag + " ]; then " + run.mark("x") + "; sleep 4; " +
                          run.mark("x-end") + "; else touch " + flag + "; exit 1; fi";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\">" +
        vyrJob(f + ":x", x) + vyrJob(f + ":z", run.mark("z")) + "<TaskweaveDef Name=\"" + f +
        "\">" + activity(f, "x") +
        activity(f, "z",
                 "<Events><Event GeneratorType=\"vyr\">Done(" + f + ":x)</Event></Events>") +
        "</TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(run.daemon(), "again", document);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return elementText(run.info(id), "state") == "3"; }))
        << run.info(id) << run.daemon().log();
    // The daemon tells a run's events from its rerun's by the second the
    // rerun began in: the rerun comes in the second after the end.
    const long endedAt = jobTime(run.info(id), std::to_string(id) + ":" + f + ":x", "finishTime");
    ASSERT_TRUE(eventually([&] { return time(nullptr) > endedAt; }));
    const std::string ids = std::to_string(id);
    std::string answer;
    switch (row.how) {
        case Rerun::kRerunInstance:
            answer = run.call("WKInstanceManager", "WK_RerunInstance",
                              "<id>" + ids +
                                  "</id><variableList></variableList><startPointsOnly>false"
                                  "</startPointsOnly>");
            break;
        case Rerun::kRerunWithNewDef:
            answer = run.call("WKInstanceManager", "WK_RerunInstanceWithNewDef",
                              "<xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef><id>" + ids +
                                  "</id><variableList></variableList><startPointsOnly>false"
                                  "</startPointsOnly>");
            break;
        case Rerun::kRunExitedJob:
            answer = run.call("WKJobService", "WK_RunJobInstance",
                              "<JobName>" + ids + ":" + f + ":x</JobName>");
            break;
    }
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << run.daemon().log();
    ASSERT_TRUE(eventually([&] { return count(run.marks(), "x") == 1; })) << run.daemon().log();
    run.daemon().stop(SIGKILL);
    // The rerun's job ends while the daemon is down.
    ASSERT_TRUE(eventually([&] { return run.batchRecords("JOB_FINISH") == 2; }))
        << readFile(run.daemon().workDir() + "/vyq/wkcluster/logdir/vyq.events");

    run.daemon().setEnv("WK_FAULT_HOLD_ENDED_FLOWS", "");
    ASSERT_TRUE(run.start()) << run.daemon().log();
    ASSERT_TRUE(eventually([&] { return instanceFinished(run.daemon(), id); }, 120))
        << run.info(id) << run.daemon().log();
    const std::string info = run.info(id);
    EXPECT_EQ(elementText(info, "state"), "2") << info << run.daemon().log();
    EXPECT_EQ(jobField(info, ids + ":" + f + ":x", "state"), "7") << info;
    EXPECT_EQ(jobField(info, ids + ":" + f + ":z", "state"), "7") << info;
    const std::vector<std::string> marks = run.marks();
    EXPECT_EQ(count(marks, "x"), 1u) << readFile(run.flagFile());
    EXPECT_EQ(count(marks, "z"), 1u);
    // The first run's end, then the rerun's.
    std::vector<std::string> ends;
    for (const HistoryEntry& entry : historyOf(run.daemon(), ids + ":" + f)) {
        if (entry.action == "Finished flow") {
            ends.push_back(entry.data.substr(0, entry.data.find('|')));
        }
    }
    EXPECT_EQ(ends, (std::vector<std::string>{"State=Exit", "State=Done"}))
        << historyText(run.daemon());
}

INSTANTIATE_TEST_SUITE_P(Kill, RerunsAcrossCrash,
                         ::testing::Values(RerunRow{"RerunInstance", Rerun::kRerunInstance},
                                           RerunRow{"RerunWithNewDef", Rerun::kRerunWithNewDef},
                                           RerunRow{"RunExitedJob", Rerun::kRunExitedJob}),
                         [](const ::testing::TestParamInfo<RerunRow>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// ---- An end made just before a crash. ----

class EndsAcrossCrash : public ::testing::TestWithParam<bool> {};

}  // namespace

// A one-job flow, with or without an end mail, ends Done while the pass
// that stores its finished form is held; the daemon is killed before it
// runs. After the start the instance keeps the finish time it had, its end
// was mailed once, and its job ran once.
TEST_P(EndsAcrossCrash, AnEndIsMadeOnce) {
    const bool mailed = GetParam();
    AcrossStop run(std::map<std::string, std::string>{{"WK_FAULT_HOLD_ENDED_FLOWS", "yes"}});
    ASSERT_TRUE(run.start()) << run.daemon().log();
    const std::string f = "root:once";
    const std::string document = "<TaskweaveReq MainEntry=\"" + f +
                                 "\" Operation=\"Schedule\" Owner=\"root\"" +
                                 (mailed ? " MailDestination=\"ops\"" : "") + ">" +
                                 vyrJob(f + ":only", run.mark("ran")) + "<TaskweaveDef Name=\"" +
                                 f + "\">" + activity(f, "only") + "</TaskweaveDef></TaskweaveReq>";
    const long id = publishAndTrigger(run.daemon(), "once", document);
    ASSERT_GT(id, 0);
    std::string ended;
    ASSERT_TRUE(eventually([&] {
        ended = run.info(id);
        return elementText(ended, "state") == "2";
    })) << run.daemon().log();
    const std::string finishTime = elementText(elementText(ended, "finishTime"), "time");
    ASSERT_FALSE(finishTime.empty()) << ended;
    const long endedAt = std::atol(finishTime.c_str());
    const long jobEnded = jobTime(ended, std::to_string(id) + ":" + f + ":only", "finishTime");
    if (mailed) {
        ASSERT_TRUE(eventually([&] { return run.mails().size() == 1; })) << run.daemon().log();
    }
    // The start comes in a later second than the end, so that an end made
    // again at the start would show.
    ASSERT_TRUE(eventually([&] { return time(nullptr) > endedAt + 1; }));
    run.daemon().stop(SIGKILL);

    run.daemon().setEnv("WK_FAULT_HOLD_ENDED_FLOWS", "");
    ASSERT_TRUE(run.start()) << run.daemon().log();
    ASSERT_TRUE(eventually([&] { return instanceFinished(run.daemon(), id); }, 120))
        << run.info(id) << run.daemon().log();
    const std::string info = run.info(id);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    const std::string after = elementText(elementText(info, "finishTime"), "time");
    if (mailed) {
        // Stored with its mail mark before the mail left: the end as it was.
        EXPECT_EQ(after, finishTime) << info;
    } else {
        // Read again from the logs: the end as its job recorded it, which is
        // the second the first end was made in, or the one before.
        const long again = std::atol(after.c_str());
        EXPECT_TRUE(again == endedAt || again == jobEnded)
            << after << " against " << finishTime << " and the job's " << jobEnded << "\n"
            << info;
    }
    EXPECT_EQ(run.marks(), std::vector<std::string>{"ran"});
    if (mailed) {
        // Mails leave one after another: once the next instance's end mail
        // is in, a second one of the first would be there before it.
        const std::string again =
            run.call("WKScheduler", "WK_TriggerFlow",
                     "<flowName>" + f + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(again, "return"), "0") << again;
        const std::string next = elementText(again, "instanceId");
        const auto subject = [&](const std::string& instance) {
            return "Subject: Flow " + f + ", instance " + instance + "\n";
        };
        ASSERT_TRUE(eventually([&] {
            const std::vector<MailRun> all = run.mails();
            return !all.empty() && all.back().input.find(subject(next)) != std::string::npos;
        })) << run.daemon().log();
        size_t first = 0;
        for (const MailRun& mail : run.mails()) {
            first += mail.input.find(subject(std::to_string(id))) != std::string::npos;
        }
        EXPECT_EQ(first, 1u) << run.daemon().log();
    }
}

INSTANTIATE_TEST_SUITE_P(Kill, EndsAcrossCrash, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithEndMail" : "WithoutMail");
                         });

namespace {

// ---- An exclusive flow's queue. ----

class ExclusiveQueueAcrossStop : public ::testing::TestWithParam<int> {};

}  // namespace

// An exclusive flow triggered eight times: its instances wait their turn.
// Stopped while the first runs, the daemon runs the others after its start
// one at a time in the order they were triggered, each once.
TEST_P(ExclusiveQueueAcrossStop, TheWaitingInstancesRunInTriggerOrder) {
    AcrossStop run;
    ASSERT_TRUE(run.start()) << run.daemon().log();
    const std::string f = "root:single";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f +
        "\" Operation=\"Schedule\" Owner=\"root\" Exclusive=\"Yes\">" +
        vyrJob(f + ":only",
               run.mark("start-$VYQ_JOBNAME") + "; sleep 2; " + run.mark("end-$VYQ_JOBNAME")) +
        "<TaskweaveDef Name=\"" + f + "\">" + activity(f, "only") +
        "</TaskweaveDef></TaskweaveReq>";
    std::vector<long> ids = {publishAndTrigger(run.daemon(), "single", document)};
    ASSERT_GT(ids.front(), 0);
    for (int n = 1; n < 8; ++n) {
        const std::string answer =
            run.call("WKScheduler", "WK_TriggerFlow",
                     "<flowName>" + f + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ids.push_back(std::stol(elementText(answer, "instanceId")));
    }
    ASSERT_TRUE(eventually([&] { return run.marks().size() == 1; })) << run.daemon().log();
    const int status = run.daemon().stop(GetParam());
    if (GetParam() == SIGTERM) {
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.daemon().log();
    }
    ASSERT_TRUE(run.start()) << run.daemon().log();
    ASSERT_TRUE(eventually(
        [&] {
            for (long id : ids) {
                if (!instanceFinished(run.daemon(), id)) {
                    return false;
                }
            }
            return true;
        },
        180))
        << run.daemon().log();
    // One at a time: each start follows the end of the one before.
    std::vector<std::string> expected;
    for (long id : ids) {
        expected.push_back("start-" + std::to_string(id) + ":" + f + ":only");
        expected.push_back("end-" + std::to_string(id) + ":" + f + ":only");
    }
    EXPECT_EQ(run.marks(), expected);
    for (long id : ids) {
        EXPECT_EQ(elementText(run.info(id), "state"), "2") << run.info(id);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, ExclusiveQueueAcrossStop, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Term" : "Kill");
                         });
