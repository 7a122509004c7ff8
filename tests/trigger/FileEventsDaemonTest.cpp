// File events in the real daemon, polling every second or two: a published
// flow started by a file's arrival with the file's names in its scope, a job
// that waits until a file exists, and files that come at any moment after a
// flow's submission.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

class FileEventsDaemon : public ::testing::Test {
  protected:
    FileEventsDaemon() : m_in(m_files.file("in")) {
        mkdir(m_in.c_str(), 0755);
        DaemonRunner::Options o;
        o.binary = DaemonRunner::testBinary();
        // The polls show at level 9.
        o.conf = {{"QN_FILEAGENT_SENSITIVITY", "1"}, {"QN_LOG_MASK", "LOG_DEBUG2"}};
        daemon = std::make_unique<DaemonRunner>(o);
        daemon->setEnv("WK_TEST_AGENT_LOG", daemon->dir().file("agent.log"));
        daemon->setEnv("WK_TEST_AGENT_AUTORUN", "0");
    }

    std::string ask(const std::string& service, const std::string& request,
                    const std::string& inner) const {
        RawResponse r = sendRequest(daemon->port(), service,
                                    "<" + request + ">" + inner + "</" + request + ">");
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }

    void submit(const std::string& document) const {
        std::string answer =
            ask("WKScheduler", "WK_SubmitFlow",
                "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    }

    std::string agentLog() const { return readFile(daemon->dir().file("agent.log")); }

    TempDir m_files;
    std::string m_in;
    std::unique_ptr<DaemonRunner> daemon;
};

std::string oneJob(const std::string& flow, const std::string& flowEvents,
                   const std::string& jobEvents) {
    return "<TaskweaveReq MainEntry=\"root:" + flow +
           "\" Operation=\"Schedule\" Owner=\"root\"><JobDef ExecutionType=\"vyr\" "
           "Name=\"root:" +
           flow +
           ":step\"><UserName Value=\"root\"/><Command "
           "Value=\"/bin/true\"/></JobDef><TaskweaveDef Name=\"root:" +
           flow + "\">" + flowEvents +
           "<ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"root:" + flow +
           ":step\">" + jobEvents + "</ActivityDef></TaskweaveDef></TaskweaveReq>";
}

std::string fileEvent(const std::string& condition) {
    return "<Events CombinationType=\"And\"><Event GeneratorType=\"FileAgent_v1.0\">" + condition +
           "</Event></Events>";
}

}  // namespace

TEST_F(FileEventsDaemon, AnArrivingFileStartsTheFlowWithItsNamesInTheScope) {
    writeFile(m_in + "/x1.dat", "there before");
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    submit(oneJob("onfile", fileEvent("arrival(" + m_in + "/*.dat)"), ""));
    // The first polls only take note of x1.dat.
    ASSERT_TRUE(daemon->waitForLog("WKFileEventDef::checkEvent", 30)) << daemon->log();
    ASSERT_TRUE(eventually([&] {
        return countOf(daemon->log(), "WKFileEventDef::checkEvent") >= 3;
    })) << daemon->log();
    EXPECT_EQ(agentLog().find("submit"), std::string::npos) << agentLog();

    writeFile(m_in + "/x3.dat", "new");
    ASSERT_TRUE(eventually([&] {
        return agentLog().find("submit 1:root:onfile:step") != std::string::npos;
    })) << agentLog()
        << daemon->log();
    std::string vars =
        ask("WKDaemonReconfig", "WK_GetVariableValues", "<scope>1:root:onfile</scope>");
    EXPECT_NE(vars.find("<QN_EVENT__01011011__1__01011101___FILENAME>" + m_in +
                        "/x3.dat</QN_EVENT__01011011__1__01011101___FILENAME>"),
              std::string::npos)
        << vars;
    EXPECT_NE(vars.find("<QN_EVENT_1_FILENAME_BASE>x3.dat</QN_EVENT_1_FILENAME_BASE>"),
              std::string::npos)
        << vars;
    std::string log = readFile(daemon->workDir() + "/variable/variable.log");
    EXPECT_NE(log.find("QN_EVENT[1]_FILENAME=" + m_in + "/x3.dat"), std::string::npos) << log;
    EXPECT_NE(log.find("QN_EVENT_1_FILENAME_BASE=x3.dat"), std::string::npos) << log;
    // One file, one instance.
    EXPECT_EQ(countOf(agentLog(), "submit"), 1) << agentLog();
}

TEST_F(FileEventsDaemon, AJobWaitsUntilItsFileExists) {
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    submit(oneJob("waiter", "", fileEvent("exist(#{DIR}/go)")));
    std::string answer =
        ask("WKScheduler", "WK_TriggerFlow",
            "<flowName>root:waiter</flowName><variableList>DIR=" + m_in + "</variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer << daemon->log();
    ASSERT_TRUE(eventually([&] {
        return countOf(daemon->log(), "WKFileEventDef::checkEvent") >= 2;
    })) << daemon->log();
    EXPECT_EQ(agentLog().find("submit"), std::string::npos) << agentLog();
    writeFile(m_in + "/go", "");
    EXPECT_TRUE(eventually([&] {
        return agentLog().find("submit 1:root:waiter:step") != std::string::npos;
    })) << agentLog()
        << daemon->log();
}

// A file that comes at any moment after its flow was submitted starts the
// flow: dropped at once, before the agent's first poll of the new flow, on
// it, or after it. Each offset has a flow and a folder of its own; the flow's
// batch job, run through the stand-in batch system, writes the name of the
// file that started it.
TEST(FileArrival, EveryFileThatComesAfterTheSubmissionStartsItsFlow) {
    TempDir files;
    DaemonRunner::Options o;
    o.conf = {{"QN_FILEAGENT_SENSITIVITY", "2"}};
    DaemonRunner daemon(o);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    // Milliseconds between the submission's answer and the file, around the
    // two-second polls.
    const std::vector<int> offsets = {0,    100,  300,  600,  900,  1200, 1500, 1800,
                                      1950, 2050, 2300, 2700, 3100, 3600, 4100, 5000};
    std::vector<std::thread> drops;
    std::vector<std::string> failures(offsets.size());
    for (size_t i = 0; i < offsets.size(); ++i) {
        const std::string name = "drop" + std::to_string(i);
        const std::string folder = files.file(name);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        const std::string flow =
            "<TaskweaveReq MainEntry=\"root:" + name +
            "\" Operation=\"Schedule\" Owner=\"root\"><JobDef ExecutionType=\"vyr\" "
            "Name=\"root:" +
            name +
            ":seen\"><UserName Value=\"root\"/><JobCmdLine Value=\"echo "
            "#{QN_EVENT_1_FILENAME_BASE} &gt;&gt; " +
            folder +
            ".out\"/></JobDef>"
            "<TaskweaveDef Name=\"root:" +
            name + "\">" + fileEvent("arrival(" + folder + "/*.dat)") +
            "<ActivityDef Name=\"seen\" ImplementType=\"Job\" ImplementRefer=\"root:" + name +
            ":seen\"/></TaskweaveDef></TaskweaveReq>";
        drops.emplace_back([&, i, flow, folder] {
            RawResponse r = sendRequest(daemon.port(), "WKScheduler",
                                        "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" +
                                            flow + "]]></xmlFlowDef></WK_SubmitFlow>");
            if (elementText(r.body, "return") != "0") {
                failures[i] = r.raw;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(offsets[i]));
            writeFile(folder + "/in" + std::to_string(i) + ".dat", "x");
        });
    }
    for (std::thread& t : drops) {
        t.join();
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        ASSERT_EQ(failures[i], "") << i;
    }
    for (size_t i = 0; i < offsets.size(); ++i) {
        const std::string out = files.file("drop" + std::to_string(i)) + ".out";
        const std::string wanted = "in" + std::to_string(i) + ".dat\n";
        EXPECT_TRUE(eventually([&] { return readFile(out) == wanted; }, 90))
            << "a file " << offsets[i] << " ms after the submission: \"" << readFile(out) << "\"\n"
            << daemon.log();
    }
}
