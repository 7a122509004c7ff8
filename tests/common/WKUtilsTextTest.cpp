/*
 * Pins the exact output of the WKUtils text helpers: XML and hyphen escapes, trimming, splitting,
 * number and name parsing, assignment lists and time texts. Many helpers edit their argument in
 * place or fill one passed in, so the tests hand them named variables, some preset with a stale
 * value to show whether it is kept or replaced. Tables of small structs carry the edge cases. The
 * time and instance id tests first set up state their calls depend on: the time zone and the file
 * logger.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/WKUtils.h"
#include "support/TempDir.h"
#include "support/common/LogTestSupport.h"

using Words = std::vector<std::string>;

namespace {
Words toWords(const std::list<std::string>& list) {
    return Words(list.begin(), list.end());
}

// tzset makes the C library read TZ again; without it a zone cached by an earlier time call could
// stay in use. The setting outlives the test that makes it.
void useZone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}
}  // namespace

TEST(WKUtilsText, EscapeXMLRoundTripsTabNewlineAndTheFiveCharacters) {
    const std::string plain = "a\tb\nc & d < e > f \" g ' h";
    std::string escaped = WKUtils::escapeXML(plain);
    EXPECT_EQ(escaped, "a&lt;tab&gt;b&lt;newline&gt;c &amp; d &lt; e &gt; f &quot; g &apos; h");
    EXPECT_EQ(WKUtils::unescapeXML(escaped), plain);
    EXPECT_EQ(WKUtils::escapeXML("\t"), "&lt;tab&gt;");
    // "&amp;lt;" becomes "&lt;" and a later pass turns that into "<", so the ampersand is replaced
    // before the angle bracket.
    EXPECT_EQ(WKUtils::unescapeXML("&amp;lt;"), "<") << "each pass runs over the whole text";
    EXPECT_EQ(WKUtils::escapeXML(""), "");
}

TEST(WKUtilsText, EditsAndTests) {
    std::string text = "aaa";
    // Inserted text is not searched again: three letters become six, where a rescan would find a
    // new "a" forever.
    WKUtils::replaceAll(text, "a", "aa");
    EXPECT_EQ(text, "aaaaaa");
    text = "x-y-z";
    WKUtils::replaceAll(text, "-", "");
    EXPECT_EQ(text, "xyz");

    struct VarRef {
        const char* text;
        bool expected;
    };
    // The closing brace has to follow the "#{", so "a}#{x" is no reference; one complete pair is
    // enough, even with an unfinished one after it.
    for (const VarRef& c : {VarRef{"a#{x}b", true}, VarRef{"#{x}", true}, VarRef{"#{x}#{", true},
                            VarRef{"a}#{x", false}, VarRef{"#x}", false}, VarRef{"#", false},
                            VarRef{"", false}, VarRef{"#{", false}}) {
        EXPECT_EQ(WKUtils::containsVariableReference(c.text), c.expected) << c.text;
    }
    EXPECT_TRUE(WKUtils::containsHash("a#b"));
    EXPECT_FALSE(WKUtils::containsHash("ab"));

    std::string blanks = "   ";
    EXPECT_EQ(WKUtils::stripChars(blanks, " "), "");
    std::string padded = "--x-y--";
    // Stripping works at both ends and stops at the first other character, so the inner hyphen
    // stays. The argument is changed as well as returned.
    EXPECT_EQ(WKUtils::stripChars(padded, "-"), "x-y");
    EXPECT_EQ(padded, "x-y");

    // A difference of 0.0000001 counts as equal and one of 0.001 does not; the tolerance lies
    // between them.
    EXPECT_EQ(WKUtils::compareDouble(10.2, 10.2000001), 0);
    EXPECT_EQ(WKUtils::compareDouble(10.201, 10.2), 1);
    EXPECT_EQ(WKUtils::compareDouble(5.1, 5.2), -1);
}

TEST(WKUtilsText, Encodings) {
    std::string hyphens = "a-b--c";
    WKUtils::encodeHyphen(hyphens);
    EXPECT_EQ(hyphens, "a00__00__00b00__00__0000__00__00c");
    WKUtils::decodeHyphen(hyphens);
    EXPECT_EQ(hyphens, "a-b--c");
    // Decoding cannot tell where the sequence came from: text that held it before any encoding
    // also turns into a hyphen.
    std::string already = "x00__00__00y";
    WKUtils::decodeHyphen(already);
    EXPECT_EQ(already, "x-y");

    struct Expr {
        std::string in;
        std::string out;
    };
    // Hyphens are encoded from an "@" up to a blank, "|", "(" or the end of the text. In the first
    // row "cal-a" and "(x-y)" therefore keep theirs, while "user-1" is changed.
    for (const Expr& c : {
             Expr{"cal-a@user-1 && cal-b@user-2(x-y)",
                  "cal-a@user00__00__001 && cal-b@user00__00__002(x-y)"},
             Expr{"a@b-c||d@e-f", "a@b00__00__00c||d@e00__00__00f"},
             Expr{"x@end-", "x@end00__00__00"},
             Expr{"no-at-all", "no-at-all"},
             Expr{"", ""},
         }) {
        std::string expr = c.in;
        WKUtils::encodeCalendarNameDashes(expr);
        EXPECT_EQ(expr, c.out) << c.in;
    }

    for (const Expr& c : {
             Expr{"caf\\u00e9", "caf\xC3\xA9"},
             Expr{"\\u07FF", "\xDF\xBF"},
             Expr{"\\u0041\\u20AC", "A\xE2\x82\xAC"},
             Expr{"\\u0000", std::string("\xC0\x80")},
             Expr{"\\u005cu0041", "\\u0041"},
             Expr{"end\\u00", "end\\u00"},
             Expr{"\\uZZZZ\\u0042", "\\uZZZZB"},
             Expr{"", ""},
         }) {
        std::string decoded = c.in;
        WKUtils::decodeUnicodeEscapes(decoded);
        EXPECT_EQ(decoded, c.out) << c.in;
    }
    // The digits after "\x" are octal: E9 is 233, that is 3*64 + 5*8 + 1.
    EXPECT_EQ(toOctal("a\xE9z"), "a\\x351z");
}

TEST(WKUtilsText, TrimmingCaseAndSplitting) {
    std::string three = "   ";
    WKUtils::trimWhitespace(three);
    // An all-blank text comes back unchanged from trimWhitespace, whereas trim empties it; the two
    // are not interchangeable before a test for empty.
    EXPECT_EQ(three, "   ");
    WKUtils::trim(three);
    EXPECT_EQ(three, "");
    std::string mixed = "\t x \r\n";
    WKUtils::trim(mixed);
    // The newline goes, then the carriage return stops the trimming, which also shields the blank
    // before it.
    EXPECT_EQ(mixed, "x \r") << "carriage returns stay";
    std::string spaced = "  a b\t ";
    WKUtils::trimWhitespace(spaced);
    EXPECT_EQ(spaced, "a b\t");
    EXPECT_EQ(WKUtils::toUpper("aBc1"), "ABC1");
    EXPECT_EQ(WKUtils::toLower("aBc1"), "abc1");

    std::list<std::string> pieces = {"old"};
    // split appends to the list it is given and drops empty pieces.
    WKUtils::split(pieces, " a  b ", " ");
    EXPECT_EQ(toWords(pieces), (Words{"old", "a", "b"}));

    struct AtChar {
        std::string in;
        Words out;
    };
    // Empty pieces are kept, except the one after a final separator: "a,,b," gives three pieces
    // and "," gives one empty piece.
    for (const AtChar& c : {AtChar{"a,,b,", {"a", "", "b"}}, AtChar{",a", {"", "a"}},
                            AtChar{"", {}}, AtChar{",", {""}}}) {
        std::list<std::string> out;
        WKUtils::splitAtChar(c.in, ',', out);
        EXPECT_EQ(toWords(out), c.out) << c.in;
    }

    struct Args {
        std::string line;
        Words words;
    };
    // Quotes stay part of their word. An opening quote starts a new word even in the middle of
    // one, and the closing quote ends it. A quote that is never closed counts as an ordinary
    // character, so its text splits at blanks.
    for (const Args& c : {
             Args{"cmd \"a b\" 'c'", {"cmd", "\"a b\"", "'c'"}},
             Args{"ab\"cd\"", {"ab", "\"cd\""}},
             Args{" \t\n", {}},
             Args{"", {}},
             Args{"x 'open quote y", {"x", "'open", "quote", "y"}},
             Args{"'a'b", {"'a'", "b"}},
         }) {
        // Unlike split, splitArguments discards what the list held before.
        std::list<std::string> out = {"stale"};
        WKUtils::splitArguments(out, c.line);
        EXPECT_EQ(toWords(out), c.words) << c.line;
    }
}

TEST(WKUtilsText, NumbersAndNames) {
    struct Parse {
        const char* text;
        bool ok;
        int value;
    };
    // Leading digits are enough, as in "12abc". Zero is accepted as "0" but refused as "00", and
    // after a refusal the variable still holds the -1 set before the call.
    for (const Parse& c : {Parse{"12abc", true, 12}, Parse{"0", true, 0}, Parse{"00", false, -1},
                           Parse{"abc", false, -1}, Parse{"-7", true, -7}, Parse{"", false, -1}}) {
        int value = -1;
        EXPECT_EQ(WKUtils::parseInt(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    std::string number;
    // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
    // would not give an int.
    EXPECT_TRUE(WKUtils::intToString(-2147483647 - 1, number));
    EXPECT_EQ(number, "-2147483648");

    EXPECT_TRUE(WKUtils::hasNumericPrefix("123:job"));
    // The colon is required but digits before it are not: an empty prefix passes.
    EXPECT_TRUE(WKUtils::hasNumericPrefix(":job"));
    EXPECT_FALSE(WKUtils::hasNumericPrefix("12a:job"));
    EXPECT_FALSE(WKUtils::hasNumericPrefix("123"));

    std::string user;
    std::string domain = "stale";
    // The first backslash separates, so later ones belong to the user; without any, the domain is
    // cleared rather than left stale.
    WKUtils::splitDomainUser("DOM\\bob\\x", user, domain);
    EXPECT_EQ(user, "bob\\x");
    EXPECT_EQ(domain, "DOM");
    WKUtils::splitDomainUser("alice", user, domain);
    EXPECT_EQ(user, "alice");
    EXPECT_EQ(domain, "");

    EXPECT_EQ(WKUtils::afterFirstColon("1:a:b"), "a:b");
    // A colon in first position does not count as a separator, so the text comes back whole.
    EXPECT_EQ(WKUtils::afterFirstColon(":a"), ":a");
    EXPECT_EQ(WKUtils::afterFirstColon("plain"), "plain");
    EXPECT_EQ(WKUtils::afterLastColon("1:a:b"), "b");
    EXPECT_EQ(WKUtils::afterLastColon("plain"), "plain");
}

TEST(WKUtilsText, InstanceIdOfScopedNames) {
    TempDir dir;
    logtest::useFileLogger(dir.path(), "LOG_WARNING");
    EXPECT_EQ(WKUtils::instanceIdOf("123:job1"), 123);
    // This id exceeds 32 bits and would be cut by a plain int.
    EXPECT_EQ(WKUtils::instanceIdOf("9000000000:a:b"), 9000000000LL);
    EXPECT_EQ(WKUtils::instanceIdOf("x:job"), 0);
    EXPECT_EQ(WKUtils::instanceIdOf("job1"), 0);
    std::vector<std::string> got = logtest::lines(readFile(logtest::logFile(dir.path())));
    ASSERT_EQ(got.size(), 1u) << "only the name without a colon is reported";
    EXPECT_NE(got[0].find(" 4 WKEventDef::getInstanceId(): "), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("job1"), std::string::npos) << got[0];
}

TEST(WKUtilsText, AssignmentLists) {
    struct Join {
        std::string joined;
        std::string list;
        std::string result;
    };
    // Entries without "=" are dropped and the rest joined by ";". The separator appears just
    // between two entries, so an empty side adds none.
    for (const Join& c : {Join{"", "a=1,b,c=2", "a=1;c=2"}, Join{"x=0", "a=1", "x=0;a=1"},
                          Join{"x=0", "", "x=0"}, Join{"", ",,a=1,,", "a=1"}, Join{"", "b", ""}}) {
        std::string joined = c.joined;
        EXPECT_TRUE(WKUtils::joinAssignments(joined, c.list));
        EXPECT_EQ(joined, c.result) << c.list;
    }
    // Here an entry without "=" stands as its own value, unlike in joinAssignments. The split is
    // at the first "=", so "a=b=c" yields "b=c".
    EXPECT_EQ(WKUtils::joinAssignmentValues("a=1,b,c=2"), "1,b,2");
    EXPECT_EQ(WKUtils::joinAssignmentValues("a=b=c"), "b=c");
    EXPECT_EQ(WKUtils::joinAssignmentValues(""), "");

    std::map<std::string, std::string> into = {{"a", "1"}};
    // A key already present keeps its value: "a" stays "1".
    WKUtils::insertAll(into, {{"a", "2"}, {"b", "3"}});
    EXPECT_EQ(into, (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}}));
}

TEST(WKUtilsText, TimeTexts) {
    // POSIX zone offsets count from local time to UTC, so -1 means one hour ahead: 13:07 UTC reads
    // 14:07. No daylight rule is given, so the offset is the same all year.
    useZone("XST-1");
    const time_t instant = 1709644029;  // 2024-03-05 13:07:09 UTC
    EXPECT_EQ(WKUtils::timeText(instant), "Tue Mar 05 14:07:09 2024");
    EXPECT_EQ(WKUtils::maskedTimeText(instant), "Tue Mar 05 14:07:09 GMT+01:00 2024");
    EXPECT_EQ(WKUtils::ctimeText(&instant), "Tue Mar  5 14:07:09 2024");
    const time_t zero = 0;
    // A time of zero is shown as no time at all, not as the start of 1970.
    EXPECT_EQ(WKUtils::ctimeText(&zero), "");
    std::string now = WKUtils::nowToMaskedText();
    EXPECT_NE(now.find(" GMT+01:00 "), std::string::npos) << now;
}

TEST(WKUtilsText, ControlCharactersAreEscapedForTheLog) {
    // Backslashes are doubled so that a written "\n" cannot be confused with an escaped newline.
    // Bytes from 0x80 up pass through, keeping UTF-8 readable. The NUL row gives its length, 7,
    // since the constructor would otherwise stop at the NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\nb", "a\\nb"},
        {"a\r\n\tb", "a\\r\\n\\tb"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"del\x7f", "del\\x7f"},
        {"back\\slash", "back\\\\slash"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WKUtils::escapeControlChars(c.first), c.second) << c.second;
    }
}
