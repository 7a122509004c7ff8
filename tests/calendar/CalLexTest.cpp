/*
 * Feeds short texts to the lexer and compares the token codes, the kept token text, the line count
 * and the error texts. The lexer works on globals such as yybuff, yylineno and token, so each run
 * through lex sets the input and the line first and leaves the rest for the test to inspect. Cases
 * that need a whole parse go through evaluate instead.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CalExprTestSupport.h"
#include "batchlib/calexpr/calArena.h"
#include "batchlib/calexpr/calLex.h"

namespace {

// Every token code of a text, up to the end.
std::vector<int> lex(const std::string& text) {
    // The lexer reads the caller's bytes in place, so the text has to live until the loop below
    // has drained it.
    yybuff = const_cast<char*>(text.c_str());
    yylineno = 1;
    std::vector<int> codes;
    for (int code = yylex(); code != 0; code = yylex()) {
        codes.push_back(code);
    }
    return codes;
}

struct LexCase {
    const char* text;
    std::vector<int> codes;
};

}  // namespace

TEST(CalLex, TokenCodes) {
    // Matching is greedy: "12..5" splits into the decimal "12.", a dot and the number 5, while a
    // comment or a quoted string runs to the last closing mark. So "mon" between two comments
    // yields no token, and "'a' x 'b'" is one string. An unclosed comment falls apart into its
    // characters and words.
    const std::vector<LexCase> cases = {
        {"MON", {4}},
        {"Monday", {4}},
        {"monday", {4}},
        {"mon1", {CALTOK_NAME}},
        {"12.5", {CALTOK_DECIMAL}},
        {"12.", {CALTOK_DECIMAL}},
        {"12..5", {CALTOK_DECIMAL, '.', CALTOK_NUMBER}},
        {"'x' ", {CALTOK_STRING}},
        {"'", {39}},
        {"\"", {34}},
        {"dates", {40}},
        {"zzzz", {41}},
        {"==", {33}},
        {"|| && <= >= ..", {29, 30, 31, 32, 34}},
        {"\r", {13}},
        {"/* a */ mon /* b */", {}},
        {"/* a */ mon", {4}},
        {"/* a mon", {'/', '*', CALTOK_NAME, 4}},
        {"# jan\tfeb\n", {11, 12}},
        {"2024:jan,jul:1,15", {1, ':', 11, ',', 17, ':', 1, ',', 1}},
        {"'a' x 'b'", {CALTOK_STRING}},
        {"yy fy week month quarter day h m range", {23, 24, 25, 26, 27, 28, 35, 36, 39}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lex(c.text), c.codes) << c.text;
    }
}

TEST(CalLex, TokenTextKeepsNamesNumbersAndStringsAsWritten) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Mon1", "Mon1"}, {"'x'", "'x'"}, {"0042", "0042"}, {"My_Cal", "My_Cal"}};
    for (const auto& [text, expected] : cases) {
        lex(text);
        EXPECT_STREQ(token, expected) << text;
    }
    // Keywords and a lone ampersand leave the last text alone.
    lex("cal1 monday & ,");
    EXPECT_STREQ(token, "cal1");
}

TEST(CalLex, NewlinesCountLines) {
    // Counting starts at 1, and three newlines bring it to 4.
    lex("mon\n\ntue\n");
    EXPECT_EQ(yylineno, 4);
}

TEST(CalLex, OverlongTokensAndHighBytesAreRefused) {
    // A refused token is consumed whole and gives one code, so the "mon" after it is still read. A
    // high byte is refused on its own, which is why the two bytes of an accented letter give two
    // codes.
    std::string name(250, 'a');
    std::vector<int> codes = lex(name + " mon");
    EXPECT_EQ(codes, (std::vector<int>{CALTOK_INVALID, 4}));
    EXPECT_EQ(lex(std::string(300, '7')), std::vector<int>{CALTOK_INVALID});
    EXPECT_EQ(lex("'" + std::string(300, 'q') + "'"), std::vector<int>{CALTOK_INVALID});
    EXPECT_EQ(lex("mon \xc3\xa9"), (std::vector<int>{4, CALTOK_INVALID, CALTOK_INVALID}));
    EXPECT_EQ(lex("\xff mon"), (std::vector<int>{CALTOK_INVALID, 4}));

    // Both end a parse as a syntax error.
    for (const std::string& text : {name, std::string("mon\x80"), std::string("*:mon-fri\xff")}) {
        Evaluation e = evaluate(text, dayKey(2024, 1, 1), dayKey(2024, 12, 31));
        EXPECT_FALSE(e.parsed);
        EXPECT_EQ(e.errorCode, 5);
        EXPECT_NE(e.error.find("syntax error"), std::string::npos) << e.error;
    }
}

TEST(CalLex, SyntaxErrorTextNamesLineAndContext) {
    // The window of 0 to 0 plays no part, since the parse fails before any days are asked for.
    Evaluation e = evaluate("mon tue", 0, 0);
    EXPECT_EQ(e.error, "[error 1]  line 1  near \"tue\":  syntax error");
    e = evaluate("mon && ) wed thursday", 0, 0);
    // The context starts at the refused token and is cut after nine characters, in the middle of
    // "thursday".
    EXPECT_EQ(e.error, "[error 1]  line 1  near \") wed thu\":  syntax error");
    // The error reporter leaves the lexer ready for the next text.
    EXPECT_EQ(yylineno, 1);
    // The lexer's pushback stack is empty again, so no character of the failed text leaks into the
    // next one.
    EXPECT_EQ(yysptr, yysbuf);
    EXPECT_EQ(calerrno, 5);
}

TEST(CalLex, CheckCalendarName) {
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"1abc", "Name cannot start with digits: \"1abc\""},
        {"mon", "Name cannot be name of week: \"mon\""},
        {"jan", "Name cannot be name of month: \"jan\""},
        {"day", "Name cannot be reserved word: \"day\""},
        {"\x03", "Name cannot be const string: \"\x03\""},
        {"cal@1", "User name is wrong: \"1\""},
        {"cal x", "Name is invalid: \"cal x\""},
        {"(cal)", "Name cannot be reserved word: \"(cal)\""},
        {"@cal", "Name is invalid: \"@cal\""},
    };
    for (const auto& [text, expected] : refused) {
        char* message = nullptr;
        // Zero means refused, with the reason in message; a valid name gives 1 and an empty
        // message.
        EXPECT_EQ(checkCalendarName(text, &message), 0) << text;
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, expected);
    }
    for (const char* valid : {"cal@ann", "weekdays", "Cal_2"}) {
        char* message = nullptr;
        EXPECT_EQ(checkCalendarName(valid, &message), 1) << valid;
        EXPECT_STREQ(message, "");
    }
    EXPECT_EQ(yylineno, 1);
}
