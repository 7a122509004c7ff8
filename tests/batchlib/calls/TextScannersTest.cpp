/*
 * Checks the scanners that turn a text into an array of numbers, words or records, given the
 * number of items expected. A scanner returns 0 and hands the caller a heap array, or returns -1
 * when the text holds too few items or a broken one. They write into the text they read, so every
 * input is wrapped in a Text that owns a writable copy. How a result is released depends on its
 * type: plain free for flat arrays, word by word for word lists, and freeLinkedRecs or
 * freeFloatVecRecs for records that own further memory.
 */
#include "batchlib/calls/textScanners.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The scanners cut their text in place: each call gets a fresh copy.
struct Text {
    explicit Text(const std::string& value) : bytes(value.begin(), value.end()) {
        // A vector has no terminator of its own, and the scanners read a C string.
        bytes.push_back('\0');
    }
    char* data() { return bytes.data(); }
    std::vector<char> bytes;
};

}  // namespace

TEST(TextScanners, ValueListsReadTheExpectedNumberOfValues) {
    int count = -1;
    int* ints = nullptr;
    // Blanks and tabs both separate values. The text holds four numbers but three are expected, so
    // the 10 is left unread without an error.
    Text numbers("  4 -7\t9  10");
    ASSERT_EQ(scanIntList(&count, &ints, 3, numbers.data()), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<int>(ints, ints + 3), (std::vector<int>{4, -7, 9}));
    free(ints);

    struct Case {
        const char* text;
        int expected;
        int result;
    };
    // Too few values or a non-number is an error. Expecting 0 succeeds whatever the text holds and
    // gives no array.
    const std::vector<Case> cases = {{"1 2", 3, -1}, {"1 x 3", 3, -1}, {"", 0, 0}, {"1 2 3", 0, 0}};
    for (const Case& c : cases) {
        Text text(c.text);
        count = -1;
        // A pointer that is neither null nor valid shows that the scanner overwrites it, and does
        // so without trying to free it.
        ints = reinterpret_cast<int*>(1);
        EXPECT_EQ(scanIntList(&count, &ints, c.expected, text.data()), c.result) << c.text;
        EXPECT_EQ(count, c.result == 0 ? c.expected : 0) << c.text;
        if (c.expected == 0 || c.result != 0) {
            EXPECT_EQ(ints, nullptr) << c.text;
        }
    }

    float* floats = nullptr;
    // Exponents are understood: 2e1 is 20.
    Text decimals("0.5 2e1");
    ASSERT_EQ(scanFloatList(&count, &floats, 2, decimals.data()), 0);
    EXPECT_FLOAT_EQ(floats[1], 20.0f);
    free(floats);

    char** words = nullptr;
    Text names("alpha beta gamma");
    ASSERT_EQ(scanWordList(&count, &words, 2, names.data()), 0);
    EXPECT_STREQ(words[1], "beta");
    EXPECT_NE(words[1], names.data() + 6);  // copied, not pointing into the text
    // Each word is its own allocation, so the words are freed before the array that holds them.
    for (int i = 0; i < count; ++i) {
        free(words[i]);
    }
    free(words);
    Text few("alpha");
    EXPECT_EQ(scanWordList(&count, &words, 2, few.data()), -1);
    EXPECT_EQ(words, nullptr);
}

TEST(TextScanners, LineRecordsSkipEmptyLinesAndRefuseShortOrBrokenInput) {
    int count = 0;
    int4Rec* quads = nullptr;
    // The empty line is not counted as a record, so quads[1] comes from the third line of the
    // text.
    Text lines("1 2 3 4\n\n5 6 7 8\n");
    ASSERT_EQ(scanInt4Lines(&count, &quads, 2, lines.data()), 0);
    EXPECT_EQ(quads[1].values[3], 8);
    free(quads);
    Text two("1 2 3\n4 5 6\n");
    int3Rec* triples = nullptr;
    EXPECT_EQ(scanInt3Lines(&count, &triples, 3, two.data()), -1);  // two lines, three expected
    EXPECT_EQ(triples, nullptr);

    int owner = 0;
    linkedRec** linked = nullptr;
    // 30000000000 is above the 32-bit limit of 2147483647, so it checks that the third field is
    // wide enough. After the five numbers comes one word, and what remains of the line is kept
    // whole with its blanks.
    Text linkedText("1 2 30000000000 4 5 word the rest here\n6 7 8 9 10 w2\n");
    ASSERT_EQ(scanLinkedRecLines(&count, &linked, 2, linkedText.data(), &owner), 0);
    // The owner is stored as the same pointer the caller passed in.
    EXPECT_EQ(linked[0]->owner, &owner);
    EXPECT_EQ(linked[0]->first, 1);
    EXPECT_EQ(linked[0]->second, 2);
    EXPECT_EQ(linked[0]->third, 30000000000LL);
    EXPECT_EQ(linked[0]->fifth, 5);
    EXPECT_STREQ(linked[0]->last, "word");
    EXPECT_STREQ(linked[0]->rest, "the rest here");
    EXPECT_STREQ(linked[1]->last, "w2");
    // A line that ends after the word gives an empty rest, not a null pointer.
    EXPECT_STREQ(linked[1]->rest, "");
    freeLinkedRecs(count, linked);
    // The first line is good and the second breaks off at x; one bad line fails the whole scan.
    Text brokenLinked("1 2 3 4 5 w\n1 2 x\n");
    EXPECT_EQ(scanLinkedRecLines(&count, &linked, 2, brokenLinked.data(), &owner), -1);

    numWordPairRec* pairs = nullptr;
    // The blank after hostB is not part of the second word.
    Text pairText("3 hostA hostB \n");
    ASSERT_EQ(scanNumWordPairLines(&count, &pairs, 1, pairText.data()), 0);
    EXPECT_EQ(pairs[0].number, 3);
    EXPECT_STREQ(pairs[0].first, "hostA");
    EXPECT_STREQ(pairs[0].second, "hostB");
    free(pairs);

    sevenNumRec* sevens = nullptr;
    // Whole numbers and floats are mixed in a fixed order, int, float, int, float, int, int,
    // float, so i4 is the 4 and f3 the 2.5 after it.
    Text sevenText("1 0.5 2 1.5 3 4 2.5 queue one\n");
    ASSERT_EQ(scanSevenNumLines(&count, &sevens, 1, sevenText.data()), 0);
    EXPECT_EQ(sevens[0].i4, 4);
    EXPECT_FLOAT_EQ(sevens[0].f3, 2.5f);
    EXPECT_STREQ(sevens[0].rest, "queue one");
    free(sevens);

    twoFloatRec* twos = nullptr;
    Text twoText("0.25 0.75 9 model x\n");
    ASSERT_EQ(scanTwoFloatLines(&count, &twos, 1, twoText.data()), 0);
    EXPECT_EQ(twos[0].number, 9);
    EXPECT_STREQ(twos[0].rest, "model x");
    free(twos);

    wordRestRec* rests = nullptr;
    // The run of blanks after the key is dropped, while blanks inside the rest are kept.
    Text restText("key  value with blanks\nsolo\n");
    ASSERT_EQ(scanWordRestLines(&count, &rests, 2, restText.data()), 0);
    EXPECT_STREQ(rests[0].word, "key");
    EXPECT_STREQ(rests[0].rest, "value with blanks");
    EXPECT_STREQ(rests[1].word, "solo");
    EXPECT_STREQ(rests[1].rest, "");
    free(rests);

    floatVecRec* vectors = nullptr;
    // The first number says how many floats follow: 3 takes 1.0 2.0 3.0, then 7 is the record's
    // number. A count of 0 leaves values null, and the next number, 8, is read directly after it.
    Text vecText("3 1.0 2.0 3.0 7 name a\n0 8 b\n");
    ASSERT_EQ(scanFloatVecLines(&count, &vectors, 2, vecText.data()), 0);
    ASSERT_EQ(vectors[0].count, 3);
    EXPECT_FLOAT_EQ(vectors[0].values[2], 3.0f);
    EXPECT_EQ(vectors[0].number, 7);
    EXPECT_STREQ(vectors[0].rest, "name a");
    EXPECT_EQ(vectors[1].values, nullptr);
    EXPECT_EQ(vectors[1].number, 8);
    freeFloatVecRecs(count, vectors);
    // A line with fewer floats than its count releases the earlier lines' floats too.
    Text shortVec("1 1.0 2 a\n2 1.0\n");
    EXPECT_EQ(scanFloatVecLines(&count, &vectors, 2, shortVec.data()), -1);
    EXPECT_EQ(vectors, nullptr);
}
