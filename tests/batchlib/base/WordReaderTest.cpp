/*
 * Runs the word scanners over writable copies of short texts and compares the words, the error
 * number and, where it matters, the place of the cursor. The scanners share one pattern: they get
 * the address of a cursor, move it past what they took and return null when there is nothing to
 * take. Failures are told through vyerrno, and whether a call clears an old value differs in what
 * the tests presume, so they preset it where needed. The last test covers the helpers that work on
 * whole texts and token arrays.
 */
#include "batchlib/base/wordReader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/vyErrno.h"

namespace {

// All results of one scanner over a text, with the cursor kept between calls.
template <typename Scan>
std::vector<std::string> allOf(const std::string& text, Scan scan) {
    std::string copy = text;
    char* cursor = copy.data();
    std::vector<std::string> out;
    while (char* word = scan(&cursor)) {
        // Each word is copied into a string before the scanner is called again.
        out.push_back(word);
    }
    return out;
}

using Words = std::vector<std::string>;

}  // namespace

TEST(WordReader, Scanners) {
    EXPECT_EQ(allOf("  a\tbb  c ", takeNextWord_), (Words{"a", "bb", "c"}));
    std::string blanks = "    ";
    char* cursor = blanks.data();
    EXPECT_EQ(takeNextWord_(&cursor), nullptr);
    // Even without a word, the cursor has moved over the blanks to the end.
    EXPECT_EQ(*cursor, '\0');
    // A word longer than the buffer comes back in pieces, each terminated.
    Words pieces = allOf(std::string(5000, 'w'), takeNextWord_);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 4095u);
    EXPECT_EQ(pieces[1].size(), 905u);

    EXPECT_EQ(allOf("host[1 - 3] next", nextWordBracket_), (Words{"host[1-3]", "next"}));
    // The comma ends the word and is not stepped over, so the next call returns null with the
    // cursor still on it. A caller has to move past it to read on.
    EXPECT_EQ(allOf("a,b", nextListWord_), (Words{"a"}));
    std::string list = ",a";
    cursor = list.data();
    EXPECT_EQ(nextListWord_(&cursor), nullptr);
    EXPECT_EQ(cursor, list.data());
    EXPECT_EQ(allOf("  a  b", nextWordKeepBlanks_), (Words{"  a", "  b"}));
    // Delimiters at either end or in a row give no empty tokens.
    EXPECT_EQ(allOf(":a::b:", [](char** c) { return nextTokenDelim_(c, ":"); }), (Words{"a", "b"}));
    std::string longToken(6000, 't');
    // This variant returns the 6000 characters in one token.
    EXPECT_EQ(allOf(longToken, [](char** c) { return nextTokenDelimAlloc_(c, ":"); }),
              (Words{longToken}));
}

TEST(WordReader, QuotedTokens) {
    struct Case {
        std::string text;
        const char* token;  // null: no token
        int error;
    };
    // Empty, blank, unclosed and overlong quoted texts all end the same way, with null and 126. A
    // word without quotes is taken up to the next blank and is no error.
    const std::vector<Case> cases = {
        {"\"a b\" c", "a b", 0},   {"  plain rest", "plain", 0},
        {"'x\"", "x", 0},  // the first quote of the set found closes
        {"\"\"", nullptr, 126},    {"\"open", nullptr, 126},
        {"\"   \"", nullptr, 126}, {"\"" + std::string(3000, 'q') + "\"", nullptr, 126},
    };
    for (const Case& c : cases) {
        std::string copy = c.text;
        char* cursor = copy.data();
        // Cleared for each case, or the 126 of an earlier one could be taken for this call's
        // result.
        vyerrno = 0;
        char* token = nextQuotedToken_(&cursor, "\"'");
        if (c.token == nullptr) {
            EXPECT_EQ(token, nullptr) << c.text.substr(0, 20);
        } else {
            ASSERT_NE(token, nullptr) << c.text;
            EXPECT_STREQ(token, c.token);
        }
        EXPECT_EQ(vyerrno, c.error) << c.text.substr(0, 20);
    }
}

TEST(WordReader, DelimitedValues) {
    struct Case {
        const char* text;
        const char* value;  // null: no value
        int error;
    };
    // Runs of blanks inside the pair become one blank, and those at its edges go. After the
    // closing character only a blank or the end may follow, so "(a)x" fails with 68. An empty text
    // gives null with error 0, so null alone does not mean failure.
    const std::vector<Case> cases = {
        {"( a  b )", "a b", 0}, {"(a b) rest", "a b", 0}, {"(a", nullptr, 68},
        {"(a)x", nullptr, 68},  {"word", "word", 0},      {"", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string copy = c.text;
        char* cursor = copy.data();
        char* value = getDelimitedValue_(&cursor, '(', ')');
        if (c.value == nullptr) {
            EXPECT_EQ(value, nullptr) << c.text;
        } else {
            ASSERT_NE(value, nullptr) << c.text;
            EXPECT_STREQ(value, c.value);
        }
        // vyerrno is not reset in this loop: "word" follows a case that left 68, so the call
        // itself has to clear it.
        EXPECT_EQ(vyerrno, c.error) << c.text;
    }
    // A value of many words, longer than any first buffer, then short ones:
    // nothing of the long one is left in what follows it.
    std::string words;
    // The words w0 to w399 with single blanks between them come to 1889 characters.
    for (int i = 0; i < 400; ++i) {
        words += (i ? " w" : "w") + std::to_string(i);
    }
    std::string longLine = "(" + words + " ) next (x y) z";
    char* cursor = longLine.data();
    EXPECT_STREQ(getDelimitedValue_(&cursor, '(', ')'), words.c_str());
    // The cursor stands behind the closing bracket, and a value without brackets is read as a
    // single word.
    EXPECT_STREQ(getDelimitedValue_(&cursor, '(', ')'), "next");
    EXPECT_STREQ(getDelimitedValue_(&cursor, '(', ')'), "x y");
    EXPECT_STREQ(getDelimitedValue_(&cursor, '(', ')'), "z");
    std::string glued = "(" + words + ")";
    cursor = glued.data();
    EXPECT_STREQ(getDelimitedValueKeepBlanks_(&cursor, '(', ')'), words.c_str());
    std::string nested = "(a (b c) d) tail";
    cursor = nested.data();
    // Inner pairs are counted: the first ")" closes "(b c)" and stays in the value, and only the
    // second one ends it.
    EXPECT_STREQ(getDelimitedValueNested_(&cursor, '(', ')'), "a (b c) d");
    std::string spaced = "(a   b)";
    cursor = spaced.data();
    EXPECT_STREQ(getDelimitedValueKeepBlanks_(&cursor, '(', ')'), "a   b");

    std::string bracket = "[ a b ] rest";
    cursor = bracket.data();
    // Set to a stray number to show that a successful call clears it.
    vyerrno = 5;
    EXPECT_STREQ(getBracketedNoBlanks_(&cursor, '[', ']'), "ab");
    EXPECT_EQ(vyerrno, 0);
    std::string plain = "plain";
    cursor = plain.data();
    EXPECT_STREQ(getBracketedNoBlanks_(&cursor, '[', ']'), "plain");
    // The word is still returned, but 126 tells that it had no brackets, a case in which
    // getDelimitedValue_ reports no error.
    EXPECT_EQ(vyerrno, 126);
}

TEST(WordReader, TextHelpersAndTokenArrays) {
    // Only blanks between the brackets go; the one before "x" stays.
    EXPECT_STREQ(squeezeBracketBlanks_("h[1 - 2] x"), "h[1-2] x");
    char* copy = squeezeBracketBlanks_("no brackets");
    EXPECT_STREQ(copy, "no brackets");
    // Even with nothing to squeeze, the result is an allocation that free has to release.
    free(copy);
    EXPECT_EQ(hasAnyChar_("abc", "xc"), 1);
    EXPECT_EQ(hasAnyChar_("abc", "xy"), 0);
    const char* text = "a.b.c";
    // The result points into the given text, here at the second dot, and is no copy.
    EXPECT_EQ(lastOccurrence_(text, "."), text + 3);

    char** tokens = nullptr;
    int count = 0;
    // The return value is the number of tokens, and the 2 passed in does not limit it to two.
    // Quotes group words and are removed.
    ASSERT_EQ(parseString2Tokens("run 'two words' x", 2, &tokens, &count), 3);
    EXPECT_STREQ(tokens[0], "run");
    EXPECT_STREQ(tokens[1], "two words");
    EXPECT_STREQ(tokens[2], "x");
    for (int i = 0; i < count; ++i) {
        free(tokens[i]);
    }
    free(tokens);
    // An unclosed quote and a text without any token both give -2; -1 is kept for a null text.
    EXPECT_EQ(parseString2Tokens("a 'open", 0, &tokens, &count), -2);
    EXPECT_EQ(parseString2Tokens("   ", 0, &tokens, &count), -2);
    EXPECT_EQ(parseString2Tokens(nullptr, 0, &tokens, &count), -1);
}
