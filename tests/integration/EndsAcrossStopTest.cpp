// What an instance did before a stop ends as it did, once, after the start:
// a rerun acknowledged just after the instance ended, an end the daemon had
// made just before a crash, and the queue of an exclusive flow. Every flow
// runs batch jobs through the stand-in batch system, and each job's run
// appends a line to a marker file, so that the test counts the runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <algorithm>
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

// A daemon of root's with a marker file every account may append to, and a
// mailbox for the stand-in mail program.
class AcrossStop {
  public:
    explicit AcrossStop(std::map<std::string, std::string> env = {},
                        const std::map<std::string, std::string>& conf = {}) {
        const std::string out = m_files.file("out");
        mkdir(out.c_str(), 0777);
        chmod(out.c_str(), 0777);
        m_markers = out + "/markers";
        DaemonRunner::Options options = rootDemoOptions(conf);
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
    // The end mails of an instance of the flow (the stand-in's flows mail
    // only their ends).
    size_t mailsOf(const std::string& flow, long id) const {
        const std::string subject =
            "Subject: Flow " + flow + ", instance " + std::to_string(id) + "\n";
        size_t n = 0;
        for (const MailRun& mail : mails()) {
            n += mail.input.find(subject) != std::string::npos;
        }
        return n;
    }

  private:
    TempDir m_files;
    TempDir m_mailbox;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
};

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
        rootVyrJob(f + ":x", x) + rootVyrJob(f + ":z", run.mark("z")) + "<TaskweaveDef Name=\"" +
        f + "\">" + jobActivity(f, "x") +
        jobActivity(f, "z",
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
    ASSERT_TRUE(eventually([&] { return countLines(run.marks(), "x") == 1; }))
        << run.daemon().log();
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
    EXPECT_EQ(countLines(marks, "x"), 1u) << readFile(run.flagFile());
    EXPECT_EQ(countLines(marks, "z"), 1u);
    // The first run's end, then the rerun's.
    EXPECT_EQ(flowEnds(run.daemon(), ids + ":" + f),
              (std::vector<std::string>{"State=Exit", "State=Done"}))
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
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f + "\" Operation=\"Schedule\" Owner=\"root\"" +
        (mailed ? " MailDestination=\"ops\"" : "") + ">" +
        rootVyrJob(f + ":only", run.mark("ran")) + "<TaskweaveDef Name=\"" + f + "\">" +
        jobActivity(f, "only") + "</TaskweaveDef></TaskweaveReq>";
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
        rootVyrJob(f + ":only",
                   run.mark("start-$VYQ_JOBNAME") + "; sleep 2; " + run.mark("end-$VYQ_JOBNAME")) +
        "<TaskweaveDef Name=\"" + f + "\">" + jobActivity(f, "only") +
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
    ASSERT_TRUE(eventually([&] { return allFinished(run.daemon(), ids); }, 180))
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

namespace {

// ---- An end taken in while the daemon goes on. ----

// The test switch's folder, holding the take-in of an end at the point of
// each file in it.
class EndHold {
  public:
    std::string folder() const { return m_dir.path(); }
    void hold(const std::string& point) const { writeFile(m_dir.file(point), ""); }
    void release(const std::string& point) const { unlink(m_dir.file(point).c_str()); }

  private:
    TempDir m_dir;
};

std::string mailedOneJobFlow(const std::string& f, const std::string& command) {
    return "<TaskweaveReq MainEntry=\"" + f +
           "\" Operation=\"Schedule\" Owner=\"root\" MailDestination=\"ops\">" +
           rootVyrJob(f + ":only", command) + "<TaskweaveDef Name=\"" + f + "\">" +
           jobActivity(f, "only") + "</TaskweaveDef></TaskweaveReq>";
}

}  // namespace

// A snapshot is taken after an instance ended and before its end mail left
// (its take-in held there by the test switch), and the daemon is killed: the
// snapshot stored the instance ended, without the mail's mark, and emptied
// the event log that held its END. After the start its end is mailed once,
// and its job ran once.
TEST(EndMailsAcrossCrash, AnEndNotYetMailedAtASnapshotIsMailedAfterTheStart) {
    EndHold hold;
    hold.hold("before-mail");
    AcrossStop run(
        std::map<std::string, std::string>{{"WK_FAULT_HOLD_END_TAKE_IN", hold.folder()}});
    ASSERT_TRUE(run.start()) << run.daemon().log();
    const std::string f = "root:unmailed";
    const long id =
        publishAndTrigger(run.daemon(), "unmailed", mailedOneJobFlow(f, run.mark("ran")));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return elementText(run.info(id), "state") == "2"; }))
        << run.info(id) << run.daemon().log();
    const char* const committed = "The snapshot has been committed.";
    const std::string answer = run.call("WKDaemonReconfig", "WK_Snapshot", "");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    ASSERT_TRUE(eventually([&] { return run.daemon().log().find(committed) != std::string::npos; }))
        << run.daemon().log();
    EXPECT_TRUE(run.mails().empty());
    run.daemon().stop(SIGKILL);

    run.daemon().setEnv("WK_FAULT_HOLD_END_TAKE_IN", "");
    ASSERT_TRUE(run.start()) << run.daemon().log();
    ASSERT_TRUE(eventually([&] { return instanceFinished(run.daemon(), id); }, 120))
        << run.info(id) << run.daemon().log();
    EXPECT_EQ(elementText(run.info(id), "state"), "2") << run.info(id);
    ASSERT_TRUE(eventually([&] { return run.mailsOf(f, id) >= 1; })) << run.daemon().log();
    EXPECT_EQ(run.marks(), std::vector<std::string>{"ran"});
    // Mails leave one after another: once the next instance's end mail is
    // in, a second one of the first would be there before it.
    const std::string again =
        run.call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>" + f + "</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(again, "return"), "0") << again;
    const long next = std::stol(elementText(again, "instanceId"));
    ASSERT_TRUE(eventually([&] { return run.mailsOf(f, next) == 1; })) << run.daemon().log();
    EXPECT_EQ(run.mailsOf(f, id), 1u) << run.daemon().log();
}

// An instance whose job fails its first run is rerun once its end was mailed
// and before it joined the ended instances (its take-in held there by the
// test switch); the rerun ends too, Done, while the first end is still held.
// Once the hold is let go, the rerun's end is mailed as well: two end mails,
// two ends in the history, the job run twice, and the instance leaves the
// active ones Done.
TEST(EndMailsWhileTakenIn, ARerunEndingWhileTheFirstEndIsTakenInIsMailedToo) {
    EndHold hold;
    hold.hold("after-mail");
    AcrossStop run(std::map<std::string, std::string>{{"WK_FAULT_HOLD_END_TAKE_IN", hold.folder()}},
                   {{"QN_LOG_MASK", "LOG_DEBUG2"}});
    ASSERT_TRUE(run.start()) << run.daemon().log();
    const std::string f = "root:twice";
    const std::string flag = run.flagFile();
    const std::string job = "if [ -e " + flag + " ]; then " + run.mark("again") + "; else touch " +
                            flag + "; " + run.mark("first") + "; exit 1; fi";
    const long id = publishAndTrigger(run.daemon(), "twice", mailedOneJobFlow(f, job));
    ASSERT_GT(id, 0);
    std::string ended;
    ASSERT_TRUE(eventually([&] {
        ended = run.info(id);
        return elementText(ended, "state") == "3" && run.mailsOf(f, id) == 1;
    })) << ended
        << run.daemon().log();
    // The daemon tells a run's events from its rerun's by the second the
    // rerun began in: the rerun comes in the second after the end.
    const long endedAt = jobTime(ended, std::to_string(id) + ":" + f + ":only", "finishTime");
    ASSERT_TRUE(eventually([&] { return time(nullptr) > endedAt; }));
    const std::string answer =
        run.call("WKInstanceManager", "WK_RerunInstance",
                 "<id>" + std::to_string(id) +
                     "</id><variableList></variableList><startPointsOnly>false</startPointsOnly>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << run.daemon().log();
    // The flow manager has had the rerun's END too.
    const std::string delivered =
        "WKFlowManager::processFlowEvent: <" + std::to_string(id) + ":" + f + "> <3>";
    ASSERT_TRUE(eventually([&] {
        const std::string log = run.daemon().log();
        size_t n = 0;
        for (size_t at = log.find(delivered); at != std::string::npos;
             at = log.find(delivered, at + 1)) {
            ++n;
        }
        return n == 2;
    })) << run.daemon().log();
    hold.release("after-mail");
    ASSERT_TRUE(eventually([&] { return instanceFinished(run.daemon(), id); }, 120))
        << run.info(id) << run.daemon().log();
    EXPECT_EQ(elementText(run.info(id), "state"), "2") << run.info(id);
    ASSERT_TRUE(eventually([&] { return run.mailsOf(f, id) == 2; })) << run.daemon().log();
    EXPECT_EQ(run.marks(), (std::vector<std::string>{"first", "again"}));
    size_t ends = 0;
    for (const HistoryEntry& entry : historyOf(run.daemon(), std::to_string(id) + ":" + f)) {
        ends += entry.action == "Finished flow";
    }
    EXPECT_EQ(ends, 2u) << historyText(run.daemon());
}

namespace {

// Many instances of root's flow "root:released" waiting for one file: a link
// job "wait" that waits for the file and link jobs j0, j1, ... after its
// Done; each mails its end.
class Release {
  public:
    Release(AcrossStop& run, int links) : m_run(run), m_links(links) {}

    // Publishes the flow and triggers it count times; true once every
    // instance waits.
    void trigger(size_t count) {
        const std::string f = kFlow;
        std::string defs = "<JobDef Name=\"" + f +
                           ":wait\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>";
        std::string items = "<ActivityDef Name=\"wait\" ImplementType=\"Job\" ImplementRefer=\"" +
                            f +
                            ":wait\"><Events CombinationType=\"And\"><Event "
                            "GeneratorType=\"FileAgent_v1.0\">exist(" +
                            m_run.flagFile() + ")</Event></Events></ActivityDef>";
        for (int i = 0; i < m_links; ++i) {
            const std::string j = f + ":j" + std::to_string(i);
            defs += "<JobDef Name=\"" + j +
                    "\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef>";
            items += "<ActivityDef Name=\"j" + std::to_string(i) +
                     "\" ImplementType=\"Job\" ImplementRefer=\"" + j +
                     "\"><Events CombinationType=\"And\"><Event GeneratorType=\"link\">Done(" + f +
                     ":wait)</Event></Events></ActivityDef>";
        }
        const std::string document =
            "<TaskweaveReq MainEntry=\"" + f +
            "\" Operation=\"Schedule\" Owner=\"root\" MailDestination=\"ops\">" + defs +
            "<TaskweaveDef Name=\"" + f + "\">" + items + "</TaskweaveDef></TaskweaveReq>";
        m_ids = {publishAndTrigger(m_run.daemon(), "released", document)};
        ASSERT_GT(m_ids.front(), 0) << m_run.daemon().log();
        while (m_ids.size() < count) {
            const std::string answer =
                m_run.call("WKScheduler", "WK_TriggerFlow",
                           "<flowName>" + f + "</flowName><variableList></variableList>");
            ASSERT_EQ(elementText(answer, "return"), "0") << answer;
            m_ids.push_back(std::stol(elementText(answer, "instanceId")));
        }
        ASSERT_TRUE(eventually([&] {
            return elementText(m_run.info(m_ids.back()), "state") == "1";
        })) << m_run.info(m_ids.back())
            << m_run.daemon().log();
    }
    const std::vector<long>& ids() const { return m_ids; }

    // Once every instance is among the finished ones: each ended Done with
    // every item Done and one end in its history, and its end mailed once.
    // After a kill, the one mail under way may have gone twice: its mail
    // program may have had some of its text, or none, when the daemon died,
    // and the mail goes out in full from the journal after the start.
    void expectEachEndedOnce(bool killed) const {
        const std::string f = kFlow;
        const auto subjectOf = [&](long id) {
            return "Subject: Flow " + f + ", instance " + std::to_string(id) + "\n";
        };
        // The mails the daemon's run before had taken go out after the
        // start, twenty mail programs at a time.
        std::vector<MailRun> mails;
        (void)eventually(
            [&] {
                mails = m_run.mails();
                std::string texts;
                for (const MailRun& mail : mails) {
                    texts += mail.input;
                }
                return std::all_of(m_ids.begin(), m_ids.end(), [&](long id) {
                    return texts.find(subjectOf(id)) != std::string::npos;
                });
            },
            120);
        const std::map<std::string, std::vector<HistoryEntry>> history =
            historyByKey(m_run.daemon());
        const auto finished = [&](const std::string& key, const std::string& action) {
            const auto found = history.find(key);
            size_t n = 0;
            if (found != history.end()) {
                for (const HistoryEntry& entry : found->second) {
                    n += entry.action == action;
                }
            }
            return n;
        };
        const size_t allowed = killed ? 1 : 0;
        size_t ofInstances = 0;
        size_t twice = 0;
        for (long id : m_ids) {
            const std::string name = std::to_string(id) + ":" + f;
            const std::string info = m_run.info(id);
            EXPECT_EQ(elementText(info, "state"), "2") << info;
            EXPECT_EQ(finished(name, "Finished flow"), 1u) << name;
            EXPECT_EQ(jobField(info, name + ":wait", "state"), "7") << info;
            for (int i = 0; i < m_links; ++i) {
                const std::string job = name + ":j" + std::to_string(i);
                EXPECT_EQ(jobField(info, job, "state"), "7") << info;
            }
            const std::string subject = subjectOf(id);
            const size_t sent = static_cast<size_t>(
                std::count_if(mails.begin(), mails.end(), [&](const MailRun& mail) {
                    return mail.input.find(subject) != std::string::npos;
                }));
            EXPECT_GE(sent, 1u) << name;
            EXPECT_LE(sent, 1 + allowed) << name;
            ofInstances += sent;
            twice += sent > 1 ? sent - 1 : 0;
        }
        // A run whose text names no instance is the first of a mail that
        // went twice.
        std::string others;
        for (const MailRun& mail : mails) {
            if (mail.input.find("Subject: Flow " + f + ", instance ") == std::string::npos) {
                others += "<" + mail.input + ">\n";
            }
        }
        EXPECT_LE(twice + (mails.size() - ofInstances), allowed) << others;
    }

  private:
    static constexpr const char* kFlow = "root:released";
    AcrossStop& m_run;
    int m_links;
    std::vector<long> m_ids;
};

}  // namespace

// A few hundred instances waiting for one file, each of 13 link items (the
// waiting one and 12 after its Done) and mailing its end, are let go at once
// by the file; the daemon is killed while their ends are taken in. After the
// start every instance leaves the active ones Done, with every item Done and
// one end in its history, and every end mailed, once but for the one mail
// under way at the kill: the mails still queued then go out from the mail
// journal after the start, and their marks keep the start from composing
// them again.
TEST(EndsAcrossCrash, AReleaseCutByAKillEndsEachInstanceOnce) {
    AcrossStop run;
    ASSERT_TRUE(run.start()) << run.daemon().log();
    Release release(run, 12);
    const size_t count = 200;
    ASSERT_NO_FATAL_FAILURE(release.trigger(count));
    writeFile(run.flagFile(), "");
    // In the middle of the ends: some mailed, not all.
    ASSERT_TRUE(eventually([&] { return run.mails().size() >= count / 5; }, 120))
        << run.daemon().log();
    run.daemon().stop(SIGKILL);

    ASSERT_TRUE(run.start()) << run.daemon().log();
    ASSERT_TRUE(eventually([&] { return allFinished(run.daemon(), release.ids()); }, 300))
        << run.daemon().log();
    release.expectEachEndedOnce(true);
}

// A thousand instances let go at once by their file, the daemon stopped with
// SIGTERM in the middle of their ends, with no time for its last snapshot
// (the test switch; a stop under a larger mass of ends runs out of its three
// seconds the same way): the stop ends at once with status 0, leaving the
// snapshot to the next start, whose instances then all end Done, each once,
// every end mailed once. (The mails still queued for the mail program at the
// stop go out from the mail journal after the start; their marks keep the
// start from composing them again.)
TEST(EndsAcrossStop, AStopInTheMiddleOfAReleaseLeavesItToTheStart) {
    AcrossStop run(std::map<std::string, std::string>{{"WK_FAULT_LAST_SNAPSHOT_SECONDS", "0"}});
    ASSERT_TRUE(run.start()) << run.daemon().log();
    Release release(run, 1);
    const size_t count = 1000;
    ASSERT_NO_FATAL_FAILURE(release.trigger(count));
    writeFile(run.flagFile(), "");
    ASSERT_TRUE(eventually([&] { return run.mails().size() >= count / 5; }, 300))
        << run.daemon().log();
    const int stopped = run.daemon().stop(SIGTERM);
    ASSERT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << stopped << run.daemon().log();
    ASSERT_NE(run.daemon().log().find("The stop's last snapshot is left to the next start: "),
              std::string::npos)
        << run.daemon().log();

    run.daemon().setEnv("WK_FAULT_LAST_SNAPSHOT_SECONDS", "");
    ASSERT_TRUE(run.start()) << run.daemon().log();
    ASSERT_TRUE(eventually([&] { return allFinished(run.daemon(), release.ids()); }, 600))
        << run.daemon().log();
    EXPECT_TRUE(
        entryNames(run.daemon().workDir() + "/storage/flow_instance_storage/active").empty());
    release.expectEachEndedOnce(false);
}
