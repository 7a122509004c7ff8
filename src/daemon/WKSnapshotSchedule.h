#pragma once

#include <string>

// The seam between the snapshot service and the calendar model above the
// daemon frame: the engine installs a schedule that turns each time expression
// of QN_DATACAPTURE_TIME into a calendar time event definition, registers it
// with the calendar generator and subscribes a handler that calls
// WKSnapshotService::processTimeEvent. Without one only requested snapshots
// and the last one at shutdown are taken.
class WKSnapshotSchedule {
  public:
    // What the service asks of a delivered time event.
    class Event {
      public:
        virtual ~Event() = default;
        virtual bool isValid() const = 0;
    };

    WKSnapshotSchedule() = default;
    virtual ~WKSnapshotSchedule() = default;
    WKSnapshotSchedule(const WKSnapshotSchedule&) = delete;
    WKSnapshotSchedule& operator=(const WKSnapshotSchedule&) = delete;

    // One expression (for example Daily:0:0%30) of one user (Sys): define,
    // register and subscribe its time events. Throws WKCommonException 2 when
    // the calendar generator is missing, which ends the start-up.
    virtual void subscribe(const std::string& expression, const std::string& user) = 0;
    // Unregisters every definition subscribed; the switchboard's own shutdown
    // removes the subscriptions.
    virtual void unsubscribeAndunregister() = 0;
};
