// The exception generators of sub-flows and flow arrays and the two readers
// of dynamic items' exceptions: the texts they read, what they watch, the
// exceptions they find at NEW and END, by their timers and calendar times,
// through link nodes and in restored instances.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "JobExceptionTestSupport.h"
#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarGenerator.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKTimeEventManager.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKDynamicFlowArrayExceptionEventDef.h"
#include "event/WKDynamicFlowExceptionEventDef.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowArrayExceptionEventDef.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowExceptionEvent.h"
#include "event/WKFlowExceptionEventDef.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKDynamicFlowArrayExceptionEventGenerator.h"
#include "exception/WKDynamicFlowExceptionEventGenerator.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKHandlerManagerBase.h"
#include "exception/WKTimerCalendars.h"
#include "flow/WKJobDepConstants.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/TestClock.h"

namespace {

using exctest::at;
using Strings = std::vector<std::string>;

std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}

std::string stamp(time_t when) {
    return "@" + std::to_string(static_cast<long>(when));
}

// A global subscriber of flow exception events: "text@epoch" in arrival order.
class FlowExceptionRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "FlowExceptionRecorder"; }
    void onException(WKFlowExceptionEvent* event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(textOf(event->getEventDef()) + stamp(event->getTime().getTime()));
        m_raisedBefore.push_back(event->getProperty(WKHandlerManagerBase::kRaisedBeforeProperty) ==
                                 "Yes");
    }
    Strings received() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }
    // For each received event, whether it came marked raised before (its
    // alarms are not raised).
    std::vector<bool> raisedBefore() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_raisedBefore;
    }

  private:
    mutable std::mutex m_lock;
    Strings m_received;
    std::vector<bool> m_raisedBefore;
};

WKEventRouter<FlowExceptionRecorder, WKFlowExceptionEvent> g_router(
    &FlowExceptionRecorder::onException);
const WKEventRoutingEntry g_entries[] = {{&WKFlowExceptionEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
const WKEventRoutingTable FlowExceptionRecorder::routingTable = {&WKSubscriber::routingTable,
                                                                 g_entries};

// The handler manager's seat: refuses the events of one generator type.
class RefusingFilter final : public WKEventFilter {
  public:
    bool passedFilter(const Ref<WKEvent>& event) override {
        return event->getEventDef()->getGeneratorType() != refused;
    }
    std::string refused = "none";
};

class FlowExceptions : public exctest::JobExceptionTest {
  protected:
    FlowExceptions()
        : m_flows(new WKFlowExceptionEventGenerator()),
          m_arrays(new WKFlowArrayExceptionEventGenerator()),
          m_flowRecorder(new FlowExceptionRecorder()) {
        m_flows->addEventFilter(&m_flowFilter);
        m_arrays->addEventFilter(&m_arrayFilter);
        WKEventGeneratorBase::registerEventGenerator("flow_except", m_flows);
        WKEventGeneratorBase::registerEventGenerator("flowarray_except", m_arrays);
        WKEventGeneratorBase::registerEventGenerator("dynamicflow_except",
                                                     new WKDynamicFlowExceptionEventGenerator());
        WKEventGeneratorBase::registerEventGenerator(
            "dynamicflowarray_except", new WKDynamicFlowArrayExceptionEventGenerator());
        EXPECT_GT(WKEventService::getEventService()->subscribe(&WKFlowExceptionEvent::runtimeClass,
                                                               Ref<WKFilter>(),
                                                               Ref<WKSubscriber>(m_flowRecorder)),
                  0);
    }

    // The flow event of the activity at the time, shown to its generator as
    // the flow event generator would; its answer.
    bool flowEvent(const std::string& name, int type, time_t when) {
        Ref<WKEvent> event(new WKFlowEvent(name, type, 1234));
        event->setTime(WKDateTime(when));
        return m_flows->passedFilter(event);
    }
    bool arrayEvent(const std::string& name, int type, time_t when) {
        Ref<WKEvent> event(new WKFlowArrayEvent(name, type));
        event->setTime(WKDateTime(when));
        return m_arrays->passedFilter(event);
    }
    Ref<WKEventDef> watch(const std::string& text) {
        Ref<WKEventDef> definition = m_flows->parseEvent(text);
        m_flows->registerEvent(definition);
        return definition;
    }
    // The time event of the definition reaches the generator at the time,
    // with its window.
    static void fireAt(WKActivityExceptionEventGenerator* generator,
                       const Ref<WKEventDef>& timeEventDef, time_t when, long window = 900) {
        ASSERT_NE(timeEventDef, nullptr);
        Ref<WKEvent> event = timeEventDef->createEvent();
        event->setTime(WKDateTime(when));
        generator->timeEventArrived(event, window);
    }
    Strings flowExceptions() {
        drain("the flow exception events");
        return m_flowRecorder->received();
    }

    Ref<WKFlowExceptionEventGenerator> m_flows;
    Ref<WKFlowArrayExceptionEventGenerator> m_arrays;
    RefusingFilter m_flowFilter;
    RefusingFilter m_arrayFilter;
    Ref<FlowExceptionRecorder> m_flowRecorder;
};

// The timers as the daemon has them: internal calendars in the real calendar
// cache, their time events registered with the calendar generator and
// published by the time-event manager's passes on a settable clock.
class FlowRealTimers : public FlowExceptions {
  protected:
    FlowRealTimers() : m_clock(at(10, 0, 0)) {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        WKSnapshotService::init();
        m_generator = new WKCalendarGenerator();
        WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType, m_generator);
        WKTimer::setCalendars(std::make_shared<WKTimerCalendars>());
    }
    ~FlowRealTimers() override {
        WKTimer::setCalendars(nullptr);
        WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType, m_times);
        m_generator->cleanup();
        m_generator = nullptr;
        WKCalendarCache::cleanup();
        WKCalendarStorageBase::cleanup();
        WKSnapshotService::cleanup();
    }
    void passAt(time_t when) {
        m_clock.set(when);
        WKTimeEventManager::getTimeEventManager()->runPass();
    }

    TempDir m_work;
    TestClock m_clock;
    Ref<WKCalendarGenerator> m_generator;
};

const int kNew = WKJobDepConstants::NEW;
const int kEnd = WKJobDepConstants::END;

}  // namespace

TEST_F(FlowExceptions, TextsOfEveryFlowKindParseAlikeOrAreRefused) {
    struct Case {
        const char* generator;
        const char* text;
        const char* className;  // empty: refused with 18
        int type;
        const char* name;
        const char* minutes;
    };
    const std::vector<Case> cases = {
        {"flow_except", "Overrun,1234:sub,30", "flow_except", 2, "1234:sub", "30"},
        {"flow_except", "Underrun,1234:sub,30min", "flow_except", 3, "1234:sub", "30min"},
        {"flow_except", "CannotRun,1234:a,b", "flow_except", 1, "1234:a,b", ""},
        {"flow_except", "Misschedule,", "flow_except", 0, "", ""},
        {"flowarray_except", "Overrun,1234:arr,30", "flow_except", 2, "1234:arr", "30"},
        {"dynamicflow_except", "Underrun,1234:dyn,15", "dynamicflow_except", 3, "1234:dyn", "15"},
        {"dynamicflowarray_except", "Misschedule,1234:dyn", "dynamicflowarray_except", 0,
         "1234:dyn", ""},
    };
    for (const Case& c : cases) {
        Ref<WKEventDef> parsed =
            WKEventGeneratorBase::getEventGenerator(c.generator)->parseEvent(c.text);
        const auto* exception = dynamic_cast<const WKExceptionEventDefBase*>(parsed.get());
        ASSERT_NE(exception, nullptr) << c.text;
        EXPECT_EQ(parsed->getGeneratorType(), c.className) << c.generator << " " << c.text;
        EXPECT_EQ(exception->getExceptionType(), c.type) << c.text;
        EXPECT_EQ(exception->getItemName(), c.name) << c.text;
        EXPECT_EQ(exception->getDuration(), c.minutes) << c.text;
    }
    for (const char* generator :
         {"flow_except", "flowarray_except", "dynamicflow_except", "dynamicflowarray_except"}) {
        for (const char* text : {"StartFailed,1234:sub", "Overrun,1234:sub,0", "Overrun,1234:sub",
                                 "overrun,1234:sub,5", "Overrun", ""}) {
            EXPECT_EQ(
                insttest::thrownCode<WKCommonException>([&] {
                    (void)WKEventGeneratorBase::getEventGenerator(generator)->parseEvent(text);
                }),
                18)
                << generator << " <" << text << ">";
        }
    }
    EXPECT_TRUE(m_log.has(3, "WKFlowExceptionEventGenerator<flow_except>::parseEvent: " +
                                 WKI18NMsg(26118, 3).getText()));
    EXPECT_TRUE(m_log.has(3, "WKFlowArrayExceptionEventGenerator<flowarray_except>::parseEvent: " +
                                 WKI18NMsg(26117, 3).getText()));

    // A dynamic sub-flow's exception becomes the flow kind with the same
    // three values once the flow expands it.
    Ref<WKEventDef> dynamic = WKEventGeneratorBase::getEventGenerator("dynamicflow_except")
                                  ->parseEvent("Underrun,1234:dyn,15");
    Ref<WKEventDef> copy = dynamic->copy();
    EXPECT_EQ(copy->getGeneratorType(), "flow_except");
    EXPECT_EQ(textOf(copy), "Underrun,1234:dyn,15");
    EXPECT_EQ(WKEventGeneratorBase::getEventGenerator("dynamicflowarray_except")
                  ->parseEvent("Overrun,1234:dyn,15")
                  ->copy()
                  ->getGeneratorType(),
              "flowarray_except");
    // The dynamic readers take any registration and keep nothing.
    WKEventGeneratorBase::getEventGenerator("dynamicflow_except")->registerEvent(dynamic);
    WKEventGeneratorBase::getEventGenerator("dynamicflowarray_except")->registerEvent(copy);
}

TEST_F(FlowExceptions, OnlyTheirOwnTimedDefinitionsAreKept) {
    // What flowarray_except reads is the flow kind, watched by flow_except.
    Ref<WKEventDef> arrayText = m_arrays->parseEvent("Overrun,1234:arr,30");
    try {
        m_arrays->registerEvent(arrayText);
        ADD_FAILURE() << "registered";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        EXPECT_EQ(Strings(e.getParameters().begin(), e.getParameters().end()),
                  (Strings{"flow_except", "flowarray_except"}));
    }
    try {
        m_flows->unregisterEvent(new WKJobExceptionEventDef("1234:f:j", 3, "5"));
        ADD_FAILURE() << "unregistered";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        EXPECT_EQ(Strings(e.getParameters().begin(), e.getParameters().end()),
                  (Strings{"job_except", "flow_except"}));
    }
    m_flows->registerEvent(m_flows->parseEvent("Misschedule,1234:sub"));
    m_flows->registerEvent(m_flows->parseEvent("CannotRun,1234:sub"));
    EXPECT_EQ(m_flows->activityCount(), 0u);
    Ref<WKEventDef> overrun = watch("Overrun,1234:sub,30");
    (void)watch("Overrun,1234:sub,30");
    m_arrays->registerEvent(new WKFlowArrayExceptionEventDef("1234:arr", 3, "5"));
    EXPECT_EQ(m_flows->activityCount(), 1u);
    EXPECT_EQ(m_arrays->activityCount(), 1u);
    m_flows->unregisterEvent(m_flows->parseEvent("Overrun,1234:sub,30"));
    EXPECT_EQ(m_flows->activityCount(), 0u);
    // Events of other generators pass unread.
    EXPECT_TRUE(m_flows->passedFilter(new WKFlowArrayEvent("1234:sub", kEnd)));
    EXPECT_TRUE(m_arrays->passedFilter(new WKFlowEvent("1234:arr", kEnd, 1234)));
}

TEST_F(FlowExceptions, ASubFlowsOverrunAtItsEndOrByItsTimerOnce) {
    // 30 minutes from 10:00:00: the timer comes in the minute after the limit.
    (void)watch("Overrun,1234:f:early,30");
    (void)watch("Overrun,1234:f:late,30");
    EXPECT_TRUE(flowEvent("1234:f:early", kNew, at(10, 0, 0)));
    const std::vector<Ref<WKEventDef>> timers = m_calendars->timers(":10:31%15");
    ASSERT_EQ(timers.size(), 1u);
    // 1,830 s after its NEW: the Overrun comes with the END, the timer adds
    // nothing.
    EXPECT_TRUE(flowEvent("1234:f:early", kEnd, at(10, 30, 30)));
    fireAt(m_flows.get(), timers[0], at(10, 31, 0));
    Strings seen = flowExceptions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].substr(0, seen[0].find('@')), "Overrun,1234:f:early,30");

    // No END by 10:31: the timer's stamp, and a later END brings no second.
    EXPECT_TRUE(flowEvent("1234:f:late", kNew, at(10, 0, 0)));
    fireAt(m_flows.get(), m_calendars->timer(":10:31%15"), at(10, 31, 0));
    EXPECT_TRUE(flowEvent("1234:f:late", kEnd, at(10, 45, 0)));
    seen = flowExceptions();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1], "Overrun,1234:f:late,30" + stamp(at(10, 31, 0)));
    // Every timer went with its watch.
    EXPECT_EQ(m_flows->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
}

TEST_F(FlowExceptions, AFlowArraysOverrunTimerFiresAtTheLimit) {
    m_arrays->registerEvent(new WKFlowArrayExceptionEventDef("1234:f:arr", 2, "30"));
    EXPECT_TRUE(arrayEvent("1234:f:arr", kNew, at(10, 0, 0)));
    EXPECT_EQ(m_calendars->timer(":10:31%15"), nullptr);
    Ref<WKEventDef> timer = m_calendars->timer(":10:30%15");
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(arrayEvent("1234:f:arr", kEnd, at(10, 29, 59)));
    fireAt(m_arrays.get(), timer, at(10, 30, 0));
    EXPECT_TRUE(flowExceptions().empty());

    // The next run is watched afresh: no END by 10:30.
    m_calendars->forgetMade();
    EXPECT_TRUE(arrayEvent("1234:f:arr", kNew, at(11, 0, 0)));
    fireAt(m_arrays.get(), m_calendars->timer(":11:30%15"), at(11, 30, 0));
    EXPECT_EQ(flowExceptions(), (Strings{"Overrun,1234:f:arr,30" + stamp(at(11, 30, 0))}));
}

TEST_F(FlowExceptions, ARerunIsWatchedLikeTheFirstRun) {
    (void)watch("Overrun,1234:f:sub,30");
    EXPECT_TRUE(flowEvent("1234:f:sub", kNew, at(10, 0, 0)));
    fireAt(m_flows.get(), m_calendars->timer(":10:31%15"), at(10, 31, 0));
    EXPECT_TRUE(flowEvent("1234:f:sub", kEnd, at(10, 40, 0)));
    // The rerun starts at 11:00 and runs long again.
    EXPECT_TRUE(flowEvent("1234:f:sub", kNew, at(11, 0, 0)));
    fireAt(m_flows.get(), m_calendars->timer(":11:31%15"), at(11, 31, 0));
    EXPECT_EQ(flowExceptions(), (Strings{"Overrun,1234:f:sub,30" + stamp(at(10, 31, 0)),
                                         "Overrun,1234:f:sub,30" + stamp(at(11, 31, 0))}));
}

// A sub-flow or flow array that ends at once is run again within the same
// second, twice: each run's Underrun goes out with its alarms, none taken for
// one raised before for an earlier run of that second.
TEST_F(FlowExceptions, EachRunOfOneSecondRaisesItsOwnUnderrun) {
    struct Kind {
        const char* name;
        bool array;
    };
    for (const Kind& kind : {Kind{"sub", false}, Kind{"arr", true}}) {
        SCOPED_TRACE(kind.name);
        const std::string item = std::string("1234:f:") + kind.name;
        const std::string text = "Underrun," + item + ",10";
        if (kind.array) {
            m_arrays->registerEvent(new WKFlowArrayExceptionEventDef(item, 3, "10"));
        } else {
            (void)watch(text);
        }
        const auto event = [&](int type) {
            return kind.array ? arrayEvent(item, type, at(10, 0, 0))
                              : flowEvent(item, type, at(10, 0, 0));
        };
        const size_t before = flowExceptions().size();
        for (int run = 0; run < 3; ++run) {
            EXPECT_TRUE(event(kNew));
            EXPECT_TRUE(event(kEnd));
        }
        const Strings seen = flowExceptions();
        ASSERT_EQ(seen.size(), before + 3);
        const std::vector<bool> raisedBefore = m_flowRecorder->raisedBefore();
        for (size_t n = before; n < seen.size(); ++n) {
            EXPECT_EQ(seen[n], text + stamp(at(10, 0, 0)));
            EXPECT_FALSE(raisedBefore[n]) << "run " << n - before;
        }
    }
}

TEST_F(FlowExceptions, AnUnderrunIsMeasuredFromTheNewAndCanHoldTheEndBack) {
    (void)watch("Underrun,1234:f:short,10");
    (void)watch("Underrun,1234:f:exact,10");
    (void)watch("Underrun,1234:f:unseen,10");
    // The handler manager takes the Underrun over and holds the END back.
    m_flowFilter.refused = "flow_except";
    EXPECT_TRUE(flowEvent("1234:f:short", kNew, at(10, 0, 0)));
    EXPECT_FALSE(flowEvent("1234:f:short", kEnd, at(10, 5, 0)));
    // Exactly 600 s is no Underrun; an END without NEW measures nothing.
    EXPECT_TRUE(flowEvent("1234:f:exact", kNew, at(10, 0, 0)));
    EXPECT_TRUE(flowEvent("1234:f:exact", kEnd, at(10, 10, 0)));
    EXPECT_TRUE(flowEvent("1234:f:unseen", kEnd, at(10, 5, 0)));
    EXPECT_EQ(flowExceptions(), (Strings{"Underrun,1234:f:short,10" + stamp(at(10, 5, 0))}));
    // The short run's Underrun timer went at its END; the exact one's waits.
    EXPECT_EQ(m_flows->watchedTimeEventCount(), 1u);
}

TEST_F(FlowExceptions, AtAnArraysEndTheDerivedExceptionsVerdictStands) {
    // The END itself is refused, the Underrun it brings is accepted.
    m_arrayFilter.refused = "flowarray";
    m_flowFilter.refused = "flow";
    m_arrays->registerEvent(new WKFlowArrayExceptionEventDef("1234:f:arr", 3, "10"));
    (void)watch("Underrun,1234:f:sub,10");
    (void)(m_arrays->passedFilter([&] {
        Ref<WKEvent> event(new WKFlowArrayEvent("1234:f:arr", kNew));
        event->setTime(WKDateTime(at(10, 0, 0)));
        return event;
    }()));
    Ref<WKEvent> subNew(new WKFlowEvent("1234:f:sub", kNew, 1234));
    subNew->setTime(WKDateTime(at(10, 0, 0)));
    (void)m_flows->passedFilter(subNew);
    EXPECT_TRUE(arrayEvent("1234:f:arr", kEnd, at(10, 5, 0)));
    EXPECT_FALSE(flowEvent("1234:f:sub", kEnd, at(10, 5, 0)));
    EXPECT_EQ(flowExceptions().size(), 2u);
}

TEST_F(FlowExceptions, ACalendarTimeUnderAndOpensAMisscheduleWindow) {
    WKEventStateList dependencies;
    dependencies.emplace_back(calendarTime("morning:8:0%30@u"));
    m_flows->registerActivity("1234:f:late", &dependencies, "And");
    m_flows->registerActivity("1234:f:started", &dependencies, "And");
    m_flows->registerActivity("1234:f:either", &dependencies, "Or");
    EXPECT_EQ(m_flows->activityCount(), 2u);
    EXPECT_EQ(m_flows->watchedTimeEventCount(), 1u);
    EXPECT_EQ(m_times->registered("morning:8:0%30@u"), 1);

    // The 08:00 occurrence with its 30 minutes: both wait until 08:30.
    fireAt(m_flows.get(), dependencies.front().m_eventDef, at(8, 0, 0), 1800);
    const std::vector<Ref<WKEventDef>> windows = m_calendars->timers(":08:30%15");
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(m_times->registered("morning:8:0%30@u"), 0);
    // One starts at 08:10; the other is misscheduled by the timer's stamp.
    EXPECT_TRUE(flowEvent("1234:f:started", kNew, at(8, 10, 0)));
    for (const Ref<WKEventDef>& window : windows) {
        fireAt(m_flows.get(), window, at(8, 30, 0));
    }
    EXPECT_EQ(flowExceptions(), (Strings{"Misschedule,1234:f:late" + stamp(at(8, 30, 0))}));
    EXPECT_EQ(m_flows->activityCount(), 0u);
    EXPECT_EQ(m_flows->watchedTimeEventCount(), 0u);
    EXPECT_TRUE(m_calendars->held().empty());
}

TEST_F(FlowExceptions, ALinkNodesMisscheduleReachesTheActivitiesOnce) {
    WKEventStateList both;
    both.emplace_back(
        Ref<WKEventDef>(new WKJobEventDef("1234:f:ln1", WKJobEventDef::Done, "link")));
    both.emplace_back(
        Ref<WKEventDef>(new WKJobEventDef("1234:f:ln2", WKJobEventDef::Done, "link")));
    WKEventStateList first;
    first.emplace_back(
        Ref<WKEventDef>(new WKJobEventDef("1234:f:ln1", WKJobEventDef::Done, "link")));
    // Registered twice, as a restart or a definition update does.
    m_flows->registerActivity("1234:f:sub", &both, "Or");
    m_flows->registerActivity("1234:f:sub", &both, "Or");
    m_flows->registerActivity("1234:f:other", &first, "And");
    EXPECT_EQ(m_flows->linkCount(), 3u);

    auto misschedule = [](const char* job, time_t when) {
        Ref<WKEvent> event(new WKJobExceptionEvent(new WKJobExceptionEventDef(job, 0, "")));
        event->setTime(WKDateTime(when));
        WKEventService::getEventService()->publishEvent(event);
        drain("the link node's Misschedule");
    };
    misschedule("1234:f:ln2", at(9, 0, 0));
    EXPECT_EQ(flowExceptions(), (Strings{"Misschedule,1234:f:sub" + stamp(at(9, 0, 0))}));

    // Unregistered, the sub-flow leaves both link nodes; the first keeps
    // its subscription for the other activity, the second has none left.
    m_flows->unregisterActivity("1234:f:sub");
    EXPECT_EQ(m_flows->linkCount(), 1u);
    misschedule("1234:f:ln2", at(9, 5, 0));
    misschedule("1234:f:ln1", at(9, 6, 0));
    EXPECT_EQ(flowExceptions(), (Strings{"Misschedule,1234:f:sub" + stamp(at(9, 0, 0)),
                                         "Misschedule,1234:f:other" + stamp(at(9, 6, 0))}));
    m_flows->unregisterActivity("1234:f:other");
    EXPECT_EQ(m_flows->linkCount(), 0u);
}

TEST_F(FlowExceptions, ARestoredInstanceIsBroughtUpToItsStoredState) {
    Ref<WKFlowInstance> done = instance("1234:f:done", WKFlowInstance::kSubFlow);
    Ref<WKFlowInstance> killed = instance("1234:f:killed", WKFlowInstance::kSubFlow);
    Ref<WKFlowInstance> running = instance("1234:f:running", WKFlowInstance::kSubFlow);
    for (const Ref<WKFlowInstance>& restored : {done, killed, running}) {
        (void)watch("Overrun," + restored->getName() + ",10");
        (void)watch("Underrun," + restored->getName() + ",60");
        restored->setStartTime(WKDateTime(at(10, 0, 0)));
        restored->setFinishTime(WKDateTime(at(10, 30, 0)));
    }
    done->setState(WKFlowState::Done);
    killed->setState(WKFlowState::Killed);
    running->setState(WKFlowState::Running);
    // 30 minutes qualify for both: only the later in text order goes out,
    // again at every call.
    m_flows->updateFlowInstance(done);
    m_flows->updateFlowInstance(done);
    m_flows->updateFlowInstance(killed);
    m_flows->updateFlowInstance(running);
    Strings seen = flowExceptions();
    ASSERT_EQ(seen.size(), 2u);
    for (const std::string& event : seen) {
        EXPECT_EQ(event.substr(0, event.find('@')), "Underrun,1234:f:done,60");
    }
    // The running one is watched from its real start.
    ASSERT_NE(m_calendars->timer(":10:11%15"), nullptr);
    fireAt(m_flows.get(), m_calendars->timer(":10:11%15"), at(10, 11, 0));
    EXPECT_EQ(flowExceptions().back(), "Overrun,1234:f:running,10" + stamp(at(10, 11, 0)));
}

// A restart: the restored sub-flows' exceptions wait for the event log's
// replay. A record of a publication names the run by its New, a second after
// the stored start: it keeps back both the finished sub-flow's Underrun and
// the Overrun that the running one's timer, set again from its start, comes
// with. Without records (a log written before they were kept) each goes out
// once. A snapshot then carries the run the log named, or the restored one.
TEST_F(FlowExceptions, ARestoredSubFlowsExceptionGoesOutUnlessTheEventLogRecordsItsRun) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "recorded" : "no record");
        const std::string id = recorded ? "20" : "21";
        const time_t start = recorded ? at(10, 0, 0) : at(11, 0, 0);
        Ref<WKFlowInstance> done = instance(id + ":f:done", WKFlowInstance::kSubFlow);
        Ref<WKFlowInstance> running = instance(id + ":f:running", WKFlowInstance::kSubFlow);
        const Ref<WKEventDef> underrun = watch("Underrun," + done->getName() + ",60");
        const Ref<WKEventDef> overrun = watch("Overrun," + running->getName() + ",10");
        for (const Ref<WKFlowInstance>& restored : {done, running}) {
            restored->setStartTime(WKDateTime(start));
        }
        done->setFinishTime(WKDateTime(start + 1800));
        done->setState(WKFlowState::Done);
        running->setState(WKFlowState::Running);
        const size_t before = flowExceptions().size();

        m_flows->startRecovery();
        m_flows->updateFlowInstance(done);
        m_flows->updateFlowInstance(running);
        const Ref<WKEventDef> timer = m_calendars->timer(recorded ? ":10:11%15" : ":11:11%15");
        ASSERT_NE(timer, nullptr);
        fireAt(m_flows.get(), timer, start + 660);
        EXPECT_EQ(flowExceptions().size(), before);
        const std::string run = recorded ? stamp(start + 1) : "@restored";
        if (recorded) {
            for (const Ref<WKEventDef>& definition : {underrun, overrun}) {
                Ref<WKEvent> record = definition->createEvent();
                record->setProperty(WKFlowExceptionEventGenerator::kPublishedProperty, run);
                // A record goes no further than the generator.
                EXPECT_FALSE(m_flows->passedFilters(record));
            }
        }
        m_flows->recover();
        EXPECT_EQ(flowExceptions().size(), before + (recorded ? 0 : 2));

        Strings carried;
        for (const Ref<WKEvent>& record : m_flows->publishedRecords()) {
            const std::string text = textOf(record->getEventDef());
            if (text.find("," + id + ":f:") != std::string::npos) {
                carried.push_back(
                    text + "=" +
                    record->getProperty(WKFlowExceptionEventGenerator::kPublishedProperty));
            }
        }
        EXPECT_EQ(carried, (Strings{"Underrun," + done->getName() + ",60=" + run,
                                    "Overrun," + running->getName() + ",10=" + run}));
        m_flows->unregisterActivity(done->getName());
        m_flows->unregisterActivity(running->getName());
    }
}

TEST_F(FlowRealTimers, TheTimeEventManagerBringsTheOverrunOfASubFlowInTheMinuteAfterItsLimit) {
    const size_t baseline = WKCalendarCache::getCalendarCache()->size();
    (void)watch("Overrun,1234:f:sub,30");
    // The NEW made the timer's one-day calendar.
    EXPECT_TRUE(flowEvent("1234:f:sub", kNew, at(10, 0, 0)));
    EXPECT_EQ(WKCalendarCache::getCalendarCache()->size(), baseline + 1);
    passAt(at(10, 30, 59));
    EXPECT_TRUE(flowExceptions().empty());
    passAt(at(10, 31, 0));
    EXPECT_TRUE(eventually([&] { return !flowExceptions().empty(); }));
    EXPECT_EQ(flowExceptions(), (Strings{"Overrun,1234:f:sub,30" + stamp(at(10, 31, 0))}));
    // Its END brings no second one, and the timer's watch has gone.
    EXPECT_TRUE(flowEvent("1234:f:sub", kEnd, at(10, 40, 0)));
    EXPECT_EQ(flowExceptions().size(), 1u);
    EXPECT_EQ(m_flows->watchedTimeEventCount(), 0u);
}
