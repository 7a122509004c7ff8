/*
 * Checks how host patterns become regular expressions, how awkward words are rewritten first, and
 * how exclusions shrink a host list. POSIX regular expressions are plugged in as hooks, so both
 * the generated text and what it matches can be tested. The compile hook records each text in
 * compiledTexts, where converted() picks it up after a call. Hooks and HostTable set up global
 * state and put it back in their destructors. Errors come through the global vyqerrno, so a check
 * of it needs a known value set before the call.
 */
#include <gtest/gtest.h>
#include <regex.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ClusterFixture.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/hostDefaults.h"
#include "batchlib/conf/hostPatterns.h"
#include "batchlib/conf/userGroups.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/support/ResolverHook.h"

namespace {

// POSIX regcomp and regexec as the compile and match hooks; the texts handed
// to the compile hook are kept for the checks.
std::vector<std::string> compiledTexts;

// Each non-null result owns a malloc'ed regex_t and must go to releasePosix, which undoes regcomp
// before freeing the block. The text is recorded before compiling, so a text regcomp refuses is
// kept too.
void* compilePosix(const char* text) {
    compiledTexts.emplace_back(text);
    auto* expression = static_cast<regex_t*>(malloc(sizeof(regex_t)));
    // REG_ICASE makes host names match in either case. After a failed regcomp there is no compiled
    // state to release, so plain free() is enough.
    if (regcomp(expression, text, REG_EXTENDED | REG_NOSUB | REG_ICASE) != 0) {
        free(expression);
        return nullptr;
    }
    return expression;
}

void releasePosix(void* compiled) {
    regfree(static_cast<regex_t*>(compiled));
    free(compiled);
}

// The hook answers 1 for a match, the reverse of regexec, which returns 0. regexec also finds
// matches inside longer names, so the ^ and $ of the generated text decide what counts.
int matchPosix(void* compiled, const char* name, int) {
    return regexec(static_cast<regex_t*>(compiled), name, 0, nullptr, 0) == 0 ? 1 : 0;
}

struct Hooks {
    Hooks() {
        compiledTexts.clear();
        setRegexCompileHook(&compilePosix, &releasePosix);
        setRegexMatchHook(&matchPosix);
    }
    ~Hooks() {
        setRegexCompileHook(nullptr, nullptr);
        setRegexMatchHook(nullptr);
    }
};

// The text convertToRegExp gave the compile hook, or "<refused>" with the
// error number.
std::string converted(const char* pattern, int* error = nullptr) {
    // Without this an earlier conversion's text could pass for this one's, and a leftover error
    // number for a new error.
    compiledTexts.clear();
    vyqerrno = 0;
    void* compiled = convertToRegExp(pattern);
    if (error != nullptr) {
        *error = vyqerrno;
    }
    if (compiled == nullptr) {
        return "<refused>";
    }
    // This expects a regex_t, so a pattern with a bare * word must not come through here: its
    // result is a plain malloc'ed text.
    releasePosix(compiled);
    return compiledTexts.empty() ? "<no text>" : compiledTexts.back();
}

// A plain word gives two alternatives, the bare name and the name followed by a dot and more, so
// host1 also covers host1.example.com; a domain in the pattern itself is cut. A word with a range
// gets the tail ($|[.].*) for the same purpose, and a trailing star needs none. A range of one
// number loses its brackets: node[2:2] becomes node2.
TEST(HostPatterns, ConvertsWordsIntoOneAlternation) {
    Hooks hooks;
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"host1 h*", "^host1$|^host1[.].*|^h.*"},
        {"node[1-3]x", "^node([1-3])x($|[.].*)"},
        {"node[0-3]", "^node([0-3])($|[.].*)"},
        {"node[7]", "^node7($|[.].*)"},
        {"node[2:2]", "^node2($|[.].*)"},
        {"host1.example.com n*x", "^host1$|^host1[.].*|^n.*x($|[.].*)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(converted(c.pattern), c.text) << c.pattern;
    }
}

// One * word overrides the rest of the list and skips the compile hook. The result is an allocated
// empty text, which goes to free() and not to the release hook.
TEST(HostPatterns, AStarWordMakesTheWholeTextEmpty) {
    Hooks hooks;
    compiledTexts.clear();
    void* value = convertToRegExp("hostA node[1-3] * h*");
    ASSERT_NE(value, nullptr);
    EXPECT_STREQ(static_cast<char*>(value), "");
    EXPECT_TRUE(compiledTexts.empty());
    free(value);
}

TEST(HostPatterns, RefusedRangesSetTheirErrorNumber) {
    Hooks hooks;
    const char* refused[] = {"node[00-3]",         "node[1-03]", "node[1-2][3-4]",
                             "node[1-1234567890]", "node[5-3]",  "node[1234567890]",
                             "node[1-2-3]",        "node[a-3]"};
    for (const char* pattern : refused) {
        int error = 0;
        EXPECT_EQ(converted(pattern, &error), "<refused>") << pattern;
        EXPECT_EQ(error, 249) << pattern;
    }
    // 999999999 passes while 1234567890 above is refused, so the limit lies below what a 32-bit
    // int can hold.
    int error = 0;
    EXPECT_NE(converted("node[1-999999999]", &error), "<refused>");
}

TEST(HostPatterns, WithoutACompileHookNothingIsCompiled) {
    // The 7 is a marker: a missing hook gives null but leaves the error number alone, while a
    // refused pattern sets it.
    vyqerrno = 7;
    EXPECT_EQ(convertToRegExp("node[1-3]"), nullptr);
    EXPECT_EQ(vyqerrno, 7);
}

// The range is split by digit count and then by leading digits. For 5-25 that gives [5-9] for one
// digit, 2[0-5] for 20 to 25 and 1[0-9] for 10 to 19. A leading digit shared by both bounds moves
// out of the group, so 21-25 is 2([1-5]).
TEST(HostPatterns, RangeAlternationMatchesExactlyTheNumbersOfTheRange) {
    struct Example {
        int low;
        int high;
        const char* text;
    } examples[] = {
        {1, 5, "([1-5])"},
        {1, 10, "([1-9]|10)"},
        {5, 25, "([5-9]|2[0-5]|1[0-9])"},
        {21, 25, "2([1-5])"},
        {95, 105, "(9[5-9]|10[0-5])"},
        {1, 100, "([1-9]|[1-9][0-9]|100)"},
        {100, 250, "(10[0-9]|1[1-9][0-9]|250|2[0-4][0-9])"},
    };
    for (const Example& e : examples) {
        EXPECT_STREQ(numRangeToRegExp(e.low, e.high), e.text) << e.low << "-" << e.high;
    }
    // The bounds sit around changes of digit count, such as 9 and 10 or 99 and 100, where a split
    // is easiest to get wrong. The numbers tried run to 1300, past the highest bound.
    const int bounds[] = {0, 1, 5, 9, 10, 15, 19, 20, 21, 95, 99, 100, 105, 199, 250, 999, 1200};
    for (int low : bounds) {
        for (int high : bounds) {
            if (low >= high) {
                continue;
            }
            std::string text = std::string("^") + numRangeToRegExp(low, high) + "$";
            regex_t expression;
            ASSERT_EQ(regcomp(&expression, text.c_str(), REG_EXTENDED | REG_NOSUB), 0) << text;
            for (int n = 0; n <= 1300; ++n) {
                bool matches = regexec(&expression, std::to_string(n).c_str(), 0, nullptr, 0) == 0;
                EXPECT_EQ(matches, n >= low && n <= high) << text << " " << n;
            }
            regfree(&expression);
        }
    }
}

// A padded range is split so that the zeros stand before the bracket: 001-120 becomes host00[1-9],
// host0[10-99] and host[100-120]. The range 01-5, whose bounds differ in width, is kept as
// written. Each word ends in a blank, a null suffix adds nothing, and the caller frees the text.
TEST(HostPatterns, ZeroPaddedRangesAreRewrittenIntoAcceptedWords) {
    struct Case {
        const char* prefix;
        const char* range;
        const char* suffix;
        const char* text;
    } cases[] = {
        {"host", "01-10", nullptr, "host0[1-9] host[10] "},
        {"host", "001-120", nullptr, "host00[1-9] host0[10-99] host[100-120] "},
        {"host", "007", nullptr, "host00[7] "},
        {"host", "01-5", nullptr, "host[01-5] "},
        {"n", "01:10", "x", "n0[1-9]x n[10]x "},
    };
    for (const Case& c : cases) {
        char* text = adjust_reg_exp(c.prefix, c.range, c.suffix);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, c.text) << c.range;
        free(text);
    }
}

// Two ranges in one word multiply, so [1-2][3-4] gives 13, 14, 23 and 24, and a list gives one
// word for each item. The ~ is repeated on each word made from an excluded one, or the later parts
// would turn into included hosts. A return of 1 hands over a text to free; 0 leaves the result
// null.
TEST(HostPatterns, PreprocessExpandsAndAdjustsWhatTheConversionRefuses) {
    Hooks hooks;
    struct Case {
        const char* text;
        const char* result;
    } cases[] = {
        {"node[1-2][3-4]", " node13 node14 node23 node24"},
        {"hostA host[01-10] n[1,3-4]x", " hostA host0[1-9] host[10] n[1]x n[3-4]x"},
        {"~host[001-120] h*", " ~host00[1-9] ~host0[10-99] ~host[100-120] h*"},
    };
    for (const Case& c : cases) {
        char* result = nullptr;
        ASSERT_EQ(preprocess_reg_exp(c.text, &result), 1) << c.text;
        EXPECT_STREQ(result, c.result) << c.text;
        // Every rewritten word is one the conversion now accepts.
        int error = 0;
        EXPECT_NE(converted(result, &error), "<refused>") << result;
        free(result);
    }
    char* result = nullptr;
    EXPECT_EQ(preprocess_reg_exp("   ", &result), 0);
    EXPECT_EQ(result, nullptr);
}

TEST(HostPatterns, PreprocessRefusesAPatternAskingForTooManyNames) {
    Hooks hooks;
    char* result = nullptr;
    vyqerrno = 0;
    // 300 x 300 names: above the bound, refused before anything is made.
    EXPECT_EQ(preprocess_reg_exp("n[1-300][1-300]", &result), 0);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(vyqerrno, 249);
    // 200 x 300 is 60000 names and passes, so the bound lies between that and the 90000 refused
    // above.
    ASSERT_EQ(preprocess_reg_exp("n[1-200][1-300]", &result), 1);
    EXPECT_EQ(std::string(result).substr(0, 12), " n11 n12 n13");
    free(result);
}

// The hosts hostA, hostB and hostC of the host table.
struct HostTable {
    HostTable() {
        resolver.add("hostA", "192.0.2.1", "hostA");
        resolver.add("hostB", "192.0.2.2", "hostB");
        resolver.add("hostC", "192.0.2.3", "hostC");
        for (const char* name : {"hostA", "hostB", "hostC"}) {
            addHostEntry(name);
        }
    }
    // Group records are released in two steps, their contents and then the block itself. The count
    // goes back to 0 so that the next test does not walk over freed records.
    ~HostTable() {
        freeHostTables(1);
        for (int i = 0; i < numofhgroups; ++i) {
            freeGroupRecord(hostgroups[i]);
            free(hostgroups[i]);
        }
        numofhgroups = 0;
    }
    ResolverHook resolver;
};

// A result of 0 or more is the number of hosts removed: "all ~hgAB" drops both members and gives
// 2. Here -2 answers a malformed preference, exclusion or range, and -3 an exclusion that leaves
// no host. Without an exclusion the words stay as written, so hgAB is not expanded. A preference
// such as +2 stays on the host that is kept.
TEST(HostPatterns, ExclusionsResolveIntoExplicitHostLists) {
    HostTable table;
    Hooks hooks;
    groupConfEnt* group = addGroup(hostgroups, "hgAB", &numofhgroups, 0);
    group->memberList = strdup("hostA hostB");
    struct Case {
        const char* text;
        int preferences;
        int result;
        const char* hosts;  // null: no text
        const char* logged;
    } cases[] = {
        {"all ~hostB", 0, 1, "hostA hostC", nullptr},
        {"hostA ~hostX", 0, 0, "hostA",
         "resolveBatchNegHosts(): host/group name \"~hostX\" is ignored."},
        {"~all", 0, -3, nullptr, nullptr},
        {"hostA+x", 1, -2, nullptr, nullptr},
        {"hostA+2 hostB+1 ~hostB", 1, 1, "hostA+2", nullptr},
        {"hostA hostC", 0, 0, "hostA hostC", nullptr},
        {"hgAB hostC", 0, 0, "hgAB hostC", nullptr},
        {"all ~hgAB", 0, 2, "hostC", nullptr},
        {"* ~host[A-B]", 0, -2, nullptr, nullptr},
        {"all ~host*", 0, -3, nullptr, nullptr},
        {"hostA ~", 0, -2, nullptr, nullptr},
        {"hostA ~*", 0, -3, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        LibLog log;
        char* list = strdup(c.text);
        char* hosts = nullptr;
        EXPECT_EQ(resolveBatchNegHosts(c.text, &hosts, c.preferences, &list), c.result) << c.text;
        if (c.hosts != nullptr) {
            EXPECT_STREQ(hosts, c.hosts) << c.text;
        } else if (c.result < 0) {
            EXPECT_EQ(hosts, nullptr) << c.text;
        }
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.has(c.logged)) << log.text();
            EXPECT_EQ(vyqerrno, 98);
            // The ignored name leaves the caller's list as well.
            EXPECT_STREQ(list, "hostA");
        }
        free(hosts);
        free(list);
    }
}

TEST(HostPatterns, PatternExclusionsGoThroughTheMatchHook) {
    HostTable table;
    Hooks hooks;
    char* hosts = nullptr;
    // A refused pattern is a syntax error, not exhausted memory.
    EXPECT_EQ(resolveBatchNegHosts("all ~host[A-B]", &hosts, 0, nullptr), -2);
    EXPECT_EQ(hosts, nullptr);
    freeHostTables(1);
    for (const char* name : {"n1", "n2", "n3.example.com"}) {
        addHostEntry(name);
    }
    // n3.example.com goes as well as n2, because the tail of a converted range also accepts a dot
    // and a domain.
    EXPECT_EQ(resolveBatchNegHosts("all ~n[2-3]", &hosts, 0, nullptr), 2);
    EXPECT_STREQ(hosts, "n1");
    free(hosts);
    // A pattern exclusion that removes nothing still gives the explicit list.
    EXPECT_EQ(resolveBatchNegHosts("all ~x[1-9]", &hosts, 0, nullptr), 0);
    EXPECT_STREQ(hosts, "n1 n2 n3.example.com");
    free(hosts);
}

// The inner group is replaced by its hosts in place, and a name that is no group comes back as
// itself. Each name is followed by a blank, the last one included.
TEST(HostPatterns, HostGroupsExpandIntoTheirMembers) {
    HostTable table;
    groupConfEnt* inner = addGroup(hostgroups, "inner", &numofhgroups, 0);
    inner->memberList = strdup("hostB hostC");
    groupConfEnt* outer = addGroup(hostgroups, "outer", &numofhgroups, 0);
    outer->memberList = strdup("hostA inner");
    char* members = nullptr;
    ASSERT_EQ(expandHostgroup(&members, "outer"), 0);
    EXPECT_STREQ(members, "hostA hostB hostC ");
    free(members);
    ASSERT_EQ(expandHostgroup(&members, "hostE"), 0);
    EXPECT_STREQ(members, "hostE ");
    free(members);
}

// One call removes one word, the first that matches: hostB takes out ~hostB and leaves the later
// hostB. Marks on the name asked for are ignored too, so ~hostA removes hostA+2. A null list gives
// 0.
TEST(HostPatterns, RemovingAWordIgnoresPreferenceAndExclusionMarks) {
    char* list = strdup("hostA+2 ~hostB hostC hostB");
    EXPECT_EQ(removeWordFromList(&list, "hostB", 0), 1);
    EXPECT_STREQ(list, "hostA+2 hostC hostB");
    EXPECT_EQ(removeWordFromList(&list, "~hostA", 0), 1);
    EXPECT_STREQ(list, "hostC hostB");
    EXPECT_EQ(removeWordFromList(nullptr, "hostA", 0), 0);
    free(list);
}

}  // namespace

namespace {

// Broken texts get an answer, never a crash or a stray read.
TEST(HostPatterns, BrokenTextsAreRefusedCleanly) {
    Hooks hooks;
    HostTable table;
    const char* texts[] = {"[",      "]",      "a[",    "a[]",    "a[-]", "a[1-]", "[1-2]",
                           "a[1,]b", "a[,]",   "~",     "~[1-2]", "+",    "a+",    "a[1-2",
                           "a]1[",   "*[1-2]", "a[1:]", "a[:3]",  "  ",   ""};
    for (const char* text : texts) {
        void* compiled = convertToRegExp(text);
        if (compiled != nullptr) {
            // An allocated empty text for a "*" word, else a compiled value.
            if (std::string(text).find(' ') == std::string::npos && strcmp(text, "*") == 0) {
                free(compiled);
            } else {
                releasePosix(compiled);
            }
        }
        char* rewritten = nullptr;
        if (preprocess_reg_exp(text, &rewritten) == 1) {
            free(rewritten);
        }
        // Starting from null keeps the free() below valid when the call gives no text.
        char* hosts = nullptr;
        char* list = strdup(text);
        int removed = resolveBatchNegHosts(text, &hosts, 1, &list);
        EXPECT_GE(removed, -3) << text;
        free(hosts);
        free(list);
    }
}

}  // namespace
