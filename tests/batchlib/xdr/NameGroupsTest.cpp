// The three-level name lists and the records whose names decode into the
// coders' own buffers: what a failed element leaves, what an older sender's
// records decode to, and the bounds of the names.
#include <gtest/gtest.h>

#include <cstring>

#include "batchlib/xdr/calendarInfo.h"
#include "batchlib/xdr/nameGroups.h"
#include "batchlib/xdr/textNameRecords.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

using namespace wktest::xdr;

namespace {

// A framed group: its length word, the name, its member count and members.
Bytes framedGroup(const std::string& name, const Bytes& members, uint32_t count) {
    // The count is taken on trust from the caller and the members are raw bytes, so a test can
    // frame a group around a member that will not decode.
    Bytes body = joined({xdrText(name), words({count}), members});
    // The length word counts itself, hence the + 4 on top of the body.
    return joined({words({static_cast<uint32_t>(body.size() + 4)}), body});
}

// Here the count comes from the list of names, so it agrees with what follows. For "a", "b" and
// {"n1", "n2"} the body is 8 + 8 + 4 + 8 + 8 = 36 bytes, as XDR pads each text to a multiple of
// four, and the length word reads 40.
Bytes framedMember(const std::string& a, const std::string& b,
                   std::initializer_list<std::string> names) {
    Bytes body = joined({xdrText(a), xdrText(b), words({static_cast<uint32_t>(names.size())})});
    for (const std::string& name : names) {
        body = joined({body, xdrText(name)});
    }
    return joined({words({static_cast<uint32_t>(body.size() + 4)}), body});
}

}  // namespace

TEST(NameGroups, AFailingThirdGroupLeavesTwo) {
    Bytes good = framedGroup("g", framedMember("a", "b", {"n1", "n2"}), 1);
    // The third group's member has a name beyond 64 characters.
    Bytes bad = framedGroup("g3", framedMember("a", "b", {"n", std::string(65, 'x')}), 1);
    // The two leading words are the group count and the list's integer, both ahead of the first
    // group.
    Bytes wire = joined({words({3, 9}), good, good, bad});
    Record got(nameGroupListRow());
    EXPECT_EQ(decode(nameGroupListRow(), wire, got.get(), 34, 0), 0);
    auto* list = static_cast<nameGroupList*>(got.get());
    // The call reports failure, yet the record stays usable: its count drops from the 3 on the
    // wire to the 2 groups that were completed.
    EXPECT_EQ(list->numGroups, 2);
    EXPECT_EQ(list->integer, 9);
    ASSERT_NE(list->groups, nullptr);
    EXPECT_STREQ(list->groups[1].members[0].names[1], "n2");
    // A count the bytes left cannot hold allocates nothing.
    Record huge(nameGroupListRow());
    // The wire claims 2147483647 groups and ends right after the integer, so the count has to be
    // checked against the remaining bytes before any array is made.
    EXPECT_EQ(decode(nameGroupListRow(), words({0x7fffffff, 0}), huge.get(), 34, 0), 0);
    EXPECT_EQ(static_cast<nameGroupList*>(huge.get())->numGroups, 0);
    EXPECT_EQ(static_cast<nameGroupList*>(huge.get())->groups, nullptr);
}

// A text the version does not carry decodes to an empty string and not to null, so readers need no
// null check for old peers.
TEST(NameGroups, OlderSendersLeaveTheLaterTextsEmpty) {
    numberHostText host{5, const_cast<char*>("hostA"), const_cast<char*>("text")};
    Encoded at12 = encode(numberHostTextRow(), &host, 12);
    ASSERT_TRUE(at12.ok);
    EXPECT_EQ(at12.bytes, joined({words({5}), xdrText("hostA")}));
    Record fromOld(numberHostTextRow());
    ASSERT_EQ(decode(numberHostTextRow(), at12.bytes, fromOld.get(), 12, 0), 1);
    EXPECT_STREQ(static_cast<numberHostText*>(fromOld.get())->hostName, "hostA");
    EXPECT_STREQ(static_cast<numberHostText*>(fromOld.get())->text, "");

    boundedTextPair pair{const_cast<char*>("one"), const_cast<char*>("two")};
    Encoded at7 = encode(boundedTextPairRow(), &pair, 7);
    // At version 7 only the first text is written, although the record holds two.
    EXPECT_EQ(at7.bytes, xdrText("one"));
    Record fromSeven(boundedTextPairRow());
    ASSERT_EQ(decode(boundedTextPairRow(), at7.bytes, fromSeven.get(), 7, 0), 1);
    EXPECT_STREQ(static_cast<boundedTextPair*>(fromSeven.get())->text2, "");
}

TEST(NameGroups, NamesBeyondTheirBoundsFail) {
    // One character past the bound is the smallest name that must be refused, on encoding as well
    // as on decoding.
    std::string longHost(NUMBER_HOST_NAME_MAX + 1, 'h');
    numberHostText host{1, longHost.data(), nullptr};
    EXPECT_FALSE(encode(numberHostTextRow(), &host, 34).ok);
    Record hostGot(numberHostTextRow());
    EXPECT_EQ(decode(numberHostTextRow(), joined({words({1}), xdrText(longHost), xdrText("")}),
                     hostGot.get(), 34, 0),
              0);
    // A failed pair leaves no block behind for text 1.
    Record pairGot(boundedTextPairRow());
    EXPECT_EQ(decode(boundedTextPairRow(), xdrText(std::string(BOUNDED_TEXT_MAX + 1, 't')),
                     pairGot.get(), 34, 0),
              0);
    EXPECT_EQ(static_cast<boundedTextPair*>(pairGot.get())->text1, nullptr);
    // Name Q's bound is 60, the others' 64.
    std::string sixtyOne(NTN_SHORT + 1, 'q');
    // The initializer follows the order of the struct, which puts the number 4 between nameP's "p"
    // and name Q.
    numbersThreeNames names{
        1, 2, 3, const_cast<char*>("p"), 4, sixtyOne.data(), const_cast<char*>("r")};
    EXPECT_FALSE(encode(numbersThreeNamesRow(), &names, 34).ok);
    names.nameQ = const_cast<char*>("q");
    Encoded good = encode(numbersThreeNamesRow(), &names, 34);
    // The wire order differs from the struct: the four numbers come first, then R, P and Q.
    // Reordering either side to match the other would break this check.
    EXPECT_EQ(good.bytes, joined({words({1, 2, 3, 4}), xdrText("r"), xdrText("p"), xdrText("q")}));
    // A plain struct is enough here, since the decoded names lie in the coder's own buffers and
    // there is nothing to release.
    numbersThreeNames decoded{};
    ASSERT_EQ(decode(numbersThreeNamesRow(), good.bytes, &decoded, 34, 0), 1);
    EXPECT_STREQ(decoded.nameR, "r");
    EXPECT_STREQ(decoded.nameQ, "q");
}
