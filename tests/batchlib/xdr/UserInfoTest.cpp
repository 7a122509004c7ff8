// The user reply: short names before long ones, what older senders leave
// out, the extended form of a version-34 entry, and the pool a decoded
// reply points into.
#include "batchlib/xdr/userInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

struct BuiltReply {
    // The member's {} initializer runs before this body although reply is declared last, so the
    // builder starts from a zeroed reply.
    explicit BuiltReply(const std::vector<std::string>& names) { buildUserReply(&reply, names); }
    ~BuiltReply() { releaseBuiltUserReply(&reply); }
    userInfoReply reply{};
};

// Builds the expected plain version-34 entry by hand, independently of the coder, so that a change
// in field order or framing shows up as a difference in bytes.
Bytes entryBytes(const batchUserInfoEnt& user) {
    uint32_t figure = 0;
    // Takes the figure's four bytes as they are; a numeric cast would convert the value instead.
    memcpy(&figure, &user.figure, 4);
    Bytes body = joined({xdrText(user.user), words({figure, static_cast<uint32_t>(user.integer1),
                                                    static_cast<uint32_t>(user.integer2)})});
    for (int value : user.integers3to7) {
        body = joined({body, words({static_cast<uint32_t>(value)})});
    }
    body = joined({body, words({static_cast<uint32_t>(user.integer8),
                                static_cast<uint32_t>(user.maxPendSlots),
                                static_cast<uint32_t>(user.lastInteger)})});
    // The leading length word counts itself: a body of 40 bytes is announced as 44.
    return joined({words({static_cast<uint32_t>(4 + body.size())}), body});
}

TEST(UserInfo, ShortNamesGoFirstAndTheCallersArrayIsReordered) {
    BuiltReply built({letters(5), letters(60, 1), letters(3, 2)});
    // Names are copied before encoding because the encoder moves the entries of the caller's own
    // array.
    std::string five = built.reply.users[0].user;
    std::string sixty = built.reply.users[1].user;
    std::string three = built.reply.users[2].user;
    Encoded sent = encode(userInfoReplyRow(), &built.reply, 34);
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(built.reply.users[0].user, five);
    // The lengths 5, 60, 3 become 5, 3, 60: the long name moves to the end while the short ones
    // keep their order.
    EXPECT_EQ(built.reply.users[1].user, three);
    EXPECT_EQ(built.reply.users[2].user, sixty);
    // The leading 2 counts only the short entries; the long ones follow with a count of their own,
    // here 1. The entries are read after the encode, so they are already in the new order.
    Bytes expected =
        joined({words({2, 17}), entryBytes(built.reply.users[0]), entryBytes(built.reply.users[1]),
                words({1}), entryBytes(built.reply.users[2])});
    EXPECT_EQ(hexOf(sent.bytes), hexOf(expected));

    // A version-21 reader takes no long count: the short entries only.
    Record old(userInfoReplyRow());
    size_t used = 0;
    ASSERT_EQ(decode(userInfoReplyRow(), sent.bytes, old.get(), 21, 0, &used), 1);
    auto* got = static_cast<userInfoReply*>(old.get());
    EXPECT_EQ(got->numUsers, 2);
    // What stays unread is the long count's four bytes and the one long entry.
    EXPECT_EQ(used, sent.bytes.size() - entryBytes(built.reply.users[2]).size() - 4);
    EXPECT_EQ(got->users[1].user, three);
}

TEST(UserInfo, AVersionOneSenderReportsNoFiguresBeyondTheSecond) {
    BuiltReply built({"alice"});
    Encoded sent = encode(userInfoReplyRow(), &built.reply, 1);
    ASSERT_TRUE(sent.ok);
    Record back(userInfoReplyRow());
    ASSERT_EQ(decode(userInfoReplyRow(), sent.bytes, back.get(), 1, 0), 1);
    const batchUserInfoEnt& user = static_cast<userInfoReply*>(back.get())->users[0];
    EXPECT_STREQ(user.user, "alice");
    EXPECT_EQ(user.integer1, 100);
    EXPECT_EQ(user.integer2, 200);
    for (int value : user.integers3to7) {
        // Figures that version 1 does not carry are set to -2147483647, one above the smallest
        // int, so they cannot pass for a reported 0. The last integer is the exception and reads
        // as 0.
        EXPECT_EQ(value, -2147483647);
    }
    EXPECT_EQ(user.integer8, -2147483647);
    EXPECT_EQ(user.maxPendSlots, -2147483647);
    EXPECT_EQ(user.lastInteger, 0);
}

TEST(UserInfo, TheExtendedFormCarriesTheCountersOnlyWithTheHeaderBit) {
    BuiltReply built({"bob"});
    batchUserInfoEnt& user = built.reply.users[0];
    Encoded plain = encode(userInfoReplyRow(), &built.reply, 34);
    Encoded extended = encode(userInfoReplyRow(), &built.reply, 34, USER_EXT_FLAG);
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(extended.ok);
    // The extended form grows by more than a single word.
    EXPECT_GT(extended.bytes.size(), plain.bytes.size() + 4);

    Record back(userInfoReplyRow());
    auto* got = static_cast<userInfoReply*>(back.get());
    ASSERT_EQ(decode(userInfoReplyRow(), extended.bytes, back.get(), 34, USER_EXT_FLAG), 1);
    EXPECT_EQ(got->users[0].integer9, user.integer9);
    EXPECT_EQ(got->users[0].maxPendSlots, user.maxPendSlots);
    EXPECT_EQ(got->users[0].numPendJobs, user.numPendJobs);
    EXPECT_EQ(got->users[0].lastInteger, user.lastInteger);
    // Encoding the decoded reply again must give the same bytes, which also covers fields not
    // compared one by one above.
    EXPECT_EQ(hexOf(encode(userInfoReplyRow(), got, 34, USER_EXT_FLAG).bytes),
              hexOf(extended.bytes));

    // Without the bit: maxPendSlots is a plain int, no integer 9, and the
    // pool entry's numPendJobs stays what the last decode left.
    got->users[0].integer9 = 5;
    // The values 5 and 6 are markers: finding them after the next decode shows that the plain form
    // does not write these two fields.
    got->users[0].numPendJobs = 6;
    size_t used = 0;
    ASSERT_EQ(decode(userInfoReplyRow(), plain.bytes, back.get(), 34, 0, &used), 1);
    EXPECT_EQ(used, plain.bytes.size());
    EXPECT_EQ(got->users[0].maxPendSlots, user.maxPendSlots);
    EXPECT_EQ(got->users[0].integer9, 5);
    EXPECT_EQ(got->users[0].numPendJobs, 6);

    _userInfoExt_t ext{1, 2};
    EXPECT_GE(xdrsize_userInfoExt(&ext), 8U);
    // The struct is on the stack, so this call may release what it holds but not the struct
    // itself.
    freeUserInfoExt(&ext);
}

TEST(UserInfo, FewerUsersReuseThePool) {
    BuiltReply many({"a", "b", "c", "d", "e", "f", "g", "h"});
    BuiltReply few({"x", "y"});
    Encoded manyBytes = encode(userInfoReplyRow(), &many.reply, 34);
    Encoded fewBytes = encode(userInfoReplyRow(), &few.reply, 34);
    Record back(userInfoReplyRow());
    auto* got = static_cast<userInfoReply*>(back.get());
    ASSERT_EQ(decode(userInfoReplyRow(), manyBytes.bytes, back.get(), 34, 0), 1);
    // The capacity is read after the larger reply, so any later growth would have to come from the
    // smaller or the refused ones.
    int capacity = userReplyPoolSize_();
    EXPECT_GE(capacity, 8);
    batchUserInfoEnt* pool = got->users;
    ASSERT_EQ(decode(userInfoReplyRow(), fewBytes.bytes, back.get(), 34, 0), 1);
    // The same address means the array was reused, so entries taken from an earlier reply are
    // overwritten by the next decode.
    EXPECT_EQ(got->users, pool);
    EXPECT_EQ(got->numUsers, 2);
    EXPECT_STREQ(got->users[1].user, "y");
    EXPECT_EQ(userReplyPoolSize_(), capacity);

    // Counts the message cannot back never grow the pool.
    EXPECT_EQ(decode(userInfoReplyRow(), words({0x7fffffff, 17}), back.get(), 34, 0), 0);
    EXPECT_EQ(decode(userInfoReplyRow(), words({0, 17, 0x10000000}), back.get(), 34, 0), 0);
    EXPECT_EQ(userReplyPoolSize_(), capacity);

    // A name past 512 characters fails its entry.
    BuiltReply tooLong({"ok"});
    // The builder's name is freed before it is replaced, since the destructor releases only what
    // the field holds at the end.
    free(tooLong.reply.users[0].user);
    tooLong.reply.users[0].user = dupText(letters(513));
    // 513 characters is one over the limit, and it is the sender that refuses, so no such reply is
    // produced.
    EXPECT_FALSE(encode(userInfoReplyRow(), &tooLong.reply, 34).ok);
}

}  // namespace
