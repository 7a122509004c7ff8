/*
 * Holds one wanted state and a flag that overrides it: built without arguments the filter accepts
 * every instance, built with a number just that state.
 */
#pragma once

#include "manager/WKFlowInstanceFilter.h"

// Instances in one state, or in any ("state=all").
class WKStateFlowInstanceFilter final : public WKFlowInstanceFilter {
  public:
    WKStateFlowInstanceFilter() = default;
    explicit WKStateFlowInstanceFilter(int state) : m_all(false), m_state(state) {}

    bool match(const WKCachedInstance& record) const override;
    bool match(const Ref<WKFlowInstance>& instance) const override;

  private:
    bool m_all = true;
    int m_state = 0;
};
