// A variable job in the real daemon: the branch whose condition holds in the
// instance's variables runs, the "else" branch only when no other holds.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// V is a variable job; A follows it when X > 1, B otherwise. A and B are
// batch jobs, which the test daemon's agent records and leaves running.
std::string flowDocument() {
    std::string jobs;
    for (const char* job : {"A", "B"}) {
        jobs += std::string("<JobDef ExecutionType=\"vyr\" Name=\"root:vf:") + job +
                "\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>";
    }
    // The event text is the variable job's full name, a comma and the condition, so for B it reads
    // "root:vf:V,else". Both activities wait on V alone.
    auto after = [](const char* job, const char* condition) {
        return std::string("<ActivityDef Name=\"") + job +
               "\" ImplementType=\"Job\" ImplementRefer=\"root:vf:" + job +
               "\"><Events CombinationType=\"And\"><Event GeneratorType=\"variable\">root:vf:V," +
               condition + "</Event></Events></ActivityDef>";
    };
    // The condition for A has its greater-than sign escaped because the flow definition is XML
    // itself. The CDATA section in the submit request carries the escape through unchanged, and it
    // is decoded when the definition is parsed.
    return "<TaskweaveReq MainEntry=\"root:vf\" Operation=\"Schedule\" Owner=\"root\">"
           "<JobDef ExecutionType=\"variable\" Name=\"root:vf:V\"><Description "
           "Value=\"choose\"/></JobDef>" +
           jobs +
           "<TaskweaveDef Name=\"root:vf\"><ActivityDef Name=\"V\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:vf:V\"/>" +
           after("A", "#{X} &gt; 1") + after("B", "else") + "</TaskweaveDef></TaskweaveReq>";
}

class VariableJobsDaemon : public ::testing::Test {
  protected:
    // Only prepares the daemon. The environment has to be set before the test calls start, as a
    // running process does not see later changes. With autorun at "0" the submitted jobs stay
    // open, and the agent log is the evidence of which branch ran.
    VariableJobsDaemon() {
        DaemonRunner::Options o;
        o.binary = DaemonRunner::testBinary();
        daemon = std::make_unique<DaemonRunner>(o);
        daemon->setEnv("WK_TEST_AGENT_LOG", daemon->dir().file("agent.log"));
        daemon->setEnv("WK_TEST_AGENT_AUTORUN", "0");
    }

    // A status other than 200 marks the test as failed but still returns the body, so the caller's
    // own check of the return code prints it too.
    std::string ask(const std::string& service, const std::string& request,
                    const std::string& inner) const {
        RawResponse r = sendRequest(daemon->port(), service,
                                    "<" + request + ">" + inner + "</" + request + ">");
        EXPECT_EQ(r.status, 200) << r.raw;
        return r.body;
    }
    std::string agentLog() const { return readFile(daemon->dir().file("agent.log")); }

    std::unique_ptr<DaemonRunner> daemon;
};

}  // namespace

TEST_F(VariableJobsDaemon, TheBranchWhoseConditionHoldsRuns) {
    ASSERT_TRUE(daemon->start() && daemon->waitForLog(kAccepting)) << daemon->log();
    std::string submitted =
        ask("WKScheduler", "WK_SubmitFlow",
            "<ready>true</ready><xmlFlowDef><![CDATA[" + flowDocument() + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted << daemon->log();
    struct Case {
        const char* variables;
        const char* runs;
        const char* never;
    };
    const Case cases[] = {{"X=2", "A", "B"}, {"X=0", "B", "A"}};
    // Follows the ids the daemon gives out: a fresh daemon numbers the two triggered instances 1
    // and 2.
    int id = 0;
    for (const Case& c : cases) {
        ++id;
        std::string triggered = ask("WKScheduler", "WK_TriggerFlow",
                                    std::string("<flowName>root:vf</flowName><variableList>") +
                                        c.variables + "</variableList>");
        ASSERT_EQ(elementText(triggered, "return"), "0") << triggered << daemon->log();
        // The agent log is not cleared between the cases, so the instance id keeps them apart.
        // With X=0 the second case waits for "submit 2:root:vf:B" and must not find "submit
        // 2:root:vf:A", while "submit 1:root:vf:A" from the first case is still in the log.
        const std::string prefix = "submit " + std::to_string(id) + ":root:vf:";
        EXPECT_TRUE(eventually([&] {
            return agentLog().find(prefix + c.runs) != std::string::npos;
        })) << c.variables
            << agentLog() << daemon->log();
        // Both branches were decided by the one list the variable job published.
        EXPECT_EQ(agentLog().find(prefix + c.never), std::string::npos)
            << c.variables << agentLog();
    }
}
