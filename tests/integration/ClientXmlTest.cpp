// XML from clients against the real daemon: request bodies take no document
// type, flow documents none with declarations of their own (entities above
// all), and neither nests elements without bound; each refusal comes at once
// with the request's own error, and the daemon goes on answering.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

using daemonflows::callAsRoot;

// A refused body: no answer, the reason in the header.
const char* const kRefused =
    "HTTP/1.0 407 EXCEPTION\nQN-ServerIntVersion: 10.201\nQN-Refusal: The request body is not a "
    "well-formed XML document. The request body is refused: ";

// An internal document type whose entity of a few KB is declared once, and a
// body that references it in every one of many deeply nested elements: about
// 500 KB on the wire, hundreds of MB once expanded.
std::string entityDoctype(const std::string& root) {
    return "<!DOCTYPE " + root + " [<!ENTITY big \"" + std::string(4000, 'x') + "\">]>";
}
std::string nestedReferences(int depth, int copies) {
    std::string inner;
    for (int i = 0; i < depth; ++i) {
        inner += "<n>&big;";
    }
    for (int i = 0; i < depth; ++i) {
        inner += "</n>";
    }
    std::string all;
    for (int i = 0; i < copies; ++i) {
        all += inner;
    }
    return all;
}
std::string nested(int depth, const std::string& name = "n") {
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<" + name + ">";
    }
    for (int i = 0; i < depth; ++i) {
        text += "</" + name + ">";
    }
    return text;
}

// Root's flow whose one job definition carries the given extra elements (a
// job definition may hold any).
std::string flowWithJobContent(const std::string& name, const std::string& content,
                               const std::string& prolog = "") {
    const std::string full = "root:" + name;
    return prolog + "<TaskweaveReq MainEntry=\"" + full +
           "\" Operation=\"Schedule\" Owner=\"root\"><JobDef ExecutionType=\"link\" Name=\"" +
           full + ":step\"><UserName Value=\"root\"/>" + content +
           "</JobDef><TaskweaveDef Name=\"" + full +
           "\"><ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":step\"/></TaskweaveDef></TaskweaveReq>";
}

std::string submit(const DaemonRunner& daemon, const std::string& document) {
    return callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                      "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
}

class ClientXml : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(daemon.start()) << daemon.log(); }
    bool answersAtOnce() {
        return sendRequest(daemon.port(), "WKServerInfoService", "<WK_IsRealtime/>").status == 200;
    }
    DaemonRunner daemon{daemonflows::rootDemoOptions()};
};

}  // namespace

TEST_F(ClientXml, ARequestBodyWithADocumentTypeIsRefusedAndServingGoesOn) {
    const std::string bodies[] = {
        entityDoctype("WK_GetJID") + "<WK_GetJID><KRBTGT>" + nestedReferences(100, 1) +
            "</KRBTGT></WK_GetJID>",
        "<!DOCTYPE WK_IsRealtime><WK_IsRealtime/>",
        "<!DOCTYPE WK_IsRealtime SYSTEM \"/etc/passwd\"><WK_IsRealtime/>",
    };
    for (const std::string& body : bodies) {
        // A worker stuck in the first would keep this one waiting.
        auto other = std::async(std::launch::async, [&] { return answersAtOnce(); });
        RawResponse r = sendRaw(daemon.port(), buildRequest("WKServerInfoService", body), 30);
        EXPECT_TRUE(r.closedByServer) << body.substr(0, 80);
        EXPECT_EQ(r.raw.rfind(kRefused, 0), 0u) << r.raw.substr(0, 300);
        EXPECT_EQ(r.body, "") << body.substr(0, 80);
        EXPECT_TRUE(other.get());
    }
    EXPECT_TRUE(
        daemon.waitForLog("The request body is refused: A document type declaration is "
                          "not accepted in a request."));
    EXPECT_TRUE(answersAtOnce());
}

TEST_F(ClientXml, ElementsNestedBeyondTheBoundAreRefused) {
    // As deep as the bound allows is still a request.
    RawResponse r = sendRequest(daemon.port(), "WKServerInfoService",
                                "<WK_IsRealtime>" + nested(127) + "</WK_IsRealtime>");
    EXPECT_EQ(r.status, 200) << r.raw;
    for (int depth : {129, 100000}) {
        r = sendRequest(daemon.port(), "WKServerInfoService",
                        "<WK_IsRealtime>" + nested(depth) + "</WK_IsRealtime>");
        EXPECT_EQ(r.raw.rfind(kRefused, 0), 0u) << r.raw.substr(0, 300);
        EXPECT_EQ(r.body, "") << depth;
    }
    EXPECT_TRUE(daemon.waitForLog("The elements are nested deeper than 128 levels."));

    // A flow document too: the job definition holds the deep part.
    std::string answer = submit(daemon, flowWithJobContent("deep", nested(200)));
    EXPECT_EQ(elementText(answer, "return"), "4") << answer;
    EXPECT_NE(answer.find("nested deeper than 128 levels"), std::string::npos) << answer;
    EXPECT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                     "<flowName>root:deep</flowName>"),
                          "return"),
              "1");
    EXPECT_TRUE(answersAtOnce());
}

TEST_F(ClientXml, AFlowDocumentDeclaringEntitiesIsRefusedAtOnce) {
    // About 500 KB of deeply nested references to a 4 KB entity.
    const std::string document =
        flowWithJobContent("entities", nestedReferences(100, 360), entityDoctype("TaskweaveReq"));
    ASSERT_GT(document.size(), 400u * 1024);
    auto other = std::async(std::launch::async, [&] { return answersAtOnce(); });
    std::string answer = submit(daemon, document);
    EXPECT_EQ(elementText(answer, "return"), "4") << answer.substr(0, 500);
    EXPECT_NE(answer.find("internal subset"), std::string::npos) << answer.substr(0, 500);
    EXPECT_TRUE(other.get());

    // The installation's own document type is still taken, as every example
    // document names it.
    answer = submit(daemon, flowWithJobContent("typed", "",
                                               "<?xml version=\"1.0\"?>\n<!DOCTYPE TaskweaveReq "
                                               "SYSTEM \"TaskweaveDef30.dtd\">\n"));
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    EXPECT_TRUE(answersAtOnce());
}

// A large document that parses is still bounded where the daemon's work grows
// faster than the document: the scheduler looks each trigger condition up among
// all it holds, under its lock.
TEST_F(ClientXml, AFlowWithTooManyTriggerConditionsIsRefused) {
    std::string answer = callAsRoot(daemon, "WKCalendarService", "WK_AddCalendar",
                                    "<calendar_name>every</calendar_name><calendar_expr>*"
                                    "</calendar_expr><calendar_owner>root</calendar_owner>"
                                    "<calendar_desc/>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    auto document = [](const std::string& name, int count) {
        std::string events = "<Events CombinationType=\"Or\">";
        for (int i = 0; i < count; ++i) {
            events += "<Event GeneratorType=\"CalendarTime_v1\">every:" + std::to_string(i % 24) +
                      ":" + std::to_string(i % 60) + "%1@root</Event>";
        }
        events += "</Events>";
        std::string flow = flowWithJobContent(name, "");
        const std::string at = "<TaskweaveDef Name=\"root:" + name + "\">";
        return flow.insert(flow.find(at) + at.size(), events);
    };
    answer = submit(daemon, document("many", 20000));
    EXPECT_EQ(elementText(answer, "return"), "4") << answer.substr(0, 500);
    EXPECT_NE(answer.find("The flow root:many has more than 1000 trigger conditions."),
              std::string::npos)
        << answer.substr(0, 500);
    answer = submit(daemon, document("enough", 1000));
    EXPECT_EQ(elementText(answer, "return"), "0") << answer.substr(0, 500);
    EXPECT_EQ(elementText(callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                     "<flowName>root:enough</flowName>"),
                          "return"),
              "0");
}
