// Several -R requirements merged into one: the section splitter, the joining
// rules of each section and the normalisation of a single requirement.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/submit/resReqMerge.h"

namespace {

// All the strings merged in order, or "<fail N>" with vyqerrno N.
std::string mergedAll(const std::vector<std::string>& texts, std::string* printed = nullptr) {
    // Every slot starts null, since sortBySections builds the joined text of each section here
    // from one call to the next.
    char* accumulated[RESREQ_SECTIONS] = {};
    // All eight entries are written out because the language fills any left out with 0, not -1.
    int firstTime[RESREQ_SECTIONS] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int counts[RESREQ_SECTIONS] = {};
    vyqerrno = 0;
    // The capture has to be ended before another can start, so a failure below leaves the loop
    // with break instead of returning.
    testing::internal::CaptureStderr();
    std::string result;
    for (const std::string& text : texts) {
        if (sortBySections(text.c_str(), accumulated, firstTime, counts) != 0) {
            result = "<fail " + std::to_string(vyqerrno) + ">";
            break;
        }
    }
    std::string err = testing::internal::GetCapturedStderr();
    if (printed != nullptr) {
        *printed = err;
    }
    // An empty result means that no string failed; after a failure the merge is skipped and the
    // "<fail N>" text stands.
    if (result.empty()) {
        char* merged = mergeSections(accumulated, counts);
        result = merged != nullptr ? merged : "<null>";
        free(merged);
    }
    // The slots belong to this function even after mergeSections has run. On failure each must
    // already be null, so the check catches partial text left behind by sortBySections.
    for (char*& text : accumulated) {
        EXPECT_TRUE(result.rfind("<fail", 0) != 0 || text == nullptr);
        free(text);
    }
    return result;
}

// Each merged section comes out after one blank and in a fixed order, so order precedes span even
// when span was given first. A lone select keeps its text, while two or more are each put in
// parentheses. One "!" in either order string moves to the front of the joined list. Alternatives
// in rusage multiply: two times two gives four, with the earlier string's alternatives changing
// fastest.
TEST(ResReqMerge, SectionsJoinByTheirOwnRules) {
    struct Case {
        std::vector<std::string> texts;
        const char* merged;
    } cases[] = {
        {{"select[a]", "select[b]"}, " select[(a)&&(b)]"},
        {{"select[a]", "select[b]", "select[c]"}, " select[(a)&&(b)&&(c)]"},
        // Text before any keyword is the select section.
        {{"mem>10", "select[swp>5] order[ut]"}, " select[(mem>10)&&(swp>5)] order[ut]"},
        {{"order[ut]", "order[!mem]"}, " order[!ut:mem]"},
        {{"order[!ut]", "order[!mem]"}, " order[!ut:mem]"},
        {{"order[!ut]", "order[mem]"}, " order[!ut:mem]"},
        {{"rusage[mem=10]", "rusage[swp=5]"}, " rusage[mem=10,swp=5]"},
        {{"rusage[mem=10||mem=20]", "rusage[swp=5]"}, " rusage[mem=10,swp=5||mem=20,swp=5]"},
        {{"rusage[swp=5]", "rusage[mem=10||mem=20]"}, " rusage[swp=5,mem=10||swp=5,mem=20]"},
        {{"rusage[a=1||a=2]", "rusage[b=1||b=2]"}, " rusage[a=1,b=1||a=2,b=1||a=1,b=2||a=2,b=2]"},
        {{"same[type]", "same[model]"}, " same[type:model]"},
        {{"same[]", "same[]"}, " same[]"},
        {{"select[a] span[hosts=1]", "order[ut]"}, " select[a] order[ut] span[hosts=1]"},
        {{"select[a]", "rusage[mem=1] affinity[core(1)]"},
         " select[a] rusage[mem=1] affinity[core(1)]"},
        {{"", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.texts.front() + " + " + c.texts.back());
        EXPECT_EQ(mergedAll(c.texts), c.merged);
    }
}

TEST(ResReqMerge, SectionsGivenOnlyOnceAndBrokenBracketsFail) {
    std::string printed;
    EXPECT_EQ(mergedAll({"span[hosts=1]", "span[hosts=1]"}, &printed), "<fail 95>");
    EXPECT_NE(printed.find("Syntax Error: Multiple -R resource requirement strings are not "
                           "supported on \"span\", \"cu\" and \"affinity\" sections."),
              std::string::npos);
    for (const char* section : {"cu[type=rack]", "affinity[core(1)]", "filter[x]"}) {
        SCOPED_TRACE(section);
        EXPECT_EQ(mergedAll({section, section}), "<fail 95>");
    }
    // The unclosed bracket is tried in the first string and then in the second, where select[a] is
    // already stored and has to be released again.
    EXPECT_EQ(mergedAll({"select[a", "order[ut]"}), "<fail 95>");
    EXPECT_EQ(mergedAll({"select[a]", "order[ut"}), "<fail 95>");

    vyqerrno = 0;
    char* accumulated[RESREQ_SECTIONS] = {};
    // Missing firstTime and counts arrays are refused with 35, the argument error, not the 95 of a
    // bad requirement.
    EXPECT_EQ(sortBySections("select[a]", accumulated, nullptr, nullptr), -1);
    EXPECT_EQ(vyqerrno, 35);
}

TEST(ResReqMerge, TwoStringsMergeOrOneIsCopied) {
    char* merged = mergeResReqStrings("select[a] order[ut]", "select[b] order[!mem]");
    ASSERT_NE(merged, nullptr);
    EXPECT_STREQ(merged, " select[(a)&&(b)] order[!ut:mem]");
    free(merged);
    // With one string missing the other comes back as it stands, without the leading blank that a
    // merge puts before each section. It is still the caller's to free.
    merged = mergeResReqStrings(nullptr, "select[b]");
    EXPECT_STREQ(merged, "select[b]");
    free(merged);
    EXPECT_EQ(mergeResReqStrings(nullptr, nullptr), nullptr);
    EXPECT_EQ(mergeResReqStrings("span[hosts=1]", "span[ptile=2]"), nullptr);

    // Long requirements are neither cut nor overrun.
    std::string longSelect = "select[" + std::string(20000, 'x') + "]";
    merged = mergeResReqStrings(longSelect.c_str(), "select[y]");
    ASSERT_NE(merged, nullptr);
    // The expected text is 9 + 20000 + 7 = 20016 characters long, so a fixed buffer of a few
    // thousand would show here.
    EXPECT_EQ(std::string(merged), " select[(" + std::string(20000, 'x') + ")&&(y)]");
    free(merged);
}

TEST(ResReqMerge, ASingleRequirementIsNormalised) {
    struct Case {
        const char* text;
        const char* result;
        const char* trimmed;
    } cases[] = {
        {" - ", "type == any", "-"}, {"   ", "select[]", ""},
        {"", "select[]", ""},        {"  select[a] ", "select[a]", "select[a]"},
        {"--", "--", "--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The function trims its argument in place, so it needs a writable copy. For an empty
        // string &text[0] is the terminator, which is still valid to pass.
        std::string text = c.text;
        char* result = replaceDashwithTypeEqualAny(&text[0]);
        ASSERT_NE(result, nullptr);
        EXPECT_STREQ(result, c.result);
        // Compared through c_str() because the trimming doesn't change the string's own size: "
        // select[a] " still counts 12 characters but reads as "select[a]".
        EXPECT_STREQ(text.c_str(), c.trimmed);
        free(result);
    }
    EXPECT_EQ(replaceDashwithTypeEqualAny(nullptr), nullptr);

    EXPECT_TRUE(hasResReqBraces("2*{select[a]} + {select[b]}"));
    EXPECT_FALSE(hasResReqBraces("{select[a]"));
    EXPECT_FALSE(hasResReqBraces("select[a]"));
    EXPECT_TRUE(isBlankStr(" \t"));
    EXPECT_TRUE(isBlankStr(""));
    EXPECT_FALSE(isBlankStr(" a"));
}

TEST(ResReqMerge, TheSplitterCountsEachMarkedSection) {
    char* sections[RESREQ_SECTIONS];
    int counts[RESREQ_SECTIONS] = {};
    ASSERT_EQ(splitResReqSections("mem>1 order[] rusage[mem=5  ]", sections, counts), 0);
    EXPECT_STREQ(sections[0], "mem>1");
    // An empty but present section yields one blank, which tells it apart from an absent one,
    // whose text is "".
    EXPECT_STREQ(sections[1], " ");
    EXPECT_STREQ(sections[2], "mem=5");
    EXPECT_STREQ(sections[5], "");
    // Bare text lands in slot 0 without being counted; only a keyword with its bracket raises a
    // count.
    EXPECT_EQ(counts[0], 0);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(counts[2], 1);
    // A keyword not followed by "[" is text, not a section.
    ASSERT_EQ(splitResReqSections("same_host order[ut]", sections, counts), 0);
    EXPECT_STREQ(sections[0], "same_host");
    // The splitter adds to the counts and never clears them, so the order section of the first
    // call and this one make 2.
    EXPECT_EQ(counts[1], 2);
    EXPECT_EQ(counts[5], 0);
    EXPECT_EQ(splitResReqSections("rusage[mem=5", sections, counts), -1);
}

}  // namespace
