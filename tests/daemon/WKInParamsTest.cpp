// Typed reads of a request's parameters from the children of its root element.

#include "daemon/WKInParams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKXMLTranscoder.h"
#include "support/daemon/DaemonTestSupport.h"

namespace {

// SetUp runs before each test, so the transcoder is ready before any document is parsed.
class InParams : public ::testing::Test {
  protected:
    void SetUp() override { WKXMLTranscoder::init(); }
};

// Only the first child of that name is read, and its text ends at the first node that is neither
// text nor CDATA. The comment in split therefore hides "after", and nested gives an empty string
// because it starts with an element. An empty element still overwrites the old value.
TEST_F(InParams, TextReadsTheFirstMatchingChildUpToAnyOtherNode) {
    daemontest::Parsed doc(
        "<WK_Req><flowName>first</flowName><flowName>second</flowName>"
        "<empty/><split>before<!-- note -->after</split><cdata><![CDATA[a<b]]></cdata>"
        "<nested><x>1</x></nested></WK_Req>");
    WKInParams in(doc.root());
    struct Case {
        const char* name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"flowName", "first"}, {"empty", ""}, {"split", "before"}, {"cdata", "a<b"}, {"nested", ""},
    };
    for (const Case& c : cases) {
        std::string value = "untouched";
        in.getParam(c.name, value);
        EXPECT_EQ(c.expected, value) << c.name;
    }
}

// Matching is exact, so capitals or a leading blank do not make a text true. An empty element
// leaves the variable as it was, which is why it is tried from both values.
TEST_F(InParams, TruthValuesAcceptOnlyTheFourExactTexts) {
    struct Case {
        const char* text;
        bool from;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"true", false, true},   {"1", false, true},     {"false", true, false},
        {"0", true, false},      {"TRUE", false, false}, {"yes", false, false},
        {" true", false, false}, {"", true, true},       {"", false, false},
    };
    for (const Case& c : cases) {
        std::string xml = std::string("<WK_Req><flag>") + c.text + "</flag></WK_Req>";
        daemontest::Parsed doc(xml);
        WKInParams in(doc.root());
        bool value = c.from;
        in.getParam("flag", value);
        EXPECT_EQ(c.expected, value) << "\"" << c.text << "\" from " << c.from;
    }
}

// Reading stops at the first character that is no digit, so "12abc" gives 12. Text without leading
// digits gives 0, and so does an empty element, which unlike a truth value replaces the 99.
TEST_F(InParams, NumbersTakeTheLeadingDigits) {
    struct Case {
        const char* text;
        int expected;
    };
    const std::vector<Case> cases = {{"12abc", 12}, {"abc", 0}, {"-7", -7}, {"", 0}};
    for (const Case& c : cases) {
        std::string xml = std::string("<WK_Req><n>") + c.text + "</n></WK_Req>";
        daemontest::Parsed doc(xml);
        WKInParams in(doc.root());
        int value = 99;
        in.getParam("n", value);
        EXPECT_EQ(c.expected, value) << c.text;
        int64_t wide = 99;
        in.getParam("n", wide);
        EXPECT_EQ(c.expected, wide) << c.text;
    }
    // This is 2 to the power of 33, which only the 64-bit form can hold.
    daemontest::Parsed big("<WK_Req><n>8589934592</n></WK_Req>");
    int64_t wide = 0;
    WKInParams(big.root()).getParam("n", wide);
    EXPECT_EQ(INT64_C(8589934592), wide);
}

// Names are compared with their case. The exception carries the name as it was asked for, and the
// caller's variable keeps its value.
TEST_F(InParams, NameInAnotherCaseIsMissingAndNamesItself) {
    daemontest::Parsed doc("<WK_Req><flowName>f</flowName></WK_Req>");
    WKInParams in(doc.root());
    std::string text = "untouched";
    try {
        in.getParam("flowname", text);
        FAIL() << "no exception";
    } catch (const WKParamException& e) {
        EXPECT_EQ(16001, e.getCode());
        EXPECT_EQ(3, e.getSeverity());
        // Ends the test on a wrong count, so the element read next exists.
        ASSERT_EQ(1u, e.getParameters().size());
        EXPECT_EQ("flowname", e.getParameters()[0]);
    }
    EXPECT_EQ("untouched", text);
    // Every value type raises the same.
    bool flag = false;
    int number = 0;
    int64_t wide = 0;
    EXPECT_THROW(in.getParam("FLOWNAME", flag), WKParamException);
    EXPECT_THROW(in.getParam("Flowname", number), WKParamException);
    EXPECT_THROW(in.getParam("missing", wide), WKParamException);
}

}  // namespace
