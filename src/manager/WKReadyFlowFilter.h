#pragma once

#include "manager/WKFlowFilter.h"

// Keeps the definitions whose ready flag (released, not on hold) is the one given.
class WKReadyFlowFilter final : public WKFlowFilter {
  public:
    explicit WKReadyFlowFilter(bool ready) : m_ready(ready) {}
    bool match(const Ref<WKFlow>& flow) override;

  private:
    bool m_ready;
};
