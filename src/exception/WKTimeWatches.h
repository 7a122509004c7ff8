#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "common/Ref.h"
#include "exception/WKTimeEventRole.h"
#include "exception/WKTimeExceptionInfo.h"
#include "flow/WKEventDef.h"

class WKDateTime;
class WKSubscriber;

// The time events an exception generator watches, by definition text: each
// with the names (jobs, job arrays, activities) that wait for it in a role,
// the subscription that brings it to the generator, and its registration
// with the calendar generator. Items that depend on one calendar time share
// its watch; each timer has a watch of its own, and its internal calendar
// goes with the watch, so the calendar cache does not grow with every run.
//
// The owning generator's lock guards it; it subscribes and registers under
// that lock.
class WKTimeWatches final {
  public:
    // The subscriber is the generator that owns the table and outlives it.
    WKTimeWatches(const char* logName, WKSubscriber* subscriber)
        : m_logName(logName), m_subscriber(subscriber) {}

    // Enters the name in the definition's watch, made when there is none;
    // the watched definition (the first of that text).
    Ref<WKEventDef> watch(const Ref<WKEventDef>& timeEventDef, const std::string& name,
                          WKTimeEventRole role);
    // A new timer for the minute of base + minutes, watched for the name;
    // its definition. WKCalendarException 18056 without timers.
    Ref<WKEventDef> setTimer(const WKDateTime& base, int minutes, const std::string& name,
                             WKTimeEventRole role);
    // The name leaves the watch; the watch ends with its last name, or at
    // once for the empty name.
    void remove(const Ref<WKEventDef>& timeEventDef, const std::string& name);
    // The watch of a definition text; null when none.
    Ref<WKTimeExceptionInfo> find(const std::string& text) const;
    size_t size() const { return m_watches.size(); }
    void clear() { m_watches.clear(); }

  private:
    const char* m_logName;
    WKSubscriber* m_subscriber;
    std::map<std::string, Ref<WKTimeExceptionInfo>> m_watches;
};
