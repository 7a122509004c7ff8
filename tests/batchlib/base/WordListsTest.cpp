// Word and host lists split into arrays, the minimum and maximum pair, and the
// scanners the submission and configuration code take words with.
#include "batchlib/base/wordLists.h"

#include "batchlib/support/ResolverHook.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/hashTable.h"
#include "batchlib/base/strUtil.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/base/wordReader.h"

namespace {

using Words = std::vector<std::string>;

// The names are copied into strings, with the count as the only bound; the array itself is neither
// kept nor freed.
Words words(char** names, int count) {
    return Words(names, names + count);
}

// Only for arrays that are handed to the caller, where the words and the array are separate
// allocations. Arrays kept by the library, as from splitWordList_, must not be passed here.
void freeAll(char** names, int count) {
    for (int i = 0; i < count; ++i) {
        free(names[i]);
    }
    free(names);
}

// Each result of a cursor scanner with the text left after it.
template <typename Scan>
Words scanAll(const std::string& text, Scan scan) {
    // The scanners take a pointer to writable text, so each scan works on its own copy.
    std::string copy = text;
    char* cursor = copy.data();
    Words out;
    // The loop ends at the first null, which may come before the end of the text: a stop character
    // at the cursor gives null too.
    while (char* word = scan(&cursor)) {
        out.push_back(std::string(word) + "|" + cursor);
    }
    return out;
}

}  // namespace

TEST(WordLists, WordAndClusterListsAreSplitIntoCopies) {
    char** names = nullptr;
    int count = -1;
    std::string text = " a  " + std::string(70, 'w') + "\tb ";
    ASSERT_EQ(splitWordList_(text.c_str(), &names, &count), 0);
    // A word is cut at 64 characters, so the 70 letters lose their last six.
    EXPECT_EQ(words(names, count), (Words{"a", std::string(64, 'w'), "b"}));
    // The next call replaces the kept array.
    ASSERT_EQ(splitWordList_("   ", &names, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(names, nullptr);

    ASSERT_EQ(splitClusterList("c1 c2", &names, &count), 0);
    EXPECT_EQ(words(names, count), (Words{"c1", "c2"}));
    // This array belongs to the caller, unlike the one splitWordList_ keeps.
    freeAll(names, count);
}

// The one splitter the library's readers keep words with: runs of separators
// count once, nothing is cut, a null text has no words.
TEST(WordLists, WordsOfATextBetweenRunsOfSeparators) {
    const char* const none = nullptr;
    EXPECT_EQ(wordsOf_(none), Words{});
    EXPECT_EQ(wordsOf_(" \t "), Words{});
    EXPECT_EQ(wordsOf_("  hostA\t\thostB  hostC "), (Words{"hostA", "hostB", "hostC"}));
    // A line end is not among the default separators and stays inside the word.
    EXPECT_EQ(wordsOf_("a\nb c"), (Words{"a\nb", "c"}));
    const std::string longWord(5000, 'x');
    EXPECT_EQ(wordsOf_(longWord.c_str()), Words{longWord});
    // Separators of the caller's: quotes as blanks, brackets, one character.
    EXPECT_EQ(wordsOf_("\"m1 m2\" m3", " \t\""), (Words{"m1", "m2", "m3"}));
    EXPECT_EQ(wordsOf_("[a b][c]", "[] \t"), (Words{"a", "b", "c"}));
    EXPECT_EQ(wordsOf_(std::string(";x;;y;"), ";"), (Words{"x", "y"}));
}

TEST(WordLists, HostListsKeepBracketGroupsTogether) {
    char** names = nullptr;
    int count = 0;
    int unresolved = -1;
    std::string longName(80, 'h');
    std::string text = "hostA node[1 - 3]x " + longName;
    ASSERT_EQ(splitHostList(text.c_str(), &names, &count, &unresolved, 0), 0);
    // Blanks inside the brackets are dropped, and the "x" after them stays part of the name. The
    // long name is cut from 80 characters to 64.
    EXPECT_EQ(words(names, count), (Words{"hostA", "node[1-3]x", std::string(64, 'h')}));
    freeAll(names, count);

    ASSERT_EQ(splitHostList_("a b", &names, &count, &unresolved, 0), 0);
    EXPECT_EQ(words(names, count), (Words{"a", "b"}));
    char** kept = nullptr;
    int keptCount = 0;
    ASSERT_EQ(splitHostListStatic("c", &kept, &keptCount, &unresolved, 0), 0);
    // The two kept arrays are separate.
    EXPECT_EQ(words(names, count), (Words{"a", "b"}));
    EXPECT_EQ(words(kept, keptCount), (Words{"c"}));

    // Resolved names become official names; one that does not resolve is
    // named by its index.
    ResolverHook resolver;
    resolver.add("alias1", "10.1.2.3", "official1.example");
    // The last argument, 1, turns on the lookup. The bracket group passes although the hook was
    // given no such name, and losing its blank makes "1 2" into "12".
    ASSERT_EQ(splitHostList("alias1 g[1 2]", &names, &count, &unresolved, 1), 0);
    EXPECT_EQ(words(names, count), (Words{"official1.example", "g[12]"}));
    freeAll(names, count);
    vyerrno = 0;
    // The index counts from 0, so 1 is the second name. One failure drops the whole result: names
    // is null, and there is nothing to free even for alias1.
    EXPECT_EQ(splitHostList("alias1 unknown9", &names, &count, &unresolved, 1), -1);
    EXPECT_EQ(vyerrno, 46);
    EXPECT_EQ(unresolved, 1);
    EXPECT_EQ(names, nullptr);
}

TEST(WordLists, MinimumAndMaximumPairs) {
    struct Case {
        const char* text;
        int result;
        int minimum;
        int maximum;
    };
    // INT_MAX stands for a side that was not given: "4" sets the minimum alone and ",8" the
    // maximum alone. An empty text is accepted with both sides open, but a lone comma is an error.
    const Case cases[] = {
        {"4", 0, 4, INT_MAX},
        {"2,8", 0, 2, 8},
        {"2/8", 0, 2, 8},
        {",8", 0, INT_MAX, 8},
        {"3,", 0, 3, INT_MAX},
        {"", 0, INT_MAX, INT_MAX},
        {",", -1, INT_MAX, INT_MAX},
        {"x,8", -1, INT_MAX, INT_MAX},
        {"2,y", -1, 2, INT_MAX},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        char* cursor = text.data();
        int minimum = 0;
        int maximum = 0;
        EXPECT_EQ(parseMinMaxPair_(&cursor, &minimum, &maximum), c.result) << c.text;
        // The numbers are compared for accepted texts only; in the rows with -1 they are not
        // checked.
        if (c.result == 0) {
            EXPECT_EQ(minimum, c.minimum) << c.text;
            EXPECT_EQ(maximum, c.maximum) << c.text;
        }
    }
}

TEST(WordLists, KeywordScanners) {
    // A stop character right at the cursor ends the scan.
    EXPECT_EQ(scanAll(" select[a] , b", nextKeyword_), (Words{"select|[a] , b"}));
    EXPECT_EQ(scanAll("  a b,c", nextKeyword_), (Words{"a| b,c", "b|,c"}));
    // "=" and ":" in front of a word are stepped over, so the scan goes on through all three
    // words, where nextKeyword_ would stay at its stop character.
    EXPECT_EQ(scanAll("=key:value=x", nextKeyValueWord_),
              (Words{"key|:value=x", "value|=x", "x|"}));
    std::string tooLong = std::string(600, 'k') + ":v";
    char* cursor = tooLong.data();
    // A word too long for this scanner gives null and is not returned in pieces.
    EXPECT_EQ(nextKeyValueWord_(&cursor), nullptr);
    // A quoted part is one word and keeps its quotes; one left open runs to the end of the text.
    EXPECT_EQ(scanAll(" a \"b c\" d \"open", [](char** c) { return nextWordDelim_(c, "\""); }),
              (Words{"a| \"b c\" d \"open", "\"b c\"| d \"open", "d| \"open", "\"open|"}));
}

TEST(WordLists, NamesTheSubmissionCodeUses) {
    EXPECT_STREQ(dirNameOf_("/a/b/c"), "/a/b");
    // Null is the answer both for a name directly under the root and for one without a slash.
    EXPECT_EQ(dirNameOf_("/c"), nullptr);
    EXPECT_EQ(dirNameOf_("c"), nullptr);

    hTable from{};
    h_initTab(&from, 8);
    int isNew = 0;
    h_addEnt_(&from, "k", &isNew)->hData = strdup("v");
    hTable to{};
    h_initTab(&to, 8);
    // The function is run on the stored value, so each table has a string of its own and one can
    // be freed without touching the other.
    h_copyTab_(&to, &from, [](void* value) -> void* { return strdup(static_cast<char*>(value)); });
    hEnt* copied = h_getEnt_(&to, "k");
    ASSERT_NE(copied, nullptr);
    EXPECT_STREQ(static_cast<char*>(copied->hData), "v");
    EXPECT_NE(copied->hData, h_getEnt_(&from, "k")->hData);
    h_freeTabWith_(&from, nullptr);
    h_freeTabWith_(&to, nullptr);

    // The classes serve as indexes into logclassArray, so their numbers must not shift.
    EXPECT_EQ(LC2_GPU, 77);
    EXPECT_EQ(LC2_DAS, 70);
}
