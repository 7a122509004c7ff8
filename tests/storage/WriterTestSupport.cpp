#include "WriterTestSupport.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <set>
#include <vector>

#include "common/WKXMLUtils.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKStringOutputStream.h"
#include "daemon/WKXMLSerializer.h"
#include "flow/WKXMLFileSource.h"
#include "flow/WKXMLStringSource.h"
#include "storage/WKXMLWriters.h"

using namespace xercesc;

namespace writertest {

std::string outline(const DOMNode* node, int depth) {
    std::string indent(static_cast<size_t>(depth) * 2, ' ');
    switch (node->getNodeType()) {
        case DOMNode::ELEMENT_NODE: {
            std::string line = indent + WKXMLUtils::getNodeName(node);
            const DOMNamedNodeMap* attributes = node->getAttributes();
            for (XMLSize_t i = 0; i < attributes->getLength(); ++i) {
                line += " " + WKXMLUtils::getNodeName(attributes->item(i)) + "=" +
                        WKXMLUtils::getNodeValue(attributes->item(i));
            }
            line += "\n";
            for (const DOMNode* c = node->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
                line += outline(c, depth + 1);
            }
            return line;
        }
        case DOMNode::TEXT_NODE:
            return indent + "\"" + WKXMLUtils::getNodeValue(node) + "\"\n";
        case DOMNode::CDATA_SECTION_NODE:
            return indent + "<![CDATA[" + WKXMLUtils::getNodeValue(node) + "]]>\n";
        default:
            return "";
    }
}

std::string wireText(const DOMDocument* document) {
    std::string text;
    WKStringOutputStream out(text);
    WKXMLSerializer(&out).serialize(document);
    return text;
}

const DOMElement* onlyChild(const DOMNode* parent, const std::string& name) {
    const DOMElement* found = nullptr;
    int count = 0;
    for (const DOMNode* c = parent->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && WKXMLUtils::getNodeName(c) == name) {
            found = static_cast<const DOMElement*>(c);
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << name;
    return found;
}

std::string childNames(const DOMNode* parent) {
    std::string names;
    for (const DOMNode* c = parent->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE) {
            names += (names.empty() ? "" : " ") + WKXMLUtils::getNodeName(c);
        }
    }
    return names;
}

Ref<WKFlow> writeAndRead(const Ref<WKFlow>& flow, double clientVersion) {
    registerXMLWriters();
    flowtest::Document answer("WK_GetFlowDefResponse");
    WKOutParams(answer.root(), clientVersion).setParam("flow", flow);
    std::string text = wireText(answer.get());
    size_t begin = text.find("<TaskweaveReq");
    size_t end = text.rfind("</TaskweaveReq>");
    EXPECT_NE(begin, std::string::npos) << text;
    EXPECT_NE(end, std::string::npos) << text;
    std::string document = text.substr(begin, end + strlen("</TaskweaveReq>") - begin);
    WKXMLStringSource source(&document);
    Ref<WKFlow> read;
    source.CreateFlow("temp", read);
    return read;
}

namespace {

// The attributes an activity names its item by.
const std::set<std::string> kActivityKeys = {"Name",      "ImplementType", "ImplementRefer",
                                             "IndexList", "FirstElement",  "LastElement"};

std::string mapText(const std::map<std::string, std::string>& attributes, bool item) {
    std::string text = "{";
    for (const auto& entry : attributes) {
        if (!entry.second.empty() && !(item && kActivityKeys.count(entry.first) != 0)) {
            text += entry.first + "=" + entry.second + ";";
        }
    }
    return text + "}";
}

std::string eventText(const Ref<WKEventDef>& definition) {
    if (definition == nullptr) {
        return "(none)";
    }
    std::string text;
    definition->getDefinition(text);
    std::list<std::string> names;
    definition->getAttributeNames(names);
    std::map<std::string, std::string> attributes;
    for (const std::string& name : names) {
        attributes[name] = definition->getAttribute(name);
    }
    if (attributes["TimeDuration"].empty()) {
        attributes["TimeDuration"] = "0";
    }
    return definition->getGeneratorType() + ":" + text + mapText(attributes, false);
}

std::string eventsText(const std::string& combination, const std::list<Ref<WKEventDef>>& list) {
    std::string text = combination + "[";
    for (const Ref<WKEventDef>& definition : list) {
        text += eventText(definition) + ",";
    }
    return text + "]";
}

std::string jobText(const Ref<WKJob>& job, const std::string& indent);

std::string handlersText(const WKExceptionHandlerList& handlers, const std::string& indent) {
    std::string text;
    for (const WKExceptionHandlerPair& pair : handlers) {
        const WKExceptionHandler& h = pair.second;
        text += indent + "handler " + std::to_string(h.getAction()) + "/" +
                std::to_string(h.getDelay()) + "/" + std::to_string(h.getTimesLimit()) + "/" +
                std::to_string(h.getTimes()) + " " + eventText(pair.first) + "\n";
        if (h.getJob() != nullptr) {
            text += jobText(h.getJob(), indent + "  ");
        }
    }
    return text;
}

std::string parametersText(const WKTemplateData::ParameterMap& parameters) {
    std::string text;
    for (const auto& entry : parameters) {
        text += entry.first + "(" + entry.second.getName() + "," + entry.second.getCaption();
        for (const std::string& input : entry.second.getInputs()) {
            text += "," + input;
        }
        text += ")";
    }
    return text;
}

std::string jobText(const Ref<WKJob>& job, const std::string& indent) {
    const WKTemplateData& data = job->getTemplateData();
    return indent + "job " + job->getExecutionType() + " " + job->getName() + " " +
           mapText(job->getAttributes(), true) + " template " + data.getTemplateName() + "/" +
           data.getVersion() + "/" + data.getType() + "/" + data.getAction() + " " +
           parametersText(data.getSubmissionParameters()) + " " +
           parametersText(data.getExecutionParameters()) + "\n" +
           handlersText(job->getExceptionHandlers(), indent + "  ");
}

std::string recordEvents(const WKEventsDefListPtr& events) {
    return events == nullptr ? "[]" : eventsText(events->m_CombineType, events->m_eventDefs);
}

std::string flowText(const Ref<WKFlow>& flow, const std::string& indent, bool item) {
    std::list<std::string> keys;
    flow->getAttributeNames(keys);
    std::map<std::string, std::string> attributes;
    for (const std::string& key : keys) {
        attributes[key] = flow->getAttribute(key);
    }
    std::string combination;
    const WKEventDefList& triggers = flow->getTriggeringEvents(combination);
    std::string text = indent + "flow " + flow->getName() + " " + mapText(attributes, item) +
                       " triggers " + eventsText(combination, triggers) + "\n" +
                       handlersText(flow->getExceptions(), indent + "  ");
    const std::string inner = indent + "  ";
    for (const auto& r : flow->getJobEventsMap()) {
        text += inner + "job item " + r.first + " " + recordEvents(r.second->events) + "\n" +
                jobText(r.second->job, inner + "  ");
    }
    for (const auto& r : flow->getJobArrayEventsMap()) {
        text += inner + "job array item " + r.first + " " + r.second->indexList + " " +
                recordEvents(r.second->events) + "\n" + jobText(r.second->job, inner + "  ");
    }
    for (const auto& r : flow->getSubFlowEventsMap()) {
        text += inner + "sub-flow item " + r.first + " " + recordEvents(r.second->events) + "\n" +
                flowText(r.second->flow, inner + "  ", true);
    }
    for (const auto& r : flow->getFlowArrayEventsMap()) {
        text += inner + "flow array item " + r.first + " " + r.second->firstElement + ".." +
                r.second->lastElement + " " + recordEvents(r.second->events) + "\n" +
                flowText(r.second->flow, inner + "  ", true);
    }
    auto dynamicText = [&](const Ref<WKDynamicFlow>& dynamic) {
        return inner + "  dynamic " + dynamic->getName() + " " +
               mapText(dynamic->getAttributes(), true) + "\n" +
               handlersText(dynamic->getExceptionHandlers(), inner + "    ");
    };
    for (const auto& r : flow->getDynamicSubFlowEventsMap()) {
        text += inner + "dynamic sub-flow item " + r.first + " " + recordEvents(r.second->events) +
                "\n" + dynamicText(r.second->dynamicFlow);
    }
    for (const auto& r : flow->getDynamicFlowArrayEventsMap()) {
        text += inner + "dynamic flow array item " + r.first + " " + r.second->firstElement + ".." +
                r.second->lastElement + " " + recordEvents(r.second->events) + "\n" +
                dynamicText(r.second->dynamicFlow);
    }
    // Who depends on whom; the order of one item's dependants is that of
    // their activities and means nothing.
    for (const auto& entry : flow->getDependedItemMap()) {
        std::vector<std::string> dependants;
        for (const DependedItemValueType& d : entry.second) {
            dependants.push_back(d.first + "/" + d.second);
        }
        std::sort(dependants.begin(), dependants.end());
        text += inner + "depended " + entry.first + " <-";
        for (const std::string& d : dependants) {
            text += " " + d;
        }
        text += "\n";
    }
    return text;
}

}  // namespace

std::string canonical(const Ref<WKFlow>& flow) {
    return flow == nullptr ? "(no flow)" : flowText(flow, "", false);
}

Ref<WKFlow> readFixture(const std::string& file) {
    WKXMLFileSource source(WK_SOURCE_DIR "/tests/fixtures/flows/" + file);
    Ref<WKFlow> flow;
    source.CreateFlow("temp", flow);
    return flow;
}

}  // namespace writertest
