#pragma once

#include <xercesc/util/XercesDefs.hpp>

#include <string>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class WKDateTime;

// Append one child element holding one value to a parent element; every XML
// writer of the daemon builds its simple elements with these. True when appended.
bool appendValueElement(xercesc::DOMElement* parent, const char* name, const std::string& value);
bool appendValueElement(xercesc::DOMElement* parent, const char* name, const char* value);
bool appendValueElement(xercesc::DOMElement* parent, const char* name, int value);
bool appendValueElement(xercesc::DOMElement* parent, const char* name, long value);
bool appendValueElement(xercesc::DOMElement* parent, const char* name, double value);
bool appendValueElement(xercesc::DOMElement* parent, const char* name, bool value);
// A child "time" holding "%ld@%s"; nothing (false) for negative epoch seconds.
bool appendValueElement(xercesc::DOMElement* parent, const char* name, const WKDateTime& value);

// The text of a value as those elements hold it.
std::string valueText(int value);
std::string valueText(long value);
std::string valueText(double value);
std::string valueText(bool value);
