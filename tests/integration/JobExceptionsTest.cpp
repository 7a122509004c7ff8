// Job exception handlers over the wire: a flow whose job has a handler on
// a timed exception is read, submitted and triggered by the real daemon,
// and its job runs to its end with the job exception generator watching it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/MailBox.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

using daemonflows::callAsRoot;

// The state of the job instance in the instance's information; empty when
// it is not listed.
std::string jobState(const DaemonRunner& daemon, const std::string& id, const std::string& job) {
    const std::string info =
        callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    const size_t at = info.find("<name>" + id + ":" + job + "</name>");
    return at == std::string::npos ? std::string() : elementText(info.substr(at), "state");
}

}  // namespace

TEST(JobExceptions, AJobRunningPastItsOverrunLimitGetsItsOverrunOnTheClock) {
    // Monday 15 January 2024, 00:00:00 UTC. The batch job "long" starts and
    // keeps running; "after" waits for its Overrun of one minute, which the
    // timer publishes in the minute after the limit has passed.
    TempDir files;
    const std::string clock = files.write("clock", "1705276800\n");
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock},
                   {"TZ", "UTC"},
                   {"WK_TEST_AGENT_LOG", files.file("agent.log")},
                   {"WK_TEST_AGENT_AUTORUN", "1"},
                   {"WK_TEST_AGENT_HOLD", ":long"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:f:long\"><UserName Value=\"root\"/>"
        "<Command Value=\"/bin/sleep 600\"/></JobDef>"
        "<JobDef ExecutionType=\"link\" Name=\"root:f:after\"/>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"long\" ImplementType=\"Job\" ImplementRefer=\"root:f:long\"/>"
        "<ActivityDef Name=\"after\" ImplementType=\"Job\" ImplementRefer=\"root:f:after\">"
        "<Events CombinationType=\"And\">"
        "<Event GeneratorType=\"job_except\">Overrun,root:f:long,1</Event>"
        "</Events></ActivityDef>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();
    std::string answer = callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                    "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");

    // The New armed the timer: an internal calendar for the day and a time
    // event two minutes on (the limit, and the minute it must have passed).
    ASSERT_TRUE(daemon.waitForLog("WKTimer::setTimer: timer WKTimer")) << daemon.log();
    EXPECT_NE(daemon.log().find("WKTimer::setTimer: calendar expression (2024/01/15)"),
              std::string::npos)
        << daemon.log();
    EXPECT_NE(daemon.log().find(":00:02%15@internalwktimer"), std::string::npos) << daemon.log();
    EXPECT_NE(jobState(daemon, id, "root:f:after"), "7");

    // Past the limit: the timer thread publishes the timer's event, the
    // generator the Overrun, and "after" runs while "long" still runs.
    rename(files.write("clock.new", "1705276950\n").c_str(), clock.c_str());
    EXPECT_TRUE(eventually([&] { return jobState(daemon, id, "root:f:after") == "7"; }, 60))
        << daemon.log();
    const std::string longState = jobState(daemon, id, "root:f:long");
    EXPECT_NE(longState, "7");
    EXPECT_NE(longState, "");
}

TEST(JobExceptions, AFlowWithAKillHandlerOnAnOverrunIsSubmittedAndRuns) {
    DaemonRunner::Options options;
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"link\" Name=\"root:f:j\"/>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"root:f:j\">"
        "<Exceptions><Exception Type=\"Kill\">"
        "<Event GeneratorType=\"job_except\">Overrun,root:f:j,5</Event>"
        "</Exception></Exceptions></ActivityDef>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();

    std::string answer = callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                    "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");
    // The link job's New passed the job exception generator on its way, and
    // the instance ran to its end with the job Done.
    EXPECT_TRUE(daemon.waitForLog("flow instance id <" + id + "> completed")) << daemon.log();
    EXPECT_NE(daemon.log().find("WKJobExceptionEventGenerator::passedFilter: publish Yes"),
              std::string::npos);
    const std::string info =
        callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
    const size_t job = info.find("<name>" + id + ":root:f:j</name>");
    ASSERT_NE(job, std::string::npos) << info;
    EXPECT_EQ(elementText(info.substr(job), "state"), "7") << info;
}

namespace {

// How many lines of the agent's log begin with the text.
int linesBeginning(const std::string& file, const std::string& text) {
    const std::string all = readFile(file);
    int count = 0;
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) {
            end = all.size();
        }
        count += all.compare(at, text.size(), text) == 0 ? 1 : 0;
        at = end + 1;
    }
    return count;
}

// The alarm mails in the mailbox.
int alarmMails(const std::string& folder) {
    int count = 0;
    for (const MailRun& run : readMailbox(folder)) {
        count += run.input.find("\nSubject: Alarm <") != std::string::npos ? 1 : 0;
    }
    return count;
}

int occurrences(const std::string& all, const std::string& text) {
    int count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace

TEST(JobExceptions, AnUnderrunningJobIsRerunAndAlarmedAlsoAcrossACrash) {
    // The batch job "j" ends at once, far under its five minutes: each end
    // raises the "disk" alarm and reruns it a minute later, twice; the third
    // end passes and the instance completes. The daemon is killed while the
    // first rerun waits: the restart replays the exception and the rerun
    // still comes.
    TempDir files;
    TempDir mailbox;
    const std::string clock = files.write("clock", "1705276800\n");
    const std::string agentLog = files.file("agent.log");
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}, {"QN_MAILSENDER", "wkadmin"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock},
                   {"TZ", "UTC"},
                   {"WK_SIM_MAILBOX", mailbox.path()},
                   {"WK_TEST_AGENT_LOG", agentLog},
                   {"WK_TEST_AGENT_AUTORUN", "1"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    mkdir((daemon.workDir() + "/alarms").c_str(), 0755);
    writeFile(daemon.workDir() + "/alarms/disk.alarm", "NOTIFICATION=EMAIL[ops]\n");
    ASSERT_EQ(
        elementText(
            sendRequest(daemon.port(), "WKDaemonReconfig", "<WK_AlarmReconfig/>", {}, "root").body,
            "return"),
        "0");
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:f:j\"><UserName Value=\"root\"/>"
        "<Command Value=\"/bin/true\"/></JobDef>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"root:f:j\">"
        "<Exceptions>"
        "<Exception Type=\"rerun\" Delay=\"1\" NumberRerun=\"2\">"
        "<Event GeneratorType=\"job_except\">Underrun,root:f:j,5</Event></Exception>"
        "<Exception Type=\"alarm\">"
        "<Event GeneratorType=\"job_except\">Underrun,root:f:j,5</Event>"
        "<JobDef ExecutionType=\"alarm\" Name=\"root:f:notify\"><AlarmDef Value=\"disk\"/>"
        "</JobDef></Exception>"
        "</Exceptions></ActivityDef>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();
    std::string answer = callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                                    "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");
    const std::string job = id + ":root:f:j";
    const std::string history = daemon.workDir() + "/history/history.log.1";

    // The first end: held back, the job waits without a batch job, the
    // alarm job "<instance>:notify" (the instance is <id>:root:f) is mailed.
    ASSERT_TRUE(eventually([&] {
        return readFile(history).find("\"Delayed job rerun with delay of 1 minutes\"") !=
               std::string::npos;
    })) << daemon.log();
    EXPECT_TRUE(eventually([&] {
        return readFile(history).find("\"" + job +
                                      "\" \"Exception handler triggered\" \"Raise alarm\"") !=
               std::string::npos;
    })) << readFile(history);
    ASSERT_TRUE(eventually([&] { return alarmMails(mailbox.path()) == 1; })) << daemon.log();
    EXPECT_NE(readMailbox(mailbox.path())[0].input.find("Subject: Alarm <" + id +
                                                        ":root:f:notify> Raised"),
              std::string::npos)
        << readMailbox(mailbox.path())[0].input;
    EXPECT_TRUE(eventually([&] { return jobState(daemon, id, "root:f:j") == "3"; }))
        << jobState(daemon, id, "root:f:j");
    EXPECT_EQ(linesBeginning(agentLog, "submit "), 1);

    // A crash; the restart replays the exception: the rerun waits for its
    // timer as before, and the alarm, raised when the exception came, is not
    // raised again. The instance was written with the job waiting and its
    // firing count.
    ASSERT_TRUE(daemon.waitForLog("WKJobExceptionHandlerManager::passedFilter: flow instance <" +
                                  id + ":root:f> written again"))
        << daemon.log();
    daemon.stop(9);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    // The replay stores the instance too, on a thread of its own, once the
    // replayed exception has passed every handler: counted as the second
    // end's below, its write would let the clock move before that end's
    // claim.
    const std::string stored = "WKJobExceptionHandlerManager::passedFilter: flow instance <" + id +
                               ":root:f> written again";
    ASSERT_TRUE(daemon.waitForLog(stored, 60)) << daemon.log();
    EXPECT_EQ(linesBeginning(agentLog, "submit "), 1);

    // 00:02: the rerun, a second end and its rerun at 00:04, then the third
    // end exceeds the limit and the instance ends. The clock moves on only
    // once the second end's claim on the job is stored: its history line
    // comes before the claim, and a timer fired in between would rerun the
    // job before the claim marks it waiting.
    const int storedBefore = occurrences(daemon.log(), stored);
    rename(files.write("clock.new", "1705276930\n").c_str(), clock.c_str());
    ASSERT_TRUE(eventually([&] { return linesBeginning(agentLog, "submit ") == 2; }, 60))
        << daemon.log();
    EXPECT_TRUE(eventually([&] {
        return occurrences(readFile(history),
                           "\"Rerun Job\" \"Exception Handler Delay Timeout\"") == 1;
    })) << readFile(history);
    // One record per exception: the replay after the crash wrote none.
    ASSERT_TRUE(eventually([&] {
        return occurrences(readFile(history), "Delayed job rerun with delay of 1 minutes") == 2;
    })) << readFile(history);
    ASSERT_TRUE(eventually([&] { return occurrences(daemon.log(), stored) > storedBefore; }))
        << daemon.log();
    rename(files.write("clock.new", "1705277060\n").c_str(), clock.c_str());
    ASSERT_TRUE(eventually([&] { return linesBeginning(agentLog, "submit ") == 3; }, 60))
        << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("flow instance id <" + id + "> completed", 60)) << daemon.log();
    EXPECT_NE(daemon.log().find("WKJobExceptionHandlerManager::passedFilter: exceeded retrys"),
              std::string::npos);
    EXPECT_EQ(jobState(daemon, id, "root:f:j"), "7");
    // Every end raised the alarm once, the one replayed after the crash
    // not again: three runs. The instance's end mail comes after them.
    EXPECT_TRUE(eventually([&] { return readMailbox(mailbox.path()).size() == 4u; }))
        << readMailbox(mailbox.path()).size();
    EXPECT_EQ(alarmMails(mailbox.path()), 3) << daemon.log();
    EXPECT_EQ(linesBeginning(agentLog, "submit "), 3);
}

// How many times a rerun handler reruns its job: NumberRerun from 1 to 50 as
// written, and 30 when it is absent, 0, negative, above 50 or no number. Each
// row's flow has the batch job "j", which ends at once, under its five
// minutes: the handler reruns it a minute later until its count is spent,
// and the end after that passes. The clock moves two minutes at a time, once
// every waiting rerun's claim is stored, until the last rerun has run.
TEST(JobExceptions, ARerunHandlersCountIsItsNumberRerunOrThirty) {
    TempDir files;
    const long start = 1705276800;  // Monday 15 January 2024, 00:00:00 UTC
    const std::string clock = files.write("clock", std::to_string(start) + "\n");
    const std::string agentLog = files.file("agent.log");
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock},
                   {"TZ", "UTC"},
                   {"WK_TEST_AGENT_LOG", agentLog},
                   {"WK_TEST_AGENT_AUTORUN", "1"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();

    struct Row {
        const char* name;
        const char* attribute;  // empty: no NumberRerun at all
        int reruns;
        std::string id;
    };
    Row rows[] = {
        {"absent", "", 30, ""},
        {"zero", "NumberRerun=\"0\"", 30, ""},
        {"negative", "NumberRerun=\"-3\"", 30, ""},
        {"above", "NumberRerun=\"51\"", 30, ""},
        {"word", "NumberRerun=\"abc\"", 30, ""},
        {"three", "NumberRerun=\"3\"", 3, ""},
    };
    int most = 0;
    for (Row& row : rows) {
        const std::string f = std::string("root:") + row.name;
        const std::string flow = "<TaskweaveReq MainEntry=\"" + f +
                                 "\" Operation=\"Schedule\" Owner=\"root\">"
                                 "<JobDef ExecutionType=\"vyr\" Name=\"" +
                                 f +
                                 ":j\"><UserName Value=\"root\"/>"
                                 "<Command Value=\"/bin/true\"/></JobDef><TaskweaveDef Name=\"" +
                                 f +
                                 "\">"
                                 "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"" +
                                 f +
                                 ":j\">"
                                 "<Exceptions><Exception Type=\"rerun\" Delay=\"1\" " +
                                 row.attribute +
                                 ">"
                                 "<Event GeneratorType=\"job_except\">Underrun," +
                                 f +
                                 ":j,5</Event></Exception>"
                                 "</Exceptions></ActivityDef></TaskweaveDef></TaskweaveReq>";
        const std::string submitted =
            callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                       "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(submitted, "return"), "0") << row.name << submitted << daemon.log();
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + f + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << row.name << answer << daemon.log();
        row.id = elementText(answer, "instanceId");
        most = std::max(most, row.reruns);
    }
    auto job = [](const Row& row) { return row.id + ":root:" + row.name + ":j"; };
    auto stored = [](const Row& row) {
        return "WKJobExceptionHandlerManager::passedFilter: flow instance <" + row.id +
               ":root:" + row.name + "> written again";
    };
    for (int rerun = 1; rerun <= most; ++rerun) {
        SCOPED_TRACE("rerun " + std::to_string(rerun));
        // Each rerun still to come waits with its claim stored: a timer
        // fired before the claim would rerun the job before it is marked
        // waiting.
        for (const Row& row : rows) {
            if (row.reruns >= rerun) {
                ASSERT_TRUE(eventually([&] {
                    return occurrences(daemon.log(), stored(row)) >= rerun;
                })) << row.name
                    << daemon.log();
            }
        }
        rename(files.write("clock.new", std::to_string(start + 120 * rerun) + "\n").c_str(),
               clock.c_str());
        for (const Row& row : rows) {
            if (row.reruns >= rerun) {
                ASSERT_TRUE(eventually([&] {
                    return linesBeginning(agentLog, "submit " + job(row)) == rerun + 1;
                })) << row.name
                    << readFile(agentLog);
            }
        }
    }
    const std::string history = daemon.workDir() + "/history/history.log.1";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(daemon.waitForLog("flow instance id <" + row.id + "> completed", 60))
            << daemon.log();
        EXPECT_EQ(jobState(daemon, row.id, std::string("root:") + row.name + ":j"), "7");
        EXPECT_EQ(linesBeginning(agentLog, "submit " + job(row)), row.reruns + 1);
        EXPECT_EQ(
            occurrences(readFile(history),
                        "\"" + job(row) + "\" \"Rerun Job\" \"Exception Handler Delay Timeout\""),
            row.reruns)
            << readFile(history);
    }
}

// The job array "a" of three elements ends at once, under its five minutes:
// its rerun waits a minute, and the daemon is killed meanwhile. The restart
// replays the array's exception and waits for the same rerun; at 00:02 the
// array runs again, once, and its second end passes the limit.
TEST(JobExceptions, AJobArraysWaitingRerunOutlivesACrash) {
    TempDir files;
    const std::string clock = files.write("clock", "1705276800\n");
    const std::string agentLog = files.file("agent.log");
    DaemonRunner::Options options;
    options.binary = DaemonRunner::testBinary();
    options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
    options.env = {{"WK_TEST_CLOCK_FILE", clock},
                   {"TZ", "UTC"},
                   {"WK_TEST_AGENT_LOG", agentLog},
                   {"WK_TEST_AGENT_AUTORUN", "1"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::string flow =
        "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
        "<JobDef ExecutionType=\"vyr\" Name=\"root:f:a\"><UserName Value=\"root\"/>"
        "<Command Value=\"/bin/true\"/></JobDef>"
        "<TaskweaveDef Name=\"root:f\">"
        "<ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"root:f:a\" "
        "IndexList=\"[1-3]\"><Exceptions>"
        "<Exception Type=\"rerun\" Delay=\"1\" NumberRerun=\"1\">"
        "<Event GeneratorType=\"jobarray_except\">Underrun,root:f:a,5</Event></Exception>"
        "</Exceptions></ActivityDef>"
        "</TaskweaveDef></TaskweaveReq>";
    const std::string submitted =
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon.log();
    const std::string answer =
        callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:f</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon.log();
    const std::string id = elementText(answer, "instanceId");
    const std::string history = daemon.workDir() + "/history/history.log.1";
    const std::string waiting =
        "WKJobArrayExceptionHandlerManager::passedFilter: rerunning job array \"" + id +
        ":root:f:a\" after \"1\" minutes";
    const std::string stored = "WKJobArrayExceptionHandlerManager::passedFilter: flow instance <" +
                               id + ":root:f> written again";
    ASSERT_TRUE(daemon.waitForLog(waiting, 60)) << daemon.log();
    ASSERT_TRUE(daemon.waitForLog(stored, 60)) << daemon.log();
    EXPECT_EQ(linesBeginning(agentLog, "submit "), 1);

    daemon.stop(SIGKILL);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    EXPECT_TRUE(daemon.waitForLog(waiting, 60)) << daemon.log();
    EXPECT_EQ(linesBeginning(agentLog, "submit "), 1) << daemon.log();

    rename(files.write("clock.new", "1705276930\n").c_str(), clock.c_str());
    ASSERT_TRUE(eventually([&] { return linesBeginning(agentLog, "submit ") == 2; }, 60))
        << daemon.log();
    EXPECT_TRUE(daemon.waitForLog("flow instance id <" + id + "> completed", 60)) << daemon.log();
    // Both runs were of the whole array: every element ran twice.
    EXPECT_EQ(occurrences(readFile(agentLog), " [1-3"), 2) << readFile(agentLog);
    EXPECT_EQ(linesBeginning(agentLog, "submit "), 2);
    // One record of the exception, though the restart replayed it.
    EXPECT_EQ(occurrences(readFile(history), "Delayed job rerun with delay of 1 minutes"), 1)
        << readFile(history);
    const int status = daemon.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

namespace {

// The batch job "j" of root's flow ends at once, under its five minutes: its
// rerun waits a minute (its timer comes at 00:02 on the test's clock). Set
// up with the rerun waiting: one submission, the job waiting (3).
class WaitingRerun : public ::testing::Test {
  protected:
    void SetUp() override {
        clock = files.write("clock", "1705276800\n");
        agentLog = files.file("agent.log");
        DaemonRunner::Options options;
        options.binary = DaemonRunner::testBinary();
        options.conf = {{"QN_LOG_MASK", "LOG_DEBUG3"}};
        options.env = {{"WK_TEST_CLOCK_FILE", clock},
                       {"TZ", "UTC"},
                       {"WK_TEST_AGENT_LOG", agentLog},
                       {"WK_TEST_AGENT_AUTORUN", "1"}};
        daemon = std::make_unique<DaemonRunner>(options);
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
        const std::string flow =
            "<TaskweaveReq MainEntry=\"root:f\" Operation=\"Schedule\" Owner=\"root\">"
            "<JobDef ExecutionType=\"vyr\" Name=\"root:f:j\"><UserName Value=\"root\"/>"
            "<Command Value=\"/bin/true\"/></JobDef>"
            "<TaskweaveDef Name=\"root:f\">"
            "<ActivityDef Name=\"j\" ImplementType=\"Job\" ImplementRefer=\"root:f:j\">"
            "<Exceptions>"
            "<Exception Type=\"rerun\" Delay=\"1\" NumberRerun=\"1\">"
            "<Event GeneratorType=\"job_except\">Underrun,root:f:j,5</Event></Exception>"
            "</Exceptions></ActivityDef>"
            "</TaskweaveDef></TaskweaveReq>";
        const std::string submitted =
            callAsRoot(*daemon, "WKScheduler", "WK_SubmitFlow",
                       "<ready>true</ready><xmlFlowDef><![CDATA[" + flow + "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon->log();
        const std::string answer =
            callAsRoot(*daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>root:f</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
        id = elementText(answer, "instanceId");
        history = daemon->workDir() + "/history/history.log.1";
        waiting = "WKJobExceptionHandlerManager::passedFilter: rerunning job \"" + id +
                  ":root:f:j\" after \"1\" minutes";
        ASSERT_TRUE(daemon->waitForLog(waiting, 60)) << daemon->log();
        EXPECT_TRUE(eventually([&] { return jobState(*daemon, id, "root:f:j") == "3"; }))
            << daemon->log();
        EXPECT_EQ(linesBeginning(agentLog, "submit "), 1);
    }

    // A start after a stop: the exception was replayed, the rerun waits for
    // its timer again and the job without a batch job.
    void expectStillWaiting() {
        ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
        EXPECT_TRUE(daemon->waitForLog(waiting, 60)) << daemon->log();
        // The replay logs the wait before its claim marks the job waiting.
        EXPECT_TRUE(eventually([&] { return jobState(*daemon, id, "root:f:j") == "3"; }))
            << jobState(*daemon, id, "root:f:j") << daemon->log();
        EXPECT_EQ(linesBeginning(agentLog, "submit "), 1) << daemon->log();
    }

    // 00:02: the timer comes and the job is rerun once; its second end is
    // past the limit, passes, and the instance completes with the job Done.
    void expectOneRerunAndTheEnd() {
        rename(files.write("clock.new", "1705276930\n").c_str(), clock.c_str());
        ASSERT_TRUE(eventually([&] { return linesBeginning(agentLog, "submit ") == 2; }, 60))
            << daemon->log();
        EXPECT_TRUE(eventually([&] {
            return occurrences(readFile(history),
                               "\"Rerun Job\" \"Exception Handler Delay Timeout\"") == 1;
        })) << readFile(history);
        EXPECT_TRUE(daemon->waitForLog("flow instance id <" + id + "> completed", 60))
            << daemon->log();
        EXPECT_EQ(jobState(*daemon, id, "root:f:j"), "7");
        EXPECT_EQ(linesBeginning(agentLog, "submit "), 2);
        // One record of the exception, however often it was replayed.
        EXPECT_EQ(occurrences(readFile(history), "\"Delayed job rerun with delay of 1 minutes\""),
                  1)
            << readFile(history);
    }

    TempDir files;
    std::string clock;
    std::string agentLog;
    std::unique_ptr<DaemonRunner> daemon;
    std::string id;
    std::string history;
    std::string waiting;
};

}  // namespace

// The daemon is shut down cleanly twice while the rerun waits, and each
// shutdown's snapshot empties the event log: the next start must still wait
// for the rerun instead of submitting the waiting job at once.
TEST_F(WaitingRerun, ItIsKeptOverCleanRestarts) {
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE("clean restart " + std::to_string(restart));
        const int status = daemon->stop();
        ASSERT_TRUE(WIFEXITED(status)) << status << daemon->log();
        ASSERT_NO_FATAL_FAILURE(expectStillWaiting());
    }
    expectOneRerunAndTheEnd();
}

// Three times the shutdown's snapshot is killed while it moves the event log:
// with the next log written beside it, with the log moved away, with the next
// log in its place. Each start finishes or undoes the move and waits for the
// same rerun.
TEST_F(WaitingRerun, ItOutlivesACrashAtEachStepOfTheEventLogsMove) {
    for (const char* step : {"prepared", "moved", "started"}) {
        SCOPED_TRACE(std::string("killed when the log's move is ") + step);
        const std::string fault = daemon->workDir() + "/crash-event-log-" + step;
        writeFile(fault, "");
        const int status = daemon->stop();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status << daemon->log();
        ASSERT_EQ(unlink(fault.c_str()), 0);
        ASSERT_NO_FATAL_FAILURE(expectStillWaiting());
        EXPECT_EQ(occurrences(readFile(history), "\"Delayed job rerun with delay of 1 minutes\""),
                  1)
            << readFile(history);
        EXPECT_NE(access((daemon->workDir() + "/events/qn.events.new").c_str(), F_OK), 0);
    }
    expectOneRerunAndTheEnd();
}
