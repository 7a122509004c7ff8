#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <memory>
#include <string>

#include "common/Ref.h"
#include "daemon/WKXMLSink.h"
#include "flow/WKExceptionHandlerList.h"
#include "storage/WKFlowSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKDynamicFlow;
class WKEventDef;
class WKEventsDefListType;
class WKJob;

// Writes one flow definition for clients in the vocabulary of flow definition
// documents: one "TaskweaveReq" holding a "TaskweaveDef" for the flow and for
// every sub-flow and flow array below it, a "JobDef" per job and job array and
// a "JobDynamicFlowDef" per dynamic item; inside each "TaskweaveDef" an
// "ActivityDef" per item. The flow reader takes the same vocabulary back.
// It writes into an element its caller made or into the element a sink has
// open (straight into an answer's text); one writer serves one call.
class WKXMLFlowSerializer final : public WKFlowSerializer {
  public:
    // Client version 0.
    explicit WKXMLFlowSerializer(xercesc::DOMElement* target);
    WKXMLFlowSerializer(xercesc::DOMElement* target, double clientVersion);
    WKXMLFlowSerializer(WKXMLSink& sink, double clientVersion)
        : m_sink(sink), m_clientVersion(clientVersion) {}
    ~WKXMLFlowSerializer() override;

    // Appends one "TaskweaveReq", or nothing for an empty reference. A
    // failure leaves the target without it. Into an answer's text, a large
    // definition's text written for an earlier answer is copied while no
    // definition has changed since (WKWrittenDefinitions).
    void serialize(const Ref<WKFlow>& flow) override;

    // One "Event" for a definition, for the event writer as well; throws
    // WKCommonException 2 for an empty reference.
    void writeEventDef(const Ref<WKEventDef>& definition);

  private:
    // The "TaskweaveReq" element, written anew.
    void writeRequest(const Ref<WKFlow>& flow);
    // The flow's "TaskweaveDef" and, depth first, the definitions it uses.
    void writeFlow(const Ref<WKFlow>& flow);
    void writeDefinition(WKFlow& flow);
    void writeJobActivities(WKFlow& flow);
    void writeFlowActivities(WKFlow& flow);
    void writeDynamicActivities(WKFlow& flow);
    void writeJob(const Ref<WKJob>& job);
    void writeDynamicFlow(const Ref<WKDynamicFlow>& flow);
    template <class Source>
    void writeActivity(const std::string& itemName, const char* implementType,
                       const WKEventsDefListType& events, const std::string& indexList,
                       const WKExceptionHandlerList& handlers, const std::string& firstElement,
                       const std::string& lastElement, int kind, const Source& source);
    void writeEvents(const std::string& combination, const std::list<Ref<WKEventDef>>& definitions);
    void writeExceptions(const WKExceptionHandlerList& handlers);
    void writeException(const Ref<WKEventDef>& definition, const WKExceptionHandler& handler);

    static void refuseMissingJob(const Ref<WKJob>& job);
    static void refuseMissingFlow(const Ref<WKFlow>& flow);
    static void refuseMissingDynamicFlow(const Ref<WKDynamicFlow>& flow);

    std::unique_ptr<WKXMLSink> m_ownSink;
    WKXMLSink& m_sink;
    double m_clientVersion = 0;
    // False once the text holds something that changes by itself (a time,
    // file or variable condition, a received event): such a text is not kept.
    bool m_steady = true;
};
