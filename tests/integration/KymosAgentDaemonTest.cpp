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

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

using namespace daemonflows;

// A flow of root's with one mainframe job whose template names the output
// file, two batch files and no check interval.
std::string flowDocument(const std::string& outFile) {
    return rootFlowDocument(
        "mf", {{"step",
                "kymos",
                {},
                "<TemplateData TemplateName=\"kymos\" Version=\"1\"><Submission><Param "
                "Name=\"MFHost\" Input=\"mf01\"/><Param Name=\"LoginUser\" Input=\"op7\"/><Param "
                "Name=\"Password\" Input=\"s3cret\"/><Param Name=\"BTLFile\"><Repeat "
                "Input=\"a\"/><Repeat Input=\"b\"/></Param><Param Name=\"OutputFile\" Input=\"" +
                    outFile + "\"/></Submission></TemplateData>"}});
}

}  // namespace

TEST(KymosAgentDaemon, AMainframeJobRunsTheCompanionProgramThroughTheBatchSystem) {
    ASSERT_EQ(access((DaemonRunner::simDir() + "/kymos").c_str(), X_OK), 0)
        << "the stand-in companion program is not built";
    TempDir out;
    auto daemon = std::make_unique<DaemonRunner>(rootDemoOptions());
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();

    const std::string outFile = out.file("mf.out");
    const long instance = publishAndTrigger(*daemon, "mf", flowDocument(outFile));
    ASSERT_GT(instance, 0);
    const std::string id = std::to_string(instance);
    const std::string info = waitForInstanceState(*daemon, instance, "2");
    EXPECT_EQ(elementText(info, "state"), "2") << info << daemon->log();
    EXPECT_EQ(readFile(outFile),
              "KYMOS_HOST=mf01\nKYMOS_LOGIN=op7\nKYMOS_BTL_ON_KYMOS=\nKYMOS_BTL_FILE=a, b\n"
              "KYMOS_OUT_FILE=" +
                  outFile +
                  "\nKYMOS_RUN_TIME=1\nKYMOS_INTERVAL=1\nKYMOS_TIMEOUT=0\nKYMOS_PASS given\n");
    // The submission went through vqsub with the companion program as its
    // command; the mainframe password is in neither the history nor the log.
    const std::string history = historyText(*daemon);
    EXPECT_NE(history.find("/vqsub\" -J '" + id + ":root:mf:step'"), std::string::npos) << history;
    EXPECT_NE(history.find(" '" + DaemonRunner::simDir() + "/kymos'"), std::string::npos)
        << history;
    EXPECT_EQ(history.find("s3cret"), std::string::npos);
    EXPECT_EQ(daemon->log().find("s3cret"), std::string::npos);
    int status = daemon->stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << daemon->log();
}
