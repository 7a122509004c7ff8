#include "storage/WKXMLWriters.h"

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKSerializerRegistry.h"
#include "flow/WKFlow.h"
#include "storage/WKFlowVersion.h"
#include "storage/WKPseudoFlowDef.h"
#include "storage/WKXMLFlowSerializer.h"
#include "storage/WKXMLFlowVersionSerializer.h"
#include "storage/WKXMLPseudoFlowDefSerializer.h"
#include "storage/WKXMLVarsInfoSerializer.h"

using xercesc::DOMElement;

void registerXMLWriters() {
    WKSerializerRegistry::registerWriter<Ref<WKFlow>>(
        [](DOMElement* target, const Ref<WKFlow>& flow, double clientVersion) {
            WKXMLFlowSerializer(target, clientVersion).serialize(flow);
        });
    WKSerializerRegistry::registerWriter<WKPseudoFlowDef>(
        [](DOMElement* target, const WKPseudoFlowDef& flow, double) {
            WKXMLPseudoFlowDefSerializer(target).serialize(flow);
        });
    WKSerializerRegistry::registerWriter<WKFlowVersion>(
        [](DOMElement* target, const WKFlowVersion& version, double) {
            logMessage("WKOutParams", LOG_DEBUG2, "Serializing version info");
            WKXMLFlowVersionSerializer(target).serialize(version);
        });
    WKSerializerRegistry::registerWriter<WKOutParams::VariablesInfo>(
        [](DOMElement* target, const WKOutParams::VariablesInfo& variables, double) {
            WKXMLVarsInfoSerializer(target).serialize(variables.user, variables.environment,
                                                      variables.global);
        });
}
