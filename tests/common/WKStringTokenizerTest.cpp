#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "common/WKStringTokenizer.h"

namespace {

// One script step: "T" reads a token, "S" skips delimiters, "R" takes the rest.
struct Step {
    char op;
    std::string expected;
};

struct Case {
    const char* name;
    std::string text;
    std::string delimiters;  // empty: the default " \t\n"
    std::vector<Step> steps;
};

}  // namespace

TEST(WKStringTokenizer, EdgeCases) {
    const std::vector<Case> cases = {
        {"comma and blank runs",
         "a, b,,c",
         " ,",
         {{'T', "a"}, {'T', "b"}, {'T', "c"}, {'T', ""}, {'T', ""}}},
        {"only delimiters", " ,, ", " ,", {{'T', ""}, {'R', " ,, "}, {'S', ""}}},
        {"quoted phrase",
         "set \"a b  c\"next word",
         "",
         {{'T', "set"}, {'T', "a b  c"}, {'T', "next"}, {'T', "word"}, {'T', ""}}},
        {"unclosed quote", "one \"two three", "", {{'T', "one"}, {'T', ""}, {'T', ""}, {'R', ""}}},
        {"catalogue line",
         "26001 = Cannot find = the manager",
         " =",
         {{'T', "26001"}, {'R', "Cannot find = the manager"}}},
        {"rest keeps position", "a  b c", "", {{'T', "a"}, {'R', "b c"}, {'T', "b"}, {'R', "c"}}},
        {"skip returns the run", "  \t x", "", {{'S', "  \t "}, {'T', "x"}, {'S', ""}}},
        {"empty text", "", "", {{'T', ""}, {'R', ""}}},
        {"tabs and newlines by default",
         "a\tb\nc",
         "",
         {{'T', "a"}, {'T', "b"}, {'T', "c"}, {'T', ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WKStringTokenizer tok = c.delimiters.empty() ? WKStringTokenizer(c.text)
                                                     : WKStringTokenizer(c.text, c.delimiters);
        for (const Step& step : c.steps) {
            std::string got;
            switch (step.op) {
                case 'T':
                    got = tok.nextToken();
                    break;
                case 'S':
                    got = tok.skipDelimiters();
                    break;
                default:
                    got = tok.rest();
                    break;
            }
            EXPECT_EQ(got, step.expected) << "step " << step.op;
        }
    }
}

TEST(WKStringTokenizer, OtherDelimitersForOneCall) {
    WKStringTokenizer tok("key=value list", " ");
    EXPECT_EQ(tok.nextToken("="), "key");
    EXPECT_EQ(tok.nextToken(), "=value");
    EXPECT_EQ(tok.nextToken(), "list");
}

TEST(WKStringTokenizer, SplitAppendsTokensWithoutTheQuoteRule) {
    struct SplitCase {
        std::string text;
        std::vector<std::string> expected;
    };
    const std::vector<SplitCase> cases = {
        {"", {"old"}},
        {",,,", {"old"}},
        {"a,,b,", {"old", "a", "b"}},
        {",x,\"y,z\"", {"old", "x", "\"y", "z\""}},
        {"tail", {"old", "tail"}},
    };
    for (const SplitCase& c : cases) {
        std::list<std::string> out = {"old"};
        WKStringTokenizer::split(c.text, out, ",");
        EXPECT_EQ(std::vector<std::string>(out.begin(), out.end()), c.expected) << c.text;
    }
}

TEST(WKStringTokenizer, SkipRunPassesTheRunAlsoAtTheEnd) {
    WKStringTokenizer tok("NAME = value ,=", " ,=");
    EXPECT_EQ(tok.nextToken(), "NAME");
    EXPECT_EQ(tok.skipRun(" ,="), " = ");
    EXPECT_EQ(tok.skipRun(" ,="), "");
    EXPECT_EQ(tok.nextToken(), "value");
    // Unlike skipDelimiters, a run that ends the text is passed and returned.
    EXPECT_EQ(tok.skipRun(" ,="), " ,=");
    EXPECT_EQ(tok.rest(), "");
}
