/*
 * Checks number parsing, bounded string edits, paths, shell words, option scanning and double-byte
 * text, mostly by tables of input and expected result. Functions that edit text or move a cursor
 * get a writable copy of the table's literal. The scanner's optind, the double-byte mode and the
 * environment are process-wide, so the tests that change them put them back at their end.
 */
#include "batchlib/base/strUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/dbcs.h"
#include "batchlib/base/numText.h"

TEST(NumText, NumericTextTests) {
    struct Case {
        const char* text;
        int digits;
        int int64;
        int decimal;
        int isFloat;
    };
    // 9223372036854775807 is the largest int64_t, so one more is still digits but no longer an
    // int64. A sign fails all but the float test. The empty text passes as a decimal only. 3.5e38
    // is above the float maximum of about 3.4e38, in either sign.
    const std::vector<Case> cases = {
        {"123", 1, 1, 1, 1},
        {"-1", 0, 0, 0, 1},
        {"9223372036854775807", 1, 1, 1, 1},
        {"9223372036854775808", 1, 0, 1, 1},
        {"1.5", 0, 0, 1, 1},
        {"1.2.3", 0, 0, 0, 0},
        {"", 0, 0, 1, 0},
        {"abc", 0, 0, 0, 0},
        {"3.5e38", 0, 0, 0, 0},
        {"-3.5e38", 0, 0, 0, 0},
        {"1e400", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isDigits_(c.text), c.digits) << c.text;
        EXPECT_EQ(isInt64Str_(c.text), c.int64) << c.text;
        EXPECT_EQ(isDecimalStr_(c.text), c.decimal) << c.text;
        EXPECT_EQ(isFloatStr_(c.text), c.isFloat) << c.text;
    }
    // The upper limit is exclusive: 5 with limit 5 is out of range and gives INT_MAX, which stands
    // for failure.
    EXPECT_EQ(intStrInRange_("5", 5, 0), INT_MAX);
    EXPECT_EQ(intStrInRange_("5", 6, 0), 5);
    // Parsing stops at the first character that is no digit, so the x is ignored.
    EXPECT_EQ(strToInt64_("-42x"), -42);
    // This value gives 0 although int64_t reaches one lower. A result of 0 can therefore mean
    // zero, out of range or a null text.
    EXPECT_EQ(strToInt64_("-9223372036854775807"), 0);
    EXPECT_EQ(strToInt64_("99999999999999999999"), 0);
    EXPECT_EQ(strToInt64_(nullptr), 0);
    // Failure gives 2^31, the float nearest to INT_MAX. The upper limit is exclusive here too, so
    // 10 fails against 10.
    EXPECT_FLOAT_EQ(strToFloatInRange_("abc", 10.0f, 0.0f), 2147483648.0f);
    EXPECT_FLOAT_EQ(strToFloatInRange_("2.5", 10.0f, 0.0f), 2.5f);
    EXPECT_FLOAT_EQ(strToFloatInRange_("10", 10.0f, 0.0f), 2147483648.0f);
    EXPECT_FLOAT_EQ(strToPosFloat_("-1.5"), 0.0f);
    EXPECT_DOUBLE_EQ(strToPosDouble_("2.25"), 2.25);
    EXPECT_DOUBLE_EQ(strToPosDouble_("x"), 0.0);
}

TEST(NumText, PortRangesAndFieldPairs) {
    // Both start at 7 so that an output left unwritten can be told from one set to 0. 70000 does
    // not fit a 16-bit port, so high becomes 0 while low keeps its 1024.
    uint16_t low = 7;
    uint16_t high = 7;
    parsePortRange_("1024-70000", &low, &high);
    EXPECT_EQ(low, 1024);
    EXPECT_EQ(high, 0);
    low = high = 7;
    // Without a dash, or with a first part that is no number, neither output is touched.
    parsePortRange_("1024", &low, &high);
    parsePortRange_("a-5", &low, &high);
    EXPECT_EQ(low, 7);
    EXPECT_EQ(high, 7);

    struct Pair {
        const char* text;
        int result;
        int first;
        int second;
    };
    // A missing half becomes INT_MAX. The empty text succeeds with both halves missing, but a
    // separator alone is an error.
    const std::vector<Pair> pairs = {
        {"4,8", 0, 4, 8},
        {"/8", 0, INT_MAX, 8},
        {"4/", 0, 4, INT_MAX},
        {"a/8", -1, INT_MAX, INT_MAX},
        {"/", -1, INT_MAX, INT_MAX},
        {"", 0, INT_MAX, INT_MAX},
    };
    for (const Pair& p : pairs) {
        std::string text = p.text;
        char* cursor = text.data();
        int first = 0;
        int second = 0;
        EXPECT_EQ(parseIntPair_(&cursor, &first, &second), p.result) << p.text;
        if (p.result == 0) {
            EXPECT_EQ(first, p.first) << p.text;
            EXPECT_EQ(second, p.second) << p.text;
        }
    }
    // A list of fields: the cursor stops before each separator.
    std::string list = "ab:cd=ef";
    char* cursor = list.data();
    std::vector<std::string> fields;
    while (char* field = nextColonField_(&cursor)) {
        fields.push_back(field);
    }
    EXPECT_EQ(fields, (std::vector<std::string>{"ab", "cd", "ef"}));
    // A field that is too long gives null, as the end of the list does, so the result alone does
    // not tell the two apart.
    std::string tooLong(600, 'x');
    cursor = tooLong.data();
    EXPECT_EQ(nextColonField_(&cursor), nullptr);
}

TEST(StrUtil, BoundedCopiesAndAppends) {
    char small[6];
    EXPECT_EQ(strncpyChecked_(small, "12345", sizeof small), 0);
    EXPECT_STREQ(small, "12345");
    // Six characters leave no room for the terminator. The checked copy then empties the target,
    // while strncpyTerm_ below keeps the five that fit.
    EXPECT_EQ(strncpyChecked_(small, "123456", sizeof small), -1);
    EXPECT_STREQ(small, "");
    strncpyTerm_(small, "abcdefgh", sizeof small);
    EXPECT_STREQ(small, "abcde");

    char buffer[8] = "ab";
    EXPECT_EQ(strnAppend_(buffer, sizeof buffer, "cd"), 0);
    // Unlike the checked copy, a failed append keeps what fits: seven characters and the
    // terminator.
    EXPECT_EQ(strnAppend_(buffer, sizeof buffer, "efghij"), -1);
    EXPECT_STREQ(buffer, "abcdefg");
    EXPECT_EQ(strnAppend_(buffer, sizeof buffer, nullptr), -1);

    char formatted[8];
    EXPECT_EQ(snprintfChecked_(formatted, sizeof formatted, "%d", 1234567), 0);
    // Eight digits need nine bytes. The failure empties the buffer, so the append that follows
    // starts from an empty string.
    EXPECT_EQ(snprintfChecked_(formatted, sizeof formatted, "%d", 12345678), -1);
    EXPECT_STREQ(formatted, "");
    EXPECT_EQ(snprintfAppend_(formatted, sizeof formatted, "%s", "abc"), 0);
    EXPECT_EQ(snprintfAppend_(formatted, sizeof formatted, "%s", "defgh"), -1);
    // With no terminator inside the given size there is no end to append at, so the call must fail
    // without reading further.
    char unterminated[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(snprintfAppend_(unterminated, sizeof unterminated, "x"), -1);
    EXPECT_EQ(strnlenOrFail_("abc", 4), 3);
    // The terminator must lie within the limit; here it is the fifth byte.
    EXPECT_EQ(strnlenOrFail_("abcd", 4), -1);

    // Each call takes over the old block and returns the one to use from then on, so only the last
    // pointer is freed. A null block starts a new text and a null suffix adds nothing.
    char* grown = strAppendAlloc_(nullptr, "ab");
    grown = strAppendAlloc_(grown, "cd");
    grown = strAppendAlloc_(grown, nullptr);
    EXPECT_STREQ(grown, "abcd");
    free(grown);
    char* empty = putstr_(nullptr);
    EXPECT_STREQ(empty, "");
    free(empty);
    EXPECT_EQ(callocOrNull_(0, 8), nullptr);
    void* block = callocOrNull_(2, 8);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<char*>(block)[15], 0);
    free(block);

    char zeroed[] = "abcdef";
    // Both bounds are inclusive: 1 to 3 clears b, c and d. The comparison gives a length because
    // the text now holds NULs.
    zeroRange_(1, 3, zeroed);
    EXPECT_EQ(std::string(zeroed, 6), std::string("a\0\0\0ef", 6));
    char word[] = "MiXeD";
    strToLowerInPlace_(word);
    EXPECT_STREQ(word, "mixed");
    char upper[8];
    strToUpperCopy_("abc", upper);
    EXPECT_STREQ(upper, "ABC");
    char a[] = "a";
    char b[] = "b";
    char* list[] = {a, nullptr, b};
    EXPECT_EQ(strInList_("a", list, 3), 1);
    // The null entry ends the search before the count of 3 is reached, so b is not found.
    EXPECT_EQ(strInList_("b", list, 3), 0);
    EXPECT_EQ(isNotNo_("no"), 0);
    EXPECT_EQ(isNotNo_(nullptr), 1);
    EXPECT_EQ(isNotNo_("nope"), 1);
}

TEST(StrUtil, EnvironmentAndPaths) {
    // A null value stores an empty string rather than removing the variable.
    EXPECT_EQ(setEnv_("VY_STRUTIL_TEST", nullptr), 0);
    ASSERT_NE(getenv("VY_STRUTIL_TEST"), nullptr);
    EXPECT_STREQ(getenv("VY_STRUTIL_TEST"), "");
    // An empty name gives 0 here, where setenv itself would fail with EINVAL.
    EXPECT_EQ(setEnv_("", "x"), 0);
    unsetenv("VY_STRUTIL_TEST");

    // The cut is at the last slash or backslash, whichever comes later. A slash at the very start
    // leaves no directory part, so /top gives null and not the root.
    EXPECT_STREQ(dirPart_("/a/b\\c"), "/a/b");
    EXPECT_STREQ(dirPart_("a\\b/c"), "a\\b");
    EXPECT_EQ(dirPart_("plain"), nullptr);
    EXPECT_EQ(dirPart_("/top"), nullptr);
}

TEST(StrUtil, ShellWords) {
    struct Case {
        const char* text;
        const char* word;
    };
    // Leading blanks and quotes are not part of the word, an unclosed quote runs to the end of the
    // text, and ; and > end a word without a blank.
    const std::vector<Case> cases = {
        {"  ls -l", "ls"}, {"'my prog' x", "my prog"}, {"\"open", "open"},
        {"a;b", "a"},      {"cmd>out", "cmd"},         {"", ""},
    };
    for (const Case& c : cases) {
        int length = -1;
        // The result points into the text and is not terminated there, so it is usable only
        // together with the length.
        const char* start = shellWordSpan_(c.text, &length);
        EXPECT_EQ(std::string(start, static_cast<size_t>(length)), c.word) << c.text;
    }
    char out[32];
    // The leading blanks stay, and only the first word of the replacement is used: extra is
    // dropped.
    ASSERT_EQ(replaceShellWord_("  esub -a 1", "/opt/esub.x extra", out, sizeof out), 0);
    EXPECT_STREQ(out, "  /opt/esub.x -a 1");
    EXPECT_EQ(replaceShellWord_("esub -a 1", "/a/very/long/replacement/path", out, 16), -1);
}

TEST(StrUtil, OptionScanner) {
    struct Case {
        std::vector<std::string> args;
        const char* result;
        const char* optarg;
        int optind;
        std::string message;
    };
    // In the option string n: takes an argument and h| takes none. A result of ":" means an error
    // described in the message. optind passes an argument given apart (3) and the -- (2), but
    // stays at 1 on an illegal option or an operand.
    const std::vector<Case> cases = {
        {{"prog", "-n", "4"}, "n", "4", 3, ""},
        {{"prog", "-n4"}, "n", "4", 2, ""},
        {{"prog", "-h"}, "h", nullptr, 2, ""},
        {{"prog", "-hx"}, ":", nullptr, 1, "prog: option cannot have an argument -- h\n"},
        {{"prog", "-n"}, ":", nullptr, 2, "prog: option requires an argument -- n\n"},
        {{"prog", "-z"}, ":", nullptr, 1, "prog: illegal option -- z\n"},
        {{"prog", "--", "-n"}, nullptr, nullptr, 2, ""},
        {{"prog", "file"}, nullptr, nullptr, 1, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> copies = c.args;
        std::vector<char*> argv;
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        // The scanner continues from the global optind, so each case must start it again at the
        // first argument.
        optind = 1;
        char message[256] = {};
        char* result = my_getopt(static_cast<int>(copies.size()), argv.data(), "n:h|", message);
        std::string label = c.args.size() > 1 ? c.args[1] : "";
        if (c.result == nullptr) {
            EXPECT_EQ(result, nullptr) << label;
        } else {
            ASSERT_NE(result, nullptr) << label;
            EXPECT_STREQ(result, c.result) << label;
        }
        if (c.optarg == nullptr) {
            // The case before may have set optarg, so this also shows that the scanner clears it.
            EXPECT_EQ(optarg, nullptr) << label;
        } else {
            EXPECT_STREQ(optarg, c.optarg) << label;
        }
        EXPECT_EQ(optind, c.optind) << label;
        EXPECT_EQ(message, c.message) << label;
    }
    optind = 1;
}

TEST(Dbcs, SearchStepsOverDoubleByteCharacters) {
    // 0x83 0x5D is one double-byte character whose second byte is "]".
    const char text[] = "a\x83]b]c";
    // With the mode off the second byte of the pair matches at offset 2. With it on the pair is
    // stepped over and the match is at 4.
    EXPECT_EQ(dbcsStrchr_(text, ']'), text + 2);
    setDbcsMode_(1);
    EXPECT_EQ(dbcsStrchr_(text, ']'), text + 4);
    EXPECT_EQ(dbcsStrrchr_(text, ']'), text + 4);
    EXPECT_EQ(dbcsStrrchr_("a\x83]", ']'), nullptr);
    EXPECT_EQ(isDbcsChar_(text + 1), 1);
    // A lead byte at the end does not swallow the terminator.
    const char lead[] = "a\x83";
    EXPECT_EQ(dbcsStrchr_(lead, 0), lead + 2);
    setDbcsMode_(0);
    EXPECT_EQ(isDbcsChar_(text + 1), 0);
    const char path[] = "a/b/c";
    EXPECT_EQ(dbcsStrrchr_(path, '/'), path + 3);
    // Unlike strrchr, the backward search does not find the terminator, although the forward
    // search above does.
    EXPECT_EQ(dbcsStrrchr_("abc", 0), nullptr);
    EXPECT_EQ(dbcsStrchr_(nullptr, 'a'), nullptr);
}

TEST(Dbcs, EscapeConversions) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Each code becomes UTF-8: 07FF is the last that fits two bytes, and 20AC takes three. Code 0
    // becomes C0 80, since a real NUL would end the string. Incomplete or non-hex escapes stay as
    // they are.
    const std::vector<Case> unicode = {
        {"\\u00e9", "\xC3\xA9"},
        {"x\\u07FFy", "x\xDF\xBFy"},
        {"\\u0000", std::string("\xC0\x80", 2)},
        {"\\u20AC", "\xE2\x82\xAC"},
        {"\\u00g1", "\\u00g1"},
        {"\\u", "\\u"},
    };
    for (const Case& c : unicode) {
        std::string text = c.in;
        convertUnicodeEscapes_(text.data());
        EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
    }
    // The three digits are octal: 351 is 3 * 64 + 5 * 8 + 1 = 0xE9. 151 is 105, below 128, so it
    // stays, and 381 is not octal. The expected text is split because b would otherwise be read as
    // part of the hex escape.
    const std::vector<Case> octal = {{"a\\x351b",
                                      "a\xE9"
                                      "b"},
                                     {"\\x151", "\\x151"},
                                     {"\\x381", "\\x381"},
                                     {"\\x", "\\x"}};
    setenv("VYR_CONVERT_8BIT_INPUT", "y", 1);
    for (const Case& c : octal) {
        std::string text = c.in;
        char* argv[] = {text.data()};
        convert8BitInput_(1, argv);
        EXPECT_EQ(std::string(text.c_str()), c.out) << c.in;
    }
    // The value yes does not turn the conversion on, although y does.
    setenv("VYR_CONVERT_8BIT_INPUT", "yes", 1);
    std::string untouched = "\\x351";
    char* argv[] = {untouched.data()};
    convert8BitInput_(1, argv);
    EXPECT_EQ(untouched.substr(0, 5), "\\x351");
    unsetenv("VYR_CONVERT_8BIT_INPUT");
}
