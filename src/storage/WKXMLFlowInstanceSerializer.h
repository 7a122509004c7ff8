#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <map>
#include <memory>
#include <string>

#include "common/Ref.h"
#include "daemon/WKXMLSink.h"
#include "instance/WKEventState.h"
#include "instance/WKFlowInstance.h"
#include "storage/WKFlowInstanceSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKEvent;
class WKFlow;
class WKFlowArrayInstance;

// The report of one flow instance: its own data, its flow definition, every
// job, job array, sub-flow and flow array with the events each has received,
// its variables and the events that triggered it. Sub-flows are reported by
// a writer of their own in a reduced form, without input and output data
// and trigger events, to any depth; flow arrays with each element that
// exists.
// It writes into a document or, for an answer, straight into the answer's
// text, the same bytes either way.
//
// The writer reads the instance's records under its controller's lock and
// each nested instance under its own, taken inside its parent's: the tree is
// locked top-down, as the lock order has it.
class WKXMLFlowInstanceSerializer final : public WKFlowInstanceSerializer {
  public:
    // Client version 0.
    explicit WKXMLFlowInstanceSerializer(xercesc::DOMElement* target)
        : WKXMLFlowInstanceSerializer(target, 0) {}
    WKXMLFlowInstanceSerializer(xercesc::DOMElement* target, double clientVersion);
    // Writes into the element the sink has open.
    WKXMLFlowInstanceSerializer(WKXMLSink& sink, double clientVersion)
        : WKXMLFlowInstanceSerializer(sink, clientVersion, true) {}
    ~WKXMLFlowInstanceSerializer() override;

    // An empty reference, and a work-item record without its record or
    // instance, are logged and refused with WKCommonException 2; a list
    // that holds such a record is not appended.
    void serialize(const Ref<WKFlowInstance>& instance) override;

    // Writes into the sink's open element a child of that name holding one
    // "item" per event, in list order, each written by the event writer with
    // that client version; the child is there even for no events.
    static void writeTriggeredEventList(WKXMLSink& sink, const char* name,
                                        const std::list<Ref<WKEvent>>& events,
                                        double clientVersion);

  private:
    using Variables = std::map<std::string, std::string>;

    // The writer of a sub-flow: the reduced report.
    WKXMLFlowInstanceSerializer(WKXMLSink& sink, double clientVersion, bool fullReport)
        : m_sink(sink), m_fullReport(fullReport), m_clientVersion(clientVersion) {}

    // Fills the open element with the flow array: its definition, identity,
    // state, times, variables, index range (or its texts while not
    // evaluated) and each element instance that exists.
    void serializeFlowArray(const Ref<WKFlowArrayInstance>& array);
    // One "item" per variable in name order, with the attributes "varName"
    // and "varValue", tabs and newlines as their markers.
    void serializeVariables_(const char* name, const Variables& variables);
    // The received events of the list; nothing at all for no list.
    void serializeEventList_(const char* name, const WKEventStateList* events);
    void serializeJobInstances_(const char* name, const WKFlowInstance::JobMap& jobs);
    void serializeJobArrays_(const char* name, const WKFlowInstance::JobArrayMap& arrays,
                             const Ref<WKFlow>& flow);
    void serializeJobArrayCompletedMap_(const char* name, const WKJobArrayInstanceInfo& record);
    void serializeJobIdList_(const char* name, const WKJobArrayInstanceInfo& record);
    void serializeSubFlows_(const char* name, const WKFlowInstance::SubFlowMap& subFlows);
    void serializeFlowArrays_(const char* name, const WKFlowInstance::FlowArrayMap& arrays);
    void appendFlowDefinition(const Ref<WKFlow>& flow);

    std::unique_ptr<WKXMLSink> m_ownSink;
    WKXMLSink& m_sink;
    bool m_fullReport = true;
    double m_clientVersion = 0;
};
