// Advance reservation requests: the parameter list's header flag, older
// senders, the execution events and the modify request's framing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batchlib/rsv/rsvRequests.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

using namespace wktest::xdr;

namespace {

void release(addRsvRequest* req) {
    xdrFreeByFunc(addRsvRequestRow().code, req, nullptr);
}

}  // namespace

TEST(AddRsvRequest, ParametersTravelWithTheHeaderFlagAt34) {
    addRsvRequest sent{};
    buildAddRsvRequest(&sent, 0);
    Encoded at34 = encode(addRsvRequestRow(), &sent, 34);
    EXPECT_EQ(at34.flags & RSV_HDR_PARAMS, RSV_HDR_PARAMS);
    Encoded at33 = encode(addRsvRequestRow(), &sent, 33);
    EXPECT_EQ(at33.flags & RSV_HDR_PARAMS, 0);
    EXPECT_LT(at33.bytes.size(), at34.bytes.size());

    addRsvRequest got{};
    ASSERT_EQ(decode(addRsvRequestRow(), at34.bytes, &got, 34, at34.flags), 1);
    ASSERT_NE(got.PKVPs, nullptr);
    ASSERT_EQ(got.PKVPs->numParams, 2);
    EXPECT_STREQ(got.PKVPs->params[1].value, "/bin/true");
    release(&got);
    // Without the flag the same bytes end before the list: nothing is read.
    size_t used = 0;
    ASSERT_EQ(decode(addRsvRequestRow(), at34.bytes, &got, 34, 0, &used), 1);
    EXPECT_EQ(used, at33.bytes.size());
    ASSERT_NE(got.PKVPs, nullptr);
    EXPECT_EQ(got.PKVPs->numParams, 0);
    EXPECT_STREQ(got.PKVPs->timeStamp, "");
    release(&got);
    release(&sent);
}

TEST(AddRsvRequest, Version19SenderLeavesTheLaterTextsAlone) {
    addRsvRequest sent{};
    buildAddRsvRequest(&sent, 0);
    Encoded encoded = encode(addRsvRequestRow(), &sent, 19);
    addRsvRequest got{};
    got.text2 = strdup("kept");
    got.rsvName = strdup("kept too");
    ASSERT_EQ(decode(addRsvRequestRow(), encoded.bytes, &got, 19, 0), 1);
    EXPECT_STREQ(got.text2, "kept");
    EXPECT_STREQ(got.rsvName, "kept too");
    EXPECT_STREQ(got.text3, "");
    EXPECT_EQ(got.PKVPs->numParams, 0);
    EXPECT_STREQ(got.name, "alice");
    EXPECT_EQ(std::string(got.askedHosts[1]), letters(80));
    release(&got);
    release(&sent);
}

TEST(RsvExecInfo, NoRecordIsOneZero) {
    rsvExecInfo* none = nullptr;
    EXPECT_EQ(hexOf(encode(rsvExecInfoRow(), &none, 34).bytes), hexOf(words({0})));
    rsvExecInfo noCommand{nullptr, 1, nullptr};
    rsvExecInfo* p = &noCommand;
    EXPECT_EQ(hexOf(encode(rsvExecInfoRow(), &p, 34).bytes), hexOf(words({0})));
    rsvExecInfo* got = zeroed<rsvExecInfo>(1);
    ASSERT_EQ(decode(rsvExecInfoRow(), words({0}), &got, 34, 0), 1);
    EXPECT_EQ(got, nullptr);
}

TEST(RsvExecInfo, EventsWithOffsets) {
    int offset = -10;
    rsvExecEvent event{RSV_EXEC_POST, 1, &offset};
    rsvExecInfo info{const_cast<char*>("cmd"), 1, &event};
    rsvExecInfo* p = &info;
    Encoded encoded = encode(rsvExecInfoRow(), &p, 34);
    EXPECT_EQ(
        hexOf(encoded.bytes),
        hexOf(joined({words({1}), xdrText("cmd"), words({2, 1, static_cast<uint32_t>(-10)})})));
    EXPECT_GE(xdrsize_rsvExecInfo(&info), encoded.bytes.size());
    // An offset belongs to a pre or post event only, in every direction.
    event.kind = 3;
    EXPECT_FALSE(encode(rsvExecInfoRow(), &p, 34).ok);
    Bytes bad = joined({words({1}), xdrText("cmd"), words({3, 1, 5})});
    rsvExecInfo* got = nullptr;
    EXPECT_EQ(decode(rsvExecInfoRow(), bad, &got, 34, 0), 0);
    EXPECT_EQ(got, nullptr);
}

TEST(RsvExecInfo, ReleasingAnEventOfAnotherKindStillReleasesAll) {
    rsvExecInfo* info = zeroed<rsvExecInfo>(1);
    info->command = dupText("c");
    info->numEvents = 2;
    info->events = zeroed<rsvExecEvent>(2);
    info->events[0] = {7, 1, zeroed<int>(1)};
    info->events[1] = {RSV_EXEC_PRE, 1, zeroed<int>(1)};
    EXPECT_EQ(freeRsvAllocList(&info), -1);
    EXPECT_EQ(info, nullptr);
    EXPECT_EQ(freeRsvAllocList(&info), 0);
}

TEST(ModRsvRequest, NullTextsAndTheEstimate) {
    modRsvRequest sent{};
    buildAddRsvRequest(&sent.add, 1);
    Encoded encoded = encode(modRsvRequestRow(), &sent, 34);
    ASSERT_TRUE(encoded.ok);
    // Part 1: its framing word counts itself and two empty strings.
    EXPECT_EQ(wordsOf(encoded.bytes)[0], 12u);
    EXPECT_EQ(wordsOf(encoded.bytes)[1], 0u);
    EXPECT_EQ(wordsOf(encoded.bytes)[2], 0u);
    EXPECT_EQ(xdrsize_modRsvRequest(&sent), xdrsize_addRsvRequest(&sent.add) + 128 + 24);
    modRsvRequest got{};
    ASSERT_EQ(decode(modRsvRequestRow(), encoded.bytes, &got, 34, encoded.flags), 1);
    EXPECT_STREQ(got.rsvId, "");
    EXPECT_STREQ(got.add.timeWindow, "");
    xdrFreeByFunc(modRsvRequestRow().code, &got, nullptr);
    xdrFreeByFunc(modRsvRequestRow().code, &sent, nullptr);
}
