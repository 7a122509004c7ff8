// Reading flow definition documents into definitions.
#include <gtest/gtest.h>

#include <xercesc/framework/MemBufInputSource.hpp>

#include <functional>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "flow/WKXMLFileSource.h"
#include "flow/WKXMLSocketSource.h"
#include "flow/WKXMLStringSource.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

namespace {

// Turns flow definition documents into WKFlow objects and checks either the resulting model or the
// exception that refused the document. Documents come from the payroll fixture or are put together
// as strings; they pass through CreateFlow of a file, text or socket source, and the small helpers
// flatten the results into strings and vectors that one EXPECT_EQ can compare. Refusals are told
// apart by exception class, numeric code and parameters. The tests share process-wide settings:
// the document type test points QN_DTD_DIR at a temporary directory and sets it to the resources
// directory at its end, and the tests that use message texts call loadCatalogue first.
const std::string kFixtures = WK_SOURCE_DIR "/tests/fixtures/flows/";

// The source is given a pointer to the caller's text, so the text has to stay alive while the
// source reads; here both last until the function returns. A refused document leaves by exception,
// which is why callers that expect a refusal wrap this call in a try block.
Ref<WKFlow> readText(const std::string& text) {
    WKXMLStringSource source(&text);
    Ref<WKFlow> flow;
    source.CreateFlow("temp", flow);
    return flow;
}

// Takes a bare file name, because kFixtures already ends in a slash. A refusal passes through to
// the test, which gtest then reports as a failure.
Ref<WKFlow> readFixture(const std::string& name) {
    WKXMLFileSource source(kFixtures + name);
    Ref<WKFlow> flow;
    source.CreateFlow("temp", flow);
    return flow;
}

// Joins generator type and text so that one comparison covers both, for example
// "vyr:Done(alice:payroll:extract)". The text may hold colons of its own, as in
// "CalendarTime_v1:first_of_month:2:30@alice", so the result is fit for comparing but not for
// splitting.
std::string definitionOf(const Ref<WKEventDef>& definition) {
    std::string text;
    definition->getDefinition(text);
    return definition->getGeneratorType() + ":" + text;
}

// Keeps the order of the event list, so an expectation built on it pins the sequence of the events
// as well as their content.
std::vector<std::string> definitionsOf(const WKEventsDefListType& events) {
    std::vector<std::string> out;
    for (const auto& d : events.m_eventDefs) {
        out.push_back(definitionOf(d));
    }
    return out;
}

// Copies the list into a vector because the expected values are written as vectors; the order is
// kept and is part of each comparison.
std::vector<std::string> namesOf(const std::list<std::string>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// The expected values below belong to payroll.xml, so a change to that fixture has to be matched
// here. The ASSERT lines guard the dereferences that follow them: a missing item ends the test
// with a message instead of a crash.
TEST(WKXMLSourceTest, TheFullFixtureReadsIntoTheExpectedModel) {
    Ref<WKFlow> flow = readFixture("payroll.xml");
    ASSERT_NE(flow, nullptr);
    // CreateFlow was given the name "temp", yet the flow is called alice:payroll: the name comes
    // from the document and not from the argument.
    EXPECT_EQ(flow->getName(), "alice:payroll");

    // Items of every kind, under their full names.
    std::list<std::string> names;
    flow->getJobNames(names);
    EXPECT_EQ(namesOf(names),
              (std::vector<std::string>{"alice:payroll:archive", "alice:payroll:computed",
                                        "alice:payroll:extract"}));
    // One list serves all the name queries. Emptying it between them keeps the names of one kind
    // out of the next comparison, whether or not a getter clears the list itself.
    names.clear();
    flow->getJobArrayNames(names);
    EXPECT_EQ(namesOf(names), (std::vector<std::string>{"alice:payroll:compute"}));
    names.clear();
    flow->getSubFlowNames(names);
    EXPECT_EQ(namesOf(names), (std::vector<std::string>{"alice:payroll:reports"}));
    names.clear();
    flow->getFlowArrayNames(names);
    EXPECT_EQ(namesOf(names), (std::vector<std::string>{"alice:payroll:transfer"}));
    names.clear();
    flow->getDynamicSubFlowNames(names);
    EXPECT_EQ(namesOf(names), (std::vector<std::string>{"alice:payroll:audit"}));
    names.clear();
    flow->getDynamicFlowArrayNames(names);
    EXPECT_EQ(namesOf(names), (std::vector<std::string>{"alice:payroll:notify"}));
    // The sub-flow of the sub-flow, and the definition nothing reaches.
    EXPECT_NE(flow->getSubFlowOrFlowArray("alice:payroll:charts"), nullptr);
    // Looking up a name the flow does not hold gives null and throws nothing. Definitions are
    // reached from the main entry through references, so one that no activity refers to leaves no
    // trace in the model.
    EXPECT_EQ(flow->getSubFlowOrFlowArray("alice:payroll:unused"), nullptr);

    // A job with its key elements, template and the activity's attributes.
    Ref<WKJob> extract;
    // This one object is passed to the getters of all the items below. The exact comparisons
    // therefore also require each getter to replace what the previous item left: the event of
    // compute must be gone when the single event of computed is compared.
    WKEventsDefListType events;
    flow->getJob("alice:payroll:extract", extract, events);
    ASSERT_NE(extract, nullptr);
    EXPECT_EQ(extract->getExecutionType(), "vyr");
    EXPECT_EQ(extract->getAttribute("Command"), "/opt/payroll/bin/extract --month=current");
    EXPECT_EQ(extract->getAttribute("Name"), "extract");
    EXPECT_EQ(extract->getAttribute("ImplementType"), "Job");
    EXPECT_EQ(extract->getAttribute("PositionX"), "10");
    EXPECT_EQ(extract->getTemplateData().getTemplateName(), "payrollExtract");
    // The submission parameter holds its two hosts as separate inputs in document order, so a
    // value left joined in one string would fail here.
    EXPECT_EQ(extract->getTemplateData().getSubmissionParameters().at("Hosts").getInputs(),
              (std::vector<std::string>{"hostA", "hostB"}));
    EXPECT_EQ(extract->getTemplateData().getType(), "sas");
    EXPECT_TRUE(events.m_eventDefs.empty());

    // A job array with its blank-free index list, dependency and handler.
    Ref<WKJob> compute;
    std::string indexList;
    flow->getJobArray("alice:payroll:compute", compute, indexList, events);
    EXPECT_EQ(indexList, "[1-12:1,14]");
    EXPECT_EQ(events.m_CombineType, "And");
    EXPECT_EQ(definitionsOf(events), (std::vector<std::string>{"vyr:Done(alice:payroll:extract)"}));
    EXPECT_EQ(events.m_eventDefs.front()->getAttribute("Name"), "extracted");
    ASSERT_EQ(compute->getExceptionHandlers().size(), 1U);
    // The reference points into the handler list of compute, so compute has to stay alive while
    // rerun is used. The ASSERT before it makes sure that front() has an element.
    const WKExceptionHandler& rerun = compute->getExceptionHandlers().front().second;
    EXPECT_EQ(rerun.getAction(), WKExceptionHandler::Rerun);
    EXPECT_EQ(rerun.getDelay(), 1);        // a delay of 0 becomes 1
    EXPECT_EQ(rerun.getTimesLimit(), 30);  // a count above 50 is cut back
    // Exception events keep no attributes of the document.
    EXPECT_EQ(compute->getExceptionHandlers().front().first->getAttribute("GeneratorType"), "");

    // The link job and its element dependency on the job array.
    Ref<WKJob> link;
    flow->getJob("alice:payroll:computed", link, events);
    EXPECT_EQ(link->getExecutionType(), "link");
    EXPECT_EQ(definitionsOf(events),
              (std::vector<std::string>{"jobarray:Elementdone(alice:payroll:compute)"}));

    // The sub-flow: the activity's handlers replaced its own, the activity's
    // attributes became flow attributes.
    Ref<WKFlow> reports;
    flow->getSubFlow("alice:payroll:reports", reports, events);
    EXPECT_EQ(definitionsOf(events),
              (std::vector<std::string>{"link:Done(alice:payroll:computed)"}));
    EXPECT_EQ(reports->getAttribute("EndBehaviour"), "FlowStop");
    EXPECT_EQ(reports->getAttribute("ImplementRefer"), "alice:payroll:reports");
    ASSERT_EQ(reports->getExceptions().size(), 1U);
    const WKExceptionHandlerPair& alarm = reports->getExceptions().front();
    EXPECT_EQ(definitionOf(alarm.first), "flow_except:Overrun,alice:payroll:reports,120");
    EXPECT_EQ(alarm.second.getAction(), WKExceptionHandler::Alarm);
    EXPECT_EQ(alarm.second.getDelay(), 5);
    EXPECT_EQ(alarm.second.getTimesLimit(), 3);
    // An alarm handler carries a job of its own. The null check has to be an ASSERT because the
    // next two lines dereference that job.
    ASSERT_NE(alarm.second.getJob(), nullptr);
    EXPECT_EQ(alarm.second.getJob()->getName(), "alice:payroll:pager");
    EXPECT_EQ(alarm.second.getJob()->getAttribute("AlarmDef"), "payroll-oncall");
    Ref<WKJob> summary;
    // The job is looked up in reports and not in the outer flow: a sub-flow keeps its own items,
    // under names that still begin with the outer flow's name.
    EXPECT_TRUE(reports->getJob("alice:payroll:summary", summary));

    // The flow array and the dynamic items.
    Ref<WKFlow> transfer;
    std::string first;
    std::string last;
    flow->getFlowArray("alice:payroll:transfer", transfer, first, last, events);
    EXPECT_EQ(first, "1");
    // The bounds of a flow array stay text. A variable such as #{BANKS} comes through unresolved,
    // so code that needs a number cannot take one from the definition directly.
    EXPECT_EQ(last, "#{BANKS}");
    Ref<WKDynamicFlow> audit;
    flow->getDynamicSubFlow("alice:payroll:audit", audit, events);
    EXPECT_EQ(audit->getAttribute("TargetFlowDefName"), "audit:standard");
    EXPECT_EQ(audit->getAttribute("Name"), "");  // an empty Name is not copied
    EXPECT_EQ(events.m_CombineType, "Or");
    EXPECT_EQ(definitionsOf(events),
              (std::vector<std::string>{"flowarray:Done(alice:payroll:transfer)",
                                        "vyr:Exit(alice:payroll:extract,>,0)"}));
    Ref<WKDynamicFlow> notify;
    flow->getDynamicFlowArray("alice:payroll:notify", notify, first, last, events);
    EXPECT_EQ(notify->getAttribute("TargetFlowDefVersion"), "2.1");
    // The variable still held "#{BANKS}" from the transfer array, so this value also shows that
    // the getter for dynamic flow arrays writes the bound itself.
    EXPECT_EQ(last, "3");

    // Triggers carry the flow as their destination.
    std::string combination;
    const WKEventDefList& triggers = flow->getTriggeringEvents(combination);
    EXPECT_EQ(combination, "Or");
    ASSERT_EQ(triggers.size(), 2U);
    EXPECT_EQ(definitionOf(triggers.front()), "CalendarTime_v1:first_of_month:2:30@alice");
    EXPECT_EQ(triggers.front()->getAttribute("Destination"), "alice:payroll");
    EXPECT_EQ(triggers.front()->getAttribute("TimeZone"), "Europe/Berlin");
    EXPECT_EQ(triggers.back()->getAttribute("Destination"), "alice:payroll");

    // Flow-level handlers.
    ASSERT_EQ(flow->getExceptions().size(), 1U);
    EXPECT_EQ(flow->getExceptions().front().second.getAction(), WKExceptionHandler::Kill);
    EXPECT_EQ(flow->getExceptions().front().second.getTimesLimit(), 30);

    // The request's attributes, empty where the document has none.
    EXPECT_EQ(flow->getAttribute("Description"), "Monthly payroll & bank transfers");
    EXPECT_EQ(flow->getAttribute("Exclusive"), "Yes");
    EXPECT_EQ(flow->getAttribute("FlowEnvVars"), "REGION=emea;RUN_MODE=full");
    std::list<std::string> keys;
    flow->getAttributeNames(keys);
    for (const char* key : {"ExitConditionIgnoreWaitingActivities", "FlowStdoutDir", "FlowStderr",
                            "InputFiles", "OutputFiles"}) {
        // getAttribute gives an empty string for an attribute that was never set as well as for an
        // empty one. The search in the key list is what proves that these attributes exist with an
        // empty value.
        EXPECT_NE(std::find(keys.begin(), keys.end(), key), keys.end()) << key;
        EXPECT_EQ(flow->getAttribute(key), "") << key;
    }
    // Pins the full set of flow attributes, so a reader that starts to set one more, or stops
    // setting one, has to change this number.
    EXPECT_EQ(keys.size(), 21U);

    // Who depends on whom.
    std::list<DependedItemValueType> items;
    // The answer lists the items whose events name extract: compute waits for Done(extract) and
    // audit for Exit(extract,>,0), which makes two. An event of either form counts as a
    // dependency.
    ASSERT_TRUE(flow->getDependedItems("alice:payroll:extract", items));
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items.front().first, "alice:payroll:compute");
    EXPECT_EQ(items.front().second, "JobArray");
    EXPECT_EQ(items.back().second, "FlowArray");  // the label of a dynamic sub-flow
    // The list still holds the two dependents of extract. The check on front() passes only if the
    // call replaces them, since the old first entry carries the label JobArray.
    ASSERT_TRUE(flow->getDependedItems("alice:payroll:reports", items));
    EXPECT_EQ(items.front().second, "DynamicSubflow");  // the label of a flow array
}

// Each read stamps the versions of its definitions with the clock, and two
// reads may fall into different seconds: the second takes the first's.
void copyVersions(const Ref<WKFlow>& from, const Ref<WKFlow>& to) {
    to->setFlowVersion(from->getFlowVersion());
    // A generic lambda, because sub-flows and flow arrays are kept in two maps and the same walk
    // serves both. It calls copyVersions again for each match, so deeper levels, such as a
    // sub-flow inside reports, get their versions too.
    auto inner = [&](const auto& records) {
        for (const auto& record : records) {
            Ref<WKFlow> other = to->getSubFlowOrFlowArray(record.first);
            // A nested flow that the other side lacks is passed over here, so that the comparison
            // afterwards reports the difference instead of this helper dereferencing null.
            if (other != nullptr) {
                copyVersions(record.second->flow, other);
            }
        }
    };
    inner(from->getSubFlowEventsMap());
    inner(from->getFlowArrayEventsMap());
}

// Reads one document through the file, text and stream sources and requires equal models. The
// versions are levelled before the comparison, because they depend on the second of the read and
// not on the document.
TEST(WKXMLSourceTest, EverySourceReadsTheSameDocument) {
    std::string text = readFile(kFixtures + "payroll.xml");
    Ref<WKFlow> fromFile = readFixture("payroll.xml");
    Ref<WKFlow> fromText = readText(text);
    // The buffer is not adopted by the input source, which only points at the bytes of text, so
    // text must outlive both the input and the read. The last argument is the name under which
    // Xerces knows the buffer.
    xercesc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(),
                                     "stream");
    WKXMLSocketSource socketSource(&input);
    Ref<WKFlow> fromStream;
    socketSource.CreateFlow("temp", fromStream);
    copyVersions(fromFile, fromText);
    copyVersions(fromFile, fromStream);
    EXPECT_TRUE(flowtest::sameFlow(fromFile, fromText));
    EXPECT_TRUE(flowtest::sameFlow(fromFile, fromStream));
}

// One refused document with the outcome expected of it. All cases run in a single loop, so the
// field what is printed with each check to tell which one failed.
struct ReaderError {
    const char* what;
    std::string document;
    int code;
    // The exception class, told apart by a cast.
    std::function<bool(const WKException&)> isClass;
};

// Pastes attributes and body into the root element as they are, without escaping, so callers pass
// finished markup. With empty attributes the result begins "<TaskweaveReq >", which is still
// well-formed and serves as the document without a MainEntry.
std::string request(const std::string& attributes, const std::string& body) {
    return "<TaskweaveReq " + attributes + ">" + body + "</TaskweaveReq>";
}

// The pointer form of dynamic_cast gives null for another class instead of throwing, so a wrong
// class becomes a failed expectation. Classes derived from WKParserException pass as well.
bool isParser(const WKException& e) {
    return dynamic_cast<const WKParserException*>(&e) != nullptr;
}

// Needed for the job priority case, whose code 52 arrives as a WKCommonException while the other
// cases in the table expect a WKParserException.
bool isCommon(const WKException& e) {
    return dynamic_cast<const WKCommonException*>(&e) != nullptr;
}

TEST(WKXMLSourceTest, ReaderErrors) {
    const std::string job = R"(<JobDef ExecutionType="vyr" Name="u:f:j"/>)";
    // Only the opening tag, so that each case can add its own content and close it. The malformed
    // case uses it without the closing tag on purpose.
    const std::string flowWith = R"(<TaskweaveDef Name="u:f">)";
    // The code for a dangling reference depends on the kind: 10002 for a job, 10004 for a dynamic
    // sub-flow, and 10013 for a sub-flow, the same as for a MainEntry without a definition. Types
    // are matched with their case. "DynamicSubflow" gives 10010 although its reference is dangling
    // too, so the type is judged before the reference is looked up.
    const ReaderError cases[] = {
        {"no MainEntry", request("", flowWith + "</TaskweaveDef>"), 10014, isParser},
        {"unknown MainEntry", request(R"(MainEntry="u:other")", flowWith + "</TaskweaveDef>"),
         10013, isParser},
        {"another root", R"(<Other MainEntry="u:f"><TaskweaveDef Name="u:f"/></Other>)", 10014,
         isParser},
        {"unknown job reference",
         request(R"(MainEntry="u:f")",
                 flowWith + R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:none"/>)" +
                     "</TaskweaveDef>"),
         10002, isParser},
        {"unknown dynamic reference",
         request(R"(MainEntry="u:f")", flowWith + R"(<ActivityDef ImplementType="DynamicSubFlow" )"
                                                  R"(ImplementRefer="u:f:none"/></TaskweaveDef>)"),
         10004, isParser},
        {"unknown sub-flow reference",
         request(R"(MainEntry="u:f")", flowWith + R"(<ActivityDef ImplementType="SubFlow" )"
                                                  R"(ImplementRefer="u:f:none"/></TaskweaveDef>)"),
         10013, isParser},
        {"unknown implement type",
         request(R"(MainEntry="u:f")",
                 job + flowWith +
                     R"(<ActivityDef ImplementType="JobArray" ImplementRefer="u:f:j" )"
                     R"(IndexList="[1-3]"/></TaskweaveDef>)"),
         10010, isParser},
        {"implement type in the wrong case",
         request(R"(MainEntry="u:f")", flowWith + R"(<ActivityDef ImplementType="DynamicSubflow" )"
                                                  R"(ImplementRefer="u:f:none"/></TaskweaveDef>)"),
         10010, isParser},
        {"unknown generator type",
         request(R"(MainEntry="u:f")",
                 job + flowWith +
                     R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j"><Events>)"
                     R"(<Event GeneratorType="Vyr">Done(u:f:k)</Event></Events></ActivityDef>)"
                     "</TaskweaveDef>"),
         10012, isParser},
        {"unknown execution type",
         request(R"(MainEntry="u:f")", R"(<JobDef ExecutionType="teleport" Name="u:f:j"/>)" +
                                           flowWith + "</TaskweaveDef>"),
         10011, isParser},
        {"batch name in the execution type",
         request(R"(MainEntry="u:f")",
                 R"(<JobDef ExecutionType="otherbatch.slurm" Name="u:f:j"/>)" + flowWith +
                     "</TaskweaveDef>"),
         10016, isParser},
        {"unparsable event text",
         request(R"(MainEntry="u:f")",
                 job + flowWith +
                     R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j"><Events>)"
                     R"(<Event GeneratorType="vyr">Finished(u:f:k)</Event></Events>)"
                     "</ActivityDef></TaskweaveDef>"),
         10015, isParser},
        {"job priority without a batch maximum",
         request(R"(MainEntry="u:f")",
                 job + flowWith +
                     R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j" JobPriority="5"/>)"
                     "</TaskweaveDef>"),
         52, isCommon},
        {"empty text", "", 10001, isParser},
        {"blank text", "   \n", 10001, isParser},
        {"malformed text", request(R"(MainEntry="u:f")", flowWith), 10001, isParser},
        {"mismatched tags", "<TaskweaveReq><TaskweaveDef></TaskweaveReq>", 10001, isParser},
        {"not xml", "MainEntry=u:f", 10001, isParser},
    };
    for (const ReaderError& c : cases) {
        // The flow starts out with a recognisable name. Were it null, a read that cleared or half
        // filled the caller's variable before failing could go unnoticed.
        Ref<WKFlow> flow(new WKFlow("kept"));
        try {
            WKXMLStringSource source(&c.document);
            source.CreateFlow("temp", flow);
            // ADD_FAILURE records the failure without leaving the loop, so the remaining documents
            // are still tried.
            ADD_FAILURE() << c.what << ": read";
        } catch (const WKException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.what;
            EXPECT_TRUE(c.isClass(e)) << c.what;
        }
        // A failed read leaves the caller's definition alone.
        EXPECT_EQ(flow->getName(), "kept") << c.what;
    }
}

// A document that does not parse says where: the line and column of the
// first fault in the document itself, and the parser's own words for it.
TEST(WKXMLSourceTest, AParseFailureNamesItsLineColumnAndTheParsersText) {
    // The whole message text is compared below, so the catalogue has to be loaded before the first
    // read. ReaderErrors above does without it because it checks codes and classes only.
    loadCatalogue();
    struct Case {
        const char* what;
        std::string document;
        std::string where;
    };
    // The columns count from 1. In the first document the third line is two blanks and "</", so
    // the wrong tag name begins at column 5. In the second, the third line starts with a blank,
    // the repeated a stands at column 8 and its equals sign at 9, so the fault is reported at 10.
    // The words after the position come from Xerces, so a release with other messages would change
    // them.
    const Case cases[] = {
        {"unclosed element",
         "<TaskweaveReq MainEntry=\"u:f\">\n  <JobDef Name=\"u:f:j\" ExecutionType=\"link\">\n"
         "  </TaskweaveDef>\n</TaskweaveReq>",
         "Line 3, column 5: expected end of tag 'JobDef'"},
        {"attribute twice", "<TaskweaveReq\n\n a=\"1\" a=\"2\"/>",
         "Line 3, column 10: attribute 'a' is already specified for element 'TaskweaveReq'"},
        {"empty text", "", "Line 1, column 1: invalid document structure"},
    };
    for (const Case& c : cases) {
        try {
            WKXMLStringSource source(&c.document);
            Ref<WKFlow> flow;
            source.CreateFlow("temp", flow);
            ADD_FAILURE() << c.what << ": read";
        } catch (const WKParserException& e) {
            EXPECT_EQ(e.getCode(), 10001) << c.what;
            EXPECT_EQ(e.getText(), "The flow definition document cannot be parsed. " + c.where)
                << c.what;
        }
    }
}

// A type the reader does not know is refused with a text that names the
// item and the type, so that the author finds the slip without the sources.
TEST(WKXMLSourceTest, AnUnknownTypeIsRefusedNamingTheItemAndTheType) {
    loadCatalogue();
    const std::string job = R"(<JobDef ExecutionType="vyr" Name="u:f:j"/>)";
    struct Case {
        const char* what;
        std::string document;
        std::string text;
    };
    // The first item is reported as arr, the Name of its activity, and not by the definition it
    // refers to. The message also spells out how a job array is written, because "JobArray"
    // appears as a label elsewhere but is not accepted as an implement type.
    const Case cases[] = {
        {"implement type",
         request(R"(MainEntry="u:f")", job + R"(<TaskweaveDef Name="u:f"><ActivityDef )"
                                             R"(ImplementType="JobArray" ImplementRefer="u:f:j" )"
                                             R"(Name="arr" IndexList="[1-3]"/></TaskweaveDef>)"),
         "The item arr has the implement type JobArray; an item is \"Job\" (a job array: "
         "\"Job\" with an IndexList), \"SubFlow\" (a flow array: \"SubFlow\" with FirstElement "
         "and LastElement) or \"DynamicSubFlow\"."},
        {"execution type",
         request(R"(MainEntry="u:f")",
                 R"(<JobDef ExecutionType="teleport" Name="u:f:j"/><TaskweaveDef Name="u:f"/>)"),
         "The job definition u:f:j has the execution type teleport, which no execution agent "
         "serves."},
        {"generator type",
         request(R"(MainEntry="u:f")",
                 job + R"(<TaskweaveDef Name="u:f"><ActivityDef ImplementType="Job" )"
                       R"(ImplementRefer="u:f:j"><Events><Event GeneratorType="Vyr">)"
                       R"(Done(u:f:k)</Event></Events></ActivityDef></TaskweaveDef>)"),
         "The event Done(u:f:k) names the generator type Vyr, which no event generator "
         "serves."},
    };
    for (const Case& c : cases) {
        try {
            WKXMLStringSource source(&c.document);
            Ref<WKFlow> flow;
            source.CreateFlow("temp", flow);
            ADD_FAILURE() << c.what << ": read";
        } catch (const WKParserException& e) {
            EXPECT_EQ(e.getText(), c.text) << c.what;
        }
    }
}

// Refusing near misses keeps a misspelt Events element from being dropped without a word, which
// would leave an item with no dependencies. Names further off are ignored, so documents may hold
// elements the reader has no use for.
TEST(WKXMLSourceTest, AnElementOneLetterFromANameReadAtItsPlaceIsRefusedOthersAreSkipped) {
    loadCatalogue();
    const std::string job = R"(<JobDef ExecutionType="vyr" Name="u:f:j"/>)";
    // Inside the item's ActivityDef, where Events and Exceptions are read.
    auto inItem = [&](const std::string& element) {
        return request(R"(MainEntry="u:f")",
                       job +
                           R"(<TaskweaveDef Name="u:f"><ActivityDef ImplementType="Job" )"
                           R"(ImplementRefer="u:f:j" Name="j"><)" +
                           element + R"(/></ActivityDef></TaskweaveDef>)");
    };
    struct Case {
        std::string element;
        std::string near;  // empty: skipped
    };
    // Case is ignored and one letter may be missing, extra or different. "Evnts" lacks one letter
    // and "Evants" has one changed, so both are refused, while "EVENTS" differs in case alone.
    // "Evnt" needs two letters to become "Events" and "Extensions" differs from "Exceptions" in
    // three places, so both are skipped.
    const Case cases[] = {
        {"Evnts", "Events"},
        {"events", "Events"},
        {"EVENTS", "Events"},
        {"Eventss", "Events"},
        {"Evants", "Events"},
        {"Event", "Events"},
        {"vents", "Events"},
        {"Exceptins", "Exceptions"},
        {"exceptions", "Exceptions"},
        {"Exception", "Exceptions"},
        {"Notes", ""},
        {"Evnt", ""},
        {"Extensions", ""},
        {"EventList", ""},
        {"Ev", ""},
    };
    for (const Case& c : cases) {
        try {
            Ref<WKFlow> flow = readText(inItem(c.element));
            // Reached only when the document was read, which is right just for the cases without a
            // near name.
            EXPECT_TRUE(c.near.empty()) << c.element << " was read";
            EXPECT_NE(flow, nullptr) << c.element;
        } catch (const WKParserException& e) {
            EXPECT_EQ(e.getCode(), 26510) << c.element << ": " << e.getText();
            // The parameters are the element as written, the place where it stood and the name it
            // resembles. The item appears as u:f:j, the definition it refers to, although the
            // activity has the Name j.
            EXPECT_EQ(e.getParameters(),
                      (std::vector<std::string>{
                          c.element, "<ActivityDef> of the item u:f:j of the flow u:f", c.near}))
                << c.element;
        }
    }
    // Each place knows its own names: Event inside Events, Exception inside
    // Exceptions, the definitions inside TaskweaveReq, the items inside
    // TaskweaveDef; a name known elsewhere is no slip there unless near.
    const std::string flowBody = R"(<TaskweaveDef Name="u:f"><ActivityDef ImplementType="Job" )"
                                 R"(ImplementRefer="u:f:j" Name="j">)";
    // Each row holds the document, the element as written, the place and the near name. Exception
    // is a known name inside Exceptions, but directly under TaskweaveDef it is one letter from
    // Exceptions and is refused. JobDf is refused even under a "kill" exception, so the check does
    // not depend on the exception's type. Under the root, the place names neither item nor flow.
    const std::vector<std::string> slips[] = {
        {request(R"(MainEntry="u:f")",
                 job + flowBody + R"(<Events><Evnt/></Events></ActivityDef></TaskweaveDef>)"),
         "Evnt", "<Events> of the item u:f:j of the flow u:f", "Event"},
        {request(R"(MainEntry="u:f")",
                 job + flowBody +
                     R"(<Exceptions><exception/></Exceptions></ActivityDef></TaskweaveDef>)"),
         "exception", "<Exceptions> of the item u:f:j of the flow u:f", "Exception"},
        {request(
             R"(MainEntry="u:f")",
             job + flowBody +
                 R"(<Exceptions><Exception Type="kill"><JobDf/></Exception></Exceptions></ActivityDef></TaskweaveDef>)"),
         "JobDf", "<Exception> of the item u:f:j of the flow u:f", "JobDef"},
        {request(R"(MainEntry="u:f")",
                 job + flowBody + R"(</ActivityDef><ActivityDefs/></TaskweaveDef>)"),
         "ActivityDefs", "<TaskweaveDef> of the flow u:f", "ActivityDef"},
        {request(R"(MainEntry="u:f")",
                 job + flowBody + R"(</ActivityDef><Exception/></TaskweaveDef>)"),
         "Exception", "<TaskweaveDef> of the flow u:f", "Exceptions"},
        {request(R"(MainEntry="u:f")", job + R"(<TaskweaveDf Name="u:g"/>)" + flowBody +
                                           R"(</ActivityDef></TaskweaveDef>)"),
         "TaskweaveDf", "<TaskweaveReq>", "TaskweaveDef"},
    };
    for (const auto& slip : slips) {
        try {
            (void)readText(slip[0]);
            ADD_FAILURE() << slip[1] << " was read";
        } catch (const WKParserException& e) {
            EXPECT_EQ(e.getCode(), 26510) << slip[1] << ": " << e.getText();
            EXPECT_EQ(e.getParameters(), (std::vector<std::string>{slip[1], slip[2], slip[3]}));
        }
    }
    // A document of the daemon's own writer holds elements it does not read
    // (flowVersion, BasedTemplateName): far from every name, they pass.
    EXPECT_NE(readText(request(R"(MainEntry="u:f")",
                               job + flowBody +
                                   R"(</ActivityDef><flowVersion/><BasedTemplateName/>)"
                                   R"(<TriggeredEvents/></TaskweaveDef>)")),
              nullptr);
}

TEST(WKXMLSourceTest, ReferencesJoinDefinitionsInAnyOrder) {
    // A JobDef after the activity that uses it is found; the activity's
    // attributes and handlers reach the job.
    const std::string activity =
        R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j" A="1" B="1">)"
        R"(<Exceptions><Exception Type="Kill"><Event GeneratorType="job_except">)"
        R"(CannotRun,u:f:j</Event></Exception></Exceptions></ActivityDef>)";
    const std::string jobDef =
        R"(<JobDef ExecutionType="vyr" Name="u:f:j"><Stdout Value="/tmp/out"/></JobDef>)";
    // The JobDef is placed after the TaskweaveDef that uses it, so a reader that resolved
    // references in a single forward pass would fail with an unknown job.
    Ref<WKFlow> flow =
        readText(request(R"(MainEntry="u:f")",
                         R"(<TaskweaveDef Name="u:f">)" + activity + "</TaskweaveDef>" + jobDef));
    Ref<WKJob> job;
    WKEventsDefListType events;
    flow->getJob("u:f:j", job, events);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->getAttribute("A"), "1");
    EXPECT_EQ(job->getAttribute("B"), "1");
    // A child element of the JobDef becomes an attribute of the job under the element's name, next
    // to A and B, which came from the activity.
    EXPECT_EQ(job->getAttribute("Stdout"), "/tmp/out");
    EXPECT_EQ(job->getExceptionHandlers().size(), 1u);
    std::list<std::string> names;
    flow->getDynamicSubFlowNames(names);
    EXPECT_TRUE(names.empty());

    // A second activity on that JobDef, a job or a job array, would share the
    // one item: it is refused naming both items and the definition.
    const struct {
        const char* second;
        std::vector<std::string> parameters;
    } seconds[] = {
        {R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j" IndexList="[1-3]" B="2"/>)",
         {"u:f:j", "u:f:j", "u:f:j", "JobDef"}},
        {R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j" Name="y"/>)",
         {"y", "u:f:j", "u:f:j", "JobDef"}},
    };
    // The second activity is pasted behind the first, so it is the one refused. The parameters are
    // the refused item, the item already holding the definition, the definition's name and its
    // element. An activity without a Name appears under its reference, which is why the first row
    // shows u:f:j three times.
    for (const auto& c : seconds) {
        try {
            (void)readText(request(
                R"(MainEntry="u:f")",
                R"(<TaskweaveDef Name="u:f">)" + activity + c.second + "</TaskweaveDef>" + jobDef));
            ADD_FAILURE() << c.second << " was read";
        } catch (const WKParserException& e) {
            EXPECT_EQ(e.getCode(), 10031) << c.second;
            EXPECT_EQ(e.getParameters(), c.parameters) << c.second;
        }
    }
}

TEST(WKXMLSourceTest, EventTextsAndHandlerKinds) {
    // Events take their last text piece, exceptions their first; "Kill" is
    // not "kill"; an exception without events makes no handler; two alarm
    // events each take the one job that follows.
    std::string document = request(
        R"(MainEntry="u:f")",
        R"(<JobDef ExecutionType="vyr" Name="u:f:j"/>)"
        R"(<TaskweaveDef Name="u:f">)"
        R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j">)"
        R"(<Events CombinationType="Or"><Event GeneratorType="vyr">Done(u:f:x)</Event></Events>)"
        R"(<Events CombinationType="And"><Event GeneratorType="vyr">Done(u:f:old)<!-- c -->)"
        R"(Done(u:f:y)</Event></Events>)"
        R"(<Exceptions><Exception Type="Kill" Delay="2" NumberRerun="7">)"
        R"(<Event GeneratorType="job_except">CannotRun,u:f:j<!-- c -->tail</Event>)"
        R"(</Exception><Exception Type="kill"/></Exceptions>)"
        R"(<Exceptions><Exception Type="alarm" Delay="3">)"
        R"(<Event GeneratorType="job_except">Misschedule,u:f:j</Event>)"
        R"(<Event GeneratorType="job_except">StartFailed,u:f:j</Event>)"
        R"(<JobDef ExecutionType="alarm" Name="u:f:pager"><AlarmDef Value="ops"/></JobDef>)"
        R"(</Exception></Exceptions>)"
        R"(</ActivityDef></TaskweaveDef>)");
    Ref<WKFlow> flow = readText(document);
    Ref<WKJob> job;
    WKEventsDefListType events;
    flow->getJob("u:f:j", job, events);
    // The item has two Events elements, "Or" first and then "And". The later combination wins,
    // while the events of both elements are collected in one list.
    EXPECT_EQ(events.m_CombineType, "And");
    EXPECT_EQ(definitionsOf(events),
              (std::vector<std::string>{"vyr:Done(u:f:x)", "vyr:Done(u:f:y)"}));
    const WKExceptionHandlerList& handlers = job->getExceptionHandlers();
    // Three handlers from three exceptions: one for the event of "Kill", none for the "kill" that
    // has no event, and two for the alarm, one per event.
    ASSERT_EQ(handlers.size(), 3U);
    auto it = handlers.begin();
    EXPECT_EQ(definitionOf(it->first), "job_except:CannotRun,u:f:j");
    // Action names are matched with their case, so Type="Kill" came out as a rerun. Its delay of 2
    // and count of 7 lie within the limits and are kept unchanged.
    EXPECT_EQ(it->second.getAction(), WKExceptionHandler::Rerun);
    EXPECT_EQ(it->second.getDelay(), 2);
    EXPECT_EQ(it->second.getTimesLimit(), 7);
    ++it;
    EXPECT_EQ(it->second.getAction(), WKExceptionHandler::Alarm);
    ASSERT_NE(it->second.getJob(), nullptr);
    Ref<WKJob> firstAlarm = it->second.getJob();
    ++it;
    ASSERT_NE(it->second.getJob(), nullptr);
    // The document has a single JobDef for both alarm events, yet each handler must hold a job
    // object of its own, so that changing one does not touch the other. Both carry the same name.
    EXPECT_NE(it->second.getJob(), firstAlarm);
    EXPECT_EQ(it->second.getJob()->getName(), "u:f:pager");
}

TEST(WKXMLSourceTest, TextInCdataSectionsAndValueMarkersReadAsTheDaemonWroteThem) {
    // The daemon's writer puts event texts into CDATA sections, split where a
    // text holds the section's end, and spells tabs and line breaks of values
    // as markers; a document it wrote reads back with the texts whole.
    std::string document = request(
        R"(MainEntry="u:f" Description="one&lt;tab&gt;two&lt;newline&gt;three")",
        R"(<JobDef ExecutionType="vyr" Name="u:f:j"/>)"
        R"(<TaskweaveDef Name="u:f">)"
        R"(<Events CombinationType="Or"><Event GeneratorType="CalendarTime_v1">)"
        R"(<![CDATA[a]]]]><![CDATA[>b<c]]></Event></Events>)"
        R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j" Description="x&lt;tab&gt;y">)"
        R"(<Events CombinationType="And"><Event GeneratorType="vyr" Name="n&lt;newline&gt;">)"
        R"(<![CDATA[Done(u:f:]]>k)</Event></Events>)"
        R"(<Exceptions><Exception Type="kill"><Event GeneratorType="job_except">)"
        R"(<![CDATA[CannotRun,]]>u:f:j<!-- c --><![CDATA[tail]]></Event>)"
        R"(</Exception></Exceptions></ActivityDef></TaskweaveDef>)");
    Ref<WKFlow> flow = readText(document);
    // Two steps are at work: the parser turns &lt;tab&gt; into the characters of the marker, and
    // the reader then replaces the marker with a real tab. The newline marker goes the same way.
    EXPECT_EQ(flow->getAttribute("Description"), "one\ttwo\nthree");
    std::string combination;
    // The first section ends after "a]]" and the second holds ">b<c". Joined they give "a]]>b<c",
    // a text that no single CDATA section could hold.
    EXPECT_EQ(definitionOf(flow->getTriggeringEvents(combination).front()),
              "CalendarTime_v1:a]]>b<c");
    Ref<WKJob> job;
    WKEventsDefListType events;
    flow->getJob("u:f:j", job, events);
    // A CDATA section and the plain text right after it count as one piece, so "Done(u:f:" and
    // "k)" become one event. Taking only the last node would leave "k)", which is no event.
    EXPECT_EQ(definitionsOf(events), (std::vector<std::string>{"vyr:Done(u:f:k)"}));
    EXPECT_EQ(events.m_eventDefs.front()->getAttribute("Name"), "n\n");
    // The markers are decoded in the attributes of activities and events as well as in those of
    // the request; here the activity's value has also been carried over to its job.
    EXPECT_EQ(job->getAttribute("Description"), "x\ty");
    // A comment still ends a piece: an exception takes the first.
    EXPECT_EQ(definitionOf(job->getExceptionHandlers().front().first),
              "job_except:CannotRun,u:f:j");
}

}  // namespace

namespace {

// Gives the code of the refusal, or 0 when the document was read, which lets one EXPECT_EQ state
// either outcome. An exception outside the WKException family is not caught and fails the calling
// test.
int failureCode(const std::string& document) {
    try {
        readText(document);
    } catch (const WKException& e) {
        return e.getCode();
    }
    return 0;
}

// A chain of sub-flows n levels deep, each with one job.
std::string chain(int levels) {
    // The definitions stand side by side in the document and nest only through references: with
    // two levels, u:f0 refers to u:f1, which refers to no other. All levels share the one JobDef
    // u:j, which is allowed across flows although two activities of the same flow may not share
    // one.
    std::string body = R"(<JobDef ExecutionType="vyr" Name="u:j"/>)";
    for (int i = 0; i < levels; ++i) {
        body += "<TaskweaveDef Name=\"u:f" + std::to_string(i) + "\">";
        body += R"(<ActivityDef ImplementType="Job" ImplementRefer="u:j"/>)";
        // The last level gets no sub-flow activity; otherwise it would refer to a definition that
        // does not exist and fail with the code for an unknown sub-flow instead of testing the
        // depth.
        if (i + 1 < levels) {
            body += "<ActivityDef ImplementType=\"SubFlow\" ImplementRefer=\"u:f" +
                    std::to_string(i + 1) + "\"/>";
        }
        body += "</TaskweaveDef>";
    }
    return request(R"(MainEntry="u:f0")", body);
}

TEST(WKXMLSourceTest, OnlyTheInstalledDocumentTypeIsRead) {
    TempDir dir;
    // The files declare default values for attributes that the document leaves out. The parser
    // fills in such a default only when it has read the declaration, so the attribute's value
    // tells which file was used.
    dir.write("dtds/TaskweaveDef30.dtd",
              R"(<!ATTLIST TaskweaveReq Description CDATA "from the document type">)");
    dir.write("other.dtd", R"(<!ATTLIST TaskweaveReq Description CDATA "LEAKED">)");
    dir.write("secret.dtd", R"(<!ATTLIST TaskweaveReq Exclusive CDATA "LEAKED">)");
    const std::string body =
        R"(<TaskweaveReq MainEntry="u:f"><JobDef ExecutionType="vyr" Name="u:f:j"/>)"
        R"(<TaskweaveDef Name="u:f"><ActivityDef ImplementType="Job" ImplementRefer="u:f:j"/>)"
        R"(</TaskweaveDef></TaskweaveReq>)";
    // The setting is shared by the whole process, so the last line of this test has to point it at
    // the resources directory for the tests that run later.
    WKCfgMgr::getCfgMgr()->setParam("QN_DTD_DIR", dir.file("dtds"));

    // The name counts wherever the system id says it lies.
    Ref<WKFlow> flow = readText(
        R"(<!DOCTYPE TaskweaveReq SYSTEM "http://example.com/x/TaskweaveDef30.dtd">)" + body);
    EXPECT_EQ(flow->getAttribute("Description"), "from the document type");

    // Any other document type or external entity reads as nothing.
    flow = readText("<!DOCTYPE TaskweaveReq SYSTEM \"" + dir.file("other.dtd") + "\">" + body);
    EXPECT_EQ(flow->getAttribute("Description"), "");
    // A document type with declarations of its own is refused whole, whatever
    // it declares: an external entity, or one in the document.
    for (const std::string& subset :
         {"<!ENTITY % ext SYSTEM \"file://" + dir.file("secret.dtd") + "\"> %ext;",
          "<!ENTITY ext SYSTEM \"" + dir.file("secret.dtd") + "\">",
          std::string("<!ENTITY inner \"weekly@u\">"),
          std::string("<!ATTLIST TaskweaveReq Exclusive CDATA \"LEAKED\">")}) {
        try {
            readText("<!DOCTYPE TaskweaveReq [" + subset + "]>" + body);
            ADD_FAILURE() << subset << " was read";
        } catch (const WKException& e) {
            EXPECT_EQ(e.getCode(), 10001) << subset;
            ASSERT_EQ(e.getParameters().size(), 2U) << subset;
            // The text "<!DOCTYPE TaskweaveReq [" is 24 characters long, so the position is that
            // of the opening bracket. It is the same for all four subsets because the refusal
            // comes there, before a declaration is looked at.
            EXPECT_EQ(e.getParameters()[0], "Line 1, column 24:") << subset;
            EXPECT_NE(e.getParameters()[1].find("internal subset"), std::string::npos) << subset;
        }
    }

    // The installed file must be there when a document names it.
    WKCfgMgr::getCfgMgr()->setParam("QN_DTD_DIR", dir.file("missing"));
    // With the directory gone, the named file cannot be opened and the read fails with the parse
    // code. Reading on without it would silently drop the attribute defaults.
    EXPECT_EQ(failureCode(R"(<!DOCTYPE TaskweaveReq SYSTEM "TaskweaveDef30.dtd">)" + body), 10001);
    WKCfgMgr::getCfgMgr()->setParam("QN_DTD_DIR", WK_SOURCE_DIR "/resources");
}

TEST(WKXMLSourceTest, ElementsNestMoreThanTheBoundIsRefused) {
    // Builds depth nested elements inside the JobDef. The name x resembles no known element, so
    // apart from their depth they are skipped and do not influence the outcome.
    auto withJobContent = [](int depth) {
        std::string content;
        for (int i = 0; i < depth; ++i) {
            content += "<x>";
        }
        for (int i = 0; i < depth; ++i) {
            content += "</x>";
        }
        return request(R"(MainEntry="u:f")",
                       R"(<JobDef ExecutionType="vyr" Name="u:f:j">)" + content +
                           R"(</JobDef><TaskweaveDef Name="u:f">)"
                           R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j"/>)"
                           R"(</TaskweaveDef>)");
    };
    // The request and the job definition are two levels of the bound.
    EXPECT_EQ(failureCode(withJobContent(126)), 0);
    // The bound is 128 levels: 126 inner elements plus the request and the job definition reach it
    // exactly, and one more is refused. The depth of 50000 below must give the same orderly
    // refusal and not exhaust the stack.
    EXPECT_EQ(failureCode(withJobContent(127)), 10001);
    EXPECT_EQ(failureCode(withJobContent(50000)), 10001);
}

TEST(WKXMLSourceTest, AFlowHasAtMostAThousandTriggerConditions) {
    auto withTriggers = [](int count) {
        std::string events;
        for (int i = 0; i < count; ++i) {
            events += R"(<Event GeneratorType="CalendarTime_v1">weekly@u</Event>)";
        }
        return request(R"(MainEntry="u:f")",
                       R"(<JobDef ExecutionType="vyr" Name="u:f:j"/><TaskweaveDef Name="u:f">)"
                       R"(<Events CombinationType="Or">)" +
                           events +
                           R"(</Events><ActivityDef ImplementType="Job" ImplementRefer="u:f:j"/>)"
                           R"(</TaskweaveDef>)");
    };
    std::string combination;
    // Exactly 1000 events are still read, and the next step up is refused. The flow is a
    // temporary, but it lives until the end of the full expression, so its list can be measured
    // here.
    EXPECT_EQ(readText(withTriggers(1000))->getTriggeringEvents(combination).size(), 1000U);
    try {
        readText(withTriggers(1001));
        ADD_FAILURE() << "1001 trigger conditions were read";
    } catch (const WKException& e) {
        EXPECT_EQ(e.getCode(), 10009);
        // The parameters name the flow and the bound as text. The bound is written out here, so
        // raising it in the reader means changing this test as well.
        EXPECT_EQ(e.getParameters(), (std::vector<std::string>{"u:f", "1000"}));
    }
}

TEST(WKXMLSourceTest, EntityExpansionIsBounded) {
    std::string entities = R"(<!ENTITY a "aaaaaaaaaa">)";
    std::string previous = "a";
    // Each entity consists of ten references to the one before. As a stands for 10 characters, b
    // stands for 100 and j for 10 to the power of 10, while the document itself stays tiny.
    for (char name = 'b'; name <= 'j'; ++name) {
        std::string reference = "&" + previous + ";";
        entities += std::string("<!ENTITY ") + name + " \"";
        for (int i = 0; i < 10; ++i) {
            entities += reference;
        }
        entities += "\">";
        previous = std::string(1, name);
    }
    std::string document =
        "<!DOCTYPE TaskweaveReq [" + entities + "]>" +
        request(R"(MainEntry="u:f")", R"(<TaskweaveDef Name="u:f"><Events><Event )"
                                      R"(GeneratorType="CalendarTime_v1">&j;</Event></Events>)"
                                      R"(</TaskweaveDef>)");
    // Only a refusal before the expansion can pass in reasonable time and memory. The code is the
    // one that a document type with declarations of its own gets in the test above.
    EXPECT_EQ(failureCode(document), 10001);
}

TEST(WKXMLSourceTest, SubFlowCyclesAndMissingAlarmJobsAreRefused) {
    // A flow that refers to itself is the shortest cycle. The next document closes its cycle over
    // three definitions, and the last step is a flow array, so array references have to be
    // followed like those of plain sub-flows.
    EXPECT_EQ(
        failureCode(request(R"(MainEntry="u:f")",
                            R"(<TaskweaveDef Name="u:f"><ActivityDef ImplementType="SubFlow" )"
                            R"(ImplementRefer="u:f"/></TaskweaveDef>)")),
        10006);
    EXPECT_EQ(failureCode(request(
                  R"(MainEntry="u:a")",
                  R"(<TaskweaveDef Name="u:a"><ActivityDef ImplementType="SubFlow" )"
                  R"(ImplementRefer="u:b"/></TaskweaveDef>)"
                  R"(<TaskweaveDef Name="u:b"><ActivityDef ImplementType="SubFlow" )"
                  R"(ImplementRefer="u:c"/></TaskweaveDef>)"
                  R"(<TaskweaveDef Name="u:c"><ActivityDef ImplementType="SubFlow" )"
                  R"(ImplementRefer="u:a" FirstElement="1" LastElement="2"/></TaskweaveDef>)")),
              10006);
    // One sub-flow used by two branches is no cycle.
    EXPECT_EQ(
        failureCode(request(R"(MainEntry="u:a")",
                            R"(<TaskweaveDef Name="u:a"><ActivityDef ImplementType="SubFlow" )"
                            R"(ImplementRefer="u:b"/><ActivityDef ImplementType="SubFlow" )"
                            R"(ImplementRefer="u:c"/></TaskweaveDef>)"
                            R"(<TaskweaveDef Name="u:b"><ActivityDef ImplementType="SubFlow" )"
                            R"(ImplementRefer="u:c"/></TaskweaveDef><TaskweaveDef Name="u:c"/>)")),
        0);
    // The main entry counts as the first level, so a chain of exactly kMaxNesting definitions is
    // read and one more is refused. The limit is taken from the class, so these two lines follow a
    // change of it.
    EXPECT_EQ(failureCode(chain(WKXMLSource::kMaxNesting)), 0);
    EXPECT_EQ(failureCode(chain(WKXMLSource::kMaxNesting + 1)), 10008);

    // The alarm job stands before the event here. An alarm event takes the job that follows it, so
    // the order of the two elements matters and this event is left without a job.
    EXPECT_EQ(failureCode(request(
                  R"(MainEntry="u:f")",
                  R"(<JobDef ExecutionType="vyr" Name="u:f:j"/><TaskweaveDef Name="u:f">)"
                  R"(<ActivityDef ImplementType="Job" ImplementRefer="u:f:j"><Exceptions>)"
                  R"(<Exception Type="alarm"><JobDef ExecutionType="alarm" Name="u:early"/>)"
                  R"(<Event GeneratorType="job_except">CannotRun,u:f:j</Event>)"
                  R"(</Exception></Exceptions></ActivityDef></TaskweaveDef>)")),
              10007);
}

}  // namespace
