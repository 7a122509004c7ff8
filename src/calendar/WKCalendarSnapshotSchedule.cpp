/*
 * Connects the snapshot service to calendar time events. A time expression and a user become an
 * event definition, which is registered with its generator and subscribed with one shared handler.
 * A delivered event is led by the routing table to that handler, which wraps it and passes it to
 * the snapshot service. The lock guards only the list of subscriptions and is not held during
 * calls to the generator or the event service.
 */
#include "calendar/WKCalendarSnapshotSchedule.h"

#include "calendar/WKCalendarEvent.h"
#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKGenFilter.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"

namespace {

// Messages appear under the snapshot service's name.
const char* const kSource = "WKSnapshotService";

// What the snapshot service asks of a delivered time event.
class ScheduleEvent final : public WKSnapshotSchedule::Event {
  public:
    explicit ScheduleEvent(const WKCalendarEvent* event) : m_event(event) {}
    bool isValid() const override { return m_event->isValid(); }

  private:
    // Borrowed, not owned: the wrapper lives on the stack of processTimeEvent() for one delivery.
    const WKCalendarEvent* m_event;
};

WKEventRouter<WKCalendarSnapshotSchedule::Handler, WKCalendarEvent> g_router(
    &WKCalendarSnapshotSchedule::Handler::processTimeEvent);
// The pair of null pointers ends the table.
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};

}  // namespace

const WKEventRoutingTable WKCalendarSnapshotSchedule::Handler::routingTable = {
    &WKSubscriber::routingTable, g_entries};

void WKCalendarSnapshotSchedule::Handler::processTimeEvent(WKCalendarEvent* event) {
    ScheduleEvent scheduled(event);
    // For a null event the service gets null, not a wrapper whose isValid() would follow a null
    // pointer.
    WKSnapshotService::getSnapshotService()->processTimeEvent(event == nullptr ? nullptr
                                                                               : &scheduled);
}

WKCalendarSnapshotSchedule::WKCalendarSnapshotSchedule() : m_handler(new Handler()) {}

WKCalendarSnapshotSchedule::~WKCalendarSnapshotSchedule() = default;

void WKCalendarSnapshotSchedule::subscribe(const std::string& expression, const std::string& user) {
    Ref<WKEventGeneratorBase> generator =
        WKEventGeneratorBase::getEventGenerator("CalendarTime_v1");
    Ref<WKEventDef> definition;
    try {
        definition = generator->parseEvent(expression + "@" + user);
    } catch (const WKException& e) {
        // A token that names no calendar or no time takes no snapshots; the
        // others still do.
        logMessage(kSource, 4,
                   "WKSnapshotService::parseAndSubscribe: the snapshot time <%s@%s> is not "
                   "valid (%d); no snapshot is scheduled by it",
                   expression.c_str(), user.c_str(), e.getCode());
        return;
    }
    generator->registerEvent(definition);
    // The event is made only to learn its class.
    const WKRuntimeClass* eventClass = definition->createEvent()->getRuntimeClass();
    int id = WKEventService::getEventService()->subscribe(
        eventClass, Ref<WKFilter>(new WKGenFilter(definition)), Ref<WKSubscriber>(m_handler.get()));
    MutexGuard guard(m_lock);
    m_subscriptions.emplace_back(id, definition);
}

void WKCalendarSnapshotSchedule::unsubscribeAndunregister() {
    std::list<std::pair<int, Ref<WKEventDef>>> subscriptions;
    {
        // Taking the whole list under the lock lets the unregister calls run without it, and a
        // second call finds an empty list.
        MutexGuard guard(m_lock);
        subscriptions.swap(m_subscriptions);
    }
    for (const auto& [id, definition] : subscriptions) {
        try {
            WKEventGeneratorBase::getEventGenerator(definition->getGeneratorType())
                ->unregisterEvent(definition);
        } catch (const WKException& e) {
            // One failure does not keep the remaining definitions from being unregistered.
            logMessage(kSource, 4,
                       "WKSnapshotService::unsubscribeAndunregister: a snapshot time could not "
                       "be unregistered (%d)",
                       e.getCode());
        }
    }
}

std::list<std::pair<int, Ref<WKEventDef>>> WKCalendarSnapshotSchedule::getSubscriptions() {
    // The caller gets a copy and can walk it without the lock.
    MutexGuard guard(m_lock);
    return m_subscriptions;
}
