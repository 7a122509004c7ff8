#pragma once

#include "manager/WKFlowInstanceFilter.h"

// The filter of an empty expression: every instance.
class WKNullFlowInstanceFilter final : public WKFlowInstanceFilter {
  public:
    bool match(const WKCachedInstance&) const override { return true; }
    bool match(const Ref<WKFlowInstance>&) const override { return true; }
};
