/*
 * Drives the edit functions for configuration items through whole texts: most tests load a file's
 * text into the ModelFixture model, change one key of an item and compare the complete text
 * written back. Comparing all of it shows that lines next to the edit keep their spacing, comments
 * and order. The first two tests work lower down, on the token lists of single values, where the
 * words per line and the indent are set and measured. LiC_updateOneKeyInItem relies on the same
 * two measures to give a new value the shape of the old one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixture.h"
#include "batchlib/liveconf/confTokens.h"
#include "batchlib/liveconf/itemEdits.h"
#include "batchlib/liveconf/itemQueries.h"
#include "batchlib/liveconf/valueLayout.h"

namespace {

class ItemEdits : public ModelFixture {};

TEST_F(ItemEdits, SevenWordsWrapThreePerLine) {
    char words[] = "a b c d e f g";
    // The words sit in a writable array, and the list built from them belongs to the test, which
    // destroys it together with its entries.
    vyList* value = LiC_createBracketValue(nullptr, words);
    ASSERT_NE(value, nullptr);
    // Three words per line and an indent of 8 split seven words into lines of 3, 3 and 1. The
    // opening bracket comes before the first word and is not part of the indent.
    ASSERT_EQ(LiC_layoutValues(value, nullptr, nullptr, 3, 8), 0);
    EXPECT_EQ(text(value), "(a b c \\\n        d e f \\\n        g)");
    // The range runs from the first token up to the list head, which ends it and is not a token
    // itself. Line counts of 3, 3 and 1 make 3 the most frequent.
    EXPECT_EQ(LiC_calcPopularNumber(LiC_firstToken_(value), LiC_tokenHead_(value)), 3);
    EXPECT_EQ(LiC_calcIndent(LiC_firstToken_(value), LiC_tokenHead_(value)), 8);
    listDestroy(value, LiC_freeItemInfoEntry);

    // No line break at all: only separators; a group stays with its word.
    char groups[] = "(x)(y) w(z) v(u)";
    value = LiC_createBracketValue(nullptr, groups);
    // With 0 words per line nothing wraps. The input has no blank between (x) and (y), yet they
    // come out as two values with a space, while w(z) stays one.
    ASSERT_EQ(LiC_layoutValues(value, nullptr, nullptr, 0, 0), 0);
    EXPECT_EQ(text(value), "((x) (y) w(z) v(u))");
    EXPECT_EQ(LiC_calcPopularNumber(LiC_firstToken_(value), LiC_tokenHead_(value)), 0);
    listDestroy(value, LiC_freeItemInfoEntry);
}

TEST_F(ItemEdits, MostFrequentCountAndTabIndent) {
    // The lines hold 2, 2 and 1 words, so 2 wins over the short last line. The two tabs that start
    // each continuation line must measure as an indent of 8.
    load(QUEUES, "Begin Queue\nQUEUE_NAME = q\nUSERS = a b \\\n\t\tc d \\\n\t\te\nEnd Queue\n");
    LiC_item* q = item("q@Queue");
    LiC_itemInfoEntry* begin = nullptr;
    LiC_itemInfoEntry* end = nullptr;
    // The key is found although the file writes it in capitals. The two entries returned are the
    // first and the last word of the value, both inclusive.
    ASSERT_EQ(LiC_findEntryFromItem(q, "users", &begin, &end), 0);
    EXPECT_STREQ(static_cast<char*>(begin->data), "a");
    EXPECT_STREQ(static_cast<char*>(end->data), "e");
    // The end of the range is exclusive, so the entry after the last word is passed; passing the
    // last word itself would leave it out.
    EXPECT_EQ(LiC_calcPopularNumber(begin, end->forw), 2);
    EXPECT_EQ(LiC_calcIndent(begin, end->forw), 8);
}

TEST_F(ItemEdits, UpdatesKeepTheValuesLineShape) {
    const std::string before =
        "Begin Queue\nQUEUE_NAME = q\nUSERS = u1 u2 u3 \\\n        u4 u5 u6 \\\n        u7\n"
        "PRIORITY = 3  # low\nFAIRSHARE = [USER_SHARES[[u1, 2]]]\nEnd Queue\n";
    load(QUEUES, before);
    LiC_item* q = item("q@Queue");
    // The old value has 3, 3 and 1 words with an indent of 8, and the seven new words are laid out
    // the same way.
    ASSERT_EQ(LiC_updateOneKeyInItem(q, "USERS", "a b c d e f g"), 0);
    // Two words replace one on a single line: no break appears, and the remark after the value
    // stays in place.
    ASSERT_EQ(LiC_updateOneKeyInItem(q, "PRIORITY", "7 8"), 0);
    ASSERT_EQ(LiC_updateOneKeyInItem(q, "FAIRSHARE", "USER_SHARES[[u2, 5]]"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nUSERS = a b c \\\n        d e f \\\n        g\n"
              "PRIORITY = 7 8  # low\nFAIRSHARE = [USER_SHARES[[u2, 5]]]\nEnd Queue\n");
}

TEST_F(ItemEdits, EmptyValuesRemoveTheLineOrWriteADash) {
    load(QUEUES,
         "Begin Queue\nQUEUE_NAME = q\nUSERS = u1 \\\n   u2\nPRIORITY = 3\nEnd Queue\n"
         "Begin Limit\nNAME = l1\nSLOTS = 4\nEnd Limit\n");
    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 4\nEnd User\n");
    // In a Queue section an empty value takes the whole setting away, its continuation line
    // included. A Limit setting and a table cell keep their place and get a dash instead; without
    // it the cells of a row would no longer match the columns.
    ASSERT_EQ(LiC_updateOneKeyInItem(item("q@Queue"), "USERS", ""), 0);
    ASSERT_EQ(LiC_updateOneKeyInItem(item("l1_@Limit"), "SLOTS", ""), 0);
    ASSERT_EQ(LiC_updateOneKeyInItem(item("u1@User"), "MAX_JOBS", ""), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nEnd Queue\n"
              "Begin Limit\nNAME = l1\nSLOTS = -\nEnd Limit\n");
    EXPECT_EQ(written(USERS), "Begin User\nUSER_NAME MAX_JOBS\nu1 -\nEnd User\n");
    // The first line of an item goes with its newline.
    ASSERT_EQ(LiC_updateOneKeyInItem(item("q@Queue"), "QUEUE_NAME", ""), 0);
    // The 25 characters are the 12 of the section's first line and the 13 of the PRIORITY line,
    // newlines included.
    EXPECT_EQ(written(QUEUES).substr(0, 25), "Begin Queue\nPRIORITY = 3\n");
}

TEST_F(ItemEdits, MissingKeysAreAddedAsALineOrAColumn) {
    load(QUEUES, "Begin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nEnd Queue\n");
    ASSERT_EQ(LiC_updateOneKeyInItem(item("q@Queue"), "UJOB_LIMIT", "5"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nUJOB_LIMIT=5\nEnd Queue\n");

    load(USERS, "Begin User\nUSER_NAME MAX_JOBS\nu1 4\nu2 5\nEnd User\n");
    // A key the table lacks becomes a new last column, and the other row gets a dash there. In the
    // next update the two words are put in brackets, so that they remain one cell.
    ASSERT_EQ(LiC_updateOneKeyInItem(item("u2@User"), "MAX_PEND_JOBS", "9"), 0);
    ASSERT_EQ(LiC_updateOneKeyInItem(item("u1@User"), "JL/P", "1 2"), 0);
    EXPECT_EQ(written(USERS),
              "Begin User\nUSER_NAME MAX_JOBS\tMAX_PEND_JOBS\tJL/P\nu1 4\t-\t(1 2)\n"
              "u2 5\t9\t-\nEnd User\n");
    // Two columns at the start and two added ones make four; the key count must follow the header
    // line.
    EXPECT_EQ(sections(USERS)[0]->numKeys, 4);
}

TEST_F(ItemEdits, KeyNamedByAnOutOfTimeLineGoesUnderTheName) {
    load(QUEUES, "Begin Queue\nQUEUE_NAME = q\nPRIORITY = 3\nUJOB_LIMIT = 1\nEnd Queue\n", {3});
    ASSERT_EQ(LiC_updateOneKeyInItem(item("q@Queue"), "UJOB_LIMIT", "5"), 0);
    EXPECT_EQ(written(QUEUES),
              "Begin Queue\nQUEUE_NAME = q\nUJOB_LIMIT=5\nPRIORITY = 3\nUJOB_LIMIT = 1\n"
              "End Queue\n");
}

TEST_F(ItemEdits, NewRowOfDefaults) {
    load(CLUSTER, confFile("vyr.cluster.wkcluster"));
    LiC_section* hosts = sections(CLUSTER)[1];
    // The new row holds only default cells; the name hostB appears nowhere in its text. The
    // section's item count and its list of lines must both grow with it.
    LiC_item* row = LiC_CreateEmptyItemInSection(hosts, "hostB@Host");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(row->itemInfoList), "()\t!\t!\t1\t()\n");
    EXPECT_EQ(hosts->numItems, 2);
    EXPECT_EQ(lineTypes(hosts->lineList), (std::vector<int>{3, 4, 5, 5, 6}));
}

// FAIRSHARE written with or without its outer brackets: an update replaces
// the whole value, the word before the share list too, so that each form
// is written and reads back as the bracketed one.
TEST_F(ItemEdits, FairshareUpdateReplacesTheWordBeforeItsList) {
    const std::vector<std::string> forms = {"[USER_SHARES[[u1, 2]]]", "USER_SHARES[[u1, 2]]",
                                            "USER_SHARES [[u1, 2]]"};
    std::string before;
    std::string after;
    // Builds queues q0 to q2, which differ only in how FAIRSHARE is written. The PRIORITY line
    // below it shows that an update ends with its own line.
    for (size_t i = 0; i < forms.size(); ++i) {
        const std::string name = "q" + std::to_string(i);
        before += "Begin Queue\nQUEUE_NAME = " + name + "\nFAIRSHARE = " + forms[i] +
                  "\nPRIORITY = 3\nEnd Queue\n";
        after += "Begin Queue\nQUEUE_NAME = " + name +
                 "\nFAIRSHARE = [USER_SHARES[[u2, 5]]]\nPRIORITY = 3\nEnd Queue\n";
    }
    load(QUEUES, before);
    for (size_t i = 0; i < forms.size(); ++i) {
        const std::string name = "q" + std::to_string(i);
        ASSERT_NE(item(name + "@Queue"), nullptr) << name;
        ASSERT_EQ(
            LiC_updateOneKeyInItem(item(name + "@Queue"), "FAIRSHARE", "USER_SHARES[[u2, 5]]"), 0)
            << forms[i];
        // The query hands over an allocated string, which the test frees.
        char* value = LiC_queryItemAttrValue(LIC_OBJ_QUEUE, name.c_str(), "FAIRSHARE");
        EXPECT_STREQ(value, "[USER_SHARES[[u2, 5]]]") << forms[i];
        free(value);
    }
    EXPECT_EQ(written(QUEUES), after);
}

}  // namespace
