// File events in the real daemon, polling every second: a published flow
// started by a file's arrival with the file's names in its scope, and a job
// that waits until a file exists.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <memory>
#include <string>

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
