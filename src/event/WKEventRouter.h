#pragma once

#include "common/Ref.h"
#include "common/WKRuntimeClass.h"

class WKEvent;
class WKSubscriber;

// Calls the one member function of a subscriber class that handles one event
// class. Routers are static objects made before main and never destroyed, so
// the base needs no virtual destructor.
class WKEventRouterBase {
  public:
    virtual void route(WKSubscriber* subscriber, const Ref<WKEvent>& event) = 0;

  protected:
    constexpr WKEventRouterBase() = default;
    ~WKEventRouterBase() = default;
};

// Bound to T's handler of E. It checks neither type: the table entry that led
// here matched the event's class record exactly.
template <class T, class E>
class WKEventRouter final : public WKEventRouterBase {
  public:
    using Handler = void (T::*)(E*);

    constexpr explicit WKEventRouter(Handler handler) : m_handler(handler) {}

    void route(WKSubscriber* subscriber, const Ref<WKEvent>& event) override {
        (static_cast<T*>(subscriber)->*m_handler)(static_cast<E*>(event.get()));
    }

  private:
    Handler m_handler;
};

// One entry of a routing table: the record of one event class and its router.
struct WKEventRoutingEntry {
    const WKRuntimeClass* m_eventClass;
    WKEventRouterBase* m_router;
};

// The static table of one subscriber class: its entries, ended by an entry
// without event class, and the table of its base class (none only for
// WKSubscriber's own). A subscriber class fills it once in its source file:
//
//   WKEventRouter<WKFlowManager, WKFlowEvent> g_flowRouter(&WKFlowManager::processFlowEvent);
//   const WKEventRoutingEntry g_entries[] = {{&WKFlowEvent::runtimeClass, &g_flowRouter},
//                                            {nullptr, nullptr}};
//   const WKEventRoutingTable WKFlowManager::routingTable = {&WKSubscriber::routingTable,
//                                                           g_entries};
struct WKEventRoutingTable {
    const WKEventRoutingTable* m_parent;
    const WKEventRoutingEntry* m_entries;
};
