/*
 * Compares a definition's released flag with the wanted one; null never matches.
 */
#include "manager/WKReadyFlowFilter.h"

#include "flow/WKFlow.h"

bool WKReadyFlowFilter::match(const Ref<WKFlow>& flow) {
    return flow != nullptr && flow->isReleased() == m_ready;
}
