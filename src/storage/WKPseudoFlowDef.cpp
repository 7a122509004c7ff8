#include "storage/WKPseudoFlowDef.h"

#include "flow/WKFlow.h"

WKPseudoFlowDef::WKPseudoFlowDef(const Ref<WKFlow>& flow) {
    if (flow == nullptr) {
        return;
    }
    m_name = flow->getName();
    m_triggeringEvents = flow->getTriggeringEvents(m_combinationType);
    m_released = flow->isReleased();
    m_published = flow->isPublished();
    m_version = flow->getFlowVersion();
}
