#include "batchlib/liveconf/confTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ModelFixture.h"

namespace {

class ConfTokens : public ModelFixture {
  protected:
    void TearDown() override {
        if (m_list != nullptr) {
            listDestroy(m_list, LiC_freeItemInfoEntry);
        }
        if (m_section.titleList != nullptr) {
            listDestroy(m_section.titleList, LiC_freeItemInfoEntry);
        }
        ModelFixture::TearDown();
    }
    int fill(const std::string& text, char type, char* name = nullptr) {
        if (m_list != nullptr) {
            listDestroy(m_list, LiC_freeItemInfoEntry);
        }
        m_list = listCreate("itemInfoList");
        m_section.sectionType = type;
        std::string copy = text;
        return LiC_fillListWithOneItem(copy.data(), m_list, &m_section, 0, name);
    }
    void title(const std::string& text) {
        m_section.sectionType = 'T';
        m_section.titleList = listCreate("titleList");
        std::string copy = text;
        ASSERT_EQ(LiC_fillListWithOneItem(copy.data(), m_section.titleList, &m_section, 0, nullptr),
                  0);
        m_section.numKeys = 0;
        for (int type : tokenTypes(m_section.titleList)) {
            m_section.numKeys += type == LIC_TOK_WORD;
        }
    }
    LiC_itemInfoEntry* token(int n) {
        LiC_itemInfoEntry* t = LiC_firstToken_(m_list);
        while (n-- > 0) {
            t = t->forw;
        }
        return t;
    }

    char m_secName[8] = "Queue";
    LiC_section m_section{m_secName, 'H', nullptr, nullptr, 0, 0, nullptr, nullptr};
    vyList* m_list = nullptr;
};

TEST_F(ConfTokens, KeyValueLineGivesKeyValueCommentAndName) {
    char name[LIC_NAME_BUF_SIZE] = "stale";
    ASSERT_EQ(fill("QUEUE_NAME = normal # c\n", 'H', name), 0);
    EXPECT_EQ(tokenTypes(m_list), (std::vector<int>{10, 1, 8, 1, 11, 1, 4, 6}));
    EXPECT_STREQ(static_cast<char*>(token(6)->data), "# c");
    EXPECT_STREQ(name, "normal");
    EXPECT_EQ(text(m_list), "QUEUE_NAME = normal # c\n");
}

TEST_F(ConfTokens, ContinuedValueKeepsItsWordsAsValues) {
    ASSERT_EQ(fill("USERS = u1 u2 \\\n        u3\nPRIORITY = 3\n", 'H'), 0);
    std::vector<int> types = tokenTypes(m_list);
    EXPECT_EQ(types,
              (std::vector<int>{10, 1, 8, 1, 11, 1, 11, 1, 3, 6, 1, 11, 6, 10, 1, 8, 1, 11, 6}));
}

TEST_F(ConfTokens, TableRowTakesItsColumnKeys) {
    title("HOST_NAME MXJ RESOURCES\n");
    char name[LIC_NAME_BUF_SIZE] = "";
    m_section.name = const_cast<char*>("Host");
    ASSERT_EQ(fill("hA 4 (a b)\n", 'V', name), 0);
    std::vector<std::string> keys;
    for (LiC_itemInfoEntry* t = LiC_firstToken_(m_list); t != LiC_tokenHead_(m_list); t = t->forw) {
        if (t->type == LIC_TOK_VALUE) {
            keys.push_back(t->key);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"HOST_NAME", "MXJ", "RESOURCES"}));
    EXPECT_EQ(token(4)->isSubList, 1);
    EXPECT_EQ(tokenTypes(static_cast<vyList*>(token(4)->data)), (std::vector<int>{5, 9, 1, 9, 5}));
    EXPECT_STREQ(name, "hA");
    EXPECT_EQ(text(m_list), "hA 4 (a b)\n");
    // A word with its group behind it is one value; "=" is part of a word.
    ASSERT_EQ(fill("h=B 4(x) ()\n", 'V'), 0);
    EXPECT_STREQ(token(2)->key, "MXJ");
    EXPECT_STREQ(token(3)->key, "MXJ");
    EXPECT_EQ(token(0)->type, LIC_TOK_VALUE);
}

TEST_F(ConfTokens, RowWithMoreValuesThanTitleKeysIsAFormatError) {
    title("HOST_NAME MXJ\n");
    EXPECT_EQ(fill("hA 4 (a b)\n", 'V'), 1);
    EXPECT_EQ(fill("hA\n", 'V'), 1);
}

TEST_F(ConfTokens, UnendedCommentOrGroupFails) {
    EXPECT_EQ(fill("A = b # no line end", 'H'), -1);
    EXPECT_EQ(fill("A = (b c\n", 'H'), -1);
}

TEST_F(ConfTokens, NameThatDoesNotFitTheBufferIsRefused) {
    char name[LIC_NAME_BUF_SIZE] = "";
    std::string longName(LIC_NAME_BUF_SIZE, 'n');
    EXPECT_EQ(fill("QUEUE_NAME = " + longName + "\n", 'H', name), -1);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(LiC_getPersistFailFlag(), 1);
    LiC_setPersistFailFlag(0, nullptr);
    std::string fits(LIC_NAME_BUF_SIZE - 1, 'n');
    EXPECT_EQ(fill("QUEUE_NAME = " + fits + "\n", 'H', name), 0);
    EXPECT_EQ(std::string(name), fits);
}

TEST_F(ConfTokens, BracketValuesAndDefaults) {
    char two[] = "a b \\\n";
    vyList* value = LiC_createBracketValue(&m_section, two);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(tokenTypes(value), (std::vector<int>{5, 9, 1, 9, 5}));
    EXPECT_EQ(text(value), "(a b)");
    listDestroy(value, LiC_freeItemInfoEntry);
    char share[] = "[u1, 2]";
    value = LiC_createBracketValue(&m_section, share);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(tokenTypes(value), (std::vector<int>{5, 9, 5}));
    EXPECT_STREQ(
        static_cast<char*>(
            LiC_firstToken_(static_cast<vyList*>(LiC_firstToken_(value)->forw->data))->data),
        "[");
    listDestroy(value, LiC_freeItemInfoEntry);

    struct Case {
        const char* section;
        const char* key;
        const char* text;
    } cases[] = {{"User", "MXJ", "()"},  {"User", "model", "!"},  {"User", "MAX_JOBS", "-"},
                 {"host", "r15s", "()"}, {"Host", "server", "1"}, {"Host", "TYPE", "!"},
                 {"Limit", "jl/u", "()"}};
    for (const Case& c : cases) {
        m_section.name = const_cast<char*>(c.section);
        LiC_itemInfoEntry* t = LiC_newToken_(LIC_TOK_VALUE, "old", c.key);
        ASSERT_EQ(LiC_set2DefaultValue(&m_section, t, c.key), 0);
        vyList holder;
        listInit_(&holder);
        listInsertEntryAtBack(&holder, LiC_asEntry_(t));
        EXPECT_EQ(text(&holder), c.text) << c.section << " " << c.key;
        EXPECT_EQ(t->isSubList, std::string(c.text) == "()" ? 1 : 0);
        listRemoveEntry(&holder, LiC_asEntry_(t));
        LiC_freeItemInfoEntry(LiC_asEntry_(t));
    }
}

}  // namespace
