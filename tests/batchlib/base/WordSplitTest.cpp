// The library's one splitter, as the configuration readers and the reservation
// users take their words with it.
#include "batchlib/base/wordLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Words = std::vector<std::string>;

TEST(WordLists, SplitsAtRunsOfTheSeparatorsOnly) {
    struct Case {
        const char* text;
        const char* separators;
        Words words;
    };
    const std::string longWord(5000, 'h');
    const Case cases[] = {
        {nullptr, VY_BLANKS, {}},
        {"", VY_BLANKS, {}},
        {" \t ", VY_BLANKS, {}},
        {"a", VY_BLANKS, {"a"}},
        {"  a\t\tb  c ", VY_BLANKS, {"a", "b", "c"}},
        // Blanks alone separate: a line end stays inside the word.
        {"a\nb c", VY_BLANKS, {"a\nb", "c"}},
        {"a\nb\r\vc\fd e", VY_WHITE_SPACE, {"a", "b", "c", "d", "e"}},
        // No word is cut, however long.
        {longWord.c_str(), VY_BLANKS, {longWord}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wordsOf_(c.text, c.separators), c.words)
            << "text <" << (c.text != nullptr ? c.text : "(null)") << ">";
    }
}

}  // namespace
