/*
 * Looks up attribute values, swaps tabs and line breaks for text markers and back, and reads node
 * names for the element walk.
 */
#include "flow/WKDefinitionHelpers.h"

#include "common/WKUtils.h"
#include "common/WKXMLUtils.h"

const std::string& attributeValue(const std::map<std::string, std::string>& attributes,
                                  const std::string& key) {
    // Static because a reference is returned: it outlives the call, while the reference to a found
    // value lasts only as long as its map entry.
    static const std::string kNoValue;
    auto it = attributes.find(key);
    return it == attributes.end() ? kNoValue : it->second;
}

std::string encodeValueMarkers(const std::string& value) {
    if (value.find_first_of("\t\n") == std::string::npos) {
        return value;
    }
    std::string out(value);
    WKUtils::replaceAll(out, "\t", "<tab>");
    WKUtils::replaceAll(out, "\n", "<newline>");
    return out;
}

std::string decodeValueMarkers(const std::string& value) {
    if (value.find('<') == std::string::npos) {
        return value;
    }
    std::string out(value);
    WKUtils::replaceAll(out, "<newline>", "\n");
    WKUtils::replaceAll(out, "<tab>", "\t");
    return out;
}

std::string nodeNameOf(const xercesc::DOMNode* node) {
    return WKXMLUtils::getNodeName(node);
}
