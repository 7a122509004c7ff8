/*
 * Drives the job exception generator by hand and records both what it asks its filter and what it
 * publishes. Job events enter through show and time events through fire, without a batch system or
 * a real calendar. Published events travel through the switchboard to the recorder, so published
 * drains it before reading. Both recorders guard their lists with a mutex and hand out copies.
 */
#include "JobExceptionTestSupport.h"

#include <cstdlib>
#include <ctime>

#include "common/WKDateTime.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobExceptionEventDef.h"

namespace exctest {

namespace {
WKEventRouter<ExceptionRecorder, WKJobExceptionEvent> g_router(&ExceptionRecorder::onException);
const WKEventRoutingEntry g_entries[] = {{&WKJobExceptionEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};

std::string textOf(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return text;
}
}  // namespace

const WKEventRoutingTable ExceptionRecorder::routingTable = {&WKSubscriber::routingTable,
                                                             g_entries};

time_t at(int hour, int minute, int second) {
    // 1 June 2026 00:00:00 UTC.
    return 1780272000 + hour * 3600 + minute * 60 + second;
}

bool RecordingFilter::passedFilter(const Ref<WKEvent>& event) {
    std::lock_guard<std::mutex> guard(m_lock);
    // Recorded before the answer is given, so refused events are listed as well. The form is
    // "generator type:definition text".
    m_asked.push_back(event->getEventDef()->getGeneratorType() + ":" +
                      textOf(event->getEventDef()));
    return answer;
}

std::vector<std::string> RecordingFilter::asked() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_asked;
}

void ExceptionRecorder::onException(WKJobExceptionEvent* event) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_received.push_back(textOf(event->getEventDef()) + "@" +
                         std::to_string(static_cast<long>(event->getTime().getTime())));
}

std::vector<std::string> ExceptionRecorder::received() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_received;
}

JobExceptionTest::JobExceptionTest()
    : m_calendars(std::make_shared<wktest::TimerCalendars>()),
      m_times(new wktest::TimeEventGenerator()),
      m_exceptions(new WKJobExceptionEventGenerator()),
      m_recorder(new ExceptionRecorder()) {
    setenv("TZ", "UTC", 1);
    tzset();
    WKTimer::init();
    WKTimer::setCalendars(m_calendars);
    WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType, m_times);
    // The filter is passed by address and stays a member of the fixture, so no event may reach the
    // generator once the fixture is gone.
    m_exceptions->addEventFilter(&m_filter);
    WKEventGeneratorBase::registerEventGenerator("job_except", m_exceptions);
    EXPECT_GT(
        WKEventService::getEventService()->subscribe(
            &WKJobExceptionEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_recorder)),
        0);
}

JobExceptionTest::~JobExceptionTest() {
    // The calendars are held in WKTimer's static state, so without this they would stay set for
    // the next test.
    WKTimer::setCalendars(nullptr);
}

bool JobExceptionTest::show(const std::string& job, int type, time_t when) {
    Ref<WKEvent> event(new WKJobEvent(job, type, "vyr"));
    event->setTime(WKDateTime(when));
    // Calls the generator in its role as a filter, so the result is its own verdict on the event.
    return m_exceptions->passedFilter(event);
}

void JobExceptionTest::fire(const Ref<WKEventDef>& timeEventDef, time_t when, long windowSeconds) {
    Ref<WKEvent> event = timeEventDef->createEvent();
    event->setTime(WKDateTime(when));
    m_exceptions->timeEventArrived(event, windowSeconds);
}

Ref<WKEventDef> JobExceptionTest::calendarTime(const std::string& text) {
    return new wktest::TimeEventDef(text);
}

std::vector<std::string> JobExceptionTest::published() {
    drain("the job exception events");
    // Returns everything since the fixture was built, not just what is new since the last call.
    return m_recorder->received();
}

}  // namespace exctest
