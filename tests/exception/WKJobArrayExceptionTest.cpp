// Exceptions of job arrays: the "jobarray_except" generator's texts,
// registrations, failed starts, link relays and the Overrun and Underrun it
// times against the arrays' NEW and END events on real timers; and the
// job-array exception handler manager acting on them in a running engine.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "HandlerTestSupport.h"
#include "JobExceptionTestSupport.h"
#include "calendar/WKTimeEventManager.h"
#include "common/WKCfgMgr.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKExceptionType.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKJobExceptionEventDef.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKEventState.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "support/Poll.h"

namespace {

using hdltest::at;
using wktest::RecordingAgent;
using Strings = std::vector<std::string>;

std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}

// A global subscriber of job-array exception events: "text@epoch".
class ArrayExceptionRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "ArrayExceptionRecorder"; }
    void onException(WKJobArrayExceptionEvent* event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_received.push_back(textOf(event->getEventDef()) + "@" +
                             std::to_string(static_cast<long>(event->getTime().getTime())));
    }
    Strings received() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_received;
    }

  private:
    mutable std::mutex m_lock;
    Strings m_received;
};

WKEventRouter<ArrayExceptionRecorder, WKJobArrayExceptionEvent> g_router(
    &ArrayExceptionRecorder::onException);
const WKEventRoutingEntry g_entries[] = {{&WKJobArrayExceptionEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
const WKEventRoutingTable ArrayExceptionRecorder::routingTable = {&WKSubscriber::routingTable,
                                                                  g_entries};

class JobArrayExceptions : public hdltest::HandlerTest {
  protected:
    JobArrayExceptions() : m_recorder(new ArrayExceptionRecorder()) {
        EXPECT_GT(WKEventService::getEventService()->subscribe(
                      &WKJobArrayExceptionEvent::runtimeClass, Ref<WKFilter>(),
                      Ref<WKSubscriber>(m_recorder)),
                  0);
    }
    // The NEW (8) or END (3) of the array shown to the generator at the
    // time, as the job array generator does before publishing it; its answer.
    bool show(const std::string& name, int type, time_t when) {
        setClock(when);
        Ref<WKEvent> event(new WKJobArrayEvent(name, type));
        event->setTime(WKDateTime(when));
        return m_arrayExcept->passedFilter(event);
    }
    Ref<WKEventDef> watch(const std::string& text) {
        Ref<WKEventDef> definition = m_arrayExcept->parseEvent(text);
        m_arrayExcept->registerEvent(definition);
        return definition;
    }
    Strings published() {
        ctltest::drain("the job array exceptions");
        return m_recorder->received();
    }
    // The running instance's job array "f:arr", rerun five minutes after an
    // Underrun of five minutes, twice at most; its events registered.
    WKJobArrayInstanceInfo* underrunningArray(const std::string& instance,
                                              Ref<WKFlowInstance>& flow) {
        flow = running(instance);
        WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
        const Ref<WKJobInstance>& array = record->m_jobInstance;
        array->setExceptionHandlers(
            {arrayHandler("Underrun," + array->getName() + ",5", WKExceptionHandler::Rerun, 5, 2)});
        flow->registerEvents(true);
        return record;
    }
    static std::string stamp(const std::string& text, time_t when) {
        return text + "@" + std::to_string(when);
    }

    Ref<ArrayExceptionRecorder> m_recorder;
};

template <class Call>
std::pair<int, int> thrown(Call call) {
    try {
        call();
    } catch (const WKException& e) {
        return {e.getCode(), e.getSeverity()};
    }
    return {0, 0};
}

}  // namespace

TEST_F(JobArrayExceptions, DefinitionTextsParseOrAreRefused) {
    struct Case {
        const char* text;
        int code;  // 0: read
        int type;
        const char* name;
        const char* minutes;
    };
    const Case cases[] = {
        {"Overrun,1234:arr,30", 0, WKExceptionType::Overrun, "1234:arr", "30"},
        {"CannotRun,1234:arr,x", 0, WKExceptionType::CannotRun, "1234:arr,x", ""},
        {"Misschedule,1234:arr", 0, WKExceptionType::Misschedule, "1234:arr", ""},
        {"Underrun,1234:arr", 18, 0, "", ""},
        {"Overrun,1234:arr,0", 18, 0, "", ""},
        {"StartFailed", 18, 0, "", ""},
        {"Late,1234:arr", 18, 0, "", ""},
        {"", 18, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.code != 0) {
            EXPECT_EQ(thrown([&] { (void)m_arrayExcept->parseEvent(c.text); }),
                      std::make_pair(c.code, 3));
            continue;
        }
        Ref<WKEventDef> parsed = m_arrayExcept->parseEvent(c.text);
        const auto* exception = dynamic_cast<const WKJobArrayExceptionEventDef*>(parsed.get());
        ASSERT_NE(exception, nullptr);
        EXPECT_EQ(exception->getExceptionType(), c.type);
        EXPECT_EQ(exception->getItemName(), c.name);
        EXPECT_EQ(exception->getDuration(), c.minutes);
        EXPECT_EQ(parsed->getGeneratorType(), "jobarray_except");
    }
    WKI18NMsg noMinutes(26177, 3);
    EXPECT_TRUE(
        m_log.has(3, "WKJobArrayExceptionEventGenerator::parseEvent(): " + noMinutes.getText()));

    // Another generator's definition: 20, severity 3 with both types, and 6
    // when unregistered.
    Ref<WKEventDef> ofJob = new WKJobExceptionEventDef("1234:j", WKExceptionType::Overrun, "5");
    try {
        m_arrayExcept->registerEvent(ofJob);
        ADD_FAILURE() << "registered";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        EXPECT_EQ(e.getSeverity(), 3);
        EXPECT_EQ(e.getParameters(), (Strings{"job_except", "jobarray_except"}));
    }
    EXPECT_EQ(thrown([&] { m_arrayExcept->unregisterEvent(ofJob); }), std::make_pair(20, 6));

    // Only timed kinds are kept, one entry per text, gone with the last.
    (void)watch("StartFailed,1234:arr");
    EXPECT_EQ(m_arrayExcept->watchedJobArrayCount(), 0u);
    Ref<WKEventDef> overrun = watch("Overrun,1234:arr,30");
    (void)watch("Overrun,1234:arr,30");
    EXPECT_EQ(m_arrayExcept->watchedJobArrayCount(), 1u);
    m_arrayExcept->unregisterEvent(overrun);
    EXPECT_EQ(m_arrayExcept->watchedJobArrayCount(), 0u);
}

TEST_F(JobArrayExceptions, OverrunAndUnderrunAgainstTheArraysNewAndEnd) {
    const std::string arr = "12:f:arr";
    const std::string overrun = "Overrun," + arr + ",10";
    // Still running at 12:11: Overrun with the timer's stamp, shown to the
    // handler manager and published; no second one at the END.
    (void)watch(overrun);
    EXPECT_TRUE(show(arr, WKJobDepConstants::NEW, at(12, 0)));
    passAt(at(12, 10, 59));
    EXPECT_TRUE(published().empty());
    passAt(at(12, 11));
    EXPECT_TRUE(eventually([&] { return !published().empty(); }));
    EXPECT_EQ(published(), (Strings{stamp(overrun, at(12, 11))}));
    EXPECT_TRUE(show(arr, WKJobDepConstants::END, at(12, 15)));
    EXPECT_EQ(published().size(), 1u);
    m_arrayExcept->unregisterJobArray(arr);

    // Ended at 12:09: nothing, and no timer is left.
    (void)watch(overrun);
    EXPECT_TRUE(show(arr, WKJobDepConstants::NEW, at(13, 0)));
    EXPECT_TRUE(show(arr, WKJobDepConstants::END, at(13, 9)));
    passAt(at(13, 11));
    EXPECT_EQ(published().size(), 1u);
    EXPECT_EQ(m_arrayExcept->watchedTimeEventCount(), 0u);
    m_arrayExcept->unregisterJobArray(arr);

    // An Overrun registered after the NEW (the array was watched for
    // another one) has no timer: the END at 14:15 finds it, stamped then.
    const std::string other = "12:f:other";
    (void)watch("Underrun," + other + ",1");
    EXPECT_TRUE(show(other, WKJobDepConstants::NEW, at(14, 0)));
    (void)watch("Overrun," + other + ",10");
    EXPECT_TRUE(show(other, WKJobDepConstants::END, at(14, 15)));
    EXPECT_EQ(published().back(), stamp("Overrun," + other + ",10", at(14, 15)));
    EXPECT_EQ(published().size(), 2u);
    m_arrayExcept->unregisterJobArray(other);

    // Underrun 5: an END at 12:03 has it with the END's stamp, one at
    // exactly 12:05:00 has none.
    const std::string underrun = "Underrun," + arr + ",5";
    (void)watch(underrun);
    EXPECT_TRUE(show(arr, WKJobDepConstants::NEW, at(15, 0)));
    EXPECT_TRUE(show(arr, WKJobDepConstants::END, at(15, 5)));
    EXPECT_TRUE(show(arr, WKJobDepConstants::NEW, at(15, 10)));
    EXPECT_TRUE(show(arr, WKJobDepConstants::END, at(15, 13)));
    EXPECT_EQ(published().back(), stamp(underrun, at(15, 13)));
    EXPECT_EQ(published().size(), 3u);
    m_arrayExcept->unregisterJobArray(arr);
    EXPECT_EQ(m_arrayExcept->watchedJobArrayCount(), 0u);
    EXPECT_EQ(m_arrayExcept->watchedTimeEventCount(), 0u);
}

TEST_F(JobArrayExceptions, FailedStartsOfAnElementListAreReportedForItsArray) {
    Ref<WKJobInstance> list = new WKJobInstance(insttest::makeJob("vyr", "arr"), "1234:arr%5");
    for (int failure = 1; failure <= 19; ++failure) {
        EXPECT_TRUE(m_arrayExcept->startFailedExcepiton(list, 0));
    }
    EXPECT_FALSE(m_arrayExcept->startFailedExcepiton(list, 0));
    EXPECT_FALSE(m_arrayExcept->startFailedExcepiton(list, 0));
    Strings kinds;
    for (const std::string& event : published()) {
        kinds.push_back(event.substr(0, event.find('@')));
    }
    ASSERT_EQ(kinds.size(), 21u);
    EXPECT_EQ(kinds[18], "StartFailed,1234:arr");
    EXPECT_EQ(kinds[19], "CannotRun,1234:arr");
    EXPECT_EQ(kinds[20], "StartFailed,1234:arr");
}

TEST_F(JobArrayExceptions, ArraysLinkedToAJobShareItsMisschedule) {
    auto linkedTo = [](const std::string& job) {
        WKEventStateList events;
        events.emplace_back(Ref<WKEventDef>(new WKJobEventDef(job, WKJobEventDef::Done, "link")));
        return events;
    };
    const WKEventStateList a = linkedTo("12:f:j");
    m_arrayExcept->registerJobArray("12:f:a", &a, "And");
    m_arrayExcept->registerJobArray("12:f:b", &a, "Or");
    EXPECT_EQ(m_arrayExcept->linkSubscriptionCount(), 1u);
    auto misschedule = [&](time_t when) {
        Ref<WKEvent> event = new WKJobExceptionEvent(Ref<WKEventDef>(
            new WKJobExceptionEventDef("12:f:j", WKExceptionType::Misschedule, "")));
        event->setTime(WKDateTime(when));
        WKEventService::getEventService()->publishEvent(event);
    };
    misschedule(at(8, 30));
    ASSERT_TRUE(eventually([&] { return published().size() == 2u; })) << m_log.text();
    Strings got = published();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (Strings{stamp("Misschedule,12:f:a", at(8, 30)),
                            stamp("Misschedule,12:f:b", at(8, 30))}));
    // A keeps J's subscription for B; B then cancels it.
    m_arrayExcept->unregisterJobArray("12:f:a");
    EXPECT_EQ(m_arrayExcept->linkSubscriptionCount(), 1u);
    misschedule(at(9, 30));
    ASSERT_TRUE(eventually([&] { return published().size() == 3u; }));
    EXPECT_EQ(published().back(), stamp("Misschedule,12:f:b", at(9, 30)));
    m_arrayExcept->unregisterJobArray("12:f:b");
    EXPECT_EQ(m_arrayExcept->linkSubscriptionCount(), 0u);
    misschedule(at(10, 30));
    EXPECT_EQ(published().size(), 3u);
}

TEST_F(JobArrayExceptions, AnUnderrunningArrayIsRerunTwiceThenItsEndPasses) {
    Ref<WKFlowInstance> flow;
    const Ref<WKJobInstance> array = underrunningArray("12:f", flow)->m_jobInstance;
    const std::string name = array->getName();

    const time_t runs[][2] = {{at(12, 0), at(12, 3)}, {at(12, 10), at(12, 12)}};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(show(name, WKJobDepConstants::NEW, runs[n][0]));
        // The END is held back; the count goes into the job instance, and
        // the array waits for a timer five minutes after its END (a whole
        // minute), not a minute later.
        EXPECT_FALSE(show(name, WKJobDepConstants::END, runs[n][1]));
        EXPECT_EQ(array->getExceptionHandlers().front().second.getTimes(), n + 1);
        EXPECT_EQ(array->getState(), WKJobState::Waiting);
        EXPECT_EQ(m_arrayHandlers->armedTimerCount(), 1u);
        passAt(runs[n][1] + 299);
        EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), static_cast<size_t>(n));
        passAt(runs[n][1] + 300);
        ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, n + 1)) << m_log.text();
        EXPECT_EQ(m_arrayHandlers->armedTimerCount(), 0u);
    }
    EXPECT_EQ(names(*m_agent, RecordingAgent::Submit), (Strings{name + "%1", name + "%1"}));
    EXPECT_EQ(jobRecords(name),
              (Strings{"Exception handler triggered/Delayed job rerun with delay of 5 minutes",
                       "Rerun Job/Exception Handler Delay Timeout",
                       "Exception handler triggered/Delayed job rerun with delay of 5 minutes",
                       "Rerun Job/Exception Handler Delay Timeout"}));
    // The third: "exceeded retrys", and the END goes through.
    EXPECT_TRUE(show(name, WKJobDepConstants::NEW, at(12, 20)));
    EXPECT_TRUE(show(name, WKJobDepConstants::END, at(12, 21)));
    EXPECT_TRUE(m_log.has(9, "WKJobArrayExceptionHandlerManager::passedFilter: exceeded retrys"));
    EXPECT_EQ(m_arrayHandlers->armedTimerCount(), 0u);
    // Three Underruns were published, each with its END's stamp.
    EXPECT_EQ(published().size(), 3u);
}

// The END that raised the array's Underrun is held back by the rerun, and
// with it the array's own end: the run's end is recorded all the same, as
// its elements ended, and the array waits for its rerun.
TEST_F(JobArrayExceptions, TheRunWhoseEndARerunTookKeepsItsRecord) {
    const struct {
        const char* instance;
        int failedElement;  // 0: every element Done
        const char* end;
    } cases[] = {{"12:f", 0, "State=Done|Status=0"}, {"13:f", 3, "State=Exit|Status=4"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        Ref<WKFlowInstance> flow;
        WKJobArrayInstanceInfo* record = underrunningArray(c.instance, flow);
        const Ref<WKJobInstance> array = record->m_jobInstance;
        const std::string name = array->getName();
        // The run as its elements left it: batch job 101, each element ended
        // a minute after the one before, the failed one with exit code 4.
        record->m_rangeJobInstances.front()->setJobId(101);
        array->setStartTime(WKDateTime(at(12, 0)));
        for (int index = 1; index <= 4; ++index) {
            WKJobArrayElementInfo& element = record->m_mElements[index];
            const bool failed = index == c.failedElement;
            element.m_state = failed ? WKJobState::Exit : WKJobState::Done;
            element.m_exitCode = failed ? 4 : 0;
            element.m_finishTime = WKDateTime(at(12, index));
            record->m_statusCode += element.m_exitCode;
            record->m_cpuUsage += 0.5;
        }

        EXPECT_TRUE(show(name, WKJobDepConstants::NEW, at(12, 0)));
        EXPECT_FALSE(show(name, WKJobDepConstants::END, at(12, 4)));
        EXPECT_EQ(array->getState(), WKJobState::Waiting);
        const std::string data = dataOf(name, "Finished job");
        EXPECT_EQ(data.rfind("Index=[1-4:1]|JobId=101|" + std::string(c.end) +
                                 "|StartTime=" + std::to_string(at(12, 0)) + "|FinishTime=" +
                                 std::to_string(at(12, 4)) + "|CPUUsage=2.000000 sec",
                             0),
                  0u)
            << data;
        EXPECT_EQ(actions(name), (Strings{"Exception handler triggered", "Finished job"}));
    }
}

TEST_F(JobArrayExceptions, AnExpiredTimerOfARerunAndAnAlarmCancelsBothAndRerunsOnce) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    const std::string name = record->m_jobInstance->getName();
    const std::string underrun = "Underrun," + name + ",5";
    record->m_jobInstance->setExceptionHandlers(
        {arrayHandler(underrun, WKExceptionHandler::Rerun, 5, 2),
         alarmHandler(underrun, "arrnotify")});
    flow->registerEvents(true);
    EXPECT_TRUE(show(name, WKJobDepConstants::NEW, at(12, 0)));
    EXPECT_FALSE(show(name, WKJobDepConstants::END, at(12, 1)));
    EXPECT_EQ(names(*m_alarms, RecordingAgent::Submit), (Strings{"12:f:arrnotify"}));
    passAt(at(12, 7));
    ASSERT_TRUE(m_agent->waitForCalls(RecordingAgent::Submit, 1)) << m_log.text();
    ctltest::drain("the rerun");
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u);
    EXPECT_EQ(m_alarms->calls(RecordingAgent::Submit).size(), 1u);
    EXPECT_EQ(m_arrayHandlers->armedTimerCount(), 0u);
    EXPECT_EQ(WKTimeEventManager::getTimeEventManager()->size(), 0u);
    // A later expiry of the same timer reaches nobody.
    flow->cleanup(true);
    ctltest::drain("the clean-up");
    EXPECT_EQ(m_arrayExcept->watchedJobArrayCount(), 0u);
}

TEST_F(JobArrayExceptions, AKillCollectedWhileRecoveringKillsTheArrayAtTheEnd) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    const Ref<WKJobInstance> array = record->m_jobInstance;
    const std::string name = array->getName();
    const std::string overrun = "Overrun," + name + ",10";
    array->setExceptionHandlers({arrayHandler(overrun, WKExceptionHandler::Kill)});
    flow->registerEvents(true);
    array->setState(WKJobState::Running);
    array->setJobId(77);
    m_arrayHandlers->startRecovery();
    EXPECT_TRUE(
        m_arrayHandlers->passedFilter(exceptionAt(m_arrayExcept->parseEvent(overrun), at(12, 11))));
    EXPECT_TRUE(m_agent->calls(RecordingAgent::Kill).empty());
    EXPECT_TRUE(jobRecords(name).empty());
    m_arrayHandlers->endRecovery();
    EXPECT_EQ(jobRecords(name), (Strings{"Exception handler triggered/Kill job"}));
    EXPECT_EQ(names(*m_agent, RecordingAgent::Kill), (Strings{name}));
}

TEST_F(JobArrayExceptions, TheOverrunOfARerunIsReportedAgain) {
    // A job and a job array each overrun, end, run again and overrun again:
    // the rerun's Overrun is published too.
    Ref<exctest::ExceptionRecorder> jobs(new exctest::ExceptionRecorder());
    ASSERT_GT(WKEventService::getEventService()->subscribe(
                  &WKJobExceptionEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(jobs)),
              0);
    const std::string job = "12:f:j";
    const std::string arr = "12:f:arr";
    m_jobExcept->registerEvent(m_jobExcept->parseEvent("Overrun," + job + ",10"));
    (void)watch("Overrun," + arr + ",10");
    size_t runs = 0;
    for (const time_t start : {at(12, 0), at(13, 0)}) {
        setClock(start);
        Ref<WKEvent> started(new WKJobEvent(job, WKJobEventDef::New, "vyr"));
        EXPECT_TRUE(m_jobExcept->passedFilter(started));
        EXPECT_TRUE(show(arr, WKJobDepConstants::NEW, start));
        passAt(start + 11 * 60);
        // The timers' events reach the generators on the event service's
        // threads: the END must not overtake them, or it reports the
        // Overrun itself, stamped at the end.
        ++runs;
        ASSERT_TRUE(eventually([&] {
            return jobs->received().size() == runs && published().size() == runs;
        })) << m_log.text();
        setClock(start + 20 * 60);
        EXPECT_TRUE(m_jobExcept->passedFilter(new WKJobEvent(job, WKJobEventDef::End, "vyr")));
        EXPECT_TRUE(show(arr, WKJobDepConstants::END, start + 20 * 60));
    }
    ctltest::drain("the Overruns");
    EXPECT_EQ(jobs->received(), (Strings{stamp("Overrun," + job + ",10", at(12, 11)),
                                         stamp("Overrun," + job + ",10", at(13, 11))}));
    EXPECT_EQ(published(), (Strings{stamp("Overrun," + arr + ",10", at(12, 11)),
                                    stamp("Overrun," + arr + ",10", at(13, 11))}));
}

TEST_F(JobArrayExceptions, ACollectedRerunFindsTheArraysRecordWhenItRuns) {
    // While recovering, a rerun due at once is collected for the array; a
    // definition update then gives the array a new record. The rerun runs
    // the array of the record it finds then, not the one that is gone.
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    const std::string name = record->m_jobInstance->getName();
    const std::string underrun = "Underrun," + name + ",5";
    record->m_jobInstance->setExceptionHandlers(
        {arrayHandler(underrun, WKExceptionHandler::Rerun, 1, 5)});
    flow->registerEvents(true);
    setClock(at(12, 30));
    m_arrayHandlers->startRecovery();
    EXPECT_FALSE(
        m_arrayHandlers->passedFilter(exceptionAt(m_arrayExcept->parseEvent(underrun), at(12, 0))));
    // The new record, with a submission of its own.
    flow->getJobArrayMap().erase("f:arr");
    WKJobArrayInstanceInfo* replaced = addArray(flow, "f:arr");
    replaced->m_rangeJobInstances.front()->setIndexList("[1-8:1]");
    m_arrayHandlers->endRecovery();
    ASSERT_EQ(m_agent->calls(RecordingAgent::Submit).size(), 1u) << m_log.text();
    EXPECT_EQ(m_agent->calls(RecordingAgent::Submit).front().indexLists, (Strings{"[1-8:1]"}));
}

TEST_F(JobArrayExceptions, ARefusedRerunOfAHeldArrayIsLoggedAndItsKillStillRuns) {
    // An Overrun of 12:01 seen at 12:10: the delay has passed, so the rerun
    // would run at once, but the array is held meanwhile (2031). The refusal
    // is logged for the array and the kill of the same exception goes on.
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = addArray(flow, "f:arr");
    const Ref<WKJobInstance> array = record->m_jobInstance;
    const std::string name = array->getName();
    const std::string overrun = "Overrun," + name + ",1";
    array->setExceptionHandlers({arrayHandler(overrun, WKExceptionHandler::Rerun, 1, 5),
                                 arrayHandler(overrun, WKExceptionHandler::Kill)});
    flow->registerEvents(true);
    array->setState(WKJobState::Running);
    array->setJobId(77);
    array->hold();
    setClock(at(12, 10));
    EXPECT_FALSE(
        m_arrayHandlers->passedFilter(exceptionAt(m_arrayExcept->parseEvent(overrun), at(12, 1))));
    EXPECT_TRUE(m_log.has(3, "WKJobArrayExceptionHandlerManager::passedFilter: job array \"" +
                                 name + "\" was not rerun"))
        << m_log.text();
    EXPECT_TRUE(m_agent->calls(RecordingAgent::Submit).empty());
    EXPECT_EQ(names(*m_agent, RecordingAgent::Kill), (Strings{name}));
}
