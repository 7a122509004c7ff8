// A rerun is told from the run it replaces by what it is, not by the second
// it began in: across a crash, nothing of the earlier run reaches the rerun,
// and nothing of the rerun is taken for a replay of the earlier run. The
// daemon runs on the test's clock, which stands still, so that a rerun comes
// in the very second of the end it replaces; batch jobs run through the
// stand-in batch system, and each job's run appends a line to a marker file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/DaemonClock.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

// A daemon of root's on the test's clock, with a marker file every account
// may append to and a mailbox for the stand-in mail program; ended instances
// stay among the active ones, so that a rerun finds them there.
class RunsToldApart : public ::testing::Test {
  protected:
    RunsToldApart() : m_clock(m_files, time(nullptr)) {
        const std::string out = m_files.file("out");
        mkdir(out.c_str(), 0777);
        chmod(out.c_str(), 0777);
        m_markers = out + "/markers";
        m_flags = out + "/flag-";
        DaemonRunner::Options options = rootDemoOptions({{"QN_LOG_MASK", "LOG_DEBUG3"}});
        options.binary = DaemonRunner::testBinary();
        options.env = {{"WK_TEST_CLOCK_FILE", m_clock.path()},
                       {"TZ", "UTC"},
                       {"WK_SIM_MAILBOX", m_mailbox.path()},
                       {"WK_FAULT_HOLD_ENDED_FLOWS", "yes"}};
        m_daemon = std::make_unique<DaemonRunner>(options);
    }
    ~RunsToldApart() override {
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
    size_t batchRecords(const std::string& kind) const {
        size_t n = 0;
        for (const std::string& line :
             readLines(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events")) {
            n += line.rfind("\"" + kind + "\"", 0) == 0;
        }
        return n;
    }
    // The end mails of the instance.
    size_t endMails(const std::string& flow, long id) const {
        const std::string subject = "Subject: Flow " + flow + ", instance " + std::to_string(id);
        size_t n = 0;
        for (const MailRun& mail : readMailbox(m_mailbox.path())) {
            n += mail.input.find(subject + "\n") != std::string::npos;
        }
        return n;
    }
    std::vector<std::string> flowEnds(const std::string& key) const {
        return daemonflows::flowEnds(*m_daemon, key);
    }

    TempDir m_files;
    TempDir m_mailbox;
    DaemonClock m_clock;
    std::string m_markers;
    std::string m_flags;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace

// Six instances of a flow whose job "x" fails its first run and succeeds,
// slowly, when run again, and whose "z" waits for "x"'s Done; each mails its
// end. Three are rerun in the second their first run ended in, three in the
// second after it; the daemon is killed while the reruns' "x" run, and they
// end while it is down. After the start every instance ends Done, each "z"
// ran once, and each instance has two ends in its history and two end mails.
TEST_F(RunsToldApart, ReransInTheSecondOfTheirEndEndAsTheyWould) {
    ASSERT_TRUE(start()) << logs();
    const std::string f = "root:again";
    const std::string flag = m_flags + "$VYQ_JOBNAME";
    const std::string x = "if [ -e " + flag + " ]; then " + mark("x-$VYQ_JOBNAME") +
                          "; sleep 4; else touch " + flag + "; exit 1; fi";
    const std::string document =
        "<TaskweaveReq MainEntry=\"" + f +
        "\" Operation=\"Schedule\" Owner=\"root\" MailDestination=\"ops\">" +
        rootVyrJob(f + ":x", x) + rootVyrJob(f + ":z", mark("z-$VYQ_JOBNAME")) +
        "<TaskweaveDef Name=\"" + f + "\">" + jobActivity(f, "x") +
        jobActivity(f, "z",
                    "<Events><Event GeneratorType=\"vyr\">Done(" + f + ":x)</Event></Events>") +
        "</TaskweaveDef></TaskweaveReq>";
    std::vector<long> ids = {publishAndTrigger(*m_daemon, "again", document)};
    ASSERT_GT(ids.front(), 0) << logs();
    for (int n = 1; n < 6; ++n) {
        const std::string answer =
            call("WKScheduler", "WK_TriggerFlow",
                 "<flowName>" + f + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        ids.push_back(std::stol(elementText(answer, "instanceId")));
    }
    const auto rerun = [&](long id) {
        const std::string answer = call("WKInstanceManager", "WK_RerunInstance",
                                        "<id>" + std::to_string(id) +
                                            "</id><variableList></variableList><startPointsOnly>"
                                            "false</startPointsOnly>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    };
    for (long id : ids) {
        ASSERT_TRUE(eventually([&] {
            return elementText(info(id), "state") == "3" && endMails(f, id) == 1;
        })) << info(id)
            << logs();
    }
    // The clock has stood still since the instances began: the first three
    // reruns come in the second of the ends they replace.
    for (size_t n = 0; n < 3; ++n) {
        rerun(ids[n]);
    }
    ASSERT_TRUE(m_clock.move(m_clock.now() + 1)) << logs();
    for (size_t n = 3; n < ids.size(); ++n) {
        rerun(ids[n]);
    }
    const auto xName = [&](long id) { return std::to_string(id) + ":" + f + ":x"; };
    ASSERT_TRUE(eventually([&] {
        for (long id : ids) {
            if (countLines(marks(), "x-" + xName(id)) != 1) {
                return false;
            }
        }
        return true;
    })) << logs();
    m_daemon->stop(SIGKILL);
    // The reruns' jobs end while the daemon is down.
    ASSERT_TRUE(eventually([&] { return batchRecords("JOB_FINISH") == 2 * ids.size(); }))
        << readFile(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events");

    m_daemon->setEnv("WK_FAULT_HOLD_ENDED_FLOWS", "");
    ASSERT_TRUE(start()) << logs();
    for (long id : ids) {
        ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
            << info(id) << logs();
    }
    for (long id : ids) {
        const std::string ids = std::to_string(id);
        const std::string got = info(id);
        EXPECT_EQ(elementText(got, "state"), "2") << got;
        EXPECT_EQ(jobField(got, ids + ":" + f + ":x", "state"), "7") << got;
        EXPECT_EQ(jobField(got, ids + ":" + f + ":z", "state"), "7") << got;
        EXPECT_EQ(countLines(marks(), "z-" + ids + ":" + f + ":z"), 1u) << ids;
        EXPECT_EQ(flowEnds(ids + ":" + f), (std::vector<std::string>{"State=Exit", "State=Done"}))
            << ids << "\n"
            << historyText(*m_daemon);
        EXPECT_TRUE(eventually([&] { return endMails(f, id) >= 2; }, 30)) << ids << logs();
        EXPECT_EQ(endMails(f, id), 2u) << ids;
    }
}

namespace {

enum class Array { kJobs, kFlows };

class ArrayRerunAcrossCrash : public RunsToldApart, public ::testing::WithParamInterface<Array> {};

}  // namespace

// Of an array of two elements (a job array, or a flow array of a sub-flow of
// one job), element 2 fails its first run and succeeds, slowly, when run
// again; "after" waits for the array's Done. The instance is rerun from the
// failed element (the job array as a start point of its failed elements, the
// flow array by a plain rerun, which takes its failed elements only), the
// daemon is killed while the element runs again, and the element ends while
// it is down. After the start the instance, the array and "after" are Done,
// element 1 ran once, element 2 twice and "after" once.
TEST_P(ArrayRerunAcrossCrash, ARerunFromTheFailedElementEndsDone) {
    const bool jobs = GetParam() == Array::kJobs;
    ASSERT_TRUE(start()) << logs();
    const std::string f = jobs ? "root:jobs" : "root:flows";
    const std::string name = jobs ? "e-$VYQ_JOBINDEX" : "&quot;$VYQ_JOBNAME&quot;";
    // Element 2 fails its first run; each run marks the element's name.
    const std::string second =
        jobs ? "[ $VYQ_JOBINDEX = 2 ]" : "echo " + name + " | grep -q &apos;(2)&apos;";
    const std::string failFlag = m_flags + "second";
    const std::string element = "echo " + name + " &gt;&gt; " + m_markers + "; if " + second +
                                "; then if [ -e " + failFlag + " ]; then sleep 4; else touch " +
                                failFlag + "; exit 1; fi; fi";
    const std::string after =
        "<ActivityDef Name=\"after\" ImplementType=\"Job\" ImplementRefer=\"" + f +
        ":after\"><Events><Event GeneratorType=\"" + (jobs ? "jobarray" : "flowarray") +
        "\">Done(" + f + ":part)" + "</Event></Events></ActivityDef>";
    std::string document = "<TaskweaveReq MainEntry=\"" + f +
                           "\" Operation=\"Schedule\" Owner=\"root\">" +
                           rootVyrJob(f + ":after", mark("after"));
    if (jobs) {
        document += rootVyrJob(f + ":part", element) + "<TaskweaveDef Name=\"" + f + "\">" +
                    "<ActivityDef Name=\"part\" ImplementType=\"Job\" ImplementRefer=\"" + f +
                    ":part\" IndexList=\"[1-2]\"/>" + after + "</TaskweaveDef>";
    } else {
        document += rootVyrJob(f + ":part:step", element) + "<TaskweaveDef Name=\"" + f + "\">" +
                    "<ActivityDef Name=\"part\" ImplementType=\"SubFlow\" ImplementRefer=\"" + f +
                    ":part\" FirstElement=\"1\" LastElement=\"2\"/>" + after +
                    "</TaskweaveDef><TaskweaveDef Name=\"" + f +
                    ":part\"><ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" +
                    f + ":part:step\"/></TaskweaveDef>";
    }
    document += "</TaskweaveReq>";
    const long id = publishAndTrigger(*m_daemon, jobs ? "jobs" : "flows", document);
    ASSERT_GT(id, 0) << logs();
    const std::string ids = std::to_string(id);
    ASSERT_TRUE(eventually([&] { return elementText(info(id), "state") == "3"; }))
        << info(id) << logs();
    const auto ranOf = [&](const std::string& text) { return countLines(marks(), text); };
    const std::string first = jobs ? "e-1" : ids + ":" + f + ":part(1):step";
    const std::string failed = jobs ? "e-2" : ids + ":" + f + ":part(2):step";
    ASSERT_EQ(ranOf(first), 1u) << readFile(m_markers);
    ASSERT_EQ(ranOf(failed), 1u) << readFile(m_markers);
    if (jobs) {
        const std::string marked =
            call("WKInstanceManager", "WK_SetJobArrayAsRerunStartingPoint",
                 "<id>" + ids +
                     "</id><jobname>part</jobname><inallelements>false</inallelements>"
                     "<runExitedElements>true</runExitedElements><elementsListString>"
                     "</elementsListString><FAElementsListString></FAElementsListString>");
        ASSERT_EQ(elementText(marked, "return"), "0") << marked << logs();
    }
    const std::string answer =
        call("WKInstanceManager", "WK_RerunInstance",
             "<id>" + ids + "</id><variableList></variableList><startPointsOnly>" +
                 (jobs ? "true" : "false") + "</startPointsOnly>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << logs();
    ASSERT_TRUE(eventually([&] { return ranOf(failed) == 2u; })) << readFile(m_markers) << logs();
    const size_t finished = batchRecords("JOB_FINISH");
    m_daemon->stop(SIGKILL);
    // The element's rerun ends while the daemon is down.
    ASSERT_TRUE(eventually([&] { return batchRecords("JOB_FINISH") > finished; }))
        << readFile(m_daemon->workDir() + "/vyq/wkcluster/logdir/vyq.events");

    m_daemon->setEnv("WK_FAULT_HOLD_ENDED_FLOWS", "");
    ASSERT_TRUE(start()) << logs();
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, id); }, 120))
        << info(id) << logs();
    const std::string got = info(id);
    EXPECT_EQ(elementText(got, "state"), "2") << got << logs();
    if (jobs) {
        EXPECT_EQ(jobField(got, ids + ":" + f + ":part", "state"), "7") << got;
        EXPECT_EQ(jobField(got, ids + ":" + f + ":part", "statusCode"), "0") << got;
    }
    EXPECT_EQ(ranOf(first), 1u) << readFile(m_markers);
    EXPECT_EQ(ranOf(failed), 2u) << readFile(m_markers);
    EXPECT_EQ(jobField(got, ids + ":" + f + ":after", "state"), "7") << got;
    EXPECT_EQ(ranOf("after"), 1u) << readFile(m_markers);
}

INSTANTIATE_TEST_SUITE_P(Kill, ArrayRerunAcrossCrash,
                         ::testing::Values(Array::kJobs, Array::kFlows),
                         [](const ::testing::TestParamInfo<Array>& info) {
                             return std::string(info.param == Array::kJobs ? "JobArray"
                                                                           : "FlowArray");
                         });
