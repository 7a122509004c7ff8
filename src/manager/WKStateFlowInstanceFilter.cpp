/*
 * Accepts a flow instance, cached or live, when its state equals the wanted one, or regardless of
 * state in "all" mode.
 */
#include "manager/WKStateFlowInstanceFilter.h"

#include "instance/WKFlowInstance.h"
#include "storage/WKCachedInstance.h"

bool WKStateFlowInstanceFilter::match(const WKCachedInstance& record) const {
    return m_all || record.state == m_state;
}

bool WKStateFlowInstanceFilter::match(const Ref<WKFlowInstance>& instance) const {
    return m_all || instance->getState() == m_state;
}
