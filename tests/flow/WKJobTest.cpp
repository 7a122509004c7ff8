// Job definitions and their submission templates: element form, archive form,
// copies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"
#include "flow/WKExceptionHandler.h"
#include "flow/WKJob.h"
#include "flow/WKTemplateData.h"
#include "support/TempDir.h"
#include "support/flow/FlowTestSupport.h"
#include "support/flow/TestEventModel.h"

using flowtest::Document;
using flowtest::Parsed;
using flowtest::sameJob;
using xercesc::DOMElement;

namespace {

// A job with attributes, a template whose parameters repeat, and handlers of
// all three kinds.
Ref<WKJob> richJob() {
    // The constructor argument is the execution type. The element test finds it again as the
    // ExecutionType attribute of the root, and sameJob and the attribute comparisons use the rest
    // of this job as their reference.
    Ref<WKJob> job(new WKJob("vyr"));
    job->setName("alice:payroll:extract");
    // Ampersand and less-than need escaping by the serializer, while the tab and the newline go
    // through the job's own markers, so this one value exercises both layers.
    job->setAttribute("Description", "a & b < c\td\nend");
    job->setAttribute("WorkingDirectory", "/tmp/work \"quoted\" 'single'");
    job->setAttribute("JobEnvVars", "A=1;B=2");
    // An attribute with an empty value still counts as present: it gets its own child element and
    // must be in the map that is read back.
    job->setAttribute("Empty", "");
    WKTemplateData data;
    data.setTemplateName("sasTemplate");
    data.setVersion("2.1");
    data.setType("sas");
    data.setAction("run");
    WKTemplateParameter queue;
    queue.setName("Queue");
    queue.setCaption("Queue to use");
    // One input is written as an Input attribute and several as Repeat children, so Queue and
    // Hosts together cover both forms.
    queue.getInputs() = {"normal"};
    WKTemplateParameter hosts;
    hosts.setName("Hosts");
    hosts.getInputs() = {"hostA", "host&B", "tab\there"};
    data.getSubmissionParameters()["Queue"] = queue;
    data.getSubmissionParameters()["Hosts"] = hosts;
    WKTemplateParameter program;
    program.setName("Program");
    program.getInputs() = {"a.sas", "b.sas"};
    data.getExecutionParameters()["Program"] = program;
    job->setTemplateData(data);
    // The alarm job is a complete WKJob held by the handler. The archive test reaches it through
    // getJob() to show that a nested job survives.
    Ref<WKJob> alarmJob(new WKJob("alarm"));
    alarmJob->setName("alarmer");
    alarmJob->setAttribute("AlarmDef", "pager");
    WKExceptionHandler alarm(WKExceptionHandler::Alarm, 0, 5);
    alarm.setJob(alarmJob);
    WKExceptionHandlerList handlers;
    // The order of the list matters to the tests: they take the rerun handler with front() and the
    // alarm handler as the element after it.
    handlers.emplace_back(testEvent("job_except", "Overrun,alice:payroll:extract,10"),
                          WKExceptionHandler(WKExceptionHandler::Rerun, 0, 3));
    handlers.emplace_back(testEvent("job_except", "StartFailed,alice:payroll:extract"), alarm);
    handlers.emplace_back(testEvent("job_except", "CannotRun,alice:payroll:extract"),
                          WKExceptionHandler(WKExceptionHandler::Kill, 4, 60));
    job->setExceptionHandlers(handlers);
    return job;
}

TEST(WKJobTest, ElementFormEscapesValuesAndReadsBackEqual) {
    Ref<WKJob> job = richJob();
    Document doc("JobDef");
    job->toXMLElement(doc.root());

    EXPECT_EQ(WKXMLUtils::getAttribute(doc.root(), "ExecutionType"), "vyr");
    EXPECT_EQ(WKXMLUtils::getAttribute(doc.root(), "Name"), "alice:payroll:extract");
    // Each attribute is a child named after its key, in key order, the template last.
    std::vector<std::string> children;
    for (auto* c = doc.root()->getFirstElementChild(); c != nullptr;
         c = c->getNextElementSibling()) {
        children.push_back(WKXMLUtils::getNodeName(c));
    }
    // richJob sets WorkingDirectory and JobEnvVars before Empty, so this expected order shows
    // sorting by key and not the order of the setAttribute calls.
    EXPECT_EQ(children, (std::vector<std::string>{"Description", "Empty", "JobEnvVars",
                                                  "WorkingDirectory", "TemplateData"}));
    // Tabs and newlines become markers; markup is left to the serializer,
    // which escapes it once.
    auto* description = doc.root()->getFirstElementChild();
    EXPECT_EQ(WKXMLUtils::getAttribute(description, "Value"), "a & b < c<tab>d<newline>end");

    // The parser resolves the serializer's entities and the reader turns the
    // markers back.
    std::string text = flowtest::writeAsSent(doc.root());
    // Only the opening bracket of a marker is turned into an entity; the closing one stays as it
    // is. The tab therefore passes through two steps on the way out, marker first and entity
    // second, and the reader has to undo them in reverse.
    EXPECT_NE(text.find(R"(Value="a &amp; b &lt; c&lt;tab>d&lt;newline>end")"), std::string::npos)
        << text;
    Parsed parsed(text);
    // The type is needed to construct the job, so it is taken from the root before fromXMLElement
    // runs. The name is also set by hand here, which leaves the attributes and the template as the
    // parts that fromXMLElement must restore.
    Ref<WKJob> read(new WKJob(WKXMLUtils::getAttribute(parsed.root(), "ExecutionType")));
    read->setName(WKXMLUtils::getAttribute(parsed.root(), "Name"));
    read->fromXMLElement(parsed.root());
    EXPECT_EQ(read->getAttribute("Description"), "a & b < c\td\nend");
    EXPECT_EQ(read->getAttributes(), job->getAttributes());
    EXPECT_TRUE(read->getTemplateData() == job->getTemplateData());
    EXPECT_EQ(read->getTemplateData().getSubmissionParameters().at("Hosts").getInputs(),
              (std::vector<std::string>{"hostA", "host&B", "tab\there"}));
}

// Covers both directions for a single parameter. Reading gives a non-empty Input precedence over
// Repeat children, so writing must leave Input out when there are several values, or a reader
// would miss them.
TEST(WKJobTest, ParametersReadAndWriteTheirInputs) {
    struct Case {
        const char* param;
        std::vector<std::string> inputs;
    };
    const Case cases[] = {
        // Repeat children are read only when Input is empty.
        {R"(<Param Name="P" Input="x"><Repeat Input="1"/><Repeat Input="2"/></Param>)", {"x"}},
        // An empty Repeat is passed over; other children and text are ignored.
        {R"(<Param Name="P" Input=""><Repeat Input="1"/>text<Repeat Input=""/><Other Input="9"/>)"
         R"(<Repeat Input="3"/></Param>)",
         {"1", "3"}},
        {R"(<Param Name="P"/>)", {}},
    };
    for (const Case& c : cases) {
        Parsed parsed(c.param);
        WKTemplateParameter parameter;
        parameter.fromXMLElement(parsed.root());
        EXPECT_EQ(parameter.getName(), "P");
        EXPECT_EQ(parameter.getInputs(), c.inputs) << c.param;
    }

    Document doc("Submission");
    WKTemplateParameter one;
    one.setName("One");
    one.getInputs() = {"only"};
    WKTemplateParameter two;
    two.setName("Two");
    two.getInputs() = {"1", "2"};
    // The two elements are created by the document but not appended to its root, because each is
    // serialized on its own.
    DOMElement* first = doc.createElement("Param");
    one.toXMLElement(first);
    DOMElement* second = doc.createElement("Param");
    two.toXMLElement(second);
    // The whole text is compared, so the attribute order, Input before Name, is part of the
    // expectation, as is the absence of Repeat children for a single value.
    EXPECT_EQ(flowtest::writeAsSent(first), R"(<Param Input="only" Name="One"/>)");
    EXPECT_EQ(flowtest::writeAsSent(second),
              R"(<Param Name="Two"><Repeat Input="1"/><Repeat Input="2"/></Param>)");

    // Inputs are joined with commas in list order, so 1 and 2 give "Two=1,2". With no inputs the
    // equals sign remains and nothing follows it.
    EXPECT_EQ(two.getNameValuePair(), "Two=1,2");
    WKTemplateParameter none;
    none.setName("P");
    EXPECT_EQ(none.getNameValuePair(), "P=");
}

TEST(WKJobTest, JobWithoutTemplateWritesNoTemplateElement) {
    Ref<WKJob> job(new WKJob("local"));
    job->setName("j");
    WKTemplateData data;
    // A parameter is present but no template name is set. That is not enough for a TemplateData
    // element, and as the job has no attributes either, the root ends up without children.
    data.getSubmissionParameters()["P"] = WKTemplateParameter();
    job->setTemplateData(data);
    Document doc("JobDef");
    job->toXMLElement(doc.root());
    EXPECT_EQ(doc.root()->getFirstElementChild(), nullptr);
}

TEST(WKJobTest, LaterKeyElementWinsAndNamesAppend) {
    Parsed parsed(R"(<JobDef ExecutionType="vyr"><Stdout Value="first"/><Stdout Value="second"/>)"
                  R"(<NoValue/></JobDef>)");
    Ref<WKJob> job(new WKJob("vyr"));
    job->fromXMLElement(parsed.root());
    // Both Stdout elements map to one key, so the second assignment replaces "first".
    EXPECT_EQ(job->getAttribute("Stdout"), "second");
    EXPECT_EQ(job->getAttribute("NoValue"), "");
    // getAttribute returns an empty string both for a key without a value and for a key that was
    // never set. Only the name list below tells them apart: it holds NoValue but not Absent.
    EXPECT_EQ(job->getAttribute("Absent"), "");
    // The list starts with an entry so that the check can tell appending from replacing. The job's
    // names follow it in key order, with Stdout once although two elements carried it.
    std::list<std::string> names = {"kept"};
    job->getAttributeNames(names);
    EXPECT_EQ(names, (std::list<std::string>{"kept", "NoValue", "Stdout"}));
}

// The batch name is joined with a dot only when the type is exactly "otherbatch", in lower case,
// and BatchName is not empty. In the other rows the agent name is the type unchanged.
TEST(WKJobTest, AgentNames) {
    struct {
        const char* type;
        const char* batchName;
        const char* agent;
    } const cases[] = {
        {"otherbatch", "cluster2", "otherbatch.cluster2"},
        {"otherbatch", "", "otherbatch"},
        {"OtherBatch", "cluster2", "OtherBatch"},
        {"vyr", "cluster2", "vyr"},
    };
    for (const auto& c : cases) {
        WKJob job(c.type);
        job.setAttribute("BatchName", c.batchName);
        EXPECT_EQ(job.getAgentName(), c.agent);
    }
}

TEST(WKJobTest, CloneCopiesDefinitionsWhileSetSharesThem) {
    Ref<WKJob> job = richJob();
    job->setFlowTag("payroll%%%%%3");
    Ref<WKJob> copy = job->clone();
    EXPECT_TRUE(sameJob(job, copy));
    EXPECT_EQ(copy->getFlowTag(), "payroll%%%%%3");
    // The list is not merely a new container: the event definitions it refers to are separate
    // objects too. Changing one through the copy and finding the original untouched confirms it.
    EXPECT_NE(copy->getExceptionHandlers().front().first,
              job->getExceptionHandlers().front().first);
    copy->getExceptionHandlers().front().first->setAttribute("Changed", "Yes");
    EXPECT_EQ(job->getExceptionHandlers().front().first->getAttribute("Changed"), "");

    Ref<WKJob> other(new WKJob("vyr"));
    // Passing the list to another job keeps the same event definitions, so a change made through
    // one job shows in the other. Use clone() where the definitions must be independent.
    other->setExceptionHandlers(job->getExceptionHandlers());
    EXPECT_EQ(other->getExceptionHandlers().front().first,
              job->getExceptionHandlers().front().first);

    // All three definitions were built with alice:payroll:extract as their item. One call on the
    // job must replace it in every one of them, not just in the first.
    job->setExceptionItemName("bob:renamed:extract");
    for (const auto& pair : job->getExceptionHandlers()) {
        EXPECT_EQ(pair.first->getItemName(), "bob:renamed:extract");
    }
}

TEST(WKJobTest, ArchiveBeginsWithTheFormatLineAndReadsBackEqual) {
    TempDir dir;
    std::string path = dir.file("job.dat");
    Ref<WKJob> job = richJob();
    {
        // The writer is closed and its scope ended before the file is read as text and then
        // reopened for reading.
        WKArchive ar(path, WKArchive::WRITE);
        ar << job;
        ar.close();
    }
    std::string firstLine = readFile(path).substr(0, readFile(path).find('\n'));
    // regex_match has to cover the entire line, so the trailing spaces are part of the
    // expectation. The format number carries six decimals, the same shape as the values given to
    // setArchiveVersion in the test of older formats.
    EXPECT_TRUE(std::regex_match(firstLine, std::regex("#10\\.201000 [0-9]+     "))) << firstLine;
    WKArchive ar(path, WKArchive::READ);
    // The reference starts empty; reading from the archive creates the job and fills it in.
    Ref<WKJob> read;
    ar >> read;
    EXPECT_TRUE(sameJob(job, read));
    // The alarm job of the alarm handler travels inside the record.
    auto alarm = std::next(read->getExceptionHandlers().begin());
    // The assertion ends the test on a null job, so the next line cannot dereference it.
    ASSERT_NE(alarm->second.getJob(), nullptr);
    EXPECT_EQ(alarm->second.getJob()->getAttribute("AlarmDef"), "pager");
}

TEST(WKJobTest, ArchiveFailures) {
    TempDir dir;
    // A wrong opening value names the file.
    std::string wrong = dir.file("wrong.dat");
    {
        WKArchive ar(wrong, WKArchive::WRITE);
        // The marker differs from the expected one by a single letter, and nothing follows it, so
        // the failure must come from the very first value.
        ar << "<WKJobs>";
        ar.close();
    }
    try {
        WKArchive ar(wrong, WKArchive::READ);
        Ref<WKJob> read;
        ar >> read;
        // Reached only if the read succeeds. It records a failure, as otherwise a missing
        // exception would let the test pass silently.
        ADD_FAILURE() << "no exception";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6044);
        // The size is asserted first because the next line indexes the parameters.
        ASSERT_EQ(e.getParameters().size(), 1U);
        EXPECT_EQ(e.getParameters()[0], wrong);
    }

    // A damaged closing value, and a type no generator follows.
    struct {
        const char* type;
        const char* end;
        int code;
    } const cases[] = {{"vyr", "<WKJob>", 6045}, {"nosuchtype", "</WKJob>", 2}};
    // Each row breaks one thing. The "vyr" record has an opening marker where the closing one
    // belongs and gives 6045; the "nosuchtype" record is well formed to the end, so its code 2
    // comes from the type alone.
    for (const auto& c : cases) {
        std::string path = dir.file(std::string("job.") + c.type);
        {
            WKArchive ar(path, WKArchive::WRITE);
            // The record is written by hand in the order the reader expects: marker, type, name, a
            // further string, attributes, handlers, template, closing marker. Fields are passed as
            // std::string and markers as character literals, here and in the tests below; keep
            // that when editing, since the argument type selects the operator.
            ar << "<WKJob>" << std::string(c.type) << std::string("j") << std::string();
            ar << std::map<std::string, std::string>() << WKExceptionHandlerList();
            ar << WKTemplateData();
            ar << c.end;
            ar.close();
        }
        try {
            WKArchive ar(path, WKArchive::READ);
            Ref<WKJob> read;
            ar >> read;
            ADD_FAILURE() << c.type;
        } catch (const WKException& e) {
            EXPECT_EQ(e.getCode(), c.code) << c.type;
        }
    }
}

TEST(WKJobTest, OlderArchivesHoldOnlyTheFieldsOfTheirFormat) {
    TempDir dir;
    // Format 5.2: no template. Format 7.0: handlers without counts. The value
    // after the job must still be read where it stands.
    struct {
        const char* format;
        bool withTemplate;
        bool withCounts;
    } const cases[] = {
        {"5.200000", false, false}, {"5.300000", true, false}, {"7.100000", true, true}};
    for (const auto& c : cases) {
        std::string path = dir.file(std::string("old.") + c.format);
        {
            WKArchive ar(path, WKArchive::WRITE);
            ar << "<WKJob>" << std::string("vyr") << std::string("j") << std::string();
            std::map<std::string, std::string> attributes = {{"Stdout", "/tmp/o"}};
            ar << attributes;
            // One pair is announced and one follows; each pair holds an event definition and then
            // its handler.
            ar << "<List>" << 1 << "<Pair>";
            // The event definition as that format wrote it: the context
            // from 5.1 on, the instance id only after 5.4.
            ar << 2 << std::string("TestEventDef") << "<TestEventDef>"
               << "<WKEventDef>";
            ar << std::map<std::string, std::string>();
            // All three formats in the table are at least 5.1, so each record has this string. The
            // next condition holds only for 7.1, where the value is written as a long.
            if (atof(c.format) >= 5.1) {
                ar << std::string();
            }
            if (atof(c.format) > 5.4) {
                ar << 0L;
            }
            ar << "</WKEventDef>" << std::string("job_except") << std::string("Overrun,u:f:j,5");
            ar << "</TestEventDef>"
               << "</RuntimeClass>";
            // The action and the delay are present in every format. For 7.1 the counts follow, 2
            // for the times and 9 for the limit, and the checks at the end look for these same
            // numbers.
            ar << WKExceptionHandler::Rerun << 7;
            if (c.withCounts) {
                ar << 2 << 9;
            }
            ar << "</Pair>"
               << "</List>";
            if (c.withTemplate) {
                WKTemplateData data;
                data.setTemplateName("t");
                ar << data;
            }
            // This string is a probe for the read position. A reader that took a field too many or
            // too few for the format would not find "after" here.
            ar << "</WKJob>" << std::string("after");
            ar.close();
        }
        // The version is changed once the writer has closed the file and before the reader opens
        // it. The body was already laid out for that format, so header and content agree when
        // reading starts.
        flowtest::setArchiveVersion(path, c.format);
        WKArchive ar(path, WKArchive::READ);
        Ref<WKJob> read;
        std::string after;
        ar >> read >> after;
        EXPECT_EQ(after, "after") << c.format;
        EXPECT_EQ(read->getAttribute("Stdout"), "/tmp/o");
        EXPECT_EQ(read->getTemplateData().getTemplateName(), c.withTemplate ? "t" : "") << c.format;
        const WKExceptionHandler& handler = read->getExceptionHandlers().front().second;
        EXPECT_EQ(handler.getAction(), WKExceptionHandler::Rerun);
        EXPECT_EQ(handler.getDelay(), 7);
        // Fields an older format lacks keep the placeholder's values.
        EXPECT_EQ(handler.getTimes(), c.withCounts ? 2 : 0) << c.format;
        EXPECT_EQ(handler.getTimesLimit(), c.withCounts ? 9 : 30) << c.format;
    }
}

TEST(WKJobTest, TemplateArchiveFailures) {
    TempDir dir;
    struct {
        const char* name;
        int code;
    } const cases[] = {
        {"data-begin", 6081}, {"data-end", 6082}, {"param-begin", 6083}, {"param-end", 6084}};
    // The case name selects the one marker to damage, and the others stay correct. For "param-end"
    // the reader gets through the template's opening and the parameter's fields, then meets an
    // opening marker in place of the closing one and reports 6084.
    for (const auto& c : cases) {
        std::string name = c.name;
        std::string path = dir.file(name);
        {
            WKArchive ar(path, WKArchive::WRITE);
            ar << (name == "data-begin" ? "<WKTemplate>" : "<WKTemplateData>");
            ar << std::string("t") << std::string("1") << std::string() << std::string();
            // A map is written as a marker, a count, that many keys with their values, and a
            // closing marker. The first map holds one parameter under the key P, the second is
            // empty.
            ar << "<Map>" << 1 << std::string("P");
            ar << (name == "param-begin" ? "<WKTemplateParam>" : "<WKTemplateParameter>");
            ar << std::string("P") << std::string() << std::vector<std::string>{"v"};
            ar << (name == "param-end" ? "<WKTemplateParameter>" : "</WKTemplateParameter>");
            ar << "</Map>"
               << "<Map>" << 0 << "</Map>";
            ar << (name == "data-end" ? "<WKTemplateData>" : "</WKTemplateData>");
            ar.close();
        }
        try {
            WKArchive ar(path, WKArchive::READ);
            WKTemplateData data;
            // The template is read directly, without a job around it. The parameter codes 6083 and
            // 6084 must arrive here as they are, not replaced by a code of the enclosing template.
            ar >> data;
            ADD_FAILURE() << name;
        } catch (const WKStorageException& e) {
            EXPECT_EQ(e.getCode(), c.code) << name;
            ASSERT_EQ(e.getParameters().size(), 1U);
            EXPECT_EQ(e.getParameters()[0], path);
        }
    }
}

}  // namespace
