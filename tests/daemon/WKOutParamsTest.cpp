// The answer document a request method writes: one element per output
// parameter, in the order written, and the value operations the XML writers use.

#include "daemon/WKOutParams.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/Referable.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKPolicyInfo.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKParamsHelpers.h"
#include "daemon/WKSerializerRegistry.h"
#include "support/daemon/DaemonTestSupport.h"

using daemontest::newDocument;
using daemontest::serialize;
using xercesc::DOMElement;

namespace {

// Gives each test a fresh document with an empty WK_TestResponse root. Tests write parameters
// through a WKOutParams on m_root and compare children() with the expected markup. The transcoder
// is initialised before the document is made, and every test that builds a document without this
// fixture must do the same itself.
class OutParams : public ::testing::Test {
  protected:
    void SetUp() override {
        WKXMLTranscoder::init();
        m_doc = newDocument("WK_TestResponse", &m_root);
    }
    // The answer root's children as text, without the root's own tags.
    std::string children() const {
        std::string all = serialize(m_doc.get());
        const std::string open = "<WK_TestResponse>";
        const std::string close = "</WK_TestResponse>";
        // An empty root is written as one self-closing tag of 18 characters, shorter than the 17
        // and 18 of the tag pair. Without this return the count below would wrap round and the
        // result would be ">" instead of nothing.
        if (all == "<WK_TestResponse/>") {
            return std::string();
        }
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so
        // cannot stand in a function that returns a string.
        EXPECT_EQ(0u, all.find(open)) << all;
        EXPECT_EQ(all.size() - close.size(), all.rfind(close)) << all;
        return all.substr(open.size(), all.size() - open.size() - close.size());
    }

    // Points into m_doc, which owns the node, so it is usable only as long as the document lives.
    DOMElement* m_root = nullptr;
    daemontest::Document m_doc;
};

TEST_F(OutParams, SimpleValuesListsAndVariablesAreWrittenAsText) {
    struct Case {
        const char* what;
        std::function<void(WKOutParams&)> write;
        std::string expected;
    };
    // The expected text leaves out the root element, so that one string serves both ways of
    // writing below.
    const std::vector<Case> cases = {
        {"int -1", [](WKOutParams& o) { o.setParam("return", -1); }, "<return>-1</return>"},
        {"bool false", [](WKOutParams& o) { o.setParam("ok", false); }, "<ok>false</ok>"},
        {"bool true", [](WKOutParams& o) { o.setParam("ok", true); }, "<ok>true</ok>"},
        {"long", [](WKOutParams& o) { o.setParam("n", 9000000000L); }, "<n>9000000000</n>"},
        {"text with markup", [](WKOutParams& o) { o.setParam("t", std::string("a<b&c")); },
         "<t>a&lt;b&amp;c</t>"},
        {"empty text keeps both tags", [](WKOutParams& o) { o.setParam("t", std::string()); },
         "<t></t>"},
        {"empty list", [](WKOutParams& o) { o.setParam("l", std::list<std::string>()); }, "<l/>"},
        {"list in order",
         [](WKOutParams& o) {
             // Given out of alphabetical order, so that a sorted result would fail.
             o.setParam("l", std::list<std::string>{"b", "a"});
         },
         "<l><item>b</item><item>a</item></l>"},
        {"variables with brackets, in name order",
         [](WKOutParams& o) {
             // Brackets may not stand in an XML element name, so each becomes its character code
             // in eight binary digits between double underscores: "[" is 91, 01011011, and "]" is
             // 93, 01011101. The map puts a[2] ahead of b although b is given first.
             o.setParam("vars", std::map<std::string, std::string>{{"b", "y"}, {"a[2]", "x"}});
         },
         "<vars><a__01011011__2__01011101__>x</a__01011011__2__01011101__><b>y</b></vars>"},
        {"server info attributes",
         [](WKOutParams& o) {
             // The second argument names the one child element and the map becomes its attributes.
             // The quote must be escaped here, as it would otherwise end the attribute's value.
             o.setParam("info", "server",
                        std::map<std::string, std::string>{{"Port", "7"}, {"Name", "q\"<&"}});
         },
         "<info><server Name=\"q&quot;&lt;&amp;\" Port=\"7\"/></info>"},
        {"proxy locations",
         [](WKOutParams& o) {
             o.setParam("proxies",
                        std::list<std::pair<std::string, std::string>>{{"p1", "/a"}, {"p2", "/b"}});
         },
         "<proxies><item><proxyName>p1</proxyName><proxyLocation>/a</proxyLocation></item>"
         "<item><proxyName>p2</proxyName><proxyLocation>/b</proxyLocation></item></proxies>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DOMElement* root = nullptr;
        // A new document for each case keeps one case's output out of the next; the fixture's own
        // document is not used here.
        daemontest::Document doc = newDocument("R", &root);
        WKOutParams out(root, 10.201);
        c.write(out);
        // The document form is compared with its root around it, the text form below without: for
        // the first case "<R><return>-1</return></R>" against "<return>-1</return>".
        EXPECT_EQ("<R>" + c.expected + "</R>", serialize(doc.get()));
        // Written as the answer's text, the same bytes.
        std::string text;
        WKOutParams written(text, 10.201);
        c.write(written);
        EXPECT_EQ(c.expected, text);
    }
}

TEST_F(OutParams, PolicyRecordIsOneItemWithTypeAndLife) {
    Ref<WKPolicyInfo> policy = new WKPolicyInfo();
    policy->setType("Age");
    policy->setLife(30);
    WKOutParams out(m_root, 0);
    out.setParam("policy", policy);
    std::string text = children();
    // Either order of the two attributes is accepted, since order carries no meaning in XML.
    EXPECT_TRUE(text == "<policy><item Type=\"Age\" Life=\"30\"/></policy>" ||
                text == "<policy><item Life=\"30\" Type=\"Age\"/></policy>")
        << text;
}

// The tree is 100 holding 101 and 102, with 103 inside 101. Children come before their holder and
// siblings in the order added, which gives 103, 101, 102, 100. The tree is built from the
// innermost exception outwards.
TEST_F(OutParams, ExceptionItemsComeNestedFirstInPostOrder) {
    WKCommonException n3(103, 3);
    WKCommonException n1(101, 4);
    n1.addNested(n3);
    WKCommonException n2(102, 5);
    WKCommonException e(100, 2);
    e << "outer";
    e.addNested(n1);
    e.addNested(n2);

    WKOutParams out(m_root, 0);
    out.setParam(WKOutParams::ERROR_MESSAGES, e);
    out.setParam(WKOutParams::RETURN, 4);

    // Takes the expected values from the exception's own getters. The text goes in unescaped, so
    // this fits only messages without markup.
    auto item = [](const WKException& x) {
        return "<item><ErrorCode>" + std::to_string(x.getCode()) + "</ErrorCode><Severity>" +
               std::to_string(x.getSeverity()) + "</Severity><ErrorMessage>" + x.getText() +
               "</ErrorMessage></item>";
    };
    EXPECT_EQ("<errormessages>" + item(n3) + item(n1) + item(n2) + item(e) +
                  "</errormessages><return>4</return>",
              children());
}

TEST_F(OutParams, ParametersFollowTheOrderOfWritingAndDetachRemovesTheAnswer) {
    WKOutParams out(m_root, 0);
    out.setParam("instanceId", std::string("fl:7"));
    out.setParam(WKOutParams::RETURN, 0);
    EXPECT_EQ("<instanceId>fl:7</instanceId><return>0</return>", children());

    out.detachResponse();
    EXPECT_EQ(nullptr, m_doc->getDocumentElement());
    // Serialized directly, because children() expects a root element and its substr would throw on
    // an empty string.
    EXPECT_EQ("", serialize(m_doc.get()));
    // A second detach finds nothing to remove.
    out.detachResponse();
}

// Brackets in a name can be rewritten, but "2 bad" begins with a digit and holds a blank and is
// refused. The whole parameter then stays out, the valid "ok" entry included.
TEST_F(OutParams, VariableNameThatStaysInvalidLeavesNoParameter) {
    WKOutParams out(m_root, 0);
    EXPECT_ANY_THROW(
        out.setParam("vars", std::map<std::string, std::string>{{"ok", "1"}, {"2 bad", "x"}}));
    EXPECT_EQ("", children());
    // Written as text, the same refusal and nothing of the parameter.
    std::string text;
    WKOutParams written(text, 0);
    // Written first to show that a refusal takes back only the failing parameter and keeps what
    // was already in the text.
    written.setParam("return", 0);
    EXPECT_ANY_THROW(
        written.setParam("vars", std::map<std::string, std::string>{{"ok", "1"}, {"2 bad", "x"}}));
    EXPECT_EQ("<return>0</return>", text);
}

// Objects of a layer above, as the engine's are: the answer knows them only
// through the writers registered for their types.
struct Note {
    std::string text;
};
struct Sheet : Referable {
    std::string title;
};

// Writers are found by the exact type registered. The one for Note fills an item element per list
// entry, while the one for Ref<Sheet> fills the parameter's own element.
TEST_F(OutParams, EngineObjectsAreWrittenByTheirRegisteredWriters) {
    WKSerializerRegistry::registerWriter<Note>([](DOMElement* item, const Note& note, double) {
        appendValueElement(item, "text", note.text);
    });
    WKSerializerRegistry::registerWriter<Ref<Sheet>>(
        [](DOMElement* element, const Ref<Sheet>& sheet, double version) {
            // The writer dereferences the sheet unchecked, so a null Ref must not reach it; the
            // "none" parameter below comes out as an empty element.
            appendValueElement(element, "title", sheet->title);
            // The version given to the WKOutParams constructor arrives here, 9.5 in this test.
            appendValueElement(element, "client", version);
        });
    Ref<Sheet> sheet = new Sheet();
    sheet->title = "a<b";
    WKOutParams out(m_root, 9.5);
    out.setParam("notes", std::list<Note>{{"b"}, {"a"}});
    out.setParam("sheet", sheet);
    out.setParam("none", Ref<Sheet>());
    out.setParam("empty", std::list<Note>());
    EXPECT_EQ(children(),
              "<notes><item><text>b</text></item><item><text>a</text></item></notes>"
              "<sheet><title>a&lt;b</title><client>9.5</client></sheet><none/><empty/>");

    // A type nobody registered a writer for: refused, nothing appended.
    LogCapture log;
    // The registry is shared through static calls, so this removes both writers for any later code
    // too, until they are registered again.
    WKSerializerRegistry::clear();
    // A try block instead of EXPECT_THROW, because the exception's code is checked as well.
    try {
        out.setParam("late", std::list<Note>{{"c"}});
        ADD_FAILURE() << "written";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
    }
    EXPECT_THROW(
        out.setParam("vars", WKJobVariablesTable(), WKJobVariablesTable(), WKJobVariablesTable()),
        WKCommonException);
    // The earlier parameters are still in the answer, so the refused ones are looked for by name.
    EXPECT_EQ(children().find("late"), std::string::npos);
    EXPECT_EQ(children().find("vars"), std::string::npos);
    // One entry for each of the two refusals, the list of notes and the variables tables.
    EXPECT_EQ(log.count("No XML writer is registered for objects of the type"), 2) << log.text();
}

TEST(ParamsHelpers, EachTypeAppendsItsText) {
    WKXMLTranscoder::init();
    DOMElement* root = nullptr;
    daemontest::Document doc = newDocument("p", &root);
    EXPECT_TRUE(appendValueElement(root, "s", std::string("x&y")));
    // A string literal converts to bool more readily than to std::string, so this pins that
    // "plain" is written and not "true".
    EXPECT_TRUE(appendValueElement(root, "c", "plain"));
    EXPECT_TRUE(appendValueElement(root, "i", -42));
    EXPECT_TRUE(appendValueElement(root, "l", -5000000000L));
    EXPECT_TRUE(appendValueElement(root, "d", 0.5));
    EXPECT_TRUE(appendValueElement(root, "b", true));
    EXPECT_TRUE(appendValueElement(root, "f", false));
    EXPECT_EQ(
        "<p><s>x&amp;y</s><c>plain</c><i>-42</i><l>-5000000000</l><d>0.5</d><b>true</b>"
        "<f>false</f></p>",
        serialize(doc.get()));
}

TEST(ParamsHelpers, DateTimeWritesTimeChildAndRefusesNegativeSeconds) {
    // The written time carries its zone, so the zone is fixed first; tzset makes the C library
    // take up the change. The setting stays in force for tests that run later in the same process.
    setenv("TZ", "UTC", 1);
    tzset();
    WKXMLTranscoder::init();
    DOMElement* root = nullptr;
    daemontest::Document doc = newDocument("p", &root);
    // A refused time returns false and must not leave an empty "before" element behind. Zero,
    // tried next, is the smallest value accepted.
    EXPECT_FALSE(appendValueElement(root, "before", WKDateTime(static_cast<time_t>(-3600))));
    EXPECT_EQ("<p/>", serialize(doc.get()));
    EXPECT_TRUE(appendValueElement(root, "epoch", WKDateTime(static_cast<time_t>(0))));
    EXPECT_EQ("<p><epoch><time>0@GMT+00:00</time></epoch></p>", serialize(doc.get()));
}

}  // namespace
