#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/Ref.h"
#include "common/Referable.h"
#include "event/WKEventRouter.h"

class WKEvent;

// A receiver of events from the switchboard. A subscriber class states once,
// in its static routing table, which member function takes which event class;
// __inform finds it along the class's table and its bases' tables. Referable is
// a virtual base, so a class that is also a generator holds one count.
class WKSubscriber : public virtual Referable {
  public:
    // No parent and no entries.
    static const WKEventRoutingTable routingTable;

    WKSubscriber() = default;
    WKSubscriber(const WKSubscriber&) = delete;
    WKSubscriber& operator=(const WKSubscriber&) = delete;

    // The table of the most derived class that routes events.
    virtual const WKEventRoutingTable* getRoutingTable() const;
    // Called by the switchboard's workers only, one event at a time per
    // subscriber. Routes the event to the first handler found for exactly its
    // class, the derived tables first; an event of a class no table lists is
    // dropped without error.
    virtual void __inform(const Ref<WKEvent>& event);
    // "Unknown"; the switchboard prints it in its log lines.
    virtual std::string getClassName() const;
    virtual ~WKSubscriber() = default;
    // 0, the global key; a subscriber serving one flow instance answers its id.
    virtual int64_t getSubscriptionKey() const;
    // The subscriptions the switchboard holds for it, read without its lock.
    int subscriptionCount() const { return m_subscriptionCount.load(); }

  private:
    friend class WKEventService;
    // Kept by the switchboard under its exclusive hold.
    std::atomic<int> m_subscriptionCount{0};
};
