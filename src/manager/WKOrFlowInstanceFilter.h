#pragma once

#include <memory>

#include "manager/WKFlowInstanceFilter.h"

// Either child; the right one is asked only when the left fails. Owns its
// children. No expression makes one; it completes the family for callers
// that build trees themselves.
class WKOrFlowInstanceFilter final : public WKFlowInstanceFilter {
  public:
    WKOrFlowInstanceFilter(std::unique_ptr<WKFlowInstanceFilter> left,
                           std::unique_ptr<WKFlowInstanceFilter> right)
        : m_left(std::move(left)), m_right(std::move(right)) {}
    ~WKOrFlowInstanceFilter() override {
        m_left.reset();
        m_right.reset();
    }

    bool match(const WKCachedInstance& record) const override {
        return m_left->match(record) || m_right->match(record);
    }
    bool match(const Ref<WKFlowInstance>& instance) const override {
        return m_left->match(instance) || m_right->match(instance);
    }

  private:
    std::unique_ptr<WKFlowInstanceFilter> m_left;
    std::unique_ptr<WKFlowInstanceFilter> m_right;
};
