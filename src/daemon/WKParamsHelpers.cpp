/*
 * Turns C++ values into text and hangs them under a DOM parent as an element with one text child.
 * The numeric and bool overloads go through valueText and end in the std::string overload, so one
 * place creates such elements. New nodes come from the parent's own document, because Xerces
 * refuses to append a node that belongs to another one. Dates differ in that they nest a "time"
 * child and may append nothing.
 */
#include "daemon/WKParamsHelpers.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include <xercesc/dom/DOM.hpp>

#include "common/WKDateTime.h"
#include "common/WKXMLText.h"

using namespace xercesc;

bool appendValueElement(DOMElement* parent, const char* name, const std::string& value) {
    DOMDocument* doc = parent->getOwnerDocument();
    DOMElement* element = doc->createElement(WKXMLText(name).get());
    element->appendChild(doc->createTextNode(WKXMLText(value).get()));
    parent->appendChild(element);
    return true;
}

// Without this overload a string literal would pick the bool one, since pointer to bool is a
// built-in conversion and beats the one to std::string. Null gives an element with empty text, not
// a missing element.
bool appendValueElement(DOMElement* parent, const char* name, const char* value) {
    return appendValueElement(parent, name, std::string(value != nullptr ? value : ""));
}

namespace {
template <class V>
std::string formatted(const char* format, V value) {
    char text[64];
    snprintf(text, sizeof text, format, value);
    return text;
}
}  // namespace

std::string valueText(int value) {
    // The cast selects the long overload; without it the function would call itself for ever.
    return valueText(static_cast<long>(value));
}

std::string valueText(long value) {
    // A 64-bit long needs at most 20 characters with its sign. to_chars writes no terminating
    // zero, so the string is bounded by end.ptr.
    char text[24];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

std::string valueText(double value) {
    // Whole numbers of up to six digits are what "%g" writes as integers,
    // and most of the usage figures a report holds (a zero above all).
    if (value > -1e6 && value < 1e6 && value == static_cast<double>(static_cast<long>(value)) &&
        !(value == 0 && std::signbit(value))) {
        return valueText(static_cast<long>(value));
    }
    // What arrives here keeps the "%g" form: 0.5 stays "0.5", 1234567 becomes "1.23457e+06" and
    // negative zero "-0". NaN fails the range comparisons above and so is never cast to long.
    return formatted("%g", value);
}

std::string valueText(bool value) {
    return value ? "true" : "false";
}

bool appendValueElement(DOMElement* parent, const char* name, int value) {
    return appendValueElement(parent, name, valueText(value));
}

bool appendValueElement(DOMElement* parent, const char* name, long value) {
    return appendValueElement(parent, name, valueText(value));
}

bool appendValueElement(DOMElement* parent, const char* name, double value) {
    return appendValueElement(parent, name, valueText(value));
}

bool appendValueElement(DOMElement* parent, const char* name, bool value) {
    return appendValueElement(parent, name, valueText(value));
}

bool appendValueElement(DOMElement* parent, const char* name, const WKDateTime& value) {
    // Tested before anything is created, so false means that the parent is unchanged.
    if (value.getTime() < 0) {
        return false;
    }
    DOMDocument* doc = parent->getOwnerDocument();
    DOMElement* element = doc->createElement(WKXMLText(name).get());
    appendValueElement(element, "time", value.toString());
    parent->appendChild(element);
    return true;
}
