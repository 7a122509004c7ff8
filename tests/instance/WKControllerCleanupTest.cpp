// The clean-up of an instance with every kind of work item: the awaited
// events given back, the exception bookkeeping of each item, sub-flows and
// flow arrays cleaned up below it, and what a missing generator or a record
// without its instance leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "event/WKFlowArrayExceptionEventDef.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "flow/WKEventGeneratorBase.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "support/event/EventTestSupport.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

// Records the item names of the definitions unregistered from it.
class Keeper final : public WKEventGeneratorBase {
  public:
    std::string getClassName() const override { return "Keeper"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    Ref<WKEventDef> parseEvent(const std::string&) override { return Ref<WKEventDef>(); }
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>&) override {}
    void unregisterEvent(const Ref<WKEventDef>& definition) override {
        m_forgotten.push_back(definition->getItemName());
    }
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
    std::vector<std::string> m_forgotten;
};

WKEventStateListPtr awaiting(const std::string& item) {
    WKEventStateListPtr list = std::make_unique<WKEventStateList>();
    WKEventState state;
    state.m_eventDef = new eventtest::TestJobDef(item, "Done", "keeper");
    list->push_back(state);
    return list;
}

class Cleanup : public ctltest::ControllerTest {
  protected:
    Cleanup() : m_keeper(new Keeper()) {
        WKEventGeneratorBase::registerEventGenerator("keeper", m_keeper);
        m_top = instance("12:f");
        addJob(m_top, "f:j");
        m_top->getJobMap().at("f:j")->m_pEvents = awaiting("12:f:before-j");
        m_sub = addSubFlow(m_top, "s");
        m_top->getSubFlowMap().at("f:s")->m_pEvents = awaiting("12:f:before-s");
        m_array = addFlowArray(m_top, "fa", 1, 2);
        m_top->getFlowArrayMap().at("f:fa")->m_pEvents = awaiting("12:f:before-fa");
    }

    bool handlersDropped(const char* manager, const std::string& name,
                         const char* item = "item") const {
        // The flow and flow array managers say it in their own words.
        return m_log.has(10, std::string(manager) + "::unregisterHandlers: entered: " + item +
                                 "= \"" + name + "\"") ||
               m_log.has(9, std::string(manager) + "<>::unregisterHandlers: entered, name: \"" +
                                name + "\"");
    }

    Ref<Keeper> m_keeper;
    Ref<WKFlowInstance> m_top;
    Ref<WKFlowInstance> m_sub;
    Ref<WKFlowArrayInstance> m_array;
};

}  // namespace

TEST_F(Cleanup, EveryItemGivesBackItsEventsAndTheTreeBelowIsCleanedUp) {
    Ref<WKFlowInstance> element = m_array->getElement(1);
    m_top->cleanup(false);
    EXPECT_EQ(m_keeper->m_forgotten,
              (std::vector<std::string>{"12:f:before-j", "12:f:before-s", "12:f:before-fa"}));
    // Each item's handlers; the sub-flow's own flow-level ones go with it even
    // though the flag is false, the top-level instance's stay.
    EXPECT_TRUE(handlersDropped("WKJobExceptionHandlerManager", "12:f:j", "job"));
    EXPECT_TRUE(handlersDropped("WKFlowExceptionHandlerManager", "12:f:s"));
    EXPECT_TRUE(handlersDropped("WKFlowArrayExceptionHandlerManager", "12:f:fa"));
    EXPECT_FALSE(handlersDropped("WKFlowExceptionHandlerManager", "12:f"));
    // The sub-flow and the array's elements are cleaned up; the array keeps
    // its elements for the readers of the finished instance.
    EXPECT_EQ(m_sub->getController()->getFlowInstance(), nullptr);
    EXPECT_EQ(element->getController()->getFlowInstance(), nullptr);
    EXPECT_EQ(m_array->getElement(1), element);
    EXPECT_EQ(m_top->getController()->getFlowInstance(), nullptr);
    // Once is enough: the second call only says so.
    const size_t forgotten = m_keeper->m_forgotten.size();
    m_top->cleanup(true);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::cleanup: Finished flow instance no longer "
                          "exists..."));
    EXPECT_EQ(m_keeper->m_forgotten.size(), forgotten);
}

TEST_F(Cleanup, AFlowArrayLeavesItsExceptionWatchWithTheInstance) {
    Ref<WKFlowArrayExceptionEventGenerator> watches(new WKFlowArrayExceptionEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("flowarray_except", watches);
    watches->registerEvent(new WKFlowArrayExceptionEventDef("12:f:fa", 2, "30"));
    EXPECT_EQ(watches->activityCount(), 1u);
    m_top->cleanup(false);
    EXPECT_EQ(watches->activityCount(), 0u);
}

TEST_F(Cleanup, TheFlagDropsTheTopLevelInstancesOwnBookkeeping) {
    m_top->setMainFlowInstance(m_top.get());
    m_top->cleanup(true);
    EXPECT_TRUE(handlersDropped("WKFlowExceptionHandlerManager", "12:f"));
}

TEST_F(Cleanup, ItemsOfAnUpdatedDefinitionGoWithTheirRegistrations) {
    Ref<WKFlowInstanceController> controller = m_top->getController();
    std::list<Ref<WKEventDef>>& registered = m_top->getRegisteredEvents();
    registered.push_back(new eventtest::TestJobDef("12:f:j", "Done", "keeper"));
    registered.push_back(new eventtest::TestJobDef("12:f:other", "Done", "keeper"));
    // Without a kill: the job's awaited events and its own registrations, not
    // the other item's.
    controller->lock();
    controller->cleanupItem(WKWorkItemInfo::Kind::kJob, m_top->getJobMap().at("f:j").get(), false,
                            true);
    controller->unlock();
    EXPECT_EQ(m_keeper->m_forgotten, (std::vector<std::string>{"12:f:before-j", "12:f:j"}));
    EXPECT_EQ(registered.size(), 2u);
}

TEST_F(Cleanup, MissingGeneratorsAndRecordsWithoutInstancesDoNotStopIt) {
    WKEventGeneratorBase::cleanupAll();
    WKEventGeneratorBase::registerEventGenerator("keeper", m_keeper);
    // A job array without the job array generators, and records without
    // their instances.
    Ref<WKJobInstance> array = new WKJobInstance(insttest::makeJob("vyr", "f:a"), "12:f:a");
    m_top->getJobArrayMap()["f:a"] =
        std::make_unique<WKJobArrayInstanceInfo>(array, awaiting("12:f:before-a"), "And");
    m_top->getJobMap()["f:none"] =
        std::make_unique<WKJobInstanceInfo>(Ref<WKJobInstance>(), nullptr, "And");
    m_top->getSubFlowMap()["f:none"] =
        std::make_unique<WKSubFlowInstanceInfo>(Ref<WKFlowInstance>(), nullptr, "And");
    m_top->cleanup(true);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::cleanupJob: a work-item record without its "
                          "instance, skipped"));
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::cleanupSubFlow: a work-item record without "
                          "its instance, skipped"));
    EXPECT_TRUE(m_log.count("WKFlowInstanceController::cleanupJobArray: Line ") > 0);
    EXPECT_TRUE(handlersDropped("WKJobArrayExceptionHandlerManager", "12:f:a", "job array"));
    EXPECT_EQ(m_keeper->m_forgotten, (std::vector<std::string>{"12:f:before-j", "12:f:before-a",
                                                               "12:f:before-s", "12:f:before-fa"}));
    EXPECT_EQ(m_sub->getController()->getFlowInstance(), nullptr);
    EXPECT_EQ(m_top->getController()->getFlowInstance(), nullptr);
}
