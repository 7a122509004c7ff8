// What a start keeps of the user variables, after a stop by SIGTERM or by
// SIGKILL: a scope of its own ("myscope", which names no instance) and the
// scope of an instance not made yet ("999999:root:later") read back as they
// were set, as do the scopes of an instance still stored; the scopes of an
// instance that finished and was removed by the removal policy are dropped.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using namespace daemonflows;

struct Row {
    const char* name;
    int signal;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

class VariableScopesAcrossStop : public ::testing::TestWithParam<Row> {
  protected:
    VariableScopesAcrossStop() {
        // One ended instance kept per flow, the policy looking every minute.
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions(
            {{"QN_IM_POLICY_NOOFFLOWS", "1"}, {"QN_IM_POLICY_CHECKING_INTERVAL", "1"}}));
    }
    void TearDown() override {
        if (m_daemon->running()) {
            m_daemon->stop();
        }
    }

    bool start() { return startKeepingLogs(*m_daemon, m_earlierLogs); }
    std::string logs() const { return m_earlierLogs + m_daemon->log(); }
    std::string set(const std::string& scope, const std::string& list) const {
        return elementText(
            callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_SetVariableValues",
                       "<scope>" + scope + "</scope><varlist>" + list + "</varlist>"),
            "return");
    }
    // The scope's variables as "NAME=VALUE;..." in name order.
    std::string read(const std::string& scope) const {
        const std::string answer = callAsRoot(*m_daemon, "WKDaemonReconfig", "WK_GetVariableValues",
                                              "<scope>" + scope + "</scope>");
        EXPECT_EQ(elementText(answer, "return"), "0") << scope << answer;
        std::string text;
        for (const char* name : {"A", "B", "RUN"}) {
            const std::string value = elementText(answer, name);
            if (value != "<missing>") {
                text += std::string(name) + "=" + value + ";";
            }
        }
        return text;
    }
    bool stored(long id) const {
        const std::string base = m_daemon->workDir() + "/storage/flow_instance_storage/";
        return std::filesystem::exists(base + "finished/" + std::to_string(id) + ".dat") ||
               std::filesystem::exists(base + "active/" + std::to_string(id) + ".dat");
    }

    std::unique_ptr<DaemonRunner> m_daemon;
    std::string m_earlierLogs;
};

}  // namespace

TEST_P(VariableScopesAcrossStop, ScopesOfTheirOwnStayThoseOfARemovedInstanceGo) {
    const Row row = GetParam();
    ASSERT_TRUE(start()) << logs();
    // Scopes that name no instance that is gone: no instance id before the
    // first ":" (0 is no instance's), or one no instance has had yet.
    const char* const ownScopes[] = {"myscope", "999999:root:later", "my:own:scope", "0:root:none"};
    for (const char* scope : ownScopes) {
        ASSERT_EQ(set(scope, std::string("A=") + scope), "0") << scope;
        EXPECT_EQ(read(scope), std::string("A=") + scope + ";");
    }

    // Two instances of a flow of one link job, each with its own variables;
    // the policy removes one of them, the one that ended first.
    const std::string document = rootFlowDocument("done", {{"step", "link", {}, ""}});
    const long first = publishAndTrigger(*m_daemon, "done", document);
    ASSERT_GT(first, 0) << logs();
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, first); })) << logs();
    std::string answer =
        callAsRoot(*m_daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:done</flowName><variableList>RUN=second</variableList>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    const long second = std::stol(elementText(answer, "instanceId"));
    ASSERT_EQ(set(std::to_string(first) + ":root:done", "RUN=first"), "0");
    // An item's scope of an instance belongs to that instance.
    for (long id : {first, second}) {
        ASSERT_EQ(set(std::to_string(id) + ":root:part", "B=" + std::to_string(id)), "0");
    }
    ASSERT_TRUE(eventually([&] { return instanceFinished(*m_daemon, second); })) << logs();
    ASSERT_TRUE(eventually([&] { return stored(first) != stored(second); }, 300)) << logs();
    const long removed = stored(first) ? second : first;
    const long kept = removed == first ? second : first;
    const std::string removedRun = removed == first ? "RUN=first;" : "RUN=second;";
    const std::string keptRun = kept == first ? "RUN=first;" : "RUN=second;";
    // Until the next clean-up of the variable log the removed instance's
    // scope is still there.
    EXPECT_EQ(read(std::to_string(removed) + ":root:done"), removedRun);

    const int status = m_daemon->stop(row.signal);
    ASSERT_TRUE(row.signal == SIGKILL ? WIFSIGNALED(status) : WIFEXITED(status)) << logs();
    ASSERT_TRUE(start()) << logs();
    for (const char* scope : ownScopes) {
        EXPECT_EQ(read(scope), std::string("A=") + scope + ";");
    }
    EXPECT_EQ(read(std::to_string(kept) + ":root:done"), keptRun);
    EXPECT_EQ(read(std::to_string(kept) + ":root:part"), "B=" + std::to_string(kept) + ";");
    EXPECT_EQ(read(std::to_string(removed) + ":root:done"), "");
    EXPECT_EQ(read(std::to_string(removed) + ":root:part"), "");
    EXPECT_TRUE(m_daemon->waitForLog("Cleaned up 2 out of ")) << logs();
}

INSTANTIATE_TEST_SUITE_P(Stops, VariableScopesAcrossStop,
                         ::testing::Values(Row{"sigterm", SIGTERM}, Row{"sigkill", SIGKILL}),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });
