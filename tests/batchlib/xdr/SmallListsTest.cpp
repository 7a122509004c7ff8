// Small list records and tag information on the wire.
#include "batchlib/xdr/smallLists.h"

#include <gtest/gtest.h>

#include "batchlib/xdr/tagInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

TEST(FlaggedNameList, NamesTravelOnlyWithBitTwoAndSizeTwentyWithout) {
    Record plain(flaggedNameListRow());
    plain.build(1);
    Encoded one = encode(flaggedNameListRow(), plain.get(), 34);
    EXPECT_EQ(hexOf(one.bytes), hexOf(words({1})));
    // Names present but not announced do not count.
    EXPECT_EQ(xdrsize_flaggedNameList(static_cast<flaggedNameList*>(plain.get())), 20u);

    Record flagged(flaggedNameListRow());
    flagged.build(0);
    Encoded three = encode(flaggedNameListRow(), flagged.get(), 34);
    EXPECT_EQ(hexOf(three.bytes),
              hexOf(words({3, 2, 5, 0x66697273, 0x74000000, 6, 0x7365636f, 0x6e640000})));
    Record decoded(flaggedNameListRow());
    ASSERT_EQ(decode(flaggedNameListRow(), one.bytes, decoded.get(), 34, 0), 1);
    EXPECT_EQ(static_cast<flaggedNameList*>(decoded.get())->names, nullptr);
}

TEST(OptionalNameTree, MarkerZeroIsOneIntAndMinusOneBringsTheTree) {
    optionalNameTree none{};
    Encoded zero = encode(optionalNameTreeRow(), &none, 34);
    EXPECT_EQ(hexOf(zero.bytes), hexOf(words({0})));
    Record decodedNone(optionalNameTreeRow());
    ASSERT_EQ(decode(optionalNameTreeRow(), zero.bytes, decodedNone.get(), 34, 0), 1);
    EXPECT_EQ(static_cast<optionalNameTree*>(decodedNone.get())->tree, nullptr);

    Record built(optionalNameTreeRow());
    built.build(0);
    Encoded tree = encode(optionalNameTreeRow(), built.get(), 34);
    ASSERT_TRUE(tree.ok);
    EXPECT_EQ(hexOf(Bytes(tree.bytes.begin(), tree.bytes.begin() + 12)),
              hexOf(words({0xffffffff, 4, 0x726f6f74})));
    Record decoded(optionalNameTreeRow());
    ASSERT_EQ(decode(optionalNameTreeRow(), tree.bytes, decoded.get(), 34, 0), 1);
    const nameTree* got = static_cast<optionalNameTree*>(decoded.get())->tree;
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(got->numBranches, 2);
    EXPECT_STREQ(got->branches[0].leaves[1].text, "leaf1");
    EXPECT_EQ(got->branches[0].leaves[1].integer, 0);

    // A marker and a tree that disagree would mislead the peer.
    static_cast<optionalNameTree*>(built.get())->marker = 0;
    EXPECT_FALSE(encode(optionalNameTreeRow(), built.get(), 34).ok);
    static_cast<optionalNameTree*>(built.get())->marker = NAME_TREE_FOLLOWS;
    optionalNameTree orphan{NAME_TREE_FOLLOWS, nullptr};
    EXPECT_FALSE(encode(optionalNameTreeRow(), &orphan, 34).ok);
}

TEST(JobIdIntList, TheFourIdIntsGoBeforeTheTwoIntegers) {
    Record built(jobIdIntListRow());
    built.build(0);
    Encoded sent = encode(jobIdIntListRow(), built.get(), 34);
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({4, 2, 10, 1, 20, 2, 100, 200})));
    Record decoded(jobIdIntListRow());
    ASSERT_EQ(decode(jobIdIntListRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* got = static_cast<jobIdIntList*>(decoded.get());
    EXPECT_EQ(got->jobIds[1], int64_t{2} << 32 | 20);
    EXPECT_EQ(got->integers[1], 200);
}

TEST(NameList, AFailedNameLeavesNoNamesBehind) {
    // Two names announced, the second cut short.
    Bytes wire = words({2, 1, 0x61000000, 5, 0x62});
    Record decoded(nameListRow());
    EXPECT_EQ(decode(nameListRow(), wire, decoded.get(), 34, 0), 0);
    EXPECT_EQ(static_cast<countedNameList*>(decoded.get())->names, nullptr);
    EXPECT_EQ(static_cast<countedNameList*>(decoded.get())->count, 0);
}

TEST(TagInfo, TwoValuesTravelValueByValueInSixtyFourBytesAfterTheCount) {
    Record built(tagInfoReplyRow());
    built.build(0);
    Encoded sent = encode(tagInfoReplyRow(), built.get(), 34);
    ASSERT_TRUE(sent.ok);
    // Reply count, frame, four texts ("", "tag1", "tag2", "tag3"), the
    // integer and the value count.
    size_t at = 4 + 4 + 4 + 3 * 8;
    EXPECT_EQ(hexOf(Bytes(sent.bytes.begin() + static_cast<long>(at),
                          sent.bytes.begin() + static_cast<long>(at) + 8)),
              hexOf(words({6, 2})));
    at += 8;
    // A[0] 1, B[0] 0.5, C[0] -0.0, D[0] 0, E[0] 1e100, then A[1] 2 ...
    Bytes values(sent.bytes.begin() + static_cast<long>(at),
                 sent.bytes.begin() + static_cast<long>(at) + 64);
    EXPECT_EQ(hexOf(values),
              hexOf(words({1, 0x3fe00000, 0, 0x80000000, 0, 0, 0x54b249ad, 0x2594c37d, 2,
                           0x3ff80000, 0, 0xc0020000, 0, 10, 0x54b249ad, 0x2594c37d})));
    Record decoded(tagInfoReplyRow());
    ASSERT_EQ(decode(tagInfoReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<tagInfoReply*>(decoded.get());
    EXPECT_EQ(reply->entries[0].c[1], -2.25);
    EXPECT_EQ(reply->entries[1].numValues, 0);
    EXPECT_EQ(reply->entries[1].a, nullptr);
}

TEST(TwoNameLists, OneNameAndTwoPairsTravelCountsNameThenPairs) {
    Record built(twoNameListsRow());
    built.build(0);
    Encoded sent = encode(twoNameListsRow(), built.get(), 34);
    EXPECT_EQ(hexOf(sent.bytes),
              hexOf(words({1, 2, 4, 0x6e616d65, 2, 0x70300000, 5, 2, 0x70310000, 0xfffffffb})));
}

}  // namespace
