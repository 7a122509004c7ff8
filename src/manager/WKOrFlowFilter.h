#pragma once

#include <memory>

#include "manager/WKFlowFilter.h"

// Either sub-filter matches, the left one asked first. Owns both. The filter
// expressions of clients never produce it.
class WKOrFlowFilter final : public WKFlowFilter {
  public:
    WKOrFlowFilter(WKFlowFilter* left, WKFlowFilter* right) : m_left(left), m_right(right) {}
    bool match(const Ref<WKFlow>& flow) override;

  private:
    std::unique_ptr<WKFlowFilter> m_left;
    std::unique_ptr<WKFlowFilter> m_right;
};
