// The controller object: its lock, the link to its instance and to the top of
// its tree, the start of an instance, the routing of delivered events, the
// clean-up, and a clear refusal of what comes later. Events travel through the
// real switchboard; the lock order check fails any test that breaks it.
#include "instance/WKFlowInstanceController.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "common/LockRank.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowEvent.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobEvent.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/Watchdog.h"
#include "support/event/EventTestSupport.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::thrownCode;

namespace {

class Controller : public ctltest::ControllerTest {
  protected:
    explicit Controller(int workers = 5) : ControllerTest(workers) {}
    // Whether an event was offered to the work items.
    bool informed() const {
        return m_log.count("WKFlowInstanceController::informJobs: Entered...") > 0;
    }
    static WKEventService* board() { return WKEventService::getEventService(); }
    static void subscribe(const Ref<WKFlowInstance>& flow, const WKRuntimeClass* eventClass) {
        ASSERT_GT(board()->subscribe(eventClass, Ref<WKFilter>(),
                                     Ref<WKSubscriber>(flow->getController())),
                  0);
    }
    static Ref<WKEvent> testEvent(const std::string& item, bool proxy = false) {
        Ref<WKEventDef> definition = new eventtest::TestJobDef(item, "Done");
        if (proxy) {
            definition->setAttribute("IsProxy", "Yes");
        }
        return new eventtest::TestJobEvent(definition);
    }
};

// A generator that remembers what it was told to forget, or refuses to.
class ForgettingGenerator final : public WKEventGeneratorBase {
  public:
    explicit ForgettingGenerator(bool fails) : m_fails(fails) {}
    std::string getClassName() const override { return "ForgettingGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    Ref<WKEventDef> parseEvent(const std::string&) override { return Ref<WKEventDef>(); }
    void registerEvent(const Ref<WKEventDef>&) override {}
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>& definition) override {
        if (m_fails) {
            throw WKCommonException(3, 3);
        }
        m_forgotten.push_back(definition->getItemName());
    }
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    std::vector<std::string> m_forgotten;

  private:
    bool m_fails;
};

// The names that lock-order reports carry in one test.
std::vector<std::string>& reports() {
    static std::vector<std::string> seen;
    return seen;
}

}  // namespace

TEST_F(Controller, TheLockIsRecursiveAndExcludesOtherThreads) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    controller->lock();
    controller->lock();
    controller->unlock();
    controller->unlock();
    int counter = 0;
    Watchdog watchdog("controller lock");
    auto add = [&] {
        for (int i = 0; i < 20000; ++i) {
            flow->lockController();
            ++counter;
            flow->unlockController();
        }
    };
    std::thread a(add);
    std::thread b(add);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST_F(Controller, NestedControllersAreRankedByDepth) {
    Ref<WKFlowInstance> top = instance("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(top, "s");
    LockRank::Handler previous =
        LockRank::setHandler([](const std::string& text) { reports().push_back(text); });
    // Parent before child passes.
    top->lockController();
    sub->lockController();
    sub->unlockController();
    top->unlockController();
    EXPECT_TRUE(reports().empty());
    // Child before parent is reported (on a tree of its own, so that no pair
    // of locks is ever taken in both orders).
    Ref<WKFlowInstance> otherTop = instance("13:f");
    Ref<WKFlowInstance> otherSub = addSubFlow(otherTop, "s");
    otherSub->lockController();
    otherTop->lockController();
    otherTop->unlockController();
    otherSub->unlockController();
    LockRank::setHandler(previous);
    if (LockRank::enabled()) {
        EXPECT_EQ(reports().size(), 1u);
    }
}

TEST_F(Controller, TheControllerHoldsNoReferenceToItsInstance) {
    Ref<WKFlowInstanceController> controller;
    {
        Ref<WKFlowInstance> flow = instance("12:f");
        controller = flow->getController();
        EXPECT_EQ(controller->getSubscriptionKey(), 12);
        EXPECT_EQ(controller->getClassName(), "12:f");
        // Operations hold the instance only while they run.
        controller->setMainFlowInstance(flow.get());
        controller->getJobPtrByName("f:none");
        EXPECT_EQ(flow->getCount(), 1);
    }
    // The instance went with its last reference; the controller knows.
    EXPECT_EQ(controller->getFlowInstance(), nullptr);
    EXPECT_EQ(controller->getMainFlowInstance(), nullptr);
    EXPECT_EQ(controller->getSubscriptionKey(), 0);
    EXPECT_EQ(controller->getClassName(), "WKFlowInstanceController");
    controller->start();
    controller->__inform(testEvent("12:f:a"));
    controller->registerEvents(true);
    controller->cleanup(true);
    controller->setFlowComplete(false);
    EXPECT_EQ(m_log.count("Finished flow instance no longer exists..."), 5);
}

TEST_F(Controller, TheRerunFlagHasItsOwnLock) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    EXPECT_FALSE(controller->rerunSet());
    flow->lockController();
    controller->setRerun(true);
    flow->unlockController();
    EXPECT_TRUE(flow->rerunSet());
    controller->setRerun(false);
    EXPECT_FALSE(controller->rerunSet());
}

TEST_F(Controller, EventsReachTheHandlerOfTheirClass) {
    Ref<WKFlowInstance> flow = instance("12:F");
    flow->setState(WKFlowState::Running);
    flow->setStartTime(WKDateTime::now());
    // Each handler is known by its first line.
    struct Case {
        Ref<WKEvent> event;
        const char* handler;
        const char* firstLine;
    };
    const std::vector<Case> cases = {
        {new WKJobEvent("12:F:J", 7), "processJobEvent",
         "WKFlowInstanceController::processJobEvent: Entered..."},
        {new WKFlowEvent("12:F:S", 0, 12), "processFlowEvent",
         "processFlowEvent: got event 12:F:S"},
        {new WKJobArrayEvent("12:F:A", 0), "processJobArrayEvent",
         "WKFlowInstanceController::processJobArrayEvent: job F:A in not a job array"},
        {new WKFlowArrayEvent("12:F:FA", 0), "processFlowArrayEvent",
         "WKFlowInstanceController::processFlowArrayEvent: entered, got event: "},
    };
    for (const auto& entry : cases) {
        subscribe(flow, entry.event->getRuntimeClass());
    }
    for (const auto& entry : cases) {
        board()->publishEvent(entry.event);
        drain(entry.handler);
        EXPECT_GT(m_log.count(entry.firstLine), 0) << entry.handler;
    }
    // An event of a class no handler takes goes on to the work items.
    const int before = m_log.count("WKFlowInstanceController::informJobs: Entered...");
    subscribe(flow, &eventtest::TestJobEvent::runtimeClass);
    board()->publishEvent(testEvent("12:F:x"));
    drain("an event of another class");
    EXPECT_GT(m_log.count("WKFlowInstanceController::informJobs: Entered..."), before);
}

TEST_F(Controller, InDelayedModeItemsAreInformedBeforeTheEventIsApplied) {
    const std::vector<std::map<std::string, std::string>> delayed = {
        {{"EndBehaviour", "FlowContinueDelay"}},
        {{"ExitConditionIgnoreWaitingActivities", "Yes"}},
    };
    int id = 20;
    for (const auto& attributes : delayed) {
        size_t from = m_log.text().size();
        Ref<WKFlowInstance> flow =
            instance(std::to_string(++id) + ":F", WKFlowInstance::kMain, attributes);
        flow->updateExitCondition();
        flow->setState(WKFlowState::Running);
        subscribe(flow, &WKJobEvent::runtimeClass);
        board()->publishEvent(Ref<WKEvent>(new WKJobEvent(std::to_string(id) + ":F:J", 7)));
        drain("a job event in delayed mode");
        // The items first, then the event's own handler.
        std::string log = m_log.text();
        size_t items = log.find("WKFlowInstanceController::informJobs: Entered...", from);
        size_t handler = log.find("WKFlowInstanceController::processJobEvent: Entered...", from);
        ASSERT_NE(items, std::string::npos) << attributes.begin()->first;
        ASSERT_NE(handler, std::string::npos) << attributes.begin()->first;
        EXPECT_LT(items, handler) << attributes.begin()->first;
    }
}

TEST_F(Controller, AnInstanceThatNeverStartedTakesNoRepeatableEvent) {
    Ref<WKFlowInstance> flow = instance("12:F");
    subscribe(flow, &eventtest::TestJobEvent::runtimeClass);
    board()->publishEvent(testEvent("12:F:P", true));
    drain("a proxy event before the start");
    EXPECT_FALSE(informed());
    // An ordinary event is passed to the items.
    board()->publishEvent(testEvent("12:F:P"));
    drain("an ordinary event before the start");
    EXPECT_TRUE(informed());
}

TEST_F(Controller, ASubFlowUnderAKilledMainInstanceBecomesKilled) {
    Ref<WKFlowInstance> top = instance("12:F");
    Ref<WKFlowInstance> sub = addSubFlow(top, "S");
    top->setMainFlowInstance(top.get());
    top->setState(WKFlowState::Running);
    sub->setState(WKFlowState::Running);
    sub->setStartTime(WKDateTime::now());
    subscribe(sub, &eventtest::TestJobEvent::runtimeClass);
    top->setState(WKFlowState::Killed);
    board()->publishEvent(testEvent("12:F:S:J"));
    drain("an event for the sub-flow of a killed instance");
    EXPECT_EQ(sub->getState(), WKFlowState::Killed);
    EXPECT_FALSE(informed());
}

TEST_F(Controller, AfterCleanupNothingStaysRegisteredAndEventsAreDropped) {
    Ref<ForgettingGenerator> keeper = new ForgettingGenerator(false);
    Ref<ForgettingGenerator> failing = new ForgettingGenerator(true);
    WKEventGeneratorBase::registerEventGenerator("keeper", keeper);
    WKEventGeneratorBase::registerEventGenerator("failing", failing);
    Ref<WKFlowInstance> flow = instance("12:F");
    addJob(flow, "F:J");
    // A definition of a missing generator and one whose generator fails come
    // before the one whose generator works.
    std::list<Ref<WKEventDef>>& registered = flow->getRegisteredEvents();
    registered.push_back(new eventtest::TestJobDef("12:F:a", "Done", "nosuch"));
    registered.push_back(new eventtest::TestJobDef("12:F:b", "Done", "failing"));
    registered.push_back(new eventtest::TestJobDef("12:F:c", "Done", "keeper"));
    subscribe(flow, &eventtest::TestJobEvent::runtimeClass);
    Ref<WKFlowInstanceController> controller = flow->getController();

    flow->cleanup(true);
    EXPECT_EQ(keeper->m_forgotten, std::vector<std::string>({"12:F:c"}));
    EXPECT_TRUE(m_log.count("No event generator is registered under the type name nosuch") > 0);
    // The job's own clean-up runs with the instance's, and goes through.
    EXPECT_EQ(m_log.count("cleaning up a job failed"), 0);
    std::list<WKEventService::SubItem> left;
    board()->getSubscriptions(Ref<WKSubscriber>(controller), left);
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(controller->getFlowInstance(), nullptr);
    EXPECT_EQ(controller->getSubscriptionKey(), 0);

    // An event still on its way is dropped; a second clean-up only says so.
    controller->__inform(testEvent("12:F:x"));
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::__inform: Finished flow instance no "
                          "longer exists..."));
    flow->cleanup(true);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::cleanup: Finished flow instance no "
                          "longer exists..."));
    EXPECT_EQ(keeper->m_forgotten.size(), 1u);
    EXPECT_FALSE(informed());
}

TEST_F(Controller, ACleanupWithoutSubscriptionsSaysSoAndGoesOn) {
    Ref<WKFlowInstance> flow = instance("12:F");
    flow->cleanup(false);
    EXPECT_TRUE(m_log.has(6,
                          "WKFlowInstanceController::cleanup: The flow instance 12:F had no "
                          "subscription at the event switchboard to cancel."));
    EXPECT_EQ(flow->getController()->getFlowInstance(), nullptr);
}

// Instances that go away while the switchboard's workers still deliver their
// events: each delivery finds its instance alive or gone, never half gone,
// and the lock order holds throughout.
class ControllerStress : public Controller, public ::testing::WithParamInterface<int> {
  protected:
    ControllerStress() : Controller(GetParam()) {}
};

TEST_P(ControllerStress, InstancesGoAwayWhileTheirEventsAreDelivered) {
    Watchdog watchdog("deliveries to instances that go away", 300);
    constexpr int kInstances = 12;
    constexpr int kEvents = 40;
    for (int round = 0; round < 10; ++round) {
        std::vector<Ref<WKFlowInstance>> flows;
        for (int i = 0; i < kInstances; ++i) {
            // Never started: a proxy event is taken and informs no item.
            Ref<WKFlowInstance> flow = instance(std::to_string(100 + i) + ":F");
            subscribe(flow, &eventtest::TestJobEvent::runtimeClass);
            flows.push_back(flow);
        }
        std::thread publisher([&] {
            for (int n = 0; n < kEvents; ++n) {
                for (int i = 0; i < kInstances; ++i) {
                    board()->publishEvent(testEvent(std::to_string(100 + i) + ":F:J", true));
                }
            }
        });
        // Half are cleaned up, and then every instance is let go of, while
        // the events are on their way.
        for (int i = 0; i < kInstances; i += 2) {
            flows[i]->cleanup(true);
        }
        flows.clear();
        publisher.join();
        drain("the deliveries of one round");
    }
    EXPECT_FALSE(informed());
}

INSTANTIATE_TEST_SUITE_P(Workers, ControllerStress, ::testing::Values(5, 16));
