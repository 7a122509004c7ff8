/*
 * Checks the conversion between UTF-8 and the UTF-16 text of Xerces, and the code that relies on
 * it: reading DOM nodes and attributes, and writing a policy record as attributes. Conversion
 * works between init and cleanup of one shared transcoder, which the fixture calls around each of
 * its tests. WKXMLText holds a converted string for the length of a Xerces call, and results are
 * read back as UTF-8 for comparison. The life-cycle test manages init and cleanup itself, and the
 * version test needs neither.
 */
#include "common/WKXMLTranscoder.h"

#include <gtest/gtest.h>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMImplementation.hpp>
#include <xercesc/dom/DOMImplementationRegistry.hpp>
#include <xercesc/dom/DOMNamedNodeMap.hpp>
#include <xercesc/util/XMLException.hpp>

#include <memory>
#include <string>

#include "common/Ref.h"
#include "common/WKException.h"
#include "common/WKPolicyInfo.h"
#include "common/WKUtils.h"
#include "common/WKXMLText.h"
#include "common/WKXMLUtils.h"

XERCES_CPP_NAMESPACE_USE

namespace {

class WKXMLTranscoderTest : public ::testing::Test {
  protected:
    void SetUp() override { WKXMLTranscoder::init(); }
    // Runs after the locals of the test body are gone, so a Document is released before the
    // cleanup.
    void TearDown() override { WKXMLTranscoder::cleanup(); }
};

// A document with one root element, released at the end of the test.
class Document {
  public:
    Document() {
        DOMImplementation* impl =
            DOMImplementationRegistry::getDOMImplementation(WKXMLText("Core").get());
        // The temporary texts live until the end of this statement; the document keeps its own
        // copy of the name.
        m_doc = impl->createDocument(nullptr, WKXMLText("Root").get(), nullptr);
    }
    // The caller of createDocument owns the document; releasing it also frees its nodes, so root()
    // must not be used after that. A copy would release it twice, hence no copying.
    ~Document() { m_doc->release(); }
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    DOMElement* root() const { return m_doc->getDocumentElement(); }

  private:
    DOMDocument* m_doc = nullptr;
};

}  // namespace

// The literal is broken after \x9F because the following "e" is a hex digit and would be read as
// part of the escape.
TEST_F(WKXMLTranscoderTest, NonAsciiRoundTrip) {
    // Two-, three- and four-byte sequences; the last becomes a surrogate pair.
    const std::string text =
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9D\x84\x9E!";
    std::unique_ptr<XMLCh[]> wide = WKXMLTranscoder::getXMLTranscoder()->transcode(text.c_str());
    ASSERT_NE(nullptr, wide);
    // The last character, U+1D11E, less 0x10000 leaves 0xD11E: its upper bits 0x34 give D834, its
    // lower ten bits 0x11E give DD1E. The closing 0 is compared too, so a missing terminator would
    // show.
    const XMLCh expected[] = {u'G',   u'r', 0x00FC, 0x00DF, u'e', u' ', 0x65E5,
                              0x672C, u' ', 0xD834, 0xDD1E, u'!', 0};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i) {
        EXPECT_EQ(expected[i], wide[i]) << "at " << i;
    }
    EXPECT_EQ(text, WKXMLTranscoder::toString(wide.get()));
    EXPECT_EQ(text, WKXMLTranscoder::toString(WKXMLText(text).get()));
}

TEST_F(WKXMLTranscoderTest, EmptyAndNullTexts) {
    // Empty text yields an array holding just the terminator, null yields null; toString turns
    // both into "", so the difference is lost on the way back.
    std::unique_ptr<XMLCh[]> empty = WKXMLTranscoder::getXMLTranscoder()->transcode("");
    ASSERT_NE(nullptr, empty);
    EXPECT_EQ(0, empty[0]);
    EXPECT_EQ(nullptr, WKXMLTranscoder::getXMLTranscoder()->transcode(nullptr));
    EXPECT_EQ(nullptr, WKXMLText(static_cast<const char*>(nullptr)).get());
    EXPECT_EQ("", WKXMLTranscoder::toString(nullptr));
    EXPECT_EQ("", WKXMLTranscoder::toString(empty.get()));
}

// Bad text either way is refused, never shortened or passed on as non-UTF-8.
TEST_F(WKXMLTranscoderTest, MalformedTextThrows) {
    // A high surrogate needs a low one directly after it: here a letter follows, then the end of
    // the text, and last a low one stands alone.
    const XMLCh highThenLetter[] = {u'a', 0xD834, u'b', 0};
    const XMLCh highAtEnd[] = {u'a', 0xD834, 0};
    const XMLCh lowAlone[] = {u'a', 0xDD1E, u'b', 0};
    for (const XMLCh* wide : {highThenLetter, highAtEnd, lowAlone}) {
        EXPECT_THROW(WKXMLTranscoder::toString(wide), XMLException);
    }
    // In turn: a byte that UTF-8 never uses, a two-byte sequence cut off by the end, one followed
    // by "(" instead of a continuation byte, and an encoding of the surrogate D800.
    const char* const narrow[] = {
        "a\xFF"
        "b",
        "ab\xC3", "\xC3(x", "\xED\xA0\x80"};
    for (const char* text : narrow) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WKXMLTranscoder::getXMLTranscoder()->transcode(text), XMLException);
        // Braces are needed: with parentheses this statement would declare a new variable called
        // text and convert nothing.
        EXPECT_THROW(WKXMLText{text}, XMLException);
    }
}

// Stands outside the fixture because it must begin with no transcoder set up.
TEST(WKXMLTranscoderLifeTest, UseOutsideInitAndCleanupThrows) {
    try {
        WKXMLTranscoder::getXMLTranscoder();
        FAIL() << "no exception before init";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(2, e.getCode());
    }
    WKXMLTranscoder::init();
    WKXMLTranscoder* first = WKXMLTranscoder::getXMLTranscoder();
    WKXMLTranscoder::init();  // a second init keeps the instance
    EXPECT_EQ(first, WKXMLTranscoder::getXMLTranscoder());
    // One cleanup ends the use even after two calls of init: they are not counted.
    WKXMLTranscoder::cleanup();
    // Null gives "" while a transcoder exists, but without one it throws: the missing instance is
    // noticed even when there is nothing to convert.
    EXPECT_THROW(WKXMLTranscoder::toString(nullptr), WKCommonException);
    EXPECT_THROW(WKXMLText("x"), WKCommonException);
}

TEST_F(WKXMLTranscoderTest, NodeNamesValuesAndAttributes) {
    Document doc;
    DOMElement* root = doc.root();
    root->setAttribute(WKXMLText("Name").get(), WKXMLText("fl\xC3\xB6w 1").get());
    root->setAttribute(WKXMLText("Empty").get(), WKXMLText("").get());

    EXPECT_EQ("Root", WKXMLUtils::getNodeName(root));
    EXPECT_EQ("", WKXMLUtils::getNodeValue(root));  // elements have no value
    EXPECT_EQ("", WKXMLUtils::getNodeName(nullptr));
    EXPECT_EQ("", WKXMLUtils::getNodeValue(nullptr));
    DOMNode* attribute = root->getAttributes()->getNamedItem(WKXMLText("Name").get());
    EXPECT_EQ("Name", WKXMLUtils::getNodeName(attribute));

    EXPECT_EQ("fl\xC3\xB6w 1", WKXMLUtils::getAttribute(root, "Name"));
    // An empty attribute and a missing one both read as "", so a caller who must tell them apart
    // has to look at the node itself.
    EXPECT_EQ("", WKXMLUtils::getAttribute(root, "Empty"));
    EXPECT_EQ("", WKXMLUtils::getAttribute(root, "Missing"));
    EXPECT_EQ("", WKXMLUtils::getAttribute(root, nullptr));
    EXPECT_EQ("", WKXMLUtils::getAttribute(nullptr, "Name"));
}

// Zero means the same version. The characters compared are "10.", so what follows the first dot
// does not matter, and "10" sorts lower because it ends before the dot. Null and empty text give
// exactly -1.
TEST(WKUtilsVersionTest, IsSameVersionComparesFirstThreeCharacters) {
    EXPECT_EQ(0, WKUtils::isSameVersion("10.1"));
    EXPECT_EQ(0, WKUtils::isSameVersion("10.3.0"));
    EXPECT_EQ(0, WKUtils::isSameVersion("10.20"));
    EXPECT_GT(WKUtils::isSameVersion("11.0"), 0);
    EXPECT_GT(WKUtils::isSameVersion("9.1"), 0);  // byte-wise: "9" sorts after "1"
    EXPECT_LT(WKUtils::isSameVersion("1"), 0);
    EXPECT_LT(WKUtils::isSameVersion("10"), 0);
    EXPECT_EQ(-1, WKUtils::isSameVersion(""));
    EXPECT_EQ(-1, WKUtils::isSameVersion(nullptr));
}

TEST_F(WKXMLTranscoderTest, PolicyInfoWritesItsAttributes) {
    struct Case {
        const char* type;
        int life;
        const char* typeAttribute;  // null: absent
        const char* lifeAttribute;
    };
    const Case cases[] = {
        {"", 0, nullptr, "0"},  // a fresh record
        {"Count", -1, "Count", nullptr}, {"Time", 72, "Time", "72"},
        {"", -5, nullptr, nullptr},      {"Count", 2147483647, "Count", "2147483647"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + std::to_string(c.life));
        // A new document for each row, so no attribute of the previous one is counted.
        Document doc;
        Ref<WKPolicyInfo> info(new WKPolicyInfo());
        // The first row skips the setters and so checks the values a new record starts with.
        if (c.life != 0 || c.type[0] != '\0') {
            info->setType(c.type);
            info->setLife(c.life);
        }
        EXPECT_EQ(c.type, info->getType());
        EXPECT_EQ(c.life, info->getLife());
        info->toXML(doc.root());
        // getAttribute cannot tell absent from empty, so the count proves that an empty type and a
        // negative life are left out, while a life of 0 is written.
        EXPECT_EQ((c.typeAttribute ? 1U : 0U) + (c.lifeAttribute ? 1U : 0U),
                  doc.root()->getAttributes()->getLength());
        EXPECT_EQ(c.typeAttribute ? c.typeAttribute : "",
                  WKXMLUtils::getAttribute(doc.root(), "Type"));
        EXPECT_EQ(c.lifeAttribute ? c.lifeAttribute : "",
                  WKXMLUtils::getAttribute(doc.root(), "Life"));
    }
}
