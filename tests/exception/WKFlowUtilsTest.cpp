// The flow utilities that undo a watch and write history records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AlarmTestSupport.h"
#include "event/WKEventService.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "instance/WKFlowUtils.h"
#include "security/WKUser.h"

namespace {

// A generator that only counts what is registered with it.
class CountingGenerator final : public WKEventGeneratorBase {
  public:
    std::string getClassName() const override { return "CountingGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    Ref<WKEventDef> parseEvent(const std::string&) override { return Ref<WKEventDef>(); }
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>&) override { ++registered; }
    void unregisterEvent(const Ref<WKEventDef>&) override { --registered; }
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
    int registered = 0;
};

using FlowUtils = alarmtest::AlarmTest;

TEST_F(FlowUtils, UndoingAWatchUnsubscribesAndUnregistersUnlessThereWasNoSubscription) {
    Ref<CountingGenerator> generator(new CountingGenerator());
    WKEventGeneratorBase::registerEventGenerator("counting", generator);
    Ref<WKEventDef> done(new WKJobEventDef("7:alice:f:a", WKJobEventDef::Done, "counting"));
    Ref<WKSubscriber> subscriber(new alarmtest::JobEventRecorder());

    int id = WKFlowUtils::registerAndSubscribe(done, subscriber);
    ASSERT_GT(id, 0);
    ASSERT_EQ(generator->registered, 1);
    WKFlowUtils::unregisterAndUnsubscribe(done, 0);
    EXPECT_EQ(generator->registered, 1) << "no subscription: the definition stays";
    EXPECT_TRUE(m_log.has(6, "unregisterAndUnsubscribe: " + (WKI18NMsg(26162, 6) << 0).getText()));

    WKFlowUtils::unregisterAndUnsubscribe(done, id);
    EXPECT_EQ(generator->registered, 0);
    EXPECT_FALSE(WKEventService::getEventService()->unsubscribe(id));

    // An id the switchboard does not know is a warning; the definition goes.
    WKFlowUtils::registerForEvent(done);
    WKFlowUtils::unregisterAndUnsubscribe(done, id);
    EXPECT_EQ(generator->registered, 0);
    EXPECT_TRUE(m_log.has(4, "unregisterAndUnsubscribe: " + (WKI18NMsg(26162, 4) << id).getText()));
}

TEST_F(FlowUtils, HistoryRecordsAboutFlowsAndJobs) {
    Ref<WKFlowInstance> flow = instance("12:f");
    WKFlowUtils::logHistory(*flow, "Replaced a with b", "", WKUser());
    WKFlowUtils::logHistory(*flow, "Killed", "why", WKUser("bob"));
    WKFlowUtils::logHistoryForJob(addJob(flow, "f:j"), "Rerun", "Delay=1");
    std::vector<std::vector<std::string>> records = historyRecords();
    ASSERT_EQ(records.size(), 3u);
    const std::vector<std::vector<std::string>> expected = {
        {"FLOW", "alice", "12:f", "Replaced a with b", " "},
        {"FLOW", "bob", "12:f", "Killed", "why"},
        {"JOB", "alice", "12:f:j", "Rerun", "Delay=1"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::string> shown = records[i];
        shown.erase(shown.begin() + 2);  // the time
        EXPECT_EQ(shown, expected[i]);
    }
}

}  // namespace
