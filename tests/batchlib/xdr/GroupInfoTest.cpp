/*
 * Checks how group replies, single group entries and share account entries are encoded, decoded
 * and freed at different protocol versions. A record is typically built by variant, encoded at one
 * version, decoded into a fresh record and compared by fields, bytes consumed and cleared
 * pointers. Some tests use hand-written words instead, which pins the layout independently of the
 * encoder. The version in the header decides which fields exist on the wire, and the same coder
 * also runs in free mode, where count and array have to be cleared together.
 */
#include "batchlib/xdr/groupInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// Variant 1 is the reply with a single group. The bytes are for version 34 and also serve the
// version 14 test as input that must stay unread.
Bytes oneGroup() {
    Record built(groupInfoReplyRow());
    built.build(1);
    return encode(groupInfoReplyRow(), built.get(), 34).bytes;
}

TEST(GroupInfoReply, OneGroupTravelsAsSixtyBytes) {
    // {g1, "alice bob", 0x8000, administrators "carol"}.
    Bytes expected = words({1, 0x38, 2, 0x67310000, 9, 0x616c6963, 0x6520626f, 0x62000000, 0,
                            0x8000, 5, 0x6361726f, 0x6c000000, 0, 0});
    Bytes sent = oneGroup();
    // Fifteen words of 4 bytes. The second word, 0x38 = 56, is the entry's length: 60 less the 4
    // bytes of the group count, so it includes itself.
    EXPECT_EQ(sent.size(), 60u);
    EXPECT_EQ(hexOf(sent), hexOf(expected));

    Record decoded(groupInfoReplyRow());
    ASSERT_EQ(decode(groupInfoReplyRow(), sent, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<groupInfoReply*>(decoded.get());
    ASSERT_EQ(reply->numGroups, 1);
    const groupInfoEnt& g = reply->groups[0];
    EXPECT_STREQ(g.group, "g1");
    EXPECT_STREQ(g.memberList, "alice bob");
    EXPECT_STREQ(g.adminList, "carol");
    EXPECT_EQ(g.options & GRP_OPT_DEFAULT_OWNER, GRP_OPT_DEFAULT_OWNER);
    EXPECT_EQ(g.numUserShares, 0);
    EXPECT_EQ(g.numTexts, 0);
}

TEST(GroupInfoReply, VersionFourteenCarriesNothingAndCountsZeroEvenWhenFreeing) {
    Record built(groupInfoReplyRow());
    built.build(0);
    Encoded sent = encode(groupInfoReplyRow(), built.get(), 14);
    ASSERT_TRUE(sent.ok);
    EXPECT_TRUE(sent.bytes.empty());
    // The sender's reply keeps its groups for the free pass.
    EXPECT_EQ(static_cast<groupInfoReply*>(built.get())->numGroups, 3);
    ASSERT_NE(static_cast<groupInfoReply*>(built.get())->groups, nullptr);

    Record decoded(groupInfoReplyRow());
    size_t used = 1;
    ASSERT_EQ(decode(groupInfoReplyRow(), oneGroup(), decoded.get(), 14, 0, &used), 1);
    EXPECT_EQ(used, 0u);
    EXPECT_EQ(static_cast<groupInfoReply*>(decoded.get())->numGroups, 0);

    // A reply decoded at 34 and freed with a version-14 header: count 0, and
    // nothing it held is left behind.
    Record full(groupInfoReplyRow());
    ASSERT_EQ(decode(groupInfoReplyRow(), oneGroup(), full.get(), 34, 0), 1);
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    // At 14 groups have no wire form, but in free mode the coder still has to release what a
    // decode at 34 allocated before it sets the count to 0; clearing the count first would leak
    // the group.
    VYRHeader old = headerOf(14, 0);
    EXPECT_EQ(xdr_groupInfoReply(&freeing, static_cast<groupInfoReply*>(full.get()), &old), 1);
    EXPECT_EQ(static_cast<groupInfoReply*>(full.get())->numGroups, 0);
    EXPECT_EQ(static_cast<groupInfoReply*>(full.get())->groups, nullptr);
}

TEST(GroupInfoReply, ThreeGroupsKeepEveryTextAndFreeToNothing) {
    Record built(groupInfoReplyRow());
    built.build(0);
    Encoded sent = encode(groupInfoReplyRow(), built.get(), 34);
    Record decoded(groupInfoReplyRow());
    ASSERT_EQ(decode(groupInfoReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<groupInfoReply*>(decoded.get());
    ASSERT_EQ(reply->numGroups, 3);
    EXPECT_EQ(reply->groups[0].numUserShares, 2);
    EXPECT_STREQ(reply->groups[0].userShares[1].user, "g0_share1");
    EXPECT_EQ(reply->groups[0].userShares[1].shares, 20);
    EXPECT_EQ(reply->groups[1].numUserShares, 0);
    EXPECT_EQ(reply->groups[1].integerB, -3);
    EXPECT_EQ(reply->groups[2].numUserShares, 1);
    EXPECT_STREQ(reply->groups[2].texts[1], "text 1 of g2");
    EXPECT_STREQ(reply->groups[2].memberList, "g2_u1 g2_u2");
    freeGroupInfoReply_(reply);
    EXPECT_EQ(reply->numGroups, 0);
    EXPECT_EQ(reply->groups, nullptr);
}

TEST(GroupInfoReply, NegativeOrOversizedCountFails) {
    // As signed counts these are -1, the largest int, and 5 groups with only one word left to
    // read. Each is refused with the count still 0, so cleanup does not walk groups that were
    // never read.
    for (uint32_t count : {0xFFFFFFFFu, 0x7FFFFFFFu, 5u}) {
        Record decoded(groupInfoReplyRow());
        EXPECT_EQ(decode(groupInfoReplyRow(), words({count, 0}), decoded.get(), 34, 0), 0);
        EXPECT_EQ(static_cast<groupInfoReply*>(decoded.get())->numGroups, 0);
    }
}

TEST(GroupInfoEnt, VersionFourSenderGetsEmptyAdministratorsAndNoTexts) {
    // Name, members and options only.
    Bytes sent = words({2, 0x67310000, 1, 0x61000000, 0x8000});
    Record decoded(groupInfoEntRow());
    size_t used = 0;
    ASSERT_EQ(decode(groupInfoEntRow(), sent, decoded.get(), 4, 0, &used), 1);
    // All five words are used up: this form has neither a frame word nor user shares. The absent
    // fields get defaults, an allocated empty text for the administrators and zero counts.
    EXPECT_EQ(used, sent.size());
    auto* ent = static_cast<groupInfoEnt*>(decoded.get());
    EXPECT_STREQ(ent->adminList, "");
    EXPECT_EQ(ent->integerA, 0);
    EXPECT_EQ(ent->numTexts, 0);
    EXPECT_EQ(ent->texts, nullptr);
    EXPECT_EQ(ent->numUserShares, 0);
}

TEST(GroupInfoEnt, IntegerBTravelsOnlyWithItsBit) {
    for (int options : {static_cast<int>(GRP_OPT_INTEGER_B), 0}) {
        groupInfoEnt ent{};
        ent.group = dupText("g");
        ent.memberList = dupText("m");
        ent.options = options;
        ent.integerB = 99;
        Encoded sent = encode(groupInfoEntRow(), &ent, 34);
        Record decoded(groupInfoEntRow());
        ASSERT_EQ(decode(groupInfoEntRow(), sent.bytes, decoded.get(), 34, 0), 1);
        // Without the bit the 99 is not sent and the receiver reads 0, so a sender has to set both
        // the option and the value.
        EXPECT_EQ(static_cast<groupInfoEnt*>(decoded.get())->integerB, options != 0 ? 99 : 0);
        // Null administrators travel as the empty text.
        EXPECT_STREQ(static_cast<groupInfoEnt*>(decoded.get())->adminList, "");
        freeGroupInfoEnt_(&ent);
    }
}

TEST(ShareAcctInfoEnt, VersionTwentySixSenderHasFloatThreeOnly) {
    Record built(shareAcctInfoEntRow());
    built.build(0);
    Encoded sent = encode(shareAcctInfoEntRow(), built.get(), 26);
    Record decoded(shareAcctInfoEntRow());
    ASSERT_EQ(decode(shareAcctInfoEntRow(), sent.bytes, decoded.get(), 26, 0), 1);
    auto* ent = static_cast<shareAcctInfoEnt*>(decoded.get());
    EXPECT_STREQ(ent->shareAcctPath, "/root/research");
    // 3.125 is exact in binary, so comparing with == works. The fields that a version 26 sender
    // lacks, float4 and integer6, come out as 0.
    EXPECT_EQ(ent->float3, 3.125f);
    EXPECT_EQ(ent->float4, 0.0f);
    EXPECT_EQ(ent->integer6, 0);
    EXPECT_EQ(ent->integer5, 5);
}

}  // namespace
