#pragma once

// What the tests of the job and job-array exception handler managers share:
// the controller tests' engine with its history log, the real calendar
// generator and time-event manager on a settable clock (timers are real
// internal calendars), the job and job-array exception generators with the
// handler managers as their filters, the batch job event generator with the
// job exception generator as its filter, and recording agents for batch jobs
// ("vyr") and alarm items ("alarm").

#include <ctime>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionHandlerManager.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "flow/WKExceptionHandler.h"
#include "support/TestClock.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

class WKCalendarGenerator;
class WKJobArrayInstanceInfo;

namespace hdltest {

// Epoch seconds of a UTC time on 1 June 2026.
time_t at(int hour, int minute, int second = 0);

class HandlerTest : public jobtest::JobEventTest {
  protected:
    HandlerTest();
    ~HandlerTest() override;

    // A pass of the time-event manager with the clock at the time; waits
    // until the switchboard has delivered what it published.
    void passAt(time_t when);
    void setClock(time_t when) { m_clock.set(when); }
    // A handler of the action on the exception text of the job exception
    // generator (texts of job arrays: arrayHandler).
    WKExceptionHandlerPair handler(const std::string& text, int action, int delay = 0,
                                   int limit = 0);
    WKExceptionHandlerPair arrayHandler(const std::string& text, int action, int delay = 0,
                                        int limit = 0);
    // An alarm handler whose alarm job is named "root:f:<alarmJob>".
    WKExceptionHandlerPair alarmHandler(const std::string& text, const std::string& alarmJob);
    // A job array of the instance with one submission of the range.
    WKJobArrayInstanceInfo* addArray(const Ref<WKFlowInstance>& flow, const std::string& key);
    // The exception event of the definition, stamped at the time.
    static Ref<WKEvent> exceptionAt(const Ref<WKEventDef>& definition, time_t when);
    // The names of the job instances handed to the agent by the operation.
    static std::vector<std::string> names(const wktest::RecordingAgent& agent,
                                          wktest::RecordingAgent::Operation operation);
    // "action/data" of the handlers' JOB records under the key, in order.
    std::vector<std::string> jobRecords(const std::string& key) const;

    TestClock m_clock;
    Ref<WKCalendarGenerator> m_calendar;
    Ref<WKJobExceptionEventGenerator> m_jobExcept;
    Ref<WKJobArrayExceptionEventGenerator> m_arrayExcept;
    Ref<WKEventGeneratorBase> m_batch;
    WKJobExceptionHandlerManager* m_handlers = nullptr;
    WKJobArrayExceptionHandlerManager* m_arrayHandlers = nullptr;
    wktest::ScopedRecordingAgent m_agent{"vyr"};
    wktest::ScopedRecordingAgent m_alarms{"alarm"};
};

}  // namespace hdltest
