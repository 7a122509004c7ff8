// Documents written as compact UTF-8 XML text in one write.

#include "daemon/WKXMLSerializer.h"

#include <gtest/gtest.h>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/XMLFormatter.hpp>

#include <functional>
#include <string>
#include <vector>

#include "common/WKXMLText.h"
#include "common/WKXMLTranscoder.h"
#include "support/daemon/DaemonTestSupport.h"

using xercesc::DOMDocument;
using xercesc::DOMElement;

namespace {

// Counts the writes it receives.
class CountingStream final : public WKOutputStream {
  public:
    WKOutputStream& write(const std::string& text) override {
        ++writes;
        collected += text;
        return *this;
    }
    int writes = 0;
    std::string collected;
};

TEST(XMLSerializer, NodesAreWrittenInTheirCompactForms) {
    WKXMLTranscoder::init();
    auto x = [](const char* text) { return WKXMLText(text); };
    struct Case {
        const char* what;
        std::function<void(DOMDocument&, DOMElement&)> build;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no children: short form", [](DOMDocument&, DOMElement&) {}, "<r/>"},
        {"empty text child: both tags",
         [&](DOMDocument& d, DOMElement& r) { r.appendChild(d.createTextNode(x("").get())); },
         "<r></r>"},
        {"text escaped",
         [&](DOMDocument& d, DOMElement& r) {
             r.appendChild(d.createTextNode(x("a<b&c>d\"e").get()));
         },
         "<r>a&lt;b&amp;c&gt;d\"e</r>"},
        {"attributes escaped",
         [&](DOMDocument&, DOMElement& r) {
             r.setAttribute(x("m").get(), x("").get());
             r.setAttribute(x("n").get(), x("say \"a<b&c\"").get());
         },
         "<r m=\"\" n=\"say &quot;a&lt;b&amp;c&quot;\"/>"},
        {"CDATA as is",
         [&](DOMDocument& d, DOMElement& r) {
             r.appendChild(d.createCDATASection(x("a<b&c").get()));
         },
         "<r><![CDATA[a<b&c]]></r>"},
        {"CDATA holding its own end is split",
         [&](DOMDocument& d, DOMElement& r) {
             r.appendChild(d.createCDATASection(x("]]>x]]]>").get()));
         },
         "<r><![CDATA[]]]]><![CDATA[>x]]]]]><![CDATA[>]]></r>"},
        {"comment as is",
         [&](DOMDocument& d, DOMElement& r) { r.appendChild(d.createComment(x(" a<b ").get())); },
         "<r><!-- a<b --></r>"},
        {"processing instructions with and without data",
         [&](DOMDocument& d, DOMElement& r) {
             r.appendChild(d.createProcessingInstruction(x("pi").get(), x("k=v").get()));
             r.appendChild(d.createProcessingInstruction(x("bare").get(), x("").get()));
         },
         "<r><?pi k=v?><?bare?></r>"},
        {"nesting without line breaks",
         [&](DOMDocument& d, DOMElement& r) {
             DOMElement* a = d.createElement(x("a").get());
             a->appendChild(d.createElement(x("b").get()));
             r.appendChild(a);
             r.appendChild(d.createTextNode(x("t").get()));
         },
         "<r><a><b/></a>t</r>"},
        {"non-ASCII text in UTF-8",
         [&](DOMDocument& d, DOMElement& r) {
             r.appendChild(d.createTextNode(x("gr\xc3\xbc\xc3\x9f").get()));
         },
         "<r>gr\xc3\xbc\xc3\x9f</r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DOMElement* root = nullptr;
        daemontest::Document doc = daemontest::newDocument("r", &root);
        c.build(*doc, *root);
        CountingStream out;
        WKXMLSerializer(&out).serialize(doc.get());
        // No declaration, and the whole document in one write.
        EXPECT_EQ(c.expected, out.collected);
        EXPECT_EQ(1, out.writes);
    }
}

TEST(XMLSerializer, ParsedDocumentRoundTripsThroughAStringStream) {
    WKXMLTranscoder::init();
    const std::string text =
        "<?xml version=\"1.0\"?><WK_Req a=\"1\"><!--c--><p>x &amp; y</p><q/></WK_Req>";
    daemontest::Parsed parsed(text);
    std::string out;
    WKStringOutputStream stream(out);
    WKXMLSerializer(&stream).serialize(parsed.document());
    EXPECT_EQ("<WK_Req a=\"1\"><!--c--><p>x &amp; y</p><q/></WK_Req>", out);
}

// What the library's own formatter writes for the text with the escapes.
std::string formatted(const std::u16string& text, xercesc::XMLFormatter::EscapeFlags escapes) {
    xercesc::MemBufFormatTarget target(1023);
    xercesc::XMLFormatter out("UTF-8", nullptr, &target, xercesc::XMLFormatter::NoEscapes,
                              xercesc::XMLFormatter::UnRep_CharRef);
    out << escapes << reinterpret_cast<const XMLCh*>(text.c_str());
    return std::string(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
}

// Answers must not change with the way their text is made: every character of
// the basic plane, and a pair beyond it, comes out in text and in attribute
// values exactly as the library's formatter writes it.
TEST(XMLSerializer, EveryCharacterIsWrittenAsTheLibraryFormatterWritesIt) {
    WKXMLTranscoder::init();
    std::u16string all;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            all += static_cast<char16_t>(c);
        }
    }
    all += u"\U0001F600";
    const auto* text = reinterpret_cast<const XMLCh*>(all.c_str());

    DOMElement* root = nullptr;
    daemontest::Document doc = daemontest::newDocument("r", &root);
    root->appendChild(doc->createTextNode(text));
    CountingStream inText;
    WKXMLSerializer(&inText).serialize(doc.get());
    EXPECT_TRUE(inText.collected ==
                "<r>" + formatted(all, xercesc::XMLFormatter::CharEscapes) + "</r>");

    DOMElement* attributed = nullptr;
    daemontest::Document second = daemontest::newDocument("r", &attributed);
    attributed->setAttribute(WKXMLText("a").get(), text);
    CountingStream inAttribute;
    WKXMLSerializer(&inAttribute).serialize(second.get());
    EXPECT_TRUE(inAttribute.collected ==
                "<r a=\"" + formatted(all, xercesc::XMLFormatter::AttrEscapes) + "\"/>");
}

}  // namespace
