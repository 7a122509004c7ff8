#include "storage/WKXMLWriters.h"

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKSerializerRegistry.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowVersion.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "storage/WKPseudoFlowDef.h"
#include "storage/WKXMLFlowInstanceSerializer.h"
#include "storage/WKXMLFlowSerializer.h"
#include "storage/WKXMLFlowVersionSerializer.h"
#include "storage/WKXMLJobInstanceSerializer.h"
#include "storage/WKXMLPseudoFlowDefSerializer.h"
#include "storage/WKXMLPseudoFlowInstanceSerializer.h"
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
    // An instance report can hold a great many jobs: written straight into
    // the answer's text.
    WKSerializerRegistry::registerWriter<Ref<WKFlowInstance>>(
        [](WKXMLSink& sink, const Ref<WKFlowInstance>& instance, double clientVersion) {
            WKXMLFlowInstanceSerializer(sink, clientVersion).serialize(instance);
        });
    WKSerializerRegistry::registerWriter<Ref<WKJobInstance>>(
        [](DOMElement* target, const Ref<WKJobInstance>& job, double) {
            WKXMLJobInstanceSerializer(target).serialize(job);
        });
    WKXMLPseudoFlowInstanceSerializer::registerWriter();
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
