// The file condition language: what each text parses to, the error each bad
// text gives with what it names, and the canonical text written back.
#include "trigger/WKFileExpression.h"

#include <gtest/gtest.h>

#include <string>

#include "common/WKException.h"
#include "support/LogCapture.h"

namespace {

struct Parsed {
    int code = 0;  // 0 when it parsed
    std::string parameter;
    WKFileExpression expression;
};

Parsed parse(const std::string& text) {
    Parsed result;
    try {
        result.expression.parse(text);
    } catch (const WKFileException& e) {
        result.code = e.getCode();
        result.parameter = e.getParameters().empty() ? std::string() : e.getParameters().front();
        EXPECT_EQ(e.getFile(), "WKFileExpression");
        EXPECT_EQ(e.getSeverity(), 3);
    }
    return result;
}

}  // namespace

TEST(FileExpression, TextsParseToTheirConditions) {
    LogCapture log;
    struct Case {
        const char* text;
        int type;
        int op;
        const char* host;
        const char* path;
        int64_t value;
        const char* canonical;
    };
    const int64_t none = WKFileExpression::kValueNone;
    const Case cases[] = {
        {"exist(/a/b)", 2, 1, "", "/a/b", none, "exist(/a/b)"},
        {"exist /a/b", 2, 1, "", "/a/b", none, "exist(/a/b)"},
        {"exist /a/my file", 2, 1, "", "/a/myfile", none, "exist(/a/myfile)"},
        {"exist(/a/my file)", 2, 1, "", "/a/my file", none, "exist(/a/my file)"},
        {"exist( /a/b )", 2, 1, "", " /a/b ", none, "exist( /a/b )"},
        {"!exist(/a/b)", 2, 2, "", "/a/b", none, "!exist(/a/b)"},
        {"! exist(/a/b)", 2, 2, "", "/a/b", none, "!exist(/a/b)"},
        {"arrival(/d/*.dat)", 1, 1, "", "/d/*.dat", none, "arrival(/d/*.dat)"},
        {"size(/a/b)>=100", 4, 7, "", "/a/b", 100, "size(/a/b)>=100"},
        {"size(/a/b)>100", 4, 5, "", "/a/b", 100, "size(/a/b)>100"},
        {"size(/a/b)==100", 4, 3, "", "/a/b", 100, "size(/a/b)==100"},
        {"size(/a/b)!=100", 4, 4, "", "/a/b", 100, "size(/a/b)!=100"},
        {"size(/a/b) > 100", 4, 5, "", "/a/b", 100, "size(/a/b)>100"},
        {"age(/a/b)<=30", 3, 8, "", "/a/b", 30, "age(/a/b)<=30"},
        {"age(/a/b)<5", 3, 6, "", "/a/b", 5, "age(/a/b)<5"},
        {"arrival(/a/b)>5", 1, 5, "", "/a/b", 5, "arrival(/a/b)>5"},
        {"exist(h:/x)", 2, 1, "h", "/x", none, "exist(h:/x)"},
        {"exist(c:/x)", 2, 1, "", "c:/x", none, "exist(c:/x)"},
        {"exist(in/orders.dat)", 2, 1, "", "in/orders.dat", none, "exist(in/orders.dat)"},
        {"size(/a/b)>12345678901", 4, 5, "", "/a/b", 12345678901LL, "size(/a/b)>12345678901"},
        {"size(/a/b)>12abc", 4, 5, "", "/a/b", 12, "size(/a/b)>12"},
        {"size(/a/b)>-3", 4, 5, "", "/a/b", -3, "size(/a/b)>18446744073709551613"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        ASSERT_EQ(p.code, 0) << c.text << ": " << p.parameter;
        const WKFileExpression& e = p.expression;
        EXPECT_EQ(e.getType(), c.type) << c.text;
        EXPECT_EQ(e.getOperator(), c.op) << c.text;
        EXPECT_EQ(e.getHost(), c.host) << c.text;
        EXPECT_EQ(e.getPath(), c.path) << c.text;
        EXPECT_EQ(e.getValue(), c.value) << c.text;
        EXPECT_EQ(e.getText(), c.canonical) << c.text;
        EXPECT_TRUE(e.isValid()) << c.text;
        // The canonical text reads back as the same condition.
        EXPECT_EQ(parse(e.getText()).expression, e) << c.text;
    }
}

TEST(FileExpression, BadTextsNameWhatIsWrong) {
    LogCapture log;
    struct Case {
        const char* text;
        int code;
        const char* parameter;
    };
    const Case cases[] = {
        {" !exist(/a/b)", 14002, " !exist(/a/b)"},
        {"!arrival(/a/b)", 14003, "arrival"},
        {"exist(/a/b)!", 14004, "exist"},
        {"size(/a/b)=100", 14004, "size"},
        {"size(/a/b)>", 14004, "size"},
        {"size /a/b > 100", 14003, "size"},
        {"exist()", 14005, ""},
        {"exist(/a/b)(/c)", 14002, "exist(/a/b)(/c)"},
        {"exist/a/b)", 14002, "exist/a/b)"},
        {"exist(agenda)", 14004, "exist"},
        {"size(/a/b)<>1", 14002, "size(/a/b)<>1"},
        {"age(/a/b)", 14003, "age"},
        {"", 14002, ""},
        {"copy(/a/b)", 14002, "copy(/a/b)"},
        // A misspelt keyword is named as written, not cut into a keyword and
        // the start of a file name.
        {"exists(/tmp/x)", 14003, "exists"},
        {"sizeof(/tmp/x)>1", 14003, "sizeof"},
        {"ageing(/tmp/x)>1", 14003, "ageing"},
        {"existence(/tmp/x)", 14003, "existence"},
        {"arrivalx(/tmp/x)", 14003, "arrivalx"},
        {"!exists(/tmp/x)", 14003, "exists"},
        {"!gone(/tmp/x)", 14003, "gone"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_EQ(p.code, c.code) << c.text;
        EXPECT_EQ(p.parameter, c.parameter) << c.text;
    }
}

TEST(FileExpression, ComparisonsAndTheNewState) {
    WKFileExpression fresh;
    EXPECT_FALSE(fresh.isValid());
    EXPECT_EQ(fresh.getText(), "?()??");
    struct Case {
        const char* text;
        int64_t value;
        bool holds;
    };
    const Case cases[] = {
        {"size(/f)>100", 101, true}, {"size(/f)>100", 100, false},  {"size(/f)>=100", 100, true},
        {"size(/f)<100", -5, true},  {"size(/f)<=100", 101, false}, {"size(/f)==7", 7, true},
        {"size(/f)!=7", 7, false},   {"exist(/f)", 0, false},
    };
    for (const Case& c : cases) {
        WKFileExpression e;
        e.parse(c.text);
        EXPECT_EQ(e.compare(c.value), c.holds) << c.text << " " << c.value;
    }
    EXPECT_EQ(WKFileExpression::typeName(9), "?");
    EXPECT_EQ(WKFileExpression::operatorText(-1), "?");
    EXPECT_EQ(WKFileExpression::operatorCode(""), WKFileExpression::kOpEmpty);
    EXPECT_EQ(WKFileExpression::typeCode("Exist"), WKFileExpression::kTypeNone);
}
