#pragma once

#include "common/Ref.h"

class WKEvent;

// The veto of an exception event generator or handler manager over the
// publication of an event by a dependency generator. A generator consults its
// filters on the publishing thread; it does not own them.
class WKEventFilter {
  public:
    WKEventFilter() = default;
    virtual ~WKEventFilter() = default;

    // True when the event may be published.
    virtual bool passedFilter(const Ref<WKEvent>& event) = 0;
};
