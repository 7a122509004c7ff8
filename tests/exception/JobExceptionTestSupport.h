#pragma once

// What the tests of the job exception generator share: the controller
// tests' engine with the switchboard, the timers over the stand-in calendar
// side (TimerCalendars) with its counting generator, the job
// exception generator under "job_except" with a filter that records what it
// is asked, and a subscriber that records every job exception event.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKSubscriber.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "exception/WKTimer.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "support/engine/TimerCalendars.h"
#include "support/instance/ControllerTestSupport.h"

namespace exctest {

// Epoch seconds of a UTC time on 1 June 2026.
time_t at(int hour, int minute, int second);

// The handler manager's seat: records what it is asked, answers `answer`.
class RecordingFilter final : public WKEventFilter {
  public:
    bool passedFilter(const Ref<WKEvent>& event) override;
    std::vector<std::string> asked() const;
    bool answer = true;

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_asked;
};

// A global subscriber of job exception events: "text@epoch" in arrival order.
class ExceptionRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "ExceptionRecorder"; }
    void onException(WKJobExceptionEvent* event);
    std::vector<std::string> received() const;

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_received;
};

class JobExceptionTest : public ctltest::ControllerTest {
  protected:
    JobExceptionTest();
    ~JobExceptionTest() override;

    // A job event of the batch system shown to the generator as the batch
    // job event generator would; its answer.
    bool show(const std::string& job, int type, time_t when);
    // The time event of the definition arrives at the time, with its window.
    void fire(const Ref<WKEventDef>& timeEventDef, time_t when, long windowSeconds = 900);
    // A calendar time definition jobs can depend on.
    static Ref<WKEventDef> calendarTime(const std::string& text);
    // The job exception events delivered so far, after the switchboard drained.
    std::vector<std::string> published();

    std::shared_ptr<wktest::TimerCalendars> m_calendars;
    Ref<wktest::TimeEventGenerator> m_times;
    Ref<WKJobExceptionEventGenerator> m_exceptions;
    RecordingFilter m_filter;
    Ref<ExceptionRecorder> m_recorder;
};

}  // namespace exctest
