#pragma once

#include <list>
#include <memory>

#include "common/Ref.h"
#include "event/WKEvent.h"
#include "event/WKEventDef.h"

class WKArchive;

// One event a work item waits for: the definition it waits for, the
// switchboard's id of the subscription made for it, and the event once one
// has arrived. The controller of the instance changes it under its own lock.
class WKEventState final {
  public:
    WKEventState() = default;
    explicit WKEventState(const Ref<WKEventDef>& eventDef) : m_eventDef(eventDef) {}

    int m_subscriptionId = 0;
    bool m_received = false;
    Ref<WKEventDef> m_eventDef;
    Ref<WKEvent> m_event;
};

// The awaited events of one work item, in the order of its dependencies; a
// work item that waits for nothing has none (a null list).
using WKEventStateList = std::list<WKEventState>;
using WKEventStateListPtr = std::unique_ptr<WKEventStateList>;
