/*
 * Holds a dynamic item's name, attributes and exception handlers and moves them between XML
 * elements, archive records and copies. XML input fills only the attributes, while XML output
 * writes the name and the attributes; the handlers travel only in the archive and in copies. The
 * functions that change an existing item hold a revision Change while they run, and the two
 * archive operators must keep the same field order.
 */
#include "flow/WKDynamicFlow.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKArchive.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "daemon/WKXMLDOMSink.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKFlowFailure.h"

XERCES_CPP_NAMESPACE_USE

const std::string WKDynamicFlow::kTargetFlowDefName = "TargetFlowDefName";
const std::string WKDynamicFlow::kTargetFlowDefTagName = "TargetFlowDefTagName";
const std::string WKDynamicFlow::kTargetFlowDefVersion = "TargetFlowDefVersion";
const std::string WKDynamicFlow::kUpdateType = "UpdateType";
const std::string WKDynamicFlow::kVariableList = "VariableList";
const std::string WKDynamicFlow::kFlowUseStdoutFrom = "FlowUseStdoutFrom";
const std::string WKDynamicFlow::kFlowUseStderrFrom = "FlowUseStderrFrom";
const std::string WKDynamicFlow::kIsSubmissionForm = "IsSubmissionForm";

// The Referable base is default-constructed, not copied, so the copy takes over none of the
// source's base state.
WKDynamicFlow::WKDynamicFlow(const WKDynamicFlow& other)
    : Referable(),
      m_name(other.m_name),
      m_attributes(other.m_attributes),
      m_exceptionHandlers(cloneExceptionHandlers(other.m_exceptionHandlers)) {}

Ref<WKDynamicFlow> WKDynamicFlow::clone() const {
    return Ref<WKDynamicFlow>(new WKDynamicFlow(*this));
}

const std::string& WKDynamicFlow::getAttribute(const std::string& key) const {
    return attributeValue(m_attributes, key);
}

void WKDynamicFlow::setAttribute(const std::string& key, const std::string& value) {
    WKDefinitionRevision::Change change;
    m_attributes[key] = value;
}

void WKDynamicFlow::getAttributeKeys(std::list<std::string>& keys) const {
    appendKeys(m_attributes, keys);
}

void WKDynamicFlow::readAttributeElements(const DOMElement* element) {
    WKDefinitionRevision::Change change;
    // Merges into the present attributes: keys that no child names stay, and of two children with
    // one name the later wins. The element's own "Name" is not read here.
    forEachChildElement(element, nullptr, [this](const DOMElement* child) {
        m_attributes[WKXMLUtils::getNodeName(child)] =
            decodeValueMarkers(WKXMLUtils::getAttribute(child, "Value"));
    });
}

void WKDynamicFlow::writeElement(DOMElement* element) const {
    WKXMLDOMSink sink(element);
    write(sink);
}

void WKDynamicFlow::write(WKXMLSink& sink) const {
    sink.attribute("Name", m_name);
    for (const auto& entry : m_attributes) {
        sink.start(entry.first.c_str());
        // The answer's serializer escapes the value, so that a quote or an
        // ampersand cannot end the attribute in the written document.
        sink.attribute("Value", encodeValueMarkers(entry.second));
        sink.end();
    }
}

WKArchive& operator<<(WKArchive& ar, const Ref<WKDynamicFlow>& flow) {
    logMessage(__FILE__, LOG_DEBUG1, "WKArchive<<WKDynamicFlowPtr&: entered");
    // Tested before the first tag is written, so a null item leaves no partial record; the
    // dereferences below rely on this call not returning.
    if (flow == nullptr) {
        failMissingItem("WKArchive<<WKDynamicFlowPtr&", __LINE__, 26179, 2007);
    }
    ar << "<WKDynamicFlow>";
    ar << flow->m_name;
    ar << flow->m_attributes;
    ar << flow->m_exceptionHandlers;
    ar << "</WKDynamicFlow>";
    logMessage(__FILE__, LOG_DEBUG1, "WKArchive<<WKDynamicFlowPtr&: Finished");
    return ar;
}

WKArchive& operator>>(WKArchive& ar, Ref<WKDynamicFlow>& flow) {
    logMessage(__FILE__, LOG_DEBUG1, "WKArchive>>WKDynamicFlow&: entered");
    if (!ar.verifyNextString("<WKDynamicFlow>")) {
        ar.failContainerTag(6092, "WKArchive>>WKDynamicFlow&: Begin not found, exited");
    }
    // Assigned only after the begin tag matched, so a wrong begin tag leaves the caller's
    // reference as it was; a wrong end tag is found when it already points to the new item.
    flow = new WKDynamicFlow();
    ar >> flow->m_name;
    ar >> flow->m_attributes;
    ar >> flow->m_exceptionHandlers;
    if (!ar.verifyNextString("</WKDynamicFlow>")) {
        ar.failContainerTag(6093, "WKArchive>>WKDynamicFlow&: failed to verify sentinal, exited");
    }
    logMessage(__FILE__, LOG_DEBUG1, "WKArchive>>WKDynamicFlow&: Finished");
    return ar;
}
