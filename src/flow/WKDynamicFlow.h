#pragma once

#include <list>
#include <map>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "common/Referable.h"
#include "flow/WKDefinitionRevision.h"
#include "flow/WKExceptionHandlerList.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKArchive;
class WKXMLSink;

// A dynamic sub-flow or dynamic flow array of a flow definition (or a flow-based
// submission form): an item whose flow is another published definition, named
// by its attributes and inserted when the flow is prepared.
class WKDynamicFlow : public Referable {
  public:
    // Keys the daemon reads; any other key is kept as given.
    static const std::string kTargetFlowDefName;
    static const std::string kTargetFlowDefTagName;
    static const std::string kTargetFlowDefVersion;
    static const std::string kUpdateType;
    static const std::string kVariableList;
    static const std::string kFlowUseStdoutFrom;
    static const std::string kFlowUseStderrFrom;
    static const std::string kIsSubmissionForm;

    WKDynamicFlow() = default;
    // Copies name and attributes; the exception event definitions are cloned.
    WKDynamicFlow(const WKDynamicFlow& other);
    WKDynamicFlow& operator=(const WKDynamicFlow&) = delete;
    virtual ~WKDynamicFlow() = default;

    Ref<WKDynamicFlow> clone() const;

    const std::string& getName() const { return m_name; }
    void setName(const std::string& name) {
        WKDefinitionRevision::Change change;
        m_name = name;
    }
    // Absent and empty read the same.
    const std::string& getAttribute(const std::string& key) const;
    void setAttribute(const std::string& key, const std::string& value);
    // Appends every key, in key order.
    void getAttributeKeys(std::list<std::string>& keys) const;
    const std::map<std::string, std::string>& getAttributes() const { return m_attributes; }

    const WKExceptionHandlerList& getExceptionHandlers() const { return m_exceptionHandlers; }
    // The definitions are shared with the given list.
    void setExceptionHandlers(const WKExceptionHandlerList& handlers) {
        WKDefinitionRevision::Change change;
        m_exceptionHandlers = handlers;
    }

    // Every element child becomes the attribute of its name with its "Value".
    void readAttributeElements(const XERCES_CPP_NAMESPACE::DOMElement* element);
    // Sets "Name" and appends one child element per attribute, in key order.
    void writeElement(XERCES_CPP_NAMESPACE::DOMElement* element) const;
    // The same into the element the sink has open.
    void write(WKXMLSink& sink) const;

    friend WKArchive& operator<<(WKArchive& ar, const Ref<WKDynamicFlow>& flow);
    friend WKArchive& operator>>(WKArchive& ar, Ref<WKDynamicFlow>& flow);

  private:
    std::string m_name;
    std::map<std::string, std::string> m_attributes;
    WKExceptionHandlerList m_exceptionHandlers;
};

using WKDynamicFlowPtr = Ref<WKDynamicFlow>;

WKArchive& operator<<(WKArchive& ar, const Ref<WKDynamicFlow>& flow);
// Throws WKStorageException 6092 or 6093 for a broken record.
WKArchive& operator>>(WKArchive& ar, Ref<WKDynamicFlow>& flow);
