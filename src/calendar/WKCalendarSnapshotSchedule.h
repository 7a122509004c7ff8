#pragma once

#include <list>
#include <string>
#include <utility>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "daemon/WKSnapshotSchedule.h"
#include "event/WKSubscriber.h"

class WKCalendarEvent;
class WKEventDef;

// The snapshot service's schedule on the calendar layer: each time
// expression of QN_DATACAPTURE_TIME becomes a time event definition of the
// calendar generator, registered and subscribed; its events reach the
// snapshot service's handler.
class WKCalendarSnapshotSchedule final : public WKSnapshotSchedule {
  public:
    WKCalendarSnapshotSchedule();
    ~WKCalendarSnapshotSchedule() override;

    void subscribe(const std::string& expression, const std::string& user) override;
    void unsubscribeAndunregister() override;

    // The definitions subscribed, with their subscription ids.
    std::list<std::pair<int, Ref<WKEventDef>>> getSubscriptions();

    // Delivers the schedule's events to the snapshot service.
    class Handler final : public WKSubscriber {
      public:
        static const WKEventRoutingTable routingTable;
        const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
        std::string getClassName() const override { return "WKCalendarSnapshotSchedule"; }
        void processTimeEvent(WKCalendarEvent* event);
    };

  private:
    Mutex m_lock;
    Ref<Handler> m_handler;
    std::list<std::pair<int, Ref<WKEventDef>>> m_subscriptions;
};
