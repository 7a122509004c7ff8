#pragma once

#include "common/Ref.h"

class WKFlow;

// Decides whether a stored flow definition shows in a listing of definitions.
// Filters are built, used and deleted by one request thread.
class WKFlowFilter {
  public:
    WKFlowFilter() = default;
    virtual ~WKFlowFilter() = default;
    WKFlowFilter(const WKFlowFilter&) = delete;
    WKFlowFilter& operator=(const WKFlowFilter&) = delete;

    virtual bool match(const Ref<WKFlow>& flow) = 0;
};
