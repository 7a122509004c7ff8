// The submission client's small text operations.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "batchlib/submit/textUtils.h"

TEST(SubmitTextUtils, BytesToHexGivesTwoLowerCaseDigitsPerByte) {
    char text[16] = "garbage";
    const unsigned char bytes[] = {0x0a, 0xff, 0x00, 0x7f};
    bytesToHex(bytes, 2, text);
    EXPECT_STREQ(text, "0aff");
    bytesToHex(bytes, 4, text);
    EXPECT_STREQ(text, "0aff007f");
    bytesToHex(bytes, 0, text);
    EXPECT_STREQ(text, "");
}

TEST(SubmitTextUtils, UniqueWordsKeepsTheFirstOfEachWord) {
    struct Case {
        const char* text;
        int result;
        const char* words;
    };
    const Case cases[] = {
        {"a b a c", 0, "a b c"},
        {"  a\tb  a   c  ", 0, "a b c"},
        {"x", 0, "x"},
        {"   ", -1, nullptr},
        {"", -1, nullptr},
        // A bracket group is one word however it is spaced (the word reader
        // drops the blanks inside it).
        {"a[1 2] b a[1 2]", 0, "a[12] b"},
        {"h[1-3] h[1 - 3]", 0, "h[1-3]"},
    };
    for (const Case& c : cases) {
        char* out = nullptr;
        EXPECT_EQ(uniqueWords(c.text, &out), c.result) << c.text;
        if (c.words != nullptr) {
            EXPECT_STREQ(out, c.words) << c.text;
        } else {
            EXPECT_EQ(out, nullptr) << c.text;
        }
        free(out);
    }
}

TEST(SubmitTextUtils, UniqueWordsReplacesAnEarlierResultAndRefusesNull) {
    char* out = strdup("earlier");
    ASSERT_EQ(uniqueWords("b b", &out), 0);
    EXPECT_STREQ(out, "b");
    // A text without words frees the earlier result too.
    EXPECT_EQ(uniqueWords(" ", &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(uniqueWords(nullptr, &out), -1);
    EXPECT_EQ(uniqueWords("a", nullptr), -1);
}

TEST(SubmitTextUtils, FreeSubCachedMasterNameClearsIt) {
    subCachedMasterName = strdup("master1");
    freeSubCachedMasterName();
    EXPECT_EQ(subCachedMasterName, nullptr);
    freeSubCachedMasterName();
    EXPECT_EQ(subCachedMasterName, nullptr);
}
