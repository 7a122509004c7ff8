// Web-portal forms submitted through the stand-in Java launcher, which records
// the arguments it was given and ends as each test asks.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKUtils.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using Strings = std::vector<std::string>;
using Params = std::map<std::string, std::string>;

// An installation whose Java runtime is the stand-in, and a record file.
class WebForm : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* key : {"QN_HOME", "QN_VERSION", "QN_ARCH"}) {
            unsetenv(key);
        }
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_HOME", home.path());
        cfg->setParam("QN_VERSION", "10.2");
        cfg->setParam("QN_ARCH", "linux");
        home.write("10.2/linux/jre/bin/.keep", "");
        std::string launcher = home.file("10.2/linux/jre/bin/java");
        ASSERT_EQ(symlink((std::string(WK_SIM_BIN_DIR) + "/java").c_str(), launcher.c_str()), 0);
        libDir = home.file("10.2/lib/java");
        setenv("WK_SIM_JAVA_RECORD", record.c_str(), 1);
        unsetenv("WK_SIM_JAVA_EXIT");
        unsetenv("WK_SIM_JAVA_SLEEP");
    }

    // The arguments the launcher got, without its process id line.
    Strings arguments() const {
        Strings lines = readLines(record);
        if (!lines.empty()) {
            lines.erase(lines.begin());
        }
        return lines;
    }
    pid_t launcherPid() const {
        Strings lines = readLines(record);
        return lines.empty() ? -1 : atoi(lines.front().c_str() + 4);
    }
    std::string logPath() const {
        std::string dir;
        std::string host;
        WKCfgMgr::getCfgMgr()->getParam("QN_LOGDIR", dir);
        WKUtils::getHostName(host);
        return dir + "/hnx.client.log." + host;
    }

    LogCapture log;
    TempDir home;
    TempDir scratch;
    std::string record = scratch.file("java.args");
    std::string libDir;
};

}  // namespace

TEST_F(WebForm, FieldsAndNamesReachTheClientAsArgumentsOfTheirOwnAndRunNothing) {
    const std::string marker = scratch.file("ran");
    const std::string hostile = "say \"hi\" $(touch " + marker + ") `touch " + marker + "`; '";
    Params params = {{"BasedTemplateName", "leave request"},
                     {"__hnx__NOTE", hostile},
                     {"__hnx__COLOR", "red"},
                     {"__hnx__JOB_NAME", "ignored"},
                     {"Queue", "normal"}};
    std::string output;
    setenv("JAVA_TOOL_OPTIONS", "-Xss2m", 1);
    ASSERT_TRUE(
        submitHNXTemplateForm("job \"1\" $(x)", "tok3n", false, params, output, "inst $(id)"));
    unsetenv("JAVA_TOOL_OPTIONS");
    // The token is in no argument, where every account could read it while
    // the client runs, but among the runtime's tool options, after the
    // site's own; the runtime's line about them, which shows it, is not the
    // client's output.
    EXPECT_EQ(output, "hnxclient stand-in: form leave request\n");
    EXPECT_EQ(readLines(record + ".tool"), Strings{"-Xss2m -Dtovo_token=tok3n"});
    EXPECT_EQ(arguments(),
              (Strings{"-cp", libDir, "-DWKSRV_LOG_LEVEL=DEBUG", "-DWKSRV_LOG_PATH=" + logPath(),
                       "-Dis_flow_based_form=false", "-Dapp_name=leave request",
                       "-Djob_name=job \"1\" $(x)", "-Dinstance_name=inst $(id)", "-jar",
                       libDir + "/hnxclient.jar", "COLOR=red", "NOTE=" + hostile}));
    struct stat st {};
    EXPECT_NE(stat(marker.c_str(), &st), 0) << "a field value was run by a shell";
    EXPECT_EQ(params.count("__hnx__JOB_NAME"), 0u);
    EXPECT_EQ(params.count("FLOW_ID"), 0u);
    // The command is logged without the token.
    EXPECT_NE(log.text().find("submitHNXTemplateForm: The submit command is: "
                              "JAVA_TOOL_OPTIONS=\"-Xss2m -Dtovo_token=********\" " +
                              home.path() + "/10.2/linux/jre/bin/java -cp "),
              std::string::npos);
    EXPECT_NE(log.text().find("-Dtovo_token=********"), std::string::npos);
    EXPECT_EQ(log.text().find("tok3n"), std::string::npos);
}

TEST_F(WebForm, AFlowBasedFormEndsWithItsFlowIdAndTakesThePortalOptions) {
    WKCfgMgr::getCfgMgr()->setParam("QN_HNX_SERVER_URL", "https://portal.example:8443");
    struct Case {
        Params params;
        std::string lastArgument;
    };
    const Case cases[] = {
        {{{"BasedTemplateName", "f"}}, "FLOW_ID="},
        {{{"BasedTemplateName", "f"}, {"FLOW_ID", "42"}, {"__hnx__A", "1"}}, "FLOW_ID=42"},
    };
    for (const Case& c : cases) {
        unlink(record.c_str());
        Params params = c.params;
        std::string output;
        ASSERT_TRUE(submitHNXTemplateForm("flow1", "t", true, params, output, ""));
        Strings args = arguments();
        ASSERT_FALSE(args.empty());
        EXPECT_EQ(args.back(), c.lastArgument);
        EXPECT_EQ(params.count("FLOW_ID"), 1u);
        for (const char* option : {"-DQN_HNX_PROTOCOL=https", "-DQN_HNX_HOST=portal.example",
                                   "-DQN_HNX_PORT=8443", "-Dis_flow_based_form=true"}) {
            EXPECT_NE(std::find(args.begin(), args.end(), option), args.end()) << option;
        }
        for (const std::string& a : args) {
            EXPECT_NE(a.compare(0, 16, "-Dinstance_name="), 0) << "no instance name was given";
        }
    }
}

TEST_F(WebForm, FailuresAreReportedByFalseAndOneLineEach) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_HNX_SERVER_URL", "http://portal");
    std::string output;

    Params noTemplate = {{"__hnx__A", "1"}};
    EXPECT_FALSE(submitHNXTemplateForm("job1", "t", false, noTemplate, output, ""));
    EXPECT_TRUE(
        log.has(3, "submitHNXTemplateForm: Failed to get form application name from job1."));
    EXPECT_TRUE(readLines(record).empty()) << "nothing may be started without a template";

    setenv("WK_SIM_JAVA_EXIT", "3", 1);
    Params params = {{"BasedTemplateName", "f"}};
    EXPECT_FALSE(submitHNXTemplateForm("job2", "t", false, params, output, ""));
    EXPECT_EQ(output, "hnxclient stand-in: form f\n");
    EXPECT_TRUE(log.has(3,
                        "submitHNXTemplateForm: Failed to submit job2 (3, hnxclient stand-in: "
                        "form f\n) to http://portal."));

    // A client that outlives its time-out is killed with its group.
    unsetenv("WK_SIM_JAVA_EXIT");
    setenv("WK_SIM_JAVA_SLEEP", "600", 1);
    cfg->setParam("QN_HNX_SUBMISSION_FORM_TIMEOUT", "1");
    unlink(record.c_str());
    EXPECT_FALSE(submitHNXTemplateForm("job3", "t", false, params, output, ""));
    EXPECT_NE(log.text().find("submitHNXTemplateForm: Failed to submit job3 (102, "),
              std::string::npos);
    pid_t pid = launcherPid();
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(kill(pid, 0) == -1 && errno == ESRCH);

    cfg->setParam("QN_ARCH", "");
    EXPECT_FALSE(submitHNXTemplateForm("job4", "t", false, params, output, ""));
    EXPECT_TRUE(log.has(3, "submitHNXTemplateForm: The Java environment cannot be found."));
}
