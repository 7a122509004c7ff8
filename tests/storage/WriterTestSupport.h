#pragma once

// What the writers' tests share: answer documents written through the request
// layer's parameter object and the daemon's serializer, and outlines of DOM
// trees that show element order, attributes and texts at a glance.

#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <string>

#include "common/Ref.h"
#include "flow/WKFlow.h"
#include "support/flow/FlowTestSupport.h"

namespace writertest {

// One element per line, indented by depth: the name, then each attribute as
// name=value in the library's order (which sorts them by name); a text as
// "text", a CDATA section as <![CDATA[text]]>.
std::string outline(const xercesc::DOMNode* node, int depth = 0);

// The document as the daemon sends it.
std::string wireText(const xercesc::DOMDocument* document);

// The one child element of that name; fails the test when there is not
// exactly one.
const xercesc::DOMElement* onlyChild(const xercesc::DOMNode* parent, const std::string& name);

// The names of the child elements, in order.
std::string childNames(const xercesc::DOMNode* parent);

// The flow definition as a client of that version receives it: written by
// the answer's parameter object under "flow" and sent as text, its
// "TaskweaveReq" cut out and read back by the flow reader.
Ref<WKFlow> writeAndRead(const Ref<WKFlow>& flow, double clientVersion = 10.201);

// A definition in one text that two definitions share when they define the
// same items, dependencies, events, handlers and attributes. Absent and
// empty attributes read alike; an event's absent TimeDuration is the "0" the
// writer gives it; the attributes an activity names its item by (Name,
// ImplementType, ImplementRefer, IndexList, FirstElement, LastElement) are
// compared through the item records they make, not as attributes.
std::string canonical(const Ref<WKFlow>& flow);

// A fixture document read into a definition.
Ref<WKFlow> readFixture(const std::string& file);

}  // namespace writertest
