// The method lists of the site's submission programs, their arguments quoted
// for the shell, the switch command's -a check and job texts with ranges.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/xdr/valuePairs.h"
#include "batchlib/submit/esubMethods.h"
#include "batchlib/xdr/jobSubReq.h"

namespace {

struct Method {
    std::string name;
    std::string args;  // "<none>" without parentheses
    std::string rawArgs;
};

// The list of the text as name/args/rawArgs, or the result code.
int parsed(const std::string& text, std::vector<Method>* out) {
    vyList* list = nullptr;
    int rc = addEsub(text.c_str(), &list);
    if (rc != 0) {
        // A refused text must hand back no list, which is why this path returns without freeing
        // anything.
        EXPECT_EQ(list, nullptr);
        return rc;
    }
    // The list is a ring whose head is the sentinel, so the walk ends on coming back to it; the
    // head itself is no esubNode. An empty text may leave list null, which the first condition
    // covers.
    for (vyListEntry* e = list != nullptr ? list->forw : nullptr;
         e != nullptr && e != reinterpret_cast<vyListEntry*>(list); e = e->forw) {
        // The cast relies on the link fields standing at the start of esubNode.
        esubNode* node = reinterpret_cast<esubNode*>(e);
        out->push_back({node->name, node->args != nullptr ? node->args : "<none>",
                        node->rawArgs != nullptr ? node->rawArgs : "<none>"});
    }
    freeEsubList(list);
    return 0;
}

TEST(EsubMethods, ListsKeepTheirOrderAndARepeatTakesThePlace) {
    std::vector<Method> methods;
    // Three words give two entries: the second a takes the place of the first, so the order stays
    // a, b and not b, a.
    ASSERT_EQ(parsed("a b(x,y) a", &methods), 0);
    ASSERT_EQ(methods.size(), 2u);
    EXPECT_EQ(methods[0].name, "a");
    EXPECT_EQ(methods[0].args, "<none>");
    EXPECT_EQ(methods[1].name, "b");
    EXPECT_EQ(methods[1].args, "'x' 'y'");
    EXPECT_EQ(methods[1].rawArgs, "x,y");

    // args is the form for the shell, rawArgs the text between the parentheses as typed. For it's
    // the quoting closes, adds an escaped quote and opens again. An empty piece still counts as an
    // argument, so a,,b gives three and m() gives one.
    struct Case {
        const char* text;
        const char* args;
        const char* rawArgs;
    } cases[] = {
        {"m(it's)", "'it'\\''s'", "it's"},
        {"m()", "''", ""},
        {"m(a\\,b)", "'a,b'", "a\\,b"},
        {"m ( a , b )", "'a' 'b'", " a , b "},
        {"m(a,,b)", "'a' '' 'b'", "a,,b"},
        {"m(a,  ,b)", "'a' '' 'b'", "a,  ,b"},
        // An escaped blank at the end stays, an unescaped one goes.
        {"m(a\\ )", "'a '", "a\\ "},
        {"m(a\\\\ )", "'a\\'", "a\\\\ "},
        {"m('')", "\\'\\'", "''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<Method> one;
        ASSERT_EQ(parsed(c.text, &one), 0);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].name, "m");
        EXPECT_EQ(one[0].args, c.args);
        EXPECT_EQ(one[0].rawArgs, c.rawArgs);
    }
}

TEST(EsubMethods, BrokenListsGiveTheirCodes) {
    std::string many = "m(";
    for (int i = 0; i < 129; ++i) {
        many += (i > 0 ? "," : "") + std::to_string(i);
    }
    // Cutting at the last comma drops the argument 128 and leaves 0 to 127, that is 128 arguments,
    // which pass; many keeps 129 and is refused. The argument length is tested the same way, with
    // 1024 characters accepted and 1025 not.
    std::string most = many.substr(0, many.rfind(',')) + ")";
    many += ")";
    struct Case {
        std::string text;
        int rc;
    } cases[] = {
        {"m(a", ESUB_ERR_PARENS},
        {"m(a,b", ESUB_ERR_PARENS},
        {")", ESUB_ERR_PARENS},
        {"m )", ESUB_ERR_PARENS},
        {"m(a(b))", ESUB_ERR_PARENS},
        {"(a)", ESUB_ERR_NO_NAME},
        {"m(a)(b)", ESUB_ERR_NO_NAME},
        {"m(a) (b)", ESUB_ERR_NO_NAME},
        {many, ESUB_ERR_TOO_MANY_ARGS},
        {most, 0},
        {"m(" + std::string(1025, 'x') + ")", ESUB_ERR_ARG_TOO_LONG},
        {"m(" + std::string(1024, 'x') + ")", 0},
        {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        std::vector<Method> methods;
        EXPECT_EQ(parsed(c.text, &methods), c.rc);
        // Checking alone gives the same answer.
        EXPECT_EQ(addEsub(c.text.c_str(), nullptr), c.rc);
    }
}

TEST(EsubMethods, ArgumentsAreQuotedForTheShell) {
    // len, not the terminating null, ends the argument: abcdef with 3 gives 'abc'. With a length
    // of 0, an empty argument still adds '' while xyz adds just the separating blank.
    struct Case {
        const char* old;
        const char* arg;
        size_t len;
        const char* text;
    } cases[] = {
        {nullptr, "it's", 4, "'it'\\''s'"},
        {"'a'", "b c", 3, "'a' 'b c'"},
        {"'a'", "", 0, "'a' ''"},
        {"'a'", "xyz", 0, "'a' "},
        {nullptr, "abcdef", 3, "'abc'"},
        {nullptr, "'", 1, "\\'"},
        {nullptr, "$(rm -rf /)`x`", 14, "'$(rm -rf /)`x`'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        // The old text is given as heap memory and handed over; the test frees nothing but the
        // returned text.
        char* old = c.old != nullptr ? strdup(c.old) : nullptr;
        char* text = catenateEsubArguments(old, c.arg, c.len);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text);
        free(text);
    }
}

TEST(EsubMethods, TheSwitchArgumentIsCheckedBeforeItIsKept) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"m(a", "m(a: Parentheses specifying eswitch arguments do not match"},
        {"(a)", "(a): Incorrect use of eswitch argument parentheses"},
    };
    for (const Case& c : cases) {
        char buffer[256];
        // The message goes to the buffer when there is one and to stderr when it is null, with the
        // same words.
        EXPECT_EQ(checkEswitchArgs(c.text, buffer, sizeof buffer), -1);
        EXPECT_STREQ(buffer, c.message);
        testing::internal::CaptureStderr();
        EXPECT_EQ(checkEswitchArgs(c.text, nullptr, 0), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // A long argument's message is cut to the caller's buffer, never past it.
    std::string longText = "m(" + std::string(2000, 'x') + ")";
    char small[32];
    EXPECT_EQ(checkEswitchArgs(longText.c_str(), small, sizeof small), -1);
    // The message starts with the argument itself, so 32 bytes hold its first 31 characters and
    // the terminating null.
    EXPECT_EQ(std::string(small), longText.substr(0, 31));

    // Cleared first, so that the value read below can come from this call alone.
    unsetenv("VYQ_SWITCH_ADDITIONAL");
    EXPECT_EQ(checkEswitchArgs("q1 m(x)", nullptr, 0), 0);
    EXPECT_STREQ(switchAdditional, "q1 m(x)");
    ASSERT_NE(getenv("VYQ_SWITCH_ADDITIONAL"), nullptr);
    EXPECT_STREQ(getenv("VYQ_SWITCH_ADDITIONAL"), "q1 m(x)");
    unsetenv("VYQ_SWITCH_ADDITIONAL");
}

TEST(EsubMethods, JobTextsWithTheirRanges) {
    int starts[] = {1, 15};
    int ends[] = {10, 15};
    int steps[] = {2, 1};
    // The arrays run in parallel: 1 to 10 in steps of 2, then 15 to 15 in steps of 1. A step of 1
    // is left out, and an equal start and end become one number.
    jobIdRanges job{1234, 2, starts, ends, steps};
    char* text = jobIdIndexText(&job);
    EXPECT_STREQ(text, "1234[1-10:2, 15]");
    free(text);
    // With a count of 0 the brackets go too, although the array pointers are still set.
    job.count = 0;
    text = jobIdIndexText(&job);
    EXPECT_STREQ(text, "1234");
    free(text);
}

TEST(EsubMethods, TheAdditionalTexts) {
    EXPECT_STREQ(setSubAdditional("m(1)"), "m(1)");
    // A second text replaces the first; nothing is appended to m(1).
    EXPECT_STREQ(setSubAdditional("n"), "n");
    EXPECT_STREQ(subAdditional, "n");
    jobSubReq req{};
    setPackSubAdditional(&req, "p(2)");
    EXPECT_STREQ(getValuePair(req.submitExt, 1004), "p(2)");
    freeValuePairs(&req.submitExt);
}

}  // namespace
