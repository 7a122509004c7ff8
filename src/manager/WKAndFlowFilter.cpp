/*
 * Joins two flow filters, where a null side counts as a match.
 */
#include "manager/WKAndFlowFilter.h"

bool WKAndFlowFilter::match(const Ref<WKFlow>& flow) {
    return (m_left == nullptr || m_left->match(flow)) &&
           (m_right == nullptr || m_right->match(flow));
}
