#include "storage/WKXMLPseudoFlowInstanceSerializer.h"

#include <xercesc/dom/DOM.hpp>

#include "daemon/WKParamsHelpers.h"
#include "daemon/WKSerializerRegistry.h"
#include "flow/WKFlowVersion.h"
#include "storage/WKPseudoFlowInstance.h"
#include "storage/WKXMLFlowVersionSerializer.h"
#include "storage/WKXMLWriterHelpers.h"

using xercesc::DOMElement;

void WKXMLPseudoFlowInstanceSerializer::serialize(const WKPseudoFlowInstance& instance) {
    appendValueElement(m_target, "id", instance.getId());
    appendValueElement(m_target, "flowName", instance.getFlowName());
    appendValueElement(m_target, "instanceName", instance.getInstanceName());
    appendValueElement(m_target, "state", instance.getState());
    appendValueElement(m_target, "statusCode", instance.getStatusCode());
    appendValueElement(m_target, "startTime", instance.getStartTime());
    appendValueElement(m_target, "finishTime", instance.getFinishTime());
    makeVersion(instance.getFlowVersion(), m_target);
    appendValueElement(m_target, "owner", instance.getOwner());
    appendValueElement(m_target, "triggerUser", instance.getTriggerUser().toString());
    appendValueElement(m_target, "isFromOwnFlowDefinition", instance.isFromOwnFlowDefinition());
    if (!instance.getInstanceDescription().empty()) {
        appendValueElement(m_target, "instanceDescription", instance.getInstanceDescription());
    }
    appendValueElement(m_target, "defRemoved", instance.isDefRemoved());
    appendValueElement(m_target, "draft", instance.isDraft());
}

void WKXMLPseudoFlowInstanceSerializer::makeVersion(const WKFlowVersion& version,
                                                    DOMElement* target) {
    DOMElement* element = createElementNear(target, "flowVersion");
    WKXMLFlowVersionSerializer(element).serialize(version);
    target->appendChild(element);
}

void WKXMLPseudoFlowInstanceSerializer::registerWriter() {
    WKSerializerRegistry::registerWriter<WKPseudoFlowInstance>(
        [](DOMElement* target, const WKPseudoFlowInstance& instance, double) {
            WKXMLPseudoFlowInstanceSerializer(target).serialize(instance);
        });
}
