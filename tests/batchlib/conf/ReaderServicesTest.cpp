// What the coders and the calls' checks use of the configuration readers.
#include "batchlib/base/readerServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Collects the words until the scanner returns null. The scanner keeps its place in the cursor,
// and each word is copied before the next call, because it may lie in a buffer that is used again.
std::vector<std::string> exitValueWords(char* text) {
    std::vector<std::string> words;
    char* cursor = text;
    for (char* w = nextExitValueWord(&cursor); w != nullptr; w = nextExitValueWord(&cursor)) {
        words.emplace_back(w);
    }
    return words;
}

// In "x)y" the closing bracket starts a new word and keeps what follows it, giving "x" and ")y".
TEST(ReaderServices, ExitValueWordsEndAfterAnOpeningAndBeforeAClosingBracket) {
    char text[] = "1 EXCLUDE(3 4) ~5 () x)y";
    EXPECT_EQ(exitValueWords(text), (std::vector<std::string>{"1", "EXCLUDE(", "3", "4", ")", "~5",
                                                              "(", ")", "x", ")y"}));
    // The scanner must not cut the words in place, as strtok would.
    EXPECT_STREQ(text, "1 EXCLUDE(3 4) ~5 () x)y");
    char empty[] = "   ";
    EXPECT_TRUE(exitValueWords(empty).empty());
    // A word longer than the scanner's buffer comes in pieces, none lost.
    std::string longWord(5000, '7');
    std::vector<char> buffer(longWord.begin(), longWord.end());
    buffer.push_back('\0');
    std::string joined;
    for (const std::string& piece : exitValueWords(buffer.data())) {
        joined += piece;
    }
    EXPECT_EQ(joined, longWord);
}

TEST(ReaderServices, ClearingANameFieldReleasesAndNullsIt) {
    struct Named {
        // The call is given just the record's address, so the name has to be the first field, and
        // it must come from malloc because it is released.
        char* name;
        int value;
    } record{strdup("net0"), 3};
    clearNameField(&record);
    EXPECT_EQ(record.name, nullptr);
    EXPECT_EQ(record.value, 3);
    // A name already null and a null record are both accepted.
    clearNameField(&record);
    clearNameField(nullptr);
}

}  // namespace
