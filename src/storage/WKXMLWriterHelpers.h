#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

#include "daemon/WKXMLSink.h"

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
class DOMNode;
XERCES_CPP_NAMESPACE_END

class WKEventDef;

// What the XML writers of definitions, events and summary records share: the
// two forms in which a value is set as an attribute, the attribute rows every
// event definition carries, and the refusal of a missing object.

enum class ValueForm {
    // The text unchanged.
    kAsStored,
    // Tabs and newlines spelled as the markers clients expect. Markup needs no
    // care in either form: the answer's serializer escapes every attribute
    // value exactly once as it writes the document.
    kEscaped
};

enum class ValueWhen { kAlways, kWhenNotEmpty };

// A new element of that name in the owner document of the given node.
xercesc::DOMElement* createElementNear(const xercesc::DOMNode* node, const char* name);

// An attribute of the element the sink has open.
void setValue(WKXMLSink& sink, const char* name, const std::string& value, ValueForm form,
              ValueWhen when = ValueWhen::kAlways);

// "PositionX" then "PositionY", as stored, both only when PositionX is not
// empty (PositionY then even when empty).
template <class Source>
void setPositions(WKXMLSink& sink, const Source& source) {
    const std::string& x = source.getAttribute("PositionX");
    if (!x.empty()) {
        setValue(sink, "PositionX", x, ValueForm::kAsStored);
        setValue(sink, "PositionY", source.getAttribute("PositionY"), ValueForm::kAsStored);
    }
}

// The time zone and calendar attributes of an event definition, each escaped
// and only when not empty: "ClientTZoffset", "ServerTZoffset", "TimeZone",
// "CalExpr" (with "-" back where it was stored as "00__00__00"), "CalDesc",
// "CalCreationTime", "NextTimeEvent", "LastTimeEvent", "TimeZoneType".
void setEventTimeAttributes(WKXMLSink& sink, const WKEventDef& definition);

// The trace line every writer logs for an event definition it writes.
void logEventDefinition(const char* source, const WKEventDef& definition);

// A missing object a writer cannot write: logs "operation: Line: n what" at
// level 7 under the source name and throws WKCommonException 2.
[[noreturn]] void refuseMissing(const char* source, const char* operation, int line,
                                const char* what);
