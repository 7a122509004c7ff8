// The instance report an answer carries is written straight into the
// answer's text: byte for byte what the report written as a document gave
// (kept under tests/fixtures/instances/reports, taken when the report was
// still made only as a document), and what the document form gives now, for
// instances of the ledger fixture and of the stored instance fixtures. The
// instances carry what needs care on the way: markup and non-ASCII text in
// variables, tabs, received events with their definitions, a flow array with
// elements, sub-flows in the reduced form, empty lists; flow definitions with
// job templates, dynamic items, handlers with alarm jobs and event texts
// that end a character data section early.
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <cstdlib>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKXMLText.h"
#include "daemon/WKOutParams.h"
#include "daemon/WKSerializerRegistry.h"
#include "daemon/WKStringOutputStream.h"
#include "daemon/WKXMLSerializer.h"
#include "event/WKJobEvent.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "storage/WKXMLWriters.h"
#include "support/instance/ConstructionTestSupport.h"

using namespace xercesc;

namespace {

constexpr double kClientVersion = 10.201;

std::string golden(const std::string& name) {
    return std::string(WK_SOURCE_DIR) + "/tests/fixtures/instances/reports/" + name + ".xml";
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Definitions take the time they are stored as their submission time: a
// fixed one instead, for the whole tree, so the reports are the same each run.
void fixSubmissionTimes(WKFlow& flow) {
    WKFlowVersion version = flow.getFlowVersion();
    version.setSubmissionTime(1700000000);
    flow.setFlowVersion(version);
    std::list<std::string> names;
    flow.getSubFlowNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> sub;
        WKEventsDefListType events;
        flow.getSubFlow(name, sub, events);
        fixSubmissionTimes(*sub);
    }
    names.clear();
    flow.getFlowArrayNames(names);
    for (const std::string& name : names) {
        Ref<WKFlow> array;
        std::string first;
        std::string last;
        WKEventsDefListType events;
        flow.getFlowArray(name, array, first, last, events);
        fixSubmissionTimes(*array);
    }
}

class StreamedReport : public insttest::ConstructionTest {
  protected:
    StreamedReport() { registerXMLWriters(); }
    ~StreamedReport() override { WKSerializerRegistry::clear(); }

    // The answer's parameter as a document, written out.
    static std::string asDocument(const Ref<WKFlowInstance>& instance) {
        DOMImplementation* impl = DOMImplementation::getImplementation();
        DOMDocument* document = impl->createDocument(nullptr, WKXMLText("R").get(), nullptr);
        WKOutParams(document->getDocumentElement(), kClientVersion)
            .setParam("flowInstance", instance);
        std::string out;
        WKStringOutputStream stream(out);
        WKXMLSerializer(&stream).serialize(document);
        document->release();
        return out;
    }

    // The answer's parameter written as text, inside the same root.
    static std::string asText(const Ref<WKFlowInstance>& instance) {
        std::string content;
        WKOutParams(content, kClientVersion).setParam("flowInstance", instance);
        return "<R>" + content + "</R>";
    }

    Ref<WKFlowInstance> read(const std::string& file) {
        WKArchive in(insttest::fixture(file), WKArchive::READ);
        Ref<WKFlowInstance> instance;
        in >> instance;
        in.close();
        return instance;
    }

    // A received event with its definition and a fixed time.
    static Ref<WKEvent> received(const std::string& job, time_t when) {
        Ref<WKEvent> event(new WKJobEvent(job, 0));
        event->setTime(WKDateTime(when));
        return event;
    }

    // The ledger close with what needs care in text, its array with elements.
    Ref<WKFlowInstance> ledger() {
        Ref<WKFlowInstance> instance = build(saveFixture("ledger.xml"), 12);
        instance->getFlow()->setAttribute("FlowEnvVars",
                                          "PERIOD=current;NOTE=a\tb<c>&\"d\" 'e'\r\n");
        setVariable("12:alice:ledger", "PLAIN", "R&D <draft> ]]> done");
        setVariable("12:alice:ledger", "ACCENTED", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x88");
        instance->addTriggerEvents({received("3:bob:feed:load", 1700000000)});
        for (const auto& entry : instance->getJobMap()) {
            if (entry.second->m_pEvents != nullptr && !entry.second->m_pEvents->empty()) {
                entry.second->m_pEvents->front().m_event = received("3:bob:feed:done", 1700000100);
            }
        }
        Ref<WKFlowArrayInstance> array =
            instance->getFlowArrayMap().at("alice:ledger:reconcile")->m_flowArrayInstance;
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
            element->setStartTime(WKDateTime(1000 + index));
            elements.push_back(element);
        }
        array->setElements(3, 5, elements);
        return instance;
    }

    // Job templates with repeated inputs, dynamic items, an alarm handler
    // with its job, positions; a template name, and a trigger whose
    // definition holds a section end and non-ASCII text.
    Ref<WKFlowInstance> forms() {
        Ref<WKFlowInstance> instance = build(saveFixture("forms.xml"), 14);
        instance->getFlow()->setAttribute("BasedTemplateName", "std <payroll> & \"co\"");
        instance->addTriggerEvents(
            {received("3:bob:feed:a]]>b caf\xc3\xa9", 1700000200), received("3:bob:feed:]]>", 0)});
        return instance;
    }

    // The stored flow the 5.21 instance fixture names by its tag.
    void storePayroll() {
        Ref<WKFlow> flow = new WKFlow("payroll");
        flow->setOwner(WKUser("alice"));
        flow->addJob(insttest::makeJob("vyr", "payroll:extract", {{"UserName", "alice"}}));
        Ref<WKFlow> report = new WKFlow("payroll:report");
        report->addJob(insttest::makeJob("vyr", "payroll:report:sum"));
        flow->addFlow(report);
        storeFlow("payroll%%%%%3", flow);
    }

    std::vector<std::pair<std::string, Ref<WKFlowInstance>>> instances() {
        storePayroll();
        std::vector<std::pair<std::string, Ref<WKFlowInstance>>> all = {
            {"ledger", ledger()},
            {"ledger-as-built", build(saveFixture("ledger.xml"), 13, "bob")},
            {"forms", forms()},
            {"flowinstance-5.21", read("flowinstance-5.21.dat")},
            {"flowinstance-5.3", read("flowinstance-5.3.dat")},
            {"flowinstance-9.12", read("flowinstance-9.12.dat")}};
        for (const auto& entry : all) {
            if (entry.second != nullptr && entry.second->getFlow() != nullptr) {
                fixSubmissionTimes(*entry.second->getFlow());
            }
        }
        return all;
    }
};

}  // namespace

TEST_F(StreamedReport, TheTextIsTheDocumentsBytesForEveryFixtureInstance) {
    // WK_WRITE_REPORT_GOLDEN=1 writes the document form as the reference.
    const bool writeGolden = getenv("WK_WRITE_REPORT_GOLDEN") != nullptr;
    for (const auto& [name, instance] : instances()) {
        SCOPED_TRACE(name);
        ASSERT_NE(instance, nullptr);
        const std::string document = asDocument(instance);
        if (writeGolden) {
            std::ofstream(golden(name), std::ios::binary) << document;
            continue;
        }
        const std::string reference = fileText(golden(name));
        ASSERT_FALSE(reference.empty()) << golden(name);
        EXPECT_EQ(document, reference);
        EXPECT_EQ(asText(instance), reference);
    }
}

TEST_F(StreamedReport, AnEmptyReferenceLeavesAnEmptyElementAndAFailureLeavesNothing) {
    std::string content;
    WKOutParams out(content, kClientVersion);
    out.setParam("return", 0);
    out.setParam("flowInstance", Ref<WKFlowInstance>());
    EXPECT_EQ(content, "<return>0</return><flowInstance/>");

    // A job record without its instance is refused half-way through the
    // report: the answer keeps what came before it and nothing of the report.
    Ref<WKFlowInstance> broken = build(saveFixture("ledger.xml"), 9);
    ASSERT_FALSE(broken->getJobMap().empty());
    broken->getJobMap().begin()->second->m_jobInstance = nullptr;
    EXPECT_ANY_THROW(out.setParam("flowInstance", broken));
    EXPECT_EQ(content, "<return>0</return><flowInstance/>");
}
