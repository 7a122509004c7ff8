// The exception handler managers of flows and flow arrays over real
// instances: what passedFilter records and answers, the history it writes,
// the alarms it raises through the "alarm" agent, and what the periodic
// passes kill and rerun, driven directly on a settable clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/WKDateTime.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "event/WKEventService.h"
#include "event/WKEventStorage.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKFlowExceptionEvent.h"
#include "event/WKFlowExceptionEventDef.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "exception/WKFlowArrayExceptionHandlerManager.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKExceptionHandler.h"
#include "flow/WKExceptionHandlerList.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKJobInstance.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/TestClock.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

using Strings = std::vector<std::string>;

// 1 June 2026, UTC.
time_t at(int hour, int minute, int second = 0) {
    return 1780272000 + hour * 3600 + minute * 60 + second;
}

const char* const kDelayed10 =
    "Exception Handler will be triggered|The flow will be run again, 10 minute(s) after the "
    "current flow completes";

class Handlers : public ctltest::ControllerTest {
  protected:
    Handlers() : m_clock(at(12, 0)), m_jobs("vyr"), m_alarms("alarm") {
        // A rerun rebuilds the instance, which registers its events again.
        WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flowarray", new WKFlowArrayEventGenerator());
        // Completion is judged with the instances' storage at hand.
        WKFlowInstanceStorage::create();
        m_top = instance("7:F");
        m_sub = addSubFlow(m_top, "S");
        m_job = addJob(m_sub, "F:S:J");
        m_job->setState(WKJobState::Running);
        m_sub->setState(WKFlowState::Running);
        m_flows = WKFlowExceptionHandlerManager::getInstance();
        m_arrays = WKFlowArrayExceptionHandlerManager::getInstance();
    }

    ~Handlers() override { WKFlowInstanceStorageBase::cleanup(); }

    static Ref<WKEventDef> definition(const std::string& text) {
        return WKEventGeneratorBase::getEventGenerator("flow_except")->parseEvent(text);
    }
    static WKExceptionHandler alarm(const std::string& jobName) {
        WKExceptionHandler handler(WKExceptionHandler::Alarm, 0, 0);
        handler.setJob(insttest::makeJob("alarm", jobName));
        return handler;
    }
    void handle(const std::string& text, const WKExceptionHandler& handler) {
        m_sub->getExceptionHandlers().emplace_back(definition(text), handler);
    }
    // The exception of the text is shown to the flow manager; its answer.
    bool raise(const std::string& text) {
        return m_flows->passedFilter(new WKFlowExceptionEvent(definition(text)));
    }
    void passAt(time_t when) {
        m_clock.set(when);
        m_flows->processRerunFlows();
        m_arrays->processRerunFlows();
    }
    void completeSub(time_t finish) {
        m_job->setState(WKJobState::Done);
        m_sub->setState(WKFlowState::Done);
        m_sub->setFinishTime(WKDateTime(finish));
    }
    // "action|data" of the exception handlers' history records of the key.
    Strings actions(const std::string& key) const {
        Strings seen;
        for (const auto& fields : historyRecords()) {
            if (fields.size() > 5 && fields[3] == key &&
                (fields[4] + fields[5]).find("xception") != std::string::npos) {
                seen.push_back(fields[4] + "|" + fields[5]);
            }
        }
        return seen;
    }

    TestClock m_clock;
    wktest::ScopedRecordingAgent m_jobs;
    wktest::ScopedRecordingAgent m_alarms;
    Ref<WKFlowInstance> m_top;
    Ref<WKFlowInstance> m_sub;
    Ref<WKJobInstance> m_job;
    WKFlowExceptionHandlerManager* m_flows = nullptr;
    WKFlowArrayExceptionHandlerManager* m_arrays = nullptr;
};

}  // namespace

TEST_F(Handlers, ADelayedRerunWaitsForCompletionTheDelayAndAResume) {
    handle("Overrun,7:F:S,30", WKExceptionHandler(WKExceptionHandler::Rerun, 10, 3));
    m_flows->registerHandlers(m_sub);
    // The Overrun is taken over: held back, the instance marked at once.
    EXPECT_FALSE(raise("Overrun,7:F:S,30"));
    EXPECT_TRUE(m_sub->rerunSet());
    EXPECT_EQ(actions("7:F:S"), (Strings{std::string("Delayed flow rerun|") + kDelayed10}));
    EXPECT_EQ(m_sub->getExceptionHandlers().front().second.getTimes(), 1);

    // Still running: nothing, however late.
    passAt(at(14, 0));
    EXPECT_EQ(m_sub->getIterationCounter(), 0);
    completeSub(at(14, 30));
    passAt(at(14, 39, 59));
    EXPECT_EQ(m_flows->pendingCount(), 1u);
    // Suspended, it waits for its resume.
    m_sub->setState(WKFlowState::Suspended);
    passAt(at(14, 40));
    EXPECT_EQ(m_sub->getIterationCounter(), 0);
    m_sub->setState(WKFlowState::Done);
    passAt(at(14, 40, 5));
    EXPECT_EQ(m_sub->getIterationCounter(), 1);
    EXPECT_EQ(m_flows->pendingCount(), 0u);
    EXPECT_FALSE(m_sub->rerunSet());
    EXPECT_EQ(actions("7:F:S").back(), "Exception handler triggered|Rerun flow");
}

TEST_F(Handlers, AKillComesAtTheNextPassAndAnAlarmOncePerRegistration) {
    handle("Underrun,7:F:S,5", WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    handle("Overrun,7:F:S,30", alarm("alice:F:pager"));
    m_flows->registerHandlers(m_sub);
    EXPECT_TRUE(raise("Underrun,7:F:S,5"));
    EXPECT_EQ(m_sub->getState(), WKFlowState::Running);
    passAt(at(12, 0, 5));
    EXPECT_EQ(m_sub->getState(), WKFlowState::Killed);
    EXPECT_EQ(m_flows->pendingCount(), 0u);

    EXPECT_TRUE(raise("Overrun,7:F:S,30"));
    EXPECT_TRUE(raise("Overrun,7:F:S,30"));
    EXPECT_EQ(m_alarms->submitted(), (Strings{"7:F:S:pager"}));
    m_flows->unregisterHandlers("7:F:S");
    EXPECT_TRUE(raise("Overrun,7:F:S,30"));
    m_flows->registerHandlers(m_sub);
    EXPECT_TRUE(raise("Overrun,7:F:S,30"));
    EXPECT_EQ(m_alarms->submitted(), (Strings{"7:F:S:pager", "7:F:S:pager"}));
    EXPECT_EQ(actions("7:F:S"), (Strings{"Exception handler triggered|Kill flow",
                                         "Exception handler triggered|Raise alarm",
                                         "Exception handler triggered|Raise alarm"}));
}

TEST_F(Handlers, AHandlerFiresUpToItsLimitAndTheLastOfSeveralDecides) {
    handle("Overrun,7:F:S,30", WKExceptionHandler(WKExceptionHandler::Rerun, 10, 3));
    m_flows->registerHandlers(m_sub);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_FALSE(raise("Overrun,7:F:S,30")) << n;
    }
    EXPECT_EQ(m_sub->getExceptionHandlers().front().second.getTimes(), 3);
    // The waiting entry stays the first one: one Delayed record.
    EXPECT_EQ(actions("7:F:S").size(), 1u);
    EXPECT_TRUE(raise("Overrun,7:F:S,30"));
    EXPECT_TRUE(m_log.has(9, "WKFlowExceptionHandlerManager<>::passedFilter: exceeded retries"));
    m_flows->unregisterHandlers("7:F:S");
    EXPECT_EQ(m_flows->pendingCount(), 0u);

    // Two handlers of one definition: the last one's answer stands.
    m_sub->getExceptionHandlers().clear();
    handle("Underrun,7:F:S,5", WKExceptionHandler(WKExceptionHandler::Rerun, 1, 0));
    handle("Underrun,7:F:S,5", alarm("alice:F:pager"));
    m_flows->registerHandlers(m_sub);
    EXPECT_TRUE(raise("Underrun,7:F:S,5"));
    m_flows->unregisterHandlers("7:F:S");
    m_sub->getExceptionHandlers().clear();
    handle("Underrun,7:F:S,5", alarm("alice:F:pager"));
    handle("Underrun,7:F:S,5", WKExceptionHandler(WKExceptionHandler::Rerun, 1, 0));
    m_flows->registerHandlers(m_sub);
    EXPECT_FALSE(raise("Underrun,7:F:S,5"));
    // Events without a handler pass unlooked at.
    EXPECT_TRUE(raise("Overrun,7:F:T,30"));
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowExceptionHandlerManager<>::passedFilter: finished, event "
                          "not found"));
}

TEST_F(Handlers, FlowArraysRerunEvenSuspendedAlarmAtEveryEventAndKeepTheirLimit) {
    Ref<WKFlowArrayInstance> array = addFlowArray(m_top, "A", 1, 2);
    WKExceptionHandlerList handlers;
    handlers.emplace_back(definition("Overrun,7:F:A,30"),
                          WKExceptionHandler(WKExceptionHandler::Rerun, 10, 2));
    handlers.emplace_back(definition("Underrun,7:F:A,5"), alarm("alice:F:pager"));
    handlers.emplace_back(definition("Misschedule,7:F:A"),
                          WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    array->setExceptionHandlers(handlers);
    m_arrays->registerHandlers(array);
    auto raiseArray = [&](const std::string& text) {
        return m_arrays->passedFilter(new WKFlowExceptionEvent(definition(text)));
    };

    EXPECT_FALSE(raiseArray("Overrun,7:F:A,30"));
    EXPECT_TRUE(array->getRerunFlag());
    array->setState(WKFlowState::Done);
    array->setFinishTime(WKDateTime(at(12, 30)));
    array->getElement(1)->setState(WKFlowState::Suspended);
    passAt(at(12, 39, 59));
    EXPECT_EQ(m_arrays->pendingCount(), 1u);
    passAt(at(12, 40));
    EXPECT_EQ(m_arrays->pendingCount(), 0u);
    // A second run of the handler, and its limit.
    array->setState(WKFlowState::Done);
    EXPECT_FALSE(raiseArray("Overrun,7:F:A,30"));
    passAt(at(12, 50));
    EXPECT_EQ(m_arrays->pendingCount(), 0u);
    EXPECT_TRUE(raiseArray("Overrun,7:F:A,30"));
    EXPECT_EQ(m_arrays->pendingCount(), 0u);

    EXPECT_TRUE(raiseArray("Underrun,7:F:A,5"));
    EXPECT_TRUE(raiseArray("Underrun,7:F:A,5"));
    EXPECT_EQ(m_alarms->submitted(), (Strings{"7:F:A:pager", "7:F:A:pager"}));
    EXPECT_TRUE(raiseArray("Misschedule,7:F:A"));
    passAt(at(13, 0));
    EXPECT_EQ(actions("7:F:A"), (Strings{std::string("Delayed Flow Array Rerun|") + kDelayed10,
                                         "Flow Array Rerun|Exception Handler triggered",
                                         std::string("Delayed Flow Array Rerun|") + kDelayed10,
                                         "Flow Array Rerun|Exception Handler triggered",
                                         "Kill Flow Array|Exception Handler triggered"}));
    m_arrays->unregisterHandlers("7:F:A");
    EXPECT_TRUE(raiseArray("Overrun,7:F:A,30"));
}

TEST_F(Handlers, AnUnderrunTakenOverByARerunHoldsTheSubFlowsEndFromItsParent) {
    // The generator as the daemon wires it: the manager is its filter.
    Ref<WKFlowExceptionEventGenerator> generator(new WKFlowExceptionEventGenerator());
    generator->addEventFilter(m_flows);
    WKEventGeneratorBase::registerEventGenerator("flow_except", generator);
    Ref<WKFlowInstance> exact = addSubFlow(m_top, "E");
    Ref<WKFlowInstance> unseen = addSubFlow(m_top, "U");
    for (const Ref<WKFlowInstance>& sub : {m_sub, exact, unseen}) {
        sub->getExceptionHandlers().emplace_back(
            definition("Underrun," + sub->getName() + ",10"),
            WKExceptionHandler(WKExceptionHandler::Rerun, 1, 0));
        m_flows->registerHandlers(sub);
    }
    auto show = [&](const Ref<WKFlowInstance>& sub, int type, time_t when) {
        Ref<WKEvent> event(new WKFlowEvent(sub->getName(), type, sub->getId()));
        event->setTime(WKDateTime(when));
        return generator->passedFilter(event);
    };
    const int kNew = WKJobDepConstants::NEW;
    const int kEnd = WKJobDepConstants::END;
    // Five minutes: the END is held back and the sub-flow waits for its rerun.
    EXPECT_TRUE(show(m_sub, kNew, at(10, 0)));
    EXPECT_FALSE(show(m_sub, kEnd, at(10, 5)));
    EXPECT_TRUE(m_sub->rerunSet());
    // Exactly 600 s, or an END without NEW: nothing happens.
    EXPECT_TRUE(show(exact, kNew, at(10, 0)));
    EXPECT_TRUE(show(exact, kEnd, at(10, 10)));
    EXPECT_TRUE(show(unseen, kEnd, at(10, 5)));
    EXPECT_FALSE(exact->rerunSet());
    EXPECT_FALSE(unseen->rerunSet());
    EXPECT_EQ(m_flows->pendingCount(), 1u);
    for (const Ref<WKFlowInstance>& sub : {m_sub, exact, unseen}) {
        m_flows->unregisterHandlers(sub->getName());
    }
    EXPECT_EQ(generator->activityCount(), 0u);
}

// The event log's replay shows each batch job event to the flow manager
// before it publishes it, whatever the manager answers; the job events of
// other generators are not shown.
TEST_F(Handlers, AReplayedBatchJobEventIsShownToTheManagerAndStillPublished) {
    Ref<WKEvent> batchExit = new WKJobEvent("7:F:S:J", WKJobEventDef::Exit, "vyr");
    // (A definition's text leaves its generator type out: another job's.)
    Ref<WKEvent> linkExit = new WKJobEvent("7:F:S:K", WKJobEventDef::Exit, "link");
    m_sub->getExceptionHandlers().emplace_back(batchExit->getEventDef(),
                                               WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    m_sub->getExceptionHandlers().emplace_back(linkExit->getEventDef(), alarm("alice:F:pager"));
    m_flows->registerHandlers(m_sub);
    WKEventStorage& log = WKEventService::getEventService()->getEventStorage();
    log.logEvent(batchExit);
    log.logEvent(linkExit);

    // As at a start: replayed events are delivered, not logged again.
    WKEventService* switchboard = WKEventService::getEventService();
    const int state = switchboard->getState();
    switchboard->setState(WKEventService::STATE_REPLAYING);
    log.replay();
    ctltest::drain("the replayed events");
    switchboard->setState(state);
    EXPECT_EQ(m_log.count("WKEventStorage::_readLogFile(): publish "), 2) << m_log.text();
    EXPECT_TRUE(m_alarms->submitted().empty());
    EXPECT_EQ(m_flows->pendingCount(), 1u);
    passAt(at(12, 0, 5));
    EXPECT_EQ(m_sub->getState(), WKFlowState::Killed);
    EXPECT_EQ(actions("7:F:S"), (Strings{"Exception handler triggered|Kill flow"}));
}

// What a stopped daemon stored with an instance waits again once the
// instance is registered at the next start, counted as it was: the rerun
// holds the end that the restore raises again, without counting it, and
// runs once its delay has passed; the kill comes at the first pass, however
// often its Overrun is raised again. A stored rerun whose handler is gone
// cannot wait again: its held end goes on once the start is over, and the
// history says why.
TEST_F(Handlers, AKillOrRerunStoredWithTheInstanceWaitsAgainCountedAsItWas) {
    WKExceptionHandler counted(WKExceptionHandler::Rerun, 10, 1);
    counted.setRetryCount(1);
    handle("Underrun,7:F:S,5", counted);
    completeSub(at(12, 0));
    m_sub->setPendingHandler({"rerun", "Underrun,7:F:S,5"});
    Ref<WKFlowInstance> killed = addSubFlow(m_top, "K");
    killed->setState(WKFlowState::Running);
    killed->getExceptionHandlers().emplace_back(definition("Overrun,7:F:K,30"),
                                                WKExceptionHandler(WKExceptionHandler::Kill, 0, 0));
    killed->setPendingHandler({"kill", "Overrun,7:F:K,30"});
    Ref<WKFlowInstance> gone = addSubFlow(m_top, "G");
    gone->setState(WKFlowState::Done);
    gone->getExceptionHandlers().emplace_back(definition("Underrun,7:F:G,5"),
                                              alarm("alice:F:pager"));
    gone->setPendingHandler({"rerun", "Overrun,7:F:G,30"});
    for (const Ref<WKFlowInstance>& sub : {m_sub, killed, gone}) {
        m_flows->registerHandlers(sub);
    }
    EXPECT_TRUE(m_sub->rerunSet());
    EXPECT_EQ(m_flows->pendingCount(), 2u);
    EXPECT_EQ(gone->getPendingHandler().m_action, "");

    EXPECT_FALSE(raise("Underrun,7:F:S,5"));
    EXPECT_TRUE(raise("Overrun,7:F:K,30"));
    EXPECT_EQ(m_sub->getExceptionHandlers().front().second.getTimes(), 1);
    EXPECT_TRUE(actions("7:F:S").empty());
    EXPECT_TRUE(actions("7:F:K").empty());
    passAt(at(12, 9, 59));
    EXPECT_EQ(killed->getState(), WKFlowState::Killed);
    EXPECT_EQ(killed->getPendingHandler().m_action, "");
    EXPECT_EQ(m_sub->getIterationCounter(), 0);
    passAt(at(12, 10));
    EXPECT_EQ(m_sub->getIterationCounter(), 1);
    EXPECT_EQ(m_sub->getPendingHandler().m_action, "");
    EXPECT_EQ(m_flows->pendingCount(), 0u);
    EXPECT_EQ(actions("7:F:S"), (Strings{"Exception handler triggered|Rerun flow"}));
    // The rerun's own Underrun is past the limit: its end goes through.
    EXPECT_TRUE(raise("Underrun,7:F:S,5"));
    EXPECT_TRUE(m_log.has(9, "WKFlowExceptionHandlerManager<>::passedFilter: exceeded retries"));

    gone->setRerun();
    m_flows->endRecovery();
    EXPECT_FALSE(gone->rerunSet());
    EXPECT_EQ(actions("7:F:G"),
              (Strings{"Delayed flow rerun dropped|The rerun recorded before the restart cannot be "
                       "taken up again: its exception handler is gone|The flow ends without it"}));
    EXPECT_TRUE(
        m_log.has(9, "WKFlowInstanceController::releaseHeldEnd: the end of \"7:F:G\" goes on"))
        << m_log.text();
    for (const Ref<WKFlowInstance>& sub : {m_sub, killed, gone}) {
        m_flows->unregisterHandlers(sub->getName());
    }
}
