#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <list>
#include <string>

#include "common/Ref.h"
#include "flow/WKExceptionHandlerList.h"
#include "storage/WKFlowSerializer.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMDocument;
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
// Bound to an element its caller made; every element is made in that
// element's document; one writer serves one call.
class WKXMLFlowSerializer final : public WKFlowSerializer {
  public:
    // Client version 0.
    explicit WKXMLFlowSerializer(xercesc::DOMElement* target);
    WKXMLFlowSerializer(xercesc::DOMElement* target, double clientVersion);
    // For event definitions alone (makeEventDef), made in the document.
    WKXMLFlowSerializer(xercesc::DOMDocument* document, double clientVersion);
    ~WKXMLFlowSerializer() override = default;

    // Appends one "TaskweaveReq", or nothing for an empty reference. A
    // failure leaves the target without it.
    void serialize(const Ref<WKFlow>& flow) override;

    // One "Event" for a definition, for the event writer as well; throws
    // WKCommonException 2 for an empty reference.
    xercesc::DOMElement* makeEventDef(const Ref<WKEventDef>& definition);

  private:
    // The flow's "TaskweaveDef" and, depth first, the definitions it uses.
    void makeFlow(xercesc::DOMElement* root, const Ref<WKFlow>& flow);
    xercesc::DOMElement* makeJob(const Ref<WKJob>& job);
    xercesc::DOMElement* makeDynamicFlow(const Ref<WKDynamicFlow>& flow);
    xercesc::DOMElement* makeActivity(const std::string& itemName, const char* implementType,
                                      const WKEventsDefListType& events,
                                      const std::string& indexList,
                                      const WKExceptionHandlerList& handlers,
                                      const std::string& firstElement,
                                      const std::string& lastElement);
    xercesc::DOMElement* makeEvents(const std::string& combination,
                                    const std::list<Ref<WKEventDef>>& definitions);
    xercesc::DOMElement* makeExceptions(const WKExceptionHandlerList& handlers);
    xercesc::DOMElement* makeException(const Ref<WKEventDef>& definition,
                                       const WKExceptionHandler& handler);

    void makeJobs(xercesc::DOMElement* root, xercesc::DOMElement* definition, WKFlow& flow);
    void makeSubFlows(xercesc::DOMElement* root, xercesc::DOMElement* definition, WKFlow& flow);
    void makeDynamicFlows(xercesc::DOMElement* root, xercesc::DOMElement* definition, WKFlow& flow);
    xercesc::DOMElement* newElement(const char* name) const;

    xercesc::DOMElement* m_target;
    xercesc::DOMDocument* m_document;
    double m_clientVersion = 0;
};
