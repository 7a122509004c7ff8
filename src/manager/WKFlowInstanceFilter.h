#pragma once

#include "common/Ref.h"

struct WKCachedInstance;
class WKFlowInstance;

// Decides whether a flow instance belongs in a listing, asked both of the
// summary record of a finished instance and of a live instance, by the same
// rule. Filters change nothing and keep no state between two questions.
class WKFlowInstanceFilter {
  public:
    WKFlowInstanceFilter() = default;
    virtual ~WKFlowInstanceFilter() = default;
    WKFlowInstanceFilter(const WKFlowInstanceFilter&) = delete;
    WKFlowInstanceFilter& operator=(const WKFlowInstanceFilter&) = delete;

    virtual bool match(const WKCachedInstance& record) const = 0;
    virtual bool match(const Ref<WKFlowInstance>& instance) const = 0;
};
