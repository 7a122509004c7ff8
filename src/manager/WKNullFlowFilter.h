#pragma once

#include "manager/WKFlowFilter.h"

// The filter of an empty expression: every definition passes.
class WKNullFlowFilter final : public WKFlowFilter {
  public:
    bool match(const Ref<WKFlow>&) override { return true; }
};
