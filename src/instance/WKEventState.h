#pragma once

#include <list>
#include <memory>

#include "common/Ref.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"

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

// "<WKEventState>", the subscription id, the received mark, the definition
// and, only when received, the event, "</WKEventState>". Throws
// WKStorageException 6042 or 6043 for a broken record.
WKArchive& operator<<(WKArchive& ar, const WKEventState& state);
WKArchive& operator>>(WKArchive& ar, WKEventState& state);
// A list of states; none is written as a list of 0 and read back as none.
WKArchive& operator<<(WKArchive& ar, const WKEventStateListPtr& events);
WKArchive& operator>>(WKArchive& ar, WKEventStateListPtr& events);
