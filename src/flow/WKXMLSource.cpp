#include "flow/WKXMLSource.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/sax/SAXException.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLException.hpp>

#include <cctype>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <initializer_list>
#include <list>
#include <memory>

#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKKinds.h"
#include "common/WKXMLTranscoder.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "daemon/WKXMLErrorRecorder.h"
#include "daemon/WKXMLParser.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKDefinitionQueries.h"
#include "flow/WKEntityResolver.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlowFailure.h"

XERCES_CPP_NAMESPACE_USE

namespace {

// The attributes of "TaskweaveReq" that become attributes of the flow, in the
// order they are set; MainEntry names the flow and is not one of them.
const char* const kRequestAttributes[] = {"Description",
                                          "EndBehaviour",
                                          "ExitConditionIgnoreWaitingActivities",
                                          "MailDestination",
                                          "FlowStateMailWhen",
                                          "Exclusive",
                                          "FlowEnvVars",
                                          "FlowWorkingDir",
                                          "UpdateType",
                                          "ExitCodeRule",
                                          "Owner",
                                          "FlowStdout",
                                          "FlowStdoutDir",
                                          "FlowCreateStdout",
                                          "FlowStdoutAutoIndex",
                                          "FlowStderr",
                                          "FlowStderrDir",
                                          "FlowCreateStderr",
                                          "FlowStderrAutoIndex",
                                          "InputFiles",
                                          "OutputFiles"};

// The first or the last piece of text of an element; empty without one. A
// piece is a run of adjacent text and CDATA sections: the daemon's own writer
// puts an event's text into a CDATA section, which its serializer splits where
// the text holds the section's end, and the document must read back the same.
// Anything else between them (a comment, an element) ends a piece.
std::string textOf(const DOMElement* element, bool last) {
    std::string text;
    bool inPiece = false;
    for (const DOMNode* child = element->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        const auto type = child->getNodeType();
        if (type != DOMNode::TEXT_NODE && type != DOMNode::CDATA_SECTION_NODE) {
            if (inPiece && !last) {
                break;
            }
            inPiece = false;
            continue;
        }
        if (!inPiece) {
            text.clear();
            inPiece = true;
        }
        text += WKXMLUtils::getNodeValue(child);
    }
    return text;
}

// Every attribute of an element in the order the parser keeps them, handed to
// a setter; each is logged before and after it is set.
template <class Set>
void copyAttributes(const char* function, const DOMElement* element, Set set) {
    const DOMNamedNodeMap* attributes = element->getAttributes();
    for (XMLSize_t i = 0; attributes != nullptr && i < attributes->getLength(); ++i) {
        const DOMNode* attribute = attributes->item(i);
        std::string name = WKXMLUtils::getNodeName(attribute);
        // A value the daemon wrote for a client carries its tabs and line
        // breaks as markers; it comes back as it was stored.
        std::string value = decodeValueMarkers(WKXMLUtils::getNodeValue(attribute));
        logMessage(__FILE__, LOG_DEBUG3, "%s: setting %s=%s", function, name.c_str(),
                   value.c_str());
        set(name, value);
        logMessage(__FILE__, LOG_DEBUG3, "%s: set %s", function, name.c_str());
    }
}

[[noreturn]] void throwLoggedParser(WKParserException e) {
    e.log();
    throw e;
}

// Whether a name is a slip of a known one: the same but for letter case, or
// one letter more, less or other (letter case aside).
bool nearMiss(const std::string& name, const std::string& known) {
    if (name == known) {
        return false;
    }
    auto lower = [](std::string text) {
        for (char& c : text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return text;
    };
    const std::string a = lower(name);
    const std::string b = lower(known);
    if (a == b) {
        return true;
    }
    const std::string& shorter = a.size() <= b.size() ? a : b;
    const std::string& longer = a.size() <= b.size() ? b : a;
    if (longer.size() - shorter.size() > 1) {
        return false;
    }
    size_t front = 0;
    while (front < shorter.size() && shorter[front] == longer[front]) {
        ++front;
    }
    // Past the first difference the rest must agree, with the longer one a
    // letter ahead when the lengths differ.
    const size_t skip = longer.size() == shorter.size() ? 1 : 0;
    return shorter.compare(front + skip, std::string::npos, longer, front + 1, std::string::npos) ==
           0;
}

// Where an element stands, as its author finds it: the element with the
// item and the flow around it.
std::string placeOf(const DOMNode* parent) {
    if (parent == nullptr || parent->getNodeType() != DOMNode::ELEMENT_NODE) {
        return "the document";
    }
    std::string place = "<" + WKXMLUtils::getNodeName(parent) + ">";
    for (const DOMNode* node = parent;
         node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE;
         node = node->getParentNode()) {
        const auto* element = static_cast<const DOMElement*>(node);
        const std::string name = WKXMLUtils::getNodeName(node);
        if (name == "ActivityDef") {
            std::string item = WKXMLUtils::getAttribute(element, "ImplementRefer");
            place +=
                " of the item " + (item.empty() ? WKXMLUtils::getAttribute(element, "Name") : item);
        } else if (name == "TaskweaveDef") {
            place += " of the flow " + WKXMLUtils::getAttribute(element, "Name");
            break;
        }
    }
    return place;
}

// What the reader does with the children of one name at one place; a kind it
// knows there but reads elsewhere has no reading here.
struct ChildRead {
    const char* name;
    std::function<void(const DOMElement*)> read;
};

// The reader skips an element it does not know, so that a document of a
// newer release still reads. An element whose name is a slip of one it reads
// at that very place is no newer element: skipping it would drop what it holds
// without a word (a misspelt <Events> lets its item start before what it waits
// for), so the document is refused naming the element, its place and the name.
void refuseNearMiss(const DOMElement* child, const std::initializer_list<ChildRead>& reads) {
    const std::string name = WKXMLUtils::getNodeName(child);
    for (const ChildRead& known : reads) {
        if (nearMiss(name, known.name)) {
            throwLoggedParser(WKParserException(26510, 3)
                              << name << placeOf(child->getParentNode()) << known.name);
        }
    }
}

// The child elements of a node in document order, each handed to the reading
// of its name; others are skipped, unless a slip of a name read here.
void readChildren(const DOMNode* parent, std::initializer_list<ChildRead> reads) {
    forEachChildElement(parent, nullptr, [&](const DOMElement* child) {
        const std::string name = WKXMLUtils::getNodeName(child);
        for (const ChildRead& known : reads) {
            if (name == known.name) {
                if (known.read) {
                    known.read(child);
                }
                return;
            }
        }
        refuseNearMiss(child, reads);
    });
}

// One event of a list: the generator named by GeneratorType parses the text.
Ref<WKEventDef> readEvent(const DOMElement* element, bool lastText, const char* function) {
    std::string type = WKXMLUtils::getAttribute(element, "GeneratorType");
    logMessage(__FILE__, LOG_DEBUG2, "%s: GeneratorType %s", function, type.c_str());
    std::string text = textOf(element, lastText);
    if (!WKEventGeneratorBase::hasEventGenerator(type)) {
        throwLoggedParser(WKParserException(10012, 3) << type << text);
    }
    Ref<WKEventGeneratorBase> generator = WKEventGeneratorBase::getEventGenerator(type);
    logMessage(__FILE__, LOG_DEBUG2, "%s: strData %s", function, text.c_str());
    // The generator's own refusal says only that the text is not one of its,
    // or what in it is wrong; the author needs the text and the generator
    // named too, and the document is refused like any other wrong text.
    auto refuseText = [&](const std::list<WKException>& reasons) {
        WKParserException refusal(10015, 3);
        refusal << type << text;
        for (const WKException& reason : reasons) {
            refusal.addNested(reason);
        }
        throwLoggedParser(refusal);
    };
    Ref<WKEventDef> definition;
    try {
        definition = generator->parseEvent(text);
    } catch (const WKCommonException& e) {
        if (e.getCode() != 18) {
            throw;
        }
        refuseText(e.getNested());
    } catch (const WKFileException& e) {
        refuseText({e});
    }
    if (definition == nullptr) {
        // A generator that gives nothing for a text has not read it.
        throw WKParserException(10001, 3) << type << text;
    }
    return definition;
}

// The execution agent of a job definition's type; a type that no agent serves
// is refused naming the job and the type, so that its author sees the slip.
// A job of another batch system is of the type "otherbatch" and names its
// system in BatchName: "otherbatch.NAME" finds the system's agent here but
// leaves the job without the system's runner when it starts, so that form is
// refused naming the one that works.
WKExecutionAgentBase* agentFor(const std::string& type, const std::string& job) {
    std::string batchName;
    if (WKKinds::isOtherBatchAgent(type, batchName)) {
        throwLoggedParser(WKParserException(10016, 3) << job << type << batchName);
    }
    WKExecutionAgentBase* agent = WKExecutionAgentBase::getExecutionAgent(type);
    if (agent == nullptr) {
        throwLoggedParser(WKParserException(10011, 3) << job << type);
    }
    return agent;
}

Ref<WKJob> jobFrom(WKExecutionAgentBase* agent, const DOMElement* element) {
    Ref<WKJob> job = agent->parseJobDef(const_cast<DOMElement*>(element));
    if (job == nullptr) {
        logCatalogueLine("WKXMLSource::CreateFlow", __LINE__, 26181, nullptr);
        throw WKCommonException(2, 3);
    }
    return job;
}

}  // namespace

void WKXMLSource::CreateFlow(const InputSource& source, Ref<WKFlow>& flow) {
    static const char* const kFn = "WKXMLSource::CreateFlow";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered ... ", kFn);
    logMessage(__FILE__, LOG_DEBUG2, "%s: Clock: %d  ", kFn, static_cast<int>(clock()));
    WKXMLParser parser(std::make_unique<WKEntityResolver>());
    // The user learns where the document breaks: the first error is kept with
    // its line and column.
    WKXMLErrorRecorder errors;
    parser.setErrorHandler(&errors);
    try {
        parser.parse(source);
    } catch (const SAXParseException& e) {
        errors.record(e);
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., with DOM_PARSER_EXCEPTION ", kFn);
        throw WKParserException(10001, 3) << errors.position() << errors.text();
    } catch (const XMLException& e) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., with DOM_PARSER_EXCEPTION ", kFn);
        throw WKParserException(10001, 3)
            << "XML EXCEPTION THROWN" << WKXMLTranscoder::toString(e.getMessage());
    } catch (const SAXException& e) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., with DOM_PARSER_EXCEPTION ", kFn);
        throw WKParserException(10001, 3)
            << "XML EXCEPTION THROWN" << WKXMLTranscoder::toString(e.getMessage());
    } catch (const DOMException& e) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., with DOM_PARSER_EXCEPTION ", kFn);
        throw WKParserException(10001, 3)
            << "XML EXCEPTION THROWN" << WKXMLTranscoder::toString(e.getMessage());
    } catch (const std::exception& e) {
        WKI18NMsg msg(26032, 3);
        msg << e.what();
        logMessage(__FILE__, 3, "%s: %s", kFn, msg.getText().c_str());
        throw WKParserException(10001, 3) << "The reader failed:" << e.what();
    } catch (...) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., with unknown EXCEPTION", kFn);
        throw WKParserException(10001, 3) << "The reader failed:"
                                          << "an unknown failure of the XML library.";
    }
    // With its own error handler the library reports a fatal error to it and
    // counts it instead of throwing; a document that is not well formed is no
    // definition.
    if (parser.getErrorCount() != 0 || errors.hasError()) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., with DOM_PARSER_EXCEPTION ", kFn);
        if (!errors.hasError()) {
            throw WKParserException(10001, 3) << "The document is not well formed;"
                                              << "the XML library told no position.";
        }
        throw WKParserException(10001, 3) << errors.position() << errors.text();
    }
    const DOMDocument* document = parser.getDocument();
    if (document == nullptr || document->getNodeType() != DOMNode::DOCUMENT_NODE) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ...,DOM_INVALID_ROOT_NODE", kFn);
        throw WKParserException(10005, 3);
    }
    Maps maps;
    std::map<std::string, std::string> request;
    logMessage(__FILE__, 7, "%s: Pass 1 Started", kFn);
    _readDefinitions(document->getFirstChild(), maps, request);
    logMessage(__FILE__, 7, "%s: Pass 1 Finished", kFn);
    logMessage(__FILE__, 7, "%s: Pass 2 Started", kFn);
    Ref<WKFlow> built = getFlow(request["MainEntry"], maps);
    for (const char* key : kRequestAttributes) {
        built->setAttribute(key, request[key]);
    }
    logMessage(__FILE__, 7, "%s: Pass 2 Finished", kFn);
    flow = built;
    logMessage(__FILE__, LOG_DEBUG2, "%s: Clock before fn end: %d  ", kFn,
               static_cast<int>(clock()));
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ... ", kFn);
}

void WKXMLSource::_readDefinitions(const DOMNode* first, Maps& maps,
                                   std::map<std::string, std::string>& request) {
    bool descend = false;
    const std::initializer_list<ChildRead> reads = {
        {"TaskweaveReq",
         [&](const DOMElement* element) {
             request["MainEntry"] = WKXMLUtils::getAttribute(element, "MainEntry");
             for (const char* key : kRequestAttributes) {
                 request[key] = decodeValueMarkers(WKXMLUtils::getAttribute(element, key));
                 logMessage(__FILE__, LOG_DEBUG3, "WKXMLSource::CreateFlow: %s=%s", key,
                            request[key].c_str());
             }
             // The definitions are the children of the request.
             descend = true;
         }},
        {"JobDef",
         [&](const DOMElement* element) {
             std::string type = WKXMLUtils::getAttribute(element, "ExecutionType");
             std::string jobName = WKXMLUtils::getAttribute(element, "Name");
             Ref<WKJob> job = jobFrom(agentFor(type, jobName), element);
             job->setName(jobName);
             maps.jobs[jobName] = job;
         }},
        {"JobDynamicFlowDef",
         [&](const DOMElement* element) {
             std::string flowName = WKXMLUtils::getAttribute(element, "Name");
             Ref<WKDynamicFlow> dynamicFlow(new WKDynamicFlow());
             dynamicFlow->readAttributeElements(element);
             dynamicFlow->setName(flowName);
             maps.dynamicFlows[flowName] = dynamicFlow;
         }},
        {"TaskweaveDef", [&](const DOMElement* element) {
             std::string flowName = WKXMLUtils::getAttribute(element, "Name");
             maps.flows[flowName] = Ref<WKFlow>(new WKFlow(flowName));
             maps.flowNodes[flowName] = element;
         }}};
    const DOMNode* node = first;
    while (node != nullptr) {
        if (node->getNodeType() != DOMNode::ELEMENT_NODE) {
            node = node->getNextSibling();
            continue;
        }
        const auto* element = static_cast<const DOMElement*>(node);
        const std::string name = WKXMLUtils::getNodeName(node);
        descend = false;
        bool known = false;
        for (const ChildRead& read : reads) {
            if (name == read.name) {
                read.read(element);
                known = true;
                break;
            }
        }
        if (!known) {
            refuseNearMiss(element, reads);
        }
        node = descend ? node->getFirstChild() : node->getNextSibling();
    }
}

Ref<WKFlow> WKXMLSource::getFlow(const std::string& name, Maps& maps) {
    static const char* const kFn = "WKXMLSource::getFlow";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered ... ", kFn);
    if (maps.flowNodes.count(name) == 0) {
        logMessage(__FILE__, 7, "%s: cannot find %s in flowNodeMap", kFn, name.c_str());
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ... ", kFn);
        if (name.empty()) {
            throwLoggedParser(WKParserException(10014, 3));
        }
        throwLoggedParser(WKParserException(10013, 3) << name);
    }
    auto flowIt = maps.flows.find(name);
    if (flowIt == maps.flows.end() || flowIt->second == nullptr) {
        logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ...,NULL_POINTER", kFn);
        throw WKCommonException(2, 3);
    }
    // A flow that reaches itself again would be built for ever; a chain of
    // sub-flows deeper than any real flow would exhaust the stack.
    if (maps.building.count(name) != 0) {
        logMessage(__FILE__, 3, "%s: sub-flow %s refers to itself", kFn, name.c_str());
        throwLoggedParser(WKParserException(10006, 3) << name);
    }
    if (static_cast<int>(maps.building.size()) >= kMaxNesting) {
        logMessage(__FILE__, 3, "%s: sub-flow %s nests too deep", kFn, name.c_str());
        throwLoggedParser(WKParserException(10008, 3) << name << kMaxNesting);
    }
    maps.building.insert(name);
    Ref<WKFlow> flow = _buildFlow(name, maps);
    maps.building.erase(name);
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ... ", kFn);
    return flow;
}

Ref<WKFlow> WKXMLSource::_buildFlow(const std::string& name, Maps& maps) {
    Ref<WKFlow> flow = maps.flows[name];
    readChildren(
        maps.flowNodes[name],
        {{"ActivityDef", [&](const DOMElement* child) { _addActivity(child, flow, maps); }},
         {"Events",
          [&](const DOMElement* child) {
              std::string combination = WKXMLUtils::getAttribute(child, "CombinationType");
              WKEventDefList events;
              getFlowEventList(child, events, flow->getName());
              flow->setTriggeringEvents(events, combination);
          }},
         {"Exceptions", [&](const DOMElement* child) {
              WKExceptionHandlerList handlers;
              getHandlers(child, handlers, true);
              flow->setExceptionHandlers(handlers);
          }}});
    return flow;
}

void WKXMLSource::_addActivity(const DOMElement* activity, const Ref<WKFlow>& flow, Maps& maps) {
    static const char* const kFn = "WKXMLSource::getFlow";
    std::string refer = WKXMLUtils::getAttribute(activity, "ImplementRefer");
    std::string type = WKXMLUtils::getAttribute(activity, "ImplementType");
    std::string indexList = WKXMLUtils::getAttribute(activity, "IndexList");
    std::string firstElement = WKXMLUtils::getAttribute(activity, "FirstElement");
    std::string lastElement = WKXMLUtils::getAttribute(activity, "LastElement");
    std::string combination;
    WKEventDefList events;
    WKExceptionHandlerList handlers;
    // An item of a flow is the definition it implements: a second item of the
    // same flow on one would make the two one item, the first's settings and
    // conditions lost. (Sub-flows of their own may each use one definition.)
    auto takeDefinition = [&]() {
        std::string item = WKXMLUtils::getAttribute(activity, "Name");
        if (item.empty()) {
            item = refer;
        }
        auto taken = maps.implemented.emplace(flow->getName() + "\n" + type + "\n" + refer, item);
        if (!taken.second) {
            throwLoggedParser(WKParserException(10031, 3)
                              << item << refer << taken.first->second
                              << (type == "Job" ? "JobDef" : "JobDynamicFlowDef"));
        }
    };
    // An item of a known type that names no definition is told what it
    // lacks, not looked up under an empty name.
    if (refer.empty() && (type == "Job" || type == "DynamicSubFlow" || type == "SubFlow")) {
        const std::string item = WKXMLUtils::getAttribute(activity, "Name");
        throwLoggedParser(WKParserException(10018, 3)
                          << (item.empty() ? std::string("without a Name") : item)
                          << flow->getName()
                          << (type == "Job"       ? "JobDef"
                              : type == "SubFlow" ? "TaskweaveDef"
                                                  : "JobDynamicFlowDef"));
    }
    if (type == "Job") {
        auto it = maps.jobs.find(refer);
        if (it == maps.jobs.end()) {
            logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ...,DOM_CANT_FIND_JOB_EXCEPTION", kFn);
            throwLoggedParser(WKParserException(10002, 3) << refer);
        }
        takeDefinition();
        Ref<WKJob> job = it->second;
        GetJobAttributes(activity, job);
        if (!job->getAttribute("JobPriority").empty() &&
            WKDefinitionQueries::getKeptMaxUserPriority() == -1) {
            logMessage(__FILE__, 3, "%s: MaxUserPriority in VYR is null", kFn);
            throw WKCommonException(52, 3);
        }
        getEventList(activity, events, combination);
        getHandlers(activity, handlers, false);
        job->setExceptionHandlers(handlers);
        if (!indexList.empty()) {
            flow->addJobArray(job, indexList, events, combination);
        } else {
            flow->addJob(job, events, combination);
        }
    } else if (type == "DynamicSubFlow") {
        auto it = maps.dynamicFlows.find(refer);
        if (it == maps.dynamicFlows.end()) {
            logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ..., DOM_CANT_FIND_SUBFLOW_EXCEPTION",
                       kFn);
            throwLoggedParser(WKParserException(10004, 3) << refer);
        }
        takeDefinition();
        Ref<WKDynamicFlow> dynamicFlow = it->second;
        GetDynamicFlowAttributes(activity, dynamicFlow);
        logMessage(__FILE__, LOG_DEBUG1, "%s: DynamicSubFlow : getEventList ", kFn);
        getEventList(activity, events, combination);
        logMessage(__FILE__, LOG_DEBUG1, "%s: DynamicSubFlow : getExceptionHandler ", kFn);
        getHandlers(activity, handlers, false);
        dynamicFlow->setExceptionHandlers(handlers);
        // A last bound alone makes an array too, which verification refuses:
        // run as a plain item it would hide its author's slip.
        if (!firstElement.empty() || !lastElement.empty()) {
            flow->addDynamicFlowArray(dynamicFlow, firstElement, lastElement, events, combination);
        } else {
            flow->addDynamicFlow(dynamicFlow, events, combination);
        }
    } else if (type == "SubFlow") {
        Ref<WKFlow> subFlow = getFlow(refer, maps);
        GetFlowAttributes(activity, subFlow);
        getEventList(activity, events, combination);
        getHandlers(activity, handlers, false);
        subFlow->setExceptionHandlers(handlers);
        if (!firstElement.empty() || !lastElement.empty()) {
            flow->addFlowArray(subFlow, firstElement, lastElement, events, combination);
        } else {
            flow->addFlow(subFlow, events, combination);
        }
    } else {
        // An item of a type the reader does not know would be left out of the
        // flow without a word; its author is told instead.
        std::string item = WKXMLUtils::getAttribute(activity, "Name");
        throwLoggedParser(WKParserException(10010, 3) << (item.empty() ? refer : item) << type);
    }
}

void WKXMLSource::GetFlowAttributes(const DOMElement* element, const Ref<WKFlow>& flow) {
    if (flow == nullptr || element == nullptr) {
        return;
    }
    copyAttributes("WKXMLSource::GetFlowAttributes", element,
                   [&flow](const std::string& name, const std::string& value) {
                       flow->setAttribute(name, value);
                   });
}

void WKXMLSource::GetJobAttributes(const DOMElement* element, const Ref<WKJob>& job) {
    if (job == nullptr || element == nullptr) {
        return;
    }
    copyAttributes("WKXMLSource::GetJobAttributes", element,
                   [&job](const std::string& name, const std::string& value) {
                       if (name != "Name" || !value.empty()) {
                           job->setAttribute(name, value);
                       }
                   });
}

void WKXMLSource::GetDynamicFlowAttributes(const DOMElement* element,
                                           const Ref<WKDynamicFlow>& flow) {
    if (flow == nullptr || element == nullptr) {
        return;
    }
    copyAttributes("WKXMLSource::GetDynamicFlowAttributes", element,
                   [&flow](const std::string& name, const std::string& value) {
                       if (name != "Name" || !value.empty()) {
                           flow->setAttribute(name, value);
                       }
                   });
}

void WKXMLSource::getEventList(const DOMElement* element, WKEventDefList& events,
                               std::string& combination) {
    static const char* const kFn = "WKXMLSource::getEventList";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered ... ", kFn);
    // The item's "Exceptions" beside its "Events" are read, and their slips
    // told, by getHandlers.
    readChildren(element, {{"Events", [&](const DOMElement* list) {
                                combination = WKXMLUtils::getAttribute(list, "CombinationType");
                                readChildren(
                                    list,
                                    {{"Event", [&](const DOMElement* event) {
                                          Ref<WKEventDef> definition = readEvent(event, true, kFn);
                                          GetEventAttributes(event, definition);
                                          events.push_back(definition);
                                          logMessage(__FILE__, LOG_DEBUG2, "%s: ***EG name**** %s",
                                                     kFn, definition->getGeneratorType().c_str());
                                      }}});
                            }}});
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ...", kFn);
}

void WKXMLSource::getFlowEventList(const DOMElement* element, WKEventDefList& events,
                                   const std::string& destination) {
    static const char* const kFn = "WKXMLSource::getFlowEventList";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered ... ", kFn);
    readChildren(element, {{"Event", [&](const DOMElement* event) {
                                if (events.size() >= static_cast<size_t>(kMaxTriggers)) {
                                    throwLoggedParser(WKParserException(10009, 3)
                                                      << destination << kMaxTriggers);
                                }
                                Ref<WKEventDef> definition = readEvent(event, true, kFn);
                                GetEventAttributes(event, definition);
                                definition->setAttribute("Destination", destination);
                                events.push_back(definition);
                            }}});
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ... ", kFn);
}

void WKXMLSource::getHandlers(const DOMElement* element, WKExceptionHandlerList& handlers,
                              bool direct) {
    static const char* const kFn = "WKXMLSource::getHandlers";
    logMessage(__FILE__, LOG_DEBUG1, "%s: Entered ... ", kFn);
    auto readException = [&](const DOMElement* exception) {
        std::string type = WKXMLUtils::getAttribute(exception, "Type");
        std::string delay = WKXMLUtils::getAttribute(exception, "Delay");
        std::string rerun = WKXMLUtils::getAttribute(exception, "NumberRerun");
        logMessage(__FILE__, LOG_DEBUG1, "%s: Exception Handler type: \"%s\"", kFn, type.c_str());
        logMessage(__FILE__, LOG_DEBUG1, "%s: Exception Handler Delay: \"%s\"", kFn, delay.c_str());
        logMessage(__FILE__, LOG_DEBUG1, "%s: Exception Handler Number of Rerun: \"%s\"", kFn,
                   rerun.c_str());
        // The alarm's "JobDef" is read with the event before it.
        auto readHandler = [&](const DOMElement* event) {
            Ref<WKEventDef> definition = readEvent(event, false, kFn);
            if (type == "alarm") {
                const DOMElement* jobDef = nullptr;
                for (const DOMNode* next = event->getNextSibling(); next != nullptr;
                     next = next->getNextSibling()) {
                    if (next->getNodeType() == DOMNode::ELEMENT_NODE &&
                        WKXMLUtils::getNodeName(next) == "JobDef") {
                        jobDef = static_cast<const DOMElement*>(next);
                        break;
                    }
                }
                if (jobDef == nullptr) {
                    // An alarm without its job could raise nothing.
                    logMessage(__FILE__, 3, "%s: alarm event without a JobDef", kFn);
                    throwLoggedParser(WKParserException(10007, 3) << textOf(event, false));
                }
                WKExceptionHandler handler(WKExceptionHandler::Alarm, atoi(delay.c_str()),
                                           atoi(rerun.c_str()));
                handler.setJob(jobFrom(
                    agentFor(WKKinds::kAlarm, WKXMLUtils::getAttribute(jobDef, "Name")), jobDef));
                handlers.emplace_back(definition, handler);
            } else {
                int action = type == "kill" ? WKExceptionHandler::Kill : WKExceptionHandler::Rerun;
                handlers.emplace_back(definition, WKExceptionHandler(action, atoi(delay.c_str()),
                                                                     atoi(rerun.c_str())));
            }
        };
        readChildren(exception, {{"Event", readHandler}, {"JobDef", nullptr}});
    };
    if (direct) {
        readChildren(element, {{"Exception", readException}});
    } else {
        // The item's "Events" beside its "Exceptions" are read, and their
        // slips told, by getEventList.
        readChildren(element, {{"Exceptions", [&](const DOMElement* exceptions) {
                                    readChildren(exceptions, {{"Exception", readException}});
                                }}});
    }
    logMessage(__FILE__, LOG_DEBUG1, "%s: Finished ...", kFn);
}

void WKXMLSource::GetEventAttributes(const DOMElement* element, const Ref<WKEventDef>& definition) {
    if (definition == nullptr || element == nullptr) {
        return;
    }
    copyAttributes("WKXMLSource::GetEventAttributes", element,
                   [&definition](const std::string& name, const std::string& value) {
                       if (name != "GeneratorType") {
                           definition->setAttribute(name, value);
                       }
                   });
}
