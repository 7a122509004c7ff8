#pragma once

#include <list>
#include <map>
#include <string>

#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNode.hpp>

// What the parts of a flow definition share: their attribute maps, where an
// absent key reads as the empty text, and their element forms.

// The value of a key, or one shared empty text when the key is absent.
const std::string& attributeValue(const std::map<std::string, std::string>& attributes,
                                  const std::string& key);

// Appends every key of a map, in key order, without clearing the list.
template <class Map>
void appendKeys(const Map& map, std::list<std::string>& keys) {
    for (const auto& entry : map) {
        keys.push_back(entry.first);
    }
}

// Every job or job array of an item map that holds one, in name order.
template <class Map, class Visit>
void forEachJob(const Map& map, Visit visit) {
    for (const auto& entry : map) {
        if (entry.second != nullptr && entry.second->job != nullptr) {
            visit(*entry.second->job);
        }
    }
}

// Every sub-flow, then every flow array definition that is there, in name order.
template <class SubFlows, class FlowArrays, class Visit>
void forEachChildFlow(const SubFlows& subFlows, const FlowArrays& flowArrays, Visit visit) {
    for (const auto& entry : subFlows) {
        if (entry.second != nullptr && entry.second->flow != nullptr) {
            visit(*entry.second->flow);
        }
    }
    for (const auto& entry : flowArrays) {
        if (entry.second != nullptr && entry.second->flow != nullptr) {
            visit(*entry.second->flow);
        }
    }
}

// Every child element of a node, or only those of one name, in document
// order; other child nodes are passed over.
template <class Visit>
void forEachChildElement(const xercesc::DOMNode* parent, const char* name, Visit visit);

// Clients read a tab or a line break of a value as the markers "<tab>" and
// "<newline>", so the writers put the markers in their place. The readers
// turn the markers back, so a value that leaves the daemon in a document
// comes back unchanged. Markup characters are not touched here: the answer's
// serializer escapes every attribute value once, as it writes the document.
std::string encodeValueMarkers(const std::string& value);
std::string decodeValueMarkers(const std::string& value);

// The name of a node, for the element walk.
std::string nodeNameOf(const xercesc::DOMNode* node);

template <class Visit>
void forEachChildElement(const xercesc::DOMNode* parent, const char* name, Visit visit) {
    for (const xercesc::DOMNode* child = parent->getFirstChild(); child != nullptr;
         child = child->getNextSibling()) {
        if (child->getNodeType() == xercesc::DOMNode::ELEMENT_NODE &&
            (name == nullptr || nodeNameOf(child) == name)) {
            visit(static_cast<const xercesc::DOMElement*>(child));
        }
    }
}
