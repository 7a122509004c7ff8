/*
 * Builds the flat summary of a flow instance from one of two sources: a live instance, read getter
 * by getter, or a cached record, copied member by member. Both constructors fill the same set of
 * members, so a field added to the class needs a line in each of them.
 */
#include "storage/WKPseudoFlowInstance.h"

#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"
#include "storage/WKCachedInstance.h"

WKPseudoFlowInstance::WKPseudoFlowInstance(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        return;
    }
    m_id = instance->getId();
    m_instanceName = instance->getName();
    Ref<WKFlow> flow = instance->getFlow();
    // An instance without a flow keeps an empty flow name and the default version; the other
    // fields are still filled.
    if (flow != nullptr) {
        m_flowName = flow->getName();
        m_flowVersion = flow->getFlowVersion();
    }
    m_state = instance->getState();
    m_statusCode = instance->getStatusCode();
    m_startTime = instance->getStartTime();
    m_finishTime = instance->getFinishTime();
    m_owner = instance->getOwner();
    m_triggerUser = instance->getEffectiveUser();
    m_fromOwnFlowDefinition = instance->isFromOwnFlowDefinition();
    m_instanceDescription = instance->getFlowDescription();
    m_defRemoved = instance->isDefRemoved();
    m_draft = instance->isDraft();
}

// The list follows the declaration order of the members, which is the order they are initialized
// in.
WKPseudoFlowInstance::WKPseudoFlowInstance(const WKCachedInstance& record)
    : m_id(record.id),
      m_instanceName(record.instanceName),
      m_flowName(record.flowName),
      m_state(record.state),
      m_statusCode(record.statusCode),
      m_startTime(record.startTime),
      m_finishTime(record.finishTime),
      m_flowVersion(record.flowVersion),
      m_owner(record.owner),
      m_triggerUser(record.triggerUser),
      m_fromOwnFlowDefinition(record.fromOwnDefinition),
      m_instanceDescription(record.description),
      m_defRemoved(record.definitionRemoved),
      m_draft(record.draft) {}
