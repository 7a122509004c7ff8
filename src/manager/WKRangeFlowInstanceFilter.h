#pragma once

#include <ctime>

#include "common/WKDateTime.h"
#include "manager/WKFlowInstanceFilter.h"

// Instances that ran within a window of time: those started inside it, those
// started before it and still unfinished, and those started before it that
// finished inside it.
class WKRangeFlowInstanceFilter final : public WKFlowInstanceFilter {
  public:
    WKRangeFlowInstanceFilter(const WKDateTime& from, const WKDateTime& to)
        : m_from(from.getTime()), m_to(to.getTime()) {}
    // The window in epoch seconds, for bounds that no calendar date holds.
    WKRangeFlowInstanceFilter(time_t from, time_t to) : m_from(from), m_to(to) {}

    bool match(const WKCachedInstance& record) const override;
    bool match(const Ref<WKFlowInstance>& instance) const override;

    // The rule on epoch seconds.
    static bool inRange(time_t from, time_t to, time_t start, time_t finish, bool finished);

  private:
    time_t m_from;
    time_t m_to;
};
