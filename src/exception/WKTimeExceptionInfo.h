#pragma once

#include <map>
#include <string>

#include "common/Ref.h"
#include "common/Referable.h"
#include "exception/WKTimeEventRole.h"
#include "flow/WKEventDef.h"

// The watch of one time event by an exception generator: the work items
// that wait for it, each with its role, the generator's subscription and
// the watched definition. A definition text identifies a watch, so items
// that depend on the same calendar time share one watch and one
// registration; every timer has a watch of its own.
class WKTimeExceptionInfo final : public Referable {
  public:
    WKTimeExceptionInfo() = default;
    virtual ~WKTimeExceptionInfo() = default;

    std::map<std::string, WKTimeEventRole> m_jobs;
    int m_subscriptionId = 0;
    Ref<WKEventDef> m_timeEventDef;
    // The watched definition is a timer of the watching item (a role other
    // than DependentTime): its internal calendar goes with the watch.
    bool m_timer = false;
};
