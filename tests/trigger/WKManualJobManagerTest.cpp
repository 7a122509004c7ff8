// The manual job manager's table as the controllers use it, and the
// substitution of variables into a manual job's texts with its history
// records. Listing and completion run in the real daemon
// (ManualJobsDaemonTest.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TriggerTestSupport.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"
#include "trigger/WKManualJobManager.h"

namespace {

using Texts = std::vector<std::string>;

Ref<WKJobInstance> manualJob(const std::string& name) {
    Ref<WKJobInstance> job = new WKJobInstance(new WKJob("manual"), name);
    job->setOwner("ann");
    return job;
}

class ManualJobManager : public trigtest::VariableTest {
  protected:
    ManualJobManager() { WKManualJobManager::init(); }
    ~ManualJobManager() override { WKManualJobManager::cleanup(); }

    static WKManualJobManager* manager() { return WKManualJobManager::getManualJobManager(); }
};

}  // namespace

TEST_F(ManualJobManager, AnEntryKeepsItsFirstJobAndOnlyPresentEntriesAreUpdated) {
    Ref<WKJobInstance> first = manualJob("7:ann:f:M");
    Ref<WKJobInstance> second = manualJob("7:ann:f:M");
    manager()->addManualJob("7:ann:f:M", first);
    manager()->addManualJob("7:ann:f:M", second);
    EXPECT_EQ(manager()->getManualJob("7:ann:f:M"), first);
    manager()->updateManualJob("7:ann:f:M", second);
    EXPECT_EQ(manager()->getManualJob("7:ann:f:M"), second);

    manager()->updateManualJob("7:ann:f:N", first);
    EXPECT_EQ(manager()->getManualJob("7:ann:f:N"), nullptr);
    manager()->removeManualJob("7:ann:f:N");
    manager()->removeManualJob("7:ann:f:M");
    EXPECT_EQ(manager()->getManualJob("7:ann:f:M"), nullptr);
}

TEST_F(ManualJobManager, SubstitutionsAreRecordedByOutcome) {
    ASSERT_TRUE(mgr()->addVariables("7:ann:f", "OK=3 5"));
    ASSERT_TRUE(mgr()->addVariables("", "LOOP=#{LOOP}x"));
    const std::string context = " in non-zero success exit code.";
    struct Case {
        const char* input;
        int result;
        const char* output;
        const char* action;  // the history record's, none for nullptr
        const char* data;
    };
    const Case cases[] = {
        {"#{OK}", 0, "3 5", "Variable substitution", "Replaced #{OK} with 3 5"},
        {"3 5", -1, "3 5", nullptr, nullptr},
        {"#{A} #{B}", -1, "#{A} #{B}", "Variable substitution",
         "Unable to replace #{B},#{A} in non-zero success exit code."},
        {"#{LOOP}", -1, "#{LOOP}", "Variable circular referrence",
         "Unable to replace #{LOOP} in non-zero success exit code."},
    };
    Ref<WKJobInstance> job = manualJob("7:ann:f:M");
    size_t records = 0;
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(manager()->substituteVariables(job, c.input, output, context), c.result)
            << c.input;
        EXPECT_EQ(output, c.output) << c.input;
        const Texts written = m_history->records();
        if (c.action == nullptr) {
            EXPECT_EQ(written.size(), records) << c.input;
            continue;
        }
        ASSERT_EQ(written.size(), records + 1) << c.input;
        EXPECT_EQ(written.back(), std::string("4|ann|7:ann:f:M|") + c.action);
        EXPECT_EQ(m_history->data().back(), c.data);
        records = written.size();
    }
}

TEST_F(ManualJobManager, AFailureWhileCompletingIsLoggedAndAnsweredThree) {
    // No flow manager in this process: the look-up of the instance throws.
    manager()->addManualJob("7:ann:f:M", manualJob("7:ann:f:M"));
    int answer = -1;
    EXPECT_NO_THROW(answer = manager()->ackManualJob(WKUser("ann"), 7, "ann:f:M", "checked", 0));
    EXPECT_EQ(answer, WKManualJobManager::kFailed);
    EXPECT_GT(m_log.count("WKFlowManager::getTaskweaveManager"), 0) << m_log.text();
    EXPECT_NE(manager()->getManualJob("7:ann:f:M"), nullptr);
    EXPECT_TRUE(m_history->records().empty());
}
