#pragma once

#include <memory>

#include "manager/WKFlowFilter.h"

// Both sub-filters must match; the right one is asked only when the left one
// did. Owns both.
class WKAndFlowFilter final : public WKFlowFilter {
  public:
    WKAndFlowFilter(WKFlowFilter* left, WKFlowFilter* right) : m_left(left), m_right(right) {}
    bool match(const Ref<WKFlow>& flow) override;

  private:
    std::unique_ptr<WKFlowFilter> m_left;
    std::unique_ptr<WKFlowFilter> m_right;
};
