// The web-form agent submits a job as a portal form through the stand-in
// Java launcher, which records its arguments; the mainframe agent turns a
// job's submission template into the KYMOS_ variables of the companion
// program it submits through the batch system.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SubmitLine.h"
#include "common/WKCfgMgr.h"
#include "daemon/WKCrypto.h"
#include "daemon/WKSnapshotService.h"
#include "execution/WKExternalExecutionBase.h"
#include "execution/WKKymosExecutionAgent.h"
#include "execution/WKSubmissionFormExecutionAgent.h"
#include "flow/WKJob.h"
#include "flow/WKTemplateData.h"
#include "instance/WKJobInstance.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

using Strings = std::vector<std::string>;
using Attributes = std::map<std::string, std::string>;
using Environment = std::map<std::string, std::string>;

bool has(const Strings& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class AgentKinds : public ctltest::ControllerTest {
  protected:
    AgentKinds() : ControllerTest(1) {
        WKSnapshotService::init();
        for (const char* key :
             {"QN_HOME", "QN_VERSION", "QN_ARCH", "QN_ENVDIR", "QN_SERVERDIR", "VYR_BINDIR",
              "VYR_ENVDIR", "WK_SIM_JAVA_EXIT", "WK_SIM_JAVA_SLEEP", "WK_SIM_JAVA_OUTPUT"}) {
            unsetenv(key);
        }
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_HOME", m_home.path());
        cfg->setParam("QN_VERSION", "10.2");
        cfg->setParam("QN_ARCH", "linux");
        m_home.write("10.2/linux/jre/bin/.keep", "");
        const std::string launcher = m_home.file("10.2/linux/jre/bin/java");
        EXPECT_EQ(symlink((std::string(WK_SIM_BIN_DIR) + "/java").c_str(), launcher.c_str()), 0);
        setenv("WK_SIM_JAVA_RECORD", m_record.c_str(), 1);
        std::filesystem::create_directories(m_work.file("tmp"));
    }
    ~AgentKinds() override { WKSnapshotService::cleanup(); }

    static Ref<WKJobInstance> job(const std::string& type, const std::string& name,
                                  const Attributes& attributes, const std::string& owner) {
        Ref<WKJobInstance> made = new WKJobInstance(
            insttest::makeJob(type, name.substr(name.find(':') + 1), attributes), name);
        made->setOwner(owner);
        return made;
    }
    // The launcher's arguments, without its process id line.
    Strings clientArguments() const {
        Strings lines = readLines(m_record);
        if (!lines.empty()) {
            lines.erase(lines.begin());
        }
        return lines;
    }
    // The history records about the key: "action|data|user".
    Strings recordsOf(const std::string& key) const {
        Strings found;
        for (const auto& fields : historyRecords()) {
            if (fields.size() >= 6 && fields[3] == key) {
                found.push_back(fields[4] + "|" + fields[5] + "|" + fields[1]);
            }
        }
        return found;
    }

    TempDir m_home;
    std::string m_record = m_work.file("java.args");
};

TEST_F(AgentKinds, FormWorkersAreOneToFiveElseTwo) {
    struct Case {
        const char* setting;
        int workers;
    };
    const Case cases[] = {{nullptr, 2}, {"0", 2}, {"6", 2}, {"abc", 2}, {"1", 1}, {"5", 5}};
    for (const Case& c : cases) {
        // The missing key comes first: nothing has set it yet.
        if (c.setting != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_SUBMISSION_FORM_EXEC_AGENT_THREADS", c.setting);
        }
        WKSubmissionFormExecutionAgent agent;
        EXPECT_EQ(agent.getNumThreads(), c.workers) << (c.setting ? c.setting : "missing");
        EXPECT_EQ(agent.getName(), "submissionForm");
    }
}

TEST_F(AgentKinds, AFormGoesToTheClientWithItsFieldsAndAnOwnersToken) {
    setVariable("12:u:f", "days", "3");
    setVariable("12:u:f", "blank", "");
    WKSubmissionFormExecutionAgent agent;
    Ref<WKJobInstance> j = job("submissionForm", "12:u:f:leave",
                               {{"BasedTemplateName", "leave request"},
                                {"__hnx__DAYS", "#{days}"},
                                {"__hnx__BLANK", "#{blank}"},
                                {"__hnx__NOTE", "it's $(id)"}},
                               "alice");
    bool requeue = true;
    bool killed = true;
    const time_t before = time(nullptr);
    ASSERT_TRUE(agent.submitToAgent(j, requeue, killed, Ref<WKExternalExecutionBase>()));
    EXPECT_FALSE(requeue);
    EXPECT_FALSE(killed);

    const Strings args = clientArguments();
    EXPECT_TRUE(has(args, "-Dis_flow_based_form=false")) << ::testing::PrintToString(args);
    EXPECT_TRUE(has(args, "-Dapp_name=leave request"));
    EXPECT_TRUE(has(args, "-Djob_name=12:u:f:leave"));
    EXPECT_TRUE(has(args, "DAYS=3"));
    EXPECT_TRUE(has(args, "NOTE=it's $(id)"));
    // A field that substitutes to nothing is not passed.
    for (const std::string& arg : args) {
        EXPECT_NE(arg.rfind("BLANK", 0), 0u) << arg;
    }
    // The token deciphers to the owner and the time of the submission.
    // It reaches the client in the runtime's tool options, never among the
    // arguments that every account can read.
    for (const std::string& arg : args) {
        EXPECT_NE(arg.rfind("-Dtovo_token=", 0), 0u) << arg;
    }
    const Strings tool = readLines(m_record + ".tool");
    ASSERT_EQ(tool.size(), 1u);
    ASSERT_EQ(tool[0].rfind("-Dtovo_token=", 0), 0u) << tool[0];
    const std::string token = tool[0].substr(13);
    ASSERT_FALSE(token.empty());
    std::string plain;
    ASSERT_EQ(WKCrypto::unmarshallChannel(token, plain), 0);
    ASSERT_EQ(plain.rfind("alice:", 0), 0u) << plain;
    const long seconds = std::stol(plain.substr(6));
    EXPECT_GE(seconds, static_cast<long>(before));
    EXPECT_LE(seconds, static_cast<long>(time(nullptr)));
    EXPECT_NE(m_log.text().find("WKSubmissionFormExecutionAgent::submitToAgent: The form "
                                "alice:12:u:f:leave was submitted.."),
              std::string::npos);
    // One list: the begin and end of two separate copies walk no list at all.
    const Strings records = recordsOf("12:u:f:leave");
    EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                             [](const std::string& r) { return r.rfind("Fail", 0) == 0; }));
}

TEST_F(AgentKinds, AFailedFormLeavesTheClientsReasonAndAnOwnerlessOneRunsNothing) {
    WKSubmissionFormExecutionAgent agent;
    struct Case {
        const char* output;
        const char* reason;
    };
    // After the first colon (its blank kept), up to the first line end.
    const Case cases[] = {
        {"Error: form closed\r\nat line 2\n", " form closed"},
        {"no portal here\nsecond line\n", "no portal here"},
        {"a:b:c\n", "b:c"},
    };
    setenv("WK_SIM_JAVA_EXIT", "3", 1);
    int n = 0;
    for (const Case& c : cases) {
        setenv("WK_SIM_JAVA_OUTPUT", c.output, 1);
        const std::string name = "12:u:f:form" + std::to_string(n++);
        bool requeue = true;
        bool killed = true;
        EXPECT_FALSE(
            agent.submitToAgent(job("submissionForm", name, {{"BasedTemplateName", "t"}}, "bob"),
                                requeue, killed, Ref<WKExternalExecutionBase>()));
        EXPECT_FALSE(requeue);
        EXPECT_FALSE(killed);
        EXPECT_EQ(recordsOf(name), Strings{"Fail to submit form|" + std::string(c.reason) + "|bob"})
            << c.output;
        EXPECT_EQ(WKSubmissionFormExecutionAgent::failureReason(c.output), c.reason);
    }

    unlink(m_record.c_str());
    bool requeue = true;
    bool killed = true;
    EXPECT_FALSE(agent.submitToAgent(
        job("submissionForm", "12:u:f:orphan", {{"BasedTemplateName", "t"}}, ""), requeue, killed,
        Ref<WKExternalExecutionBase>()));
    EXPECT_FALSE(requeue);
    EXPECT_NE(m_log.text().find("The owner of form 12:u:f:orphan is empty."), std::string::npos);
    EXPECT_EQ(access(m_record.c_str(), F_OK), -1) << "the client ran without an owner";
    EXPECT_TRUE(recordsOf("12:u:f:orphan").empty());
    // Forms are never built into a command line.
    std::string command;
    Environment environment;
    EXPECT_FALSE(agent._buildCommand("bob", command, job("submissionForm", "12:u:f:x", {}, "bob"),
                                     environment));
}

// A mainframe job whose template gives the parameters, each with its values.
Ref<WKJobInstance> mainframeJob(const std::map<std::string, Strings>& parameters,
                                const Attributes& attributes = {}) {
    Ref<WKJob> definition = insttest::makeJob("kymos", "u:f:mf", attributes);
    WKTemplateData data;
    data.setTemplateName("kymos");
    for (const auto& entry : parameters) {
        WKTemplateParameter parameter;
        parameter.setName(entry.first);
        parameter.getInputs() = entry.second;
        data.getSubmissionParameters()[entry.first] = parameter;
    }
    definition->setTemplateData(data);
    Ref<WKJobInstance> made = new WKJobInstance(definition, "12:u:f:mf");
    made->setOwner("alice");
    return made;
}

TEST_F(AgentKinds, MainframeVariablesComeFromTheTemplateWithTheirDefaults) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("VYR_BINDIR", "/opt/vyr/bin");
    cfg->setParam("QN_VERSION", "10.2");
    setenv("QN_SERVERDIR", "/srv/qn/etc", 1);
    WKKymosExecutionAgent agent;
    EXPECT_EQ(agent.getName(), "kymos");
    EXPECT_EQ(agent.getNumThreads(), 1);

    Environment environment;
    std::string command;
    ASSERT_TRUE(agent.createJobCommandLine(mainframeJob({{"BTLFile", {"a", "b"}},
                                                         {"Password", {"s3cret"}},
                                                         {"RunTimeEstimate", {"5"}},
                                                         {"LoginUser", {"mf01"}}}),
                                           command, environment));
    EXPECT_EQ(command, "/srv/qn/etc/kymos");
    EXPECT_EQ(environment["KYMOS_BTL_FILE"], "a, b");
    EXPECT_EQ(environment["KYMOS_INTERVAL"], "1");
    EXPECT_EQ(environment["KYMOS_RUN_TIME"], "5");
    EXPECT_EQ(environment["KYMOS_TIMEOUT"], "0");
    EXPECT_EQ(environment["KYMOS_LOGIN"], "mf01");
    EXPECT_EQ(environment["KYMOS_PASS"], "s3cret");
    EXPECT_EQ(environment["KYMOS_HOST"], "");
    EXPECT_EQ(environment["QN_SERVERDIR"], "/srv/qn/etc");
    EXPECT_EQ(environment["VYR_BINDIR"], "/opt/vyr/bin");
    EXPECT_EQ(environment["QN_VERSION"], "10.2");
    const std::string log = m_log.text();
    EXPECT_NE(log.find("getAttributeValue: Unable to read configuration parameters from `MFHost'."),
              std::string::npos);
    EXPECT_NE(log.find("Setting environment variable failed (KYMOS_HOST)"), std::string::npos);
    // The password reaches the program only.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
    EXPECT_NE(log.find("<Password> has value: ********"), std::string::npos);

    // The daemon's own environment wins over the configuration.
    setenv("VYR_BINDIR", "/env/bin", 1);
    environment.clear();
    ASSERT_TRUE(agent.createJobCommandLine(mainframeJob({}), command, environment));
    EXPECT_EQ(environment["VYR_BINDIR"], "/env/bin");
    EXPECT_EQ(environment["KYMOS_BTL_FILE"], "");
    EXPECT_EQ(environment["KYMOS_INTERVAL"], "1");
    unsetenv("VYR_BINDIR");
    unsetenv("QN_SERVERDIR");
}

TEST_F(AgentKinds, AMainframeJobIsSubmittedAsTheCompanionProgramWithItsVariables) {
    WKCfgMgr::getCfgMgr()->setParam("VYR_BINDIR", "/opt/vyr/bin");
    setenv("QN_SERVERDIR", "/srv/qn/etc", 1);
    WKKymosExecutionAgent agent;
    std::string command;
    Environment environment;
    ASSERT_TRUE(agent._buildCommand("alice", command, mainframeJob({{"BTLFile", {"a", "b"}}}),
                                    environment));
    EXPECT_EQ(command.rfind("\"/opt/vyr/bin//vqsub\" -J '12:u:f:mf'", 0), 0u) << command;
    const std::string tail = " '/srv/qn/etc/kymos'";
    ASSERT_GE(command.size(), tail.size());
    EXPECT_EQ(command.substr(command.size() - tail.size()), tail) << command;
    EXPECT_EQ(environment["KYMOS_BTL_FILE"], "a, b");
    // The submit command reads the line back to the job's name and program.
    const std::vector<std::string> words = submitline::shellWords(command);
    for (const auto& form : {words, submitline::glued(words)}) {
        const submitline::Parsed parsed = submitline::parse(form);
        EXPECT_EQ(parsed.rc, 0) << parsed.message;
        EXPECT_EQ(parsed.fields.at("J"), "12:u:f:mf");
        EXPECT_EQ(parsed.rest, std::vector<std::string>{"/srv/qn/etc/kymos"});
    }
    // The job script exports them to the submission, whose job inherits them.
    std::string script;
    std::string output;
    ASSERT_EQ(agent.createScript("alice", command, environment, "",
                                 mainframeJob({{"BTLFile", {"a", "b"}}}), script, output),
              0);
    const std::string text = readFile(script);
    EXPECT_NE(text.find("\nKYMOS_BTL_FILE='a, b'\nexport KYMOS_BTL_FILE\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\nKYMOS_INTERVAL='1'\nexport KYMOS_INTERVAL\n"), std::string::npos);
    unlink(script.c_str());
    unlink(output.c_str());
    unsetenv("QN_SERVERDIR");
}

}  // namespace
