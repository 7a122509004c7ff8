/*
 * Asks both children about a finished record or a live instance, and refuses at construction to
 * exist without both.
 */
#include "manager/WKAndFlowInstanceFilter.h"

#include "common/WKException.h"
#include "common/logMessage.h"

WKAndFlowInstanceFilter::WKAndFlowInstanceFilter(std::unique_ptr<WKFlowInstanceFilter> left,
                                                 std::unique_ptr<WKFlowInstanceFilter> right)
    : m_left(std::move(left)), m_right(std::move(right)) {
    // Tests the members, since the parameters are null once moved from.
    if (m_left == nullptr || m_right == nullptr) {
        logMessage("WKFlowInstanceFilter", 7, "%s: Line: %d Null Filter(s).",
                   "WKAndFlowInstanceFilter::WKAndFlowInstanceFilter()", __LINE__);
        throw WKCommonException(2, 3);
    }
}

// The left child goes first.
WKAndFlowInstanceFilter::~WKAndFlowInstanceFilter() {
    // Left to themselves, members are destroyed in reverse order, right before left.
    m_left.reset();
    m_right.reset();
}

bool WKAndFlowInstanceFilter::match(const WKCachedInstance& record) const {
    // The constructor ruled out null children, so neither overload tests for them.
    return m_left->match(record) && m_right->match(record);
}

bool WKAndFlowInstanceFilter::match(const Ref<WKFlowInstance>& instance) const {
    return m_left->match(instance) && m_right->match(instance);
}
