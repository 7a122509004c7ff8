#include "storage/WKXMLWriterHelpers.h"

#include <xercesc/dom/DOM.hpp>

#include "common/WKException.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/logMessage.h"
#include "flow/WKDefinitionHelpers.h"
#include "flow/WKEventDef.h"

using namespace xercesc;

DOMElement* createElementNear(const DOMNode* node, const char* name) {
    return node->getOwnerDocument()->createElement(WKXMLText(name).get());
}

void setValue(WKXMLSink& sink, const char* name, const std::string& value, ValueForm form,
              ValueWhen when) {
    if (when == ValueWhen::kWhenNotEmpty && value.empty()) {
        return;
    }
    if (form == ValueForm::kEscaped) {
        sink.attribute(name, encodeValueMarkers(value));
    } else {
        sink.attribute(name, value);
    }
}

void setEventTimeAttributes(WKXMLSink& sink, const WKEventDef& definition) {
    for (const char* key : {"ClientTZoffset", "ServerTZoffset", "TimeZone"}) {
        setValue(sink, key, definition.getAttribute(key), ValueForm::kEscaped,
                 ValueWhen::kWhenNotEmpty);
    }
    std::string expression = definition.getAttribute("CalExpr");
    WKUtils::decodeHyphen(expression);
    setValue(sink, "CalExpr", expression, ValueForm::kEscaped, ValueWhen::kWhenNotEmpty);
    for (const char* key :
         {"CalDesc", "CalCreationTime", "NextTimeEvent", "LastTimeEvent", "TimeZoneType"}) {
        setValue(sink, key, definition.getAttribute(key), ValueForm::kEscaped,
                 ValueWhen::kWhenNotEmpty);
    }
}

void logEventDefinition(const char* source, const WKEventDef& definition) {
    logMessage(
        source, LOG_DEBUG3,
        "WKXMLFlowSerializer::makeFlow Event: PositionX=\"%s\" PositionY=\"%s\" "
        "IsProxy=<%s> Source=<%s> Description=\"%s\" Name=\"%s\"",
        definition.getAttribute("PositionX").c_str(), definition.getAttribute("PositionY").c_str(),
        definition.getAttribute("IsProxy").c_str(), definition.getAttribute("Source").c_str(),
        definition.getAttribute("Description").c_str(), definition.getAttribute("Name").c_str());
}

void refuseMissing(const char* source, const char* operation, int line, const char* what) {
    logMessage(source, 7, "%s: Line: %d %s", operation, line, what);
    throw WKCommonException(2, 3);
}
