// The real daemon runs a mainframe job: the job is submitted through the
// stand-in batch system's vqsub as the companion program "kymos", whose
// stand-in writes the job's output file from the KYMOS_ variables it got.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, "root")
        .body;
}

// A flow of root's with one mainframe job whose template names the output
// file, two batch files and no check interval.
std::string flowDocument(const std::string& outFile) {
    const std::string flow = "root:mf";
    const std::string job =
        "<JobDef ExecutionType=\"kymos\" Name=\"" + flow +
        ":step\"><UserName Value=\"root\"/><TemplateData TemplateName=\"kymos\" Version=\"1\">"
        "<Submission><Param Name=\"MFHost\" Input=\"mf01\"/><Param Name=\"LoginUser\" "
        "Input=\"op7\"/><Param Name=\"Password\" Input=\"s3cret\"/><Param Name=\"BTLFile\">"
        "<Repeat Input=\"a\"/><Repeat Input=\"b\"/></Param><Param Name=\"OutputFile\" Input=\"" +
        outFile + "\"/></Submission></TemplateData></JobDef>";
    return "<TaskweaveReq MainEntry=\"" + flow + "\" Operation=\"Schedule\" Owner=\"root\">" + job +
           "<TaskweaveDef Name=\"" + flow + "\"><ActivityDef Name=\"step\" " +
           "ImplementType=\"Job\" ImplementRefer=\"" + flow + ":step\"/></TaskweaveDef>" +
           "</TaskweaveReq>";
}

}  // namespace

TEST(KymosAgentDaemon, AMainframeJobRunsTheCompanionProgramThroughTheBatchSystem) {
    ASSERT_EQ(access((DaemonRunner::simDir() + "/kymos").c_str(), X_OK), 0)
        << "the stand-in companion program is not built";
    TempDir out;
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root"},
                    {"QN_DEMO", "Y"},
                    {"QN_LOG_MASK", "LOG_DEBUG"},
                    {"QN_DEFAULT_FLOW_WORKING_DIR", "/tmp"}};
    auto daemon = std::make_unique<DaemonRunner>(options);
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();

    const std::string outFile = out.file("mf.out");
    std::string submitted = call(
        *daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument(outFile) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    std::string answer = call(*daemon, "WKScheduler", "WK_TriggerFlow",
                              "<flowName>root:mf</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    const std::string id = elementText(answer, "instanceId");

    std::string info;
    EXPECT_TRUE(eventually(
        [&] {
            info = call(*daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id>" + id + "</id>");
            return elementText(info, "state") == "2";
        },
        90))
        << info << daemon->log();
    EXPECT_EQ(readFile(outFile),
              "KYMOS_HOST=mf01\nKYMOS_LOGIN=op7\nKYMOS_BTL_ON_KYMOS=\nKYMOS_BTL_FILE=a, b\n"
              "KYMOS_OUT_FILE=" +
                  outFile +
                  "\nKYMOS_RUN_TIME=1\nKYMOS_INTERVAL=1\nKYMOS_TIMEOUT=0\nKYMOS_PASS given\n");
    // The submission went through vqsub with the companion program as its
    // command; the mainframe password is in neither the history nor the log.
    std::string history;
    for (const auto& entry : std::filesystem::directory_iterator(daemon->workDir() + "/history")) {
        history += readFile(entry.path().string());
    }
    for (size_t at = history.find("quotequote"); at != std::string::npos;
         at = history.find("quotequote", at)) {
        history.replace(at, 10, "\"");
    }
    EXPECT_NE(history.find("/vqsub\" -J '" + id + ":root:mf:step'"), std::string::npos) << history;
    EXPECT_NE(history.find(" '" + DaemonRunner::simDir() + "/kymos'"), std::string::npos)
        << history;
    EXPECT_EQ(history.find("s3cret"), std::string::npos);
    EXPECT_EQ(daemon->log().find("s3cret"), std::string::npos);
    int status = daemon->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon->log();
}
