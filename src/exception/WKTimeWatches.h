#pragma once

#include <map>
#include <string>

#include "common/Ref.h"
#include "exception/WKTimeEventRole.h"
#include "exception/WKTimeExceptionInfo.h"

class WKDateTime;
class WKEventDef;
class WKSubscriber;

// The time events an exception generator watches, by definition text: each
// with the work items that wait for it and their roles, and the generator's
// subscription. The owner guards it with its own lock.
class WKTimeWatches final {
  public:
    explicit WKTimeWatches(const char* source) : m_source(source) {}
    ~WKTimeWatches() { m_watches.clear(); }

    // The item watches the time event in the role; the first item subscribes
    // the subscriber and registers the definition, and an occurrence whose
    // window is still open is published again. The watched definition.
    Ref<WKEventDef> add(const Ref<WKEventDef>& timeEventDef, const std::string& name,
                        WKTimeEventRole role, const Ref<WKSubscriber>& subscriber);
    // A timer base + minutes (one more for an Overrun timer, so it never
    // comes before the limit) watched by the item in the role.
    Ref<WKEventDef> addTimer(const WKDateTime& base, int minutes, const std::string& name,
                             WKTimeEventRole role, const Ref<WKSubscriber>& subscriber);
    // The item leaves the watch; the watch ends with its last item, or at
    // once for the empty name, and a timer's internal calendar goes with it.
    void remove(const Ref<WKEventDef>& timeEventDef, const std::string& name);
    // The watch of the definition's text; null when none.
    Ref<WKTimeExceptionInfo> find(const std::string& text) const;
    size_t size() const { return m_watches.size(); }

  private:
    const char* m_source;
    std::map<std::string, Ref<WKTimeExceptionInfo>> m_watches;
};
