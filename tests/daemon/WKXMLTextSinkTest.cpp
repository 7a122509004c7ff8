// An answer written straight as text is byte for byte the answer made as a
// document and written out: the same writes go to both sinks, for what the
// document does on its own (attributes kept in name order, a name set twice
// keeping its last value, empty elements closed short, a text cut at a NUL,
// non-ASCII text) and for the escapes of text, attributes and sections.
#include <gtest/gtest.h>
#include <xercesc/dom/DOM.hpp>

#include <functional>
#include <string>
#include <vector>

#include "common/WKDateTime.h"
#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "daemon/WKXMLDOMSink.h"
#include "daemon/WKXMLTextSink.h"
#include "support/daemon/DaemonTestSupport.h"

namespace {

using Writes = std::function<void(WKXMLSink&)>;

std::string throughDocument(const Writes& writes) {
    xercesc::DOMElement* root = nullptr;
    daemontest::Document doc = daemontest::newDocument("R", &root);
    WKXMLDOMSink sink(root);
    writes(sink);
    return daemontest::serialize(doc.get());
}

std::string asText(const Writes& writes) {
    std::string text = "<R>";
    {
        WKXMLTextSink sink(text);
        writes(sink);
    }
    return text + "</R>";
}

}  // namespace

TEST(TextSink, WritesTheBytesTheDocumentGives) {
    WKXMLTranscoder::init();
    struct Case {
        const char* what;
        Writes writes;
    };
    const std::vector<Case> cases = {
        {"attributes in name order, the last of a name twice",
         [](WKXMLSink& s) {
             s.start("item");
             s.attribute("varValue", "1");
             s.attribute("Name", "first");
             s.attribute("varName", "v");
             s.attribute("Name", "second");
             s.end();
         }},
        {"empty elements, nested, and a value's both tags",
         [](WKXMLSink& s) {
             s.start("list");
             s.start("inner");
             s.end();
             s.value("empty", std::string());
             s.end();
             s.start("none");
             s.end();
         }},
        {"escapes of text and attributes",
         [](WKXMLSink& s) {
             s.start("e");
             s.attribute("a", "<&>\"'\t\n\r]]>");
             s.value("t", "<&>\"'\t\n\r]]>");
             s.end();
         }},
        {"non-ASCII text and a name, a NUL ends the text",
         [](WKXMLSink& s) {
             s.value("caf\xc3\xa9", "\xe2\x82\xac \xf0\x9f\x93\x88");
             s.value("cut", std::string("before\0after", 12));
             s.start("a");
             s.attribute("v", std::string("x\0y", 3));
             s.end();
         }},
        {"numbers, flags and times as the parameters write them",
         [](WKXMLSink& s) {
             s.value("i", -7);
             s.value("l", 9000000000L);
             s.value("d", 1.5);
             s.value("b", true);
             s.value("at", WKDateTime(0));
             s.value("never", WKDateTime(-1));
         }},
        {"an element made elsewhere, with a section holding its end mark",
         [](WKXMLSink& s) {
             s.start("wrap");
             xercesc::DOMElement* made = s.document()->createElement(WKXMLText("Event").get());
             made->setAttribute(WKXMLText("Name").get(), WKXMLText("n").get());
             made->appendChild(s.document()->createCDATASection(WKXMLText("a]]>b").get()));
             s.element(made);
             s.value("after", "x");
             s.end();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(asText(c.writes), throughDocument(c.writes));
    }
}

TEST(TextSink, RefusesTheNamesTheDocumentRefuses) {
    WKXMLTranscoder::init();
    for (const char* name :
         {"2bad", "a b", "", "-x", "a<b", "caf\xc3\xa9\xe2\x80\x8b", "x\xc2\xa0y"}) {
        SCOPED_TRACE(name);
        const Writes element = [name](WKXMLSink& s) { s.value(name, "v"); };
        const Writes attribute = [name](WKXMLSink& s) {
            s.start("e");
            s.attribute(name, "v");
            s.end();
        };
        for (const Writes& writes : {element, attribute}) {
            bool documentRefused = false;
            try {
                (void)throughDocument(writes);
            } catch (const xercesc::DOMException&) {
                documentRefused = true;
            }
            bool textRefused = false;
            try {
                (void)asText(writes);
            } catch (const xercesc::DOMException&) {
                textRefused = true;
            }
            EXPECT_TRUE(documentRefused);
            EXPECT_EQ(documentRefused, textRefused);
        }
    }
}
