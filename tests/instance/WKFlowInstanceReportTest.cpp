// The report of a flow instance as a client receives it: the ledger close
// of the fixtures with its sub-flows in the reduced form, its flow array
// before and after its elements exist, times left out while unset, and the
// markers of tabs in variable values.
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <string>

#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "daemon/WKStringOutputStream.h"
#include "daemon/WKXMLSerializer.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "storage/WKXMLFlowInstanceSerializer.h"
#include "support/instance/ConstructionTestSupport.h"

using namespace xercesc;

namespace {

const DOMElement* child(const DOMNode* parent, const std::string& name) {
    for (const DOMNode* c = parent->getFirstChild(); c != nullptr; c = c->getNextSibling()) {
        if (c->getNodeType() == DOMNode::ELEMENT_NODE && WKXMLUtils::getNodeName(c) == name) {
            return static_cast<const DOMElement*>(c);
        }
    }
    return nullptr;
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

// The text of a value element.
std::string text(const DOMNode* parent, const std::string& name) {
    const DOMElement* found = child(parent, name);
    return found != nullptr ? WKXMLUtils::getNodeValue(found->getFirstChild()) : "(none)";
}

class Report : public insttest::ConstructionTest {
  protected:
    Report() {
        DOMImplementation* impl =
            DOMImplementationRegistry::getDOMImplementation(WKXMLText("LS").get());
        m_document = impl->createDocument(nullptr, WKXMLText("R").get(), nullptr);
        m_instance = build(saveFixture("ledger.xml"), 12);
    }
    ~Report() override { m_document->release(); }

    const DOMElement* write() {
        WKXMLFlowInstanceSerializer(m_document->getDocumentElement(), 10.201).serialize(m_instance);
        return m_document->getDocumentElement();
    }
    std::string wire() const {
        std::string out;
        WKStringOutputStream stream(out);
        WKXMLSerializer(&stream).serialize(m_document);
        return out;
    }
    Ref<WKFlowArrayInstance> reconcile() const {
        return m_instance->getFlowArrayMap().at("alice:ledger:reconcile")->m_flowArrayInstance;
    }

    DOMDocument* m_document = nullptr;
    Ref<WKFlowInstance> m_instance;
};

}  // namespace

TEST_F(Report, TheLedgerCloseWithItsSubFlowsAndItsNeverStartedArray) {
    // The variable manager keeps no tabs; a declared input's default may
    // hold one.
    m_instance->getFlow()->setAttribute("FlowEnvVars", "PERIOD=current;BRANCHES=3;NOTE=a\tb");
    const DOMElement* report = write();
    // Not started: no times at all.
    EXPECT_EQ(childNames(report),
              "flowDefinition id name owner triggerUser state statusCode isFromOwnFlowDefinition "
              "isDraft jobArrayInstances jobInstances subFlowInstances flowArrayInstances "
              "inputData outputData variables inputVars events");
    EXPECT_EQ(text(report, "name"), "12:alice:ledger");

    // The sub-flow in the reduced form, its record's events last; its own
    // sub-flow the same way inside it.
    const DOMElement* sub = child(child(report, "subFlowInstances"), "item");
    ASSERT_NE(sub, nullptr);
    const std::string reduced =
        "flowDefinition id name owner triggerUser state statusCode isFromOwnFlowDefinition "
        "isDraft jobArrayInstances jobInstances subFlowInstances flowArrayInstances variables "
        "inputVars events";
    EXPECT_EQ(childNames(sub), reduced);
    EXPECT_EQ(text(sub, "name"), "12:alice:ledger:report");
    const DOMElement* charts = child(child(sub, "subFlowInstances"), "item");
    ASSERT_NE(charts, nullptr);
    EXPECT_EQ(childNames(charts), reduced);

    // The array before its start: its index texts, no elements.
    const DOMElement* array = child(child(report, "flowArrayInstances"), "item");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(childNames(array),
              "flowDefinition name owner state statusCode ItemlocalVars firstElement lastElement "
              "events");
    EXPECT_EQ(text(array, "firstElement"), "1");
    EXPECT_EQ(text(array, "lastElement"), "#{BRANCHES}");

    // A tab reaches the client's parser as its marker.
    EXPECT_NE(wire().find(R"(varName="NOTE" varValue="a&lt;tab>b")"), std::string::npos) << wire();
}

TEST_F(Report, AnArrayWithElementsWritesEachElementThatExists) {
    Ref<WKFlowArrayInstance> array = reconcile();
    std::vector<Ref<WKFlowInstance>> elements;
    for (int index = 3; index <= 5; ++index) {
        if (index == 4) {
            elements.push_back(Ref<WKFlowInstance>());
            continue;
        }
        Ref<WKFlowInstance> element = WKFlowInstance::create(array->getFlow());
        element->setId(12);
        element->setOwner("alice");
        element->setName("12:alice:ledger:reconcile(" + std::to_string(index) + ")");
        element->setArrayElement(static_cast<unsigned int>(index));
        element->setNestingDepth(1);
        element->initialize(true, false, "");
        element->setStartTime(WKDateTime(1000));
        elements.push_back(element);
    }
    array->setElements(3, 5, elements);
    const DOMElement* written = child(child(write(), "flowArrayInstances"), "item");
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(text(written, "firstElement"), "3");
    EXPECT_EQ(text(written, "lastElement"), "5");
    const DOMElement* list = child(written, "elements");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(childNames(list), "element element");
    const DOMElement* first = child(list, "element");
    EXPECT_EQ(childNames(first), "index state startTime statusCode localVars inputVars");
    EXPECT_EQ(text(first, "index"), "3");
    EXPECT_EQ(text(static_cast<const DOMElement*>(first->getNextSibling()), "index"), "5");
}
