#pragma once

#include <map>
#include <set>
#include <string>

#include <xercesc/util/XercesDefs.hpp>

#include "common/Ref.h"
#include "flow/WKExceptionHandlerList.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowSource.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
class InputSource;
XERCES_CPP_NAMESPACE_END

// Reads one flow definition document ("TaskweaveReq") into a WKFlow: a first
// pass collects every job, dynamic sub-flow and flow definition by name, a
// second builds the flow named by MainEntry, sub-flows recursively. Holds no
// data of its own; the sources give it their input.
class WKXMLSource : public WKFlowSource {
  public:
    // Sub-flows nest at most this deep.
    static constexpr int kMaxNesting = 100;
    // A flow has at most this many trigger conditions: the scheduler looks
    // each one up among every subscription it holds, under its lock, so a
    // document with tens of thousands would stall every scheduler request for
    // minutes. No real flow comes near it.
    static constexpr int kMaxTriggers = 1000;

    // The working state of one read.
    struct Maps {
        std::map<std::string, Ref<WKJob>> jobs;
        std::map<std::string, Ref<WKDynamicFlow>> dynamicFlows;
        std::map<std::string, Ref<WKFlow>> flows;
        std::map<std::string, const XERCES_CPP_NAMESPACE::DOMElement*> flowNodes;
        // The definitions being built, outermost first: a reference back to
        // one of them is a cycle.
        std::set<std::string> building;
        // The item of each flow that took a job or dynamic flow definition:
        // a flow holds one item per definition, so a second would be lost.
        std::map<std::string, std::string> implemented;
    };

    // Reads a document; throws WKParserException, WKCommonException or what
    // the agents, generators and the flow's add operations throw. flow keeps
    // what it held when the read fails.
    void CreateFlow(const XERCES_CPP_NAMESPACE::InputSource& source, Ref<WKFlow>& flow);
    using WKFlowSource::CreateFlow;

    Ref<WKFlow> getFlow(const std::string& name, Maps& maps);
    static void GetFlowAttributes(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                  const Ref<WKFlow>& flow);
    static void GetJobAttributes(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                 const Ref<WKJob>& job);
    static void GetDynamicFlowAttributes(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                         const Ref<WKDynamicFlow>& flow);

    // The dependency events of an "ActivityDef" and their combination type.
    static void getEventList(const XERCES_CPP_NAMESPACE::DOMElement* element,
                             WKEventDefList& events, std::string& combination);
    // The trigger conditions of a flow's "Events", each given the destination.
    static void getFlowEventList(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                 WKEventDefList& events, const std::string& destination);
    // The handlers of an "ActivityDef" (direct false) or of an "Exceptions"
    // element itself (direct true).
    static void getHandlers(const XERCES_CPP_NAMESPACE::DOMElement* element,
                            WKExceptionHandlerList& handlers, bool direct);
    static void GetEventAttributes(const XERCES_CPP_NAMESPACE::DOMElement* element,
                                   const Ref<WKEventDef>& definition);

  private:
    void _readDefinitions(const XERCES_CPP_NAMESPACE::DOMNode* first, Maps& maps,
                          std::map<std::string, std::string>& request);
    Ref<WKFlow> _buildFlow(const std::string& name, Maps& maps);
    void _addActivity(const XERCES_CPP_NAMESPACE::DOMElement* activity, const Ref<WKFlow>& flow,
                      Maps& maps);
};
