#pragma once

#include <memory>

#include "manager/WKFlowInstanceFilter.h"

// Both children must match; the right one is not asked when the left fails.
// Owns its children. Throws WKCommonException 2 for a missing child.
class WKAndFlowInstanceFilter final : public WKFlowInstanceFilter {
  public:
    WKAndFlowInstanceFilter(std::unique_ptr<WKFlowInstanceFilter> left,
                            std::unique_ptr<WKFlowInstanceFilter> right);
    ~WKAndFlowInstanceFilter() override;

    bool match(const WKCachedInstance& record) const override;
    bool match(const Ref<WKFlowInstance>& instance) const override;

  private:
    std::unique_ptr<WKFlowInstanceFilter> m_left;
    std::unique_ptr<WKFlowInstanceFilter> m_right;
};
