// Sub-flows that are portal forms: what reaches the portal's client (the
// stand-in Java launcher records its arguments), and how the sub-flow ends
// when the form cannot go out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstance.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

bool contains(const Strings& lines, const std::string& line) {
    for (const std::string& candidate : lines) {
        if (candidate == line) {
            return true;
        }
    }
    return false;
}

class Form : public ctltest::ControllerTest {
  protected:
    Form() {
        for (const char* key : {"QN_HOME", "QN_VERSION", "QN_ARCH"}) {
            unsetenv(key);
        }
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_HOME", m_home.path());
        cfg->setParam("QN_VERSION", "10.2");
        cfg->setParam("QN_ARCH", "linux");
        m_home.write("10.2/linux/jre/bin/.keep", "");
        std::string launcher = m_home.file("10.2/linux/jre/bin/java");
        EXPECT_EQ(symlink((std::string(WK_SIM_BIN_DIR) + "/java").c_str(), launcher.c_str()), 0);
        setenv("WK_SIM_JAVA_RECORD", m_record.c_str(), 1);
        unsetenv("WK_SIM_JAVA_EXIT");
        unsetenv("WK_SIM_JAVA_SLEEP");

        m_parent = instance("12:f");
        m_form = addSubFlow(m_parent, "leave");
        m_parent->setMainFlowInstance(m_parent.get());
        m_job = addJob(m_form, "f:leave:x");
        Ref<WKFlow> flow = m_form->getFlow();
        flow->setAttribute("IsSubmissionForm", "Yes");
        flow->setAttribute("BasedTemplateName", "leave request");
        flow->setAttribute("__hnx__DAYS", "#{days}");
        flow->setAttribute("__hnx__BLANK", "#{blank}");
        flow->setAttribute("__hnx__NOTE", "to #{where}");
        flow->setAttribute("FLOW_ID", "999");
        setVariable("12:f:leave", "days", "3");
        setVariable("12:f:leave", "blank", "");
    }

    // The launcher's arguments, without its process id line; none when it
    // never ran.
    Strings arguments() const {
        Strings lines;
        std::string text = readFile(m_record);
        size_t start = 0;
        for (size_t end = text.find('\n'); end != std::string::npos;
             start = end + 1, end = text.find('\n', start)) {
            lines.push_back(text.substr(start, end - start));
        }
        if (!lines.empty()) {
            lines.erase(lines.begin());
        }
        return lines;
    }

    // The token, from the runtime's tool options: no argument holds it.
    std::string token() const {
        for (const std::string& argument : arguments()) {
            EXPECT_NE(argument.rfind("-Dtovo_token=", 0), 0u) << argument;
        }
        const std::string options = readFile(m_record + ".tool");
        const size_t at = options.find("-Dtovo_token=");
        if (at == std::string::npos) {
            return std::string();
        }
        const size_t from = at + 13;
        return options.substr(from, options.find_first_of(" \n", from) - from);
    }

    // The history records' actions, with their data, of one key.
    Strings actionsOf(const std::string& key) const {
        Strings actions;
        for (const auto& record : historyRecords()) {
            if (record.size() >= 6 && record[3] == key) {
                actions.push_back(record[4] + "|" + record[5]);
            }
        }
        return actions;
    }

    void expectEndedInExit() {
        EXPECT_EQ(m_form->getState(), WKFlowState::Exit);
        EXPECT_EQ(m_form->getStatusCode(), 127);
        EXPECT_GT(m_form->getFinishTime().getTime(), 0);
        EXPECT_EQ(m_job->getState(), WKJobState::Waiting);
    }

    TempDir m_home;
    TempDir m_scratch;
    std::string m_record = m_scratch.file("java.args");
    Ref<WKFlowInstance> m_parent;
    Ref<WKFlowInstance> m_form;
    Ref<WKJobInstance> m_job;
};

}  // namespace

TEST_F(Form, TheFormGoesOutWithTheFlowsAttributesForItsOwner) {
    ASSERT_EQ(m_form->getController()->prepareVarsForFlowBasedForm(12), 1);
    Strings args = arguments();
    EXPECT_TRUE(contains(args, "-Dis_flow_based_form=true"));
    EXPECT_TRUE(contains(args, "-Dapp_name=leave request"));
    EXPECT_TRUE(contains(args, "-Djob_name=leave"));
    EXPECT_TRUE(contains(args, "-Dinstance_name=f:leave"));
    EXPECT_TRUE(contains(args, "DAYS=3"));
    // Substituted as far as it goes, and said so.
    EXPECT_TRUE(contains(args, "NOTE=to #{where}") || contains(args, "NOTE=to "));
    EXPECT_TRUE(m_log.has(4,
                          "WKFlowInstanceController::prepareVarsForFlowBasedForm(): Failed to "
                          "substitute __hnx__NOTE=to #{where} for from alice:leave"));
    // Empty after substitution: not passed at all.
    for (const std::string& argument : args) {
        EXPECT_NE(argument.rfind("BLANK=", 0), 0u) << argument;
    }
    // The instance's id, whatever an attribute of that name says.
    EXPECT_TRUE(contains(args, "FLOW_ID=12"));
    EXPECT_FALSE(contains(args, "FLOW_ID=999"));
    EXPECT_TRUE(m_log.has(
        7,
        "WKFlowInstanceController::prepareVarsForFlowBasedForm(): The form alice:leave was "
        "submitted.."));

    // The token names the owner to the portal and is never written down.
    std::string sent = token();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(m_log.text().find(sent), std::string::npos);
    EXPECT_EQ(readFile(m_work.file("history/history.log.1")).find(sent), std::string::npos);
    EXPECT_EQ(m_form->getState(), WKFlowState::Waiting);
}

TEST_F(Form, AFormWithoutOwnerEndsTheSubFlowAndNothingRuns) {
    m_form->setOwner("");
    m_form->start();
    expectEndedInExit();
    EXPECT_TRUE(arguments().empty());
    EXPECT_TRUE(m_log.has(3,
                          "WKFlowInstanceController::prepareVarsForFlowBasedForm(): The owner of "
                          "form leave is empty."));
    Strings actions = actionsOf("12:f:leave");
    ASSERT_EQ(actions.size(), 1u);
    EXPECT_EQ(actions[0].rfind("Finished flow|State=Exit|Status=127", 0), 0u) << actions[0];
}

TEST_F(Form, APortalFailureIsRecordedWithItsFirstLineAndEndsTheSubFlow) {
    setenv("WK_SIM_JAVA_EXIT", "3", 1);
    m_form->start();
    expectEndedInExit();
    EXPECT_FALSE(arguments().empty());
    // The stand-in says "hnxclient stand-in: form leave request" and a line
    // break: the reason is what follows the first ":" up to that break.
    Strings actions = actionsOf("12:f:leave");
    ASSERT_EQ(actions.size(), 2u);
    EXPECT_EQ(actions[0], "Fail to submit form| form leave request");
    EXPECT_EQ(actions[1].rfind("Finished flow|State=Exit|Status=127", 0), 0u) << actions[1];
    std::string sent = token();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(m_log.text().find(sent), std::string::npos);
    EXPECT_EQ(readFile(m_work.file("history/history.log.1")).find(sent), std::string::npos);
}

TEST_F(Form, OnlyExactlyYesMakesASubFlowAForm) {
    for (const char* value : {"yes", "Yes ", "No", ""}) {
        m_form->getFlow()->setAttribute("IsSubmissionForm", value);
        try {
            m_form->start();
        } catch (const WKException&) {
            // The items' own start is not what this test looks at.
        }
        EXPECT_TRUE(arguments().empty()) << value;
        EXPECT_NE(m_form->getState(), WKFlowState::Exit) << value;
    }
}
