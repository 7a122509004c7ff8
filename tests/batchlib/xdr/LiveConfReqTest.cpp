// Live reconfiguration requests on the wire: null texts travel empty, a
// pack that fails in its second request leaves nothing, and the small
// coders refuse a null address.
#include "batchlib/xdr/liveConfReq.h"

#include "batchlib/xdr/appInfo.h"
#include "batchlib/xdr/calendarInfo.h"
#include "batchlib/xdr/hostPartInfo.h"
#include "batchlib/xdr/jgrpReq.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/pendingSummary.h"
#include "batchlib/xdr/textNameRecords.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

// A weak symbol: in a build without the sanitizer runtime its address is null, and it must be
// tested before it is called.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

// Gives the bytes now allocated, or 0 where the sanitizer is absent. There the comparisons of
// before and after hold trivially and the other checks carry the tests.
size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

TEST(LiveConfRequest, ThreeNullTextsAreTwentyFourBytesAndEstimateThirtySix) {
    liveConfRequest req{2, 5, nullptr, nullptr, nullptr, 9};
    Encoded encoded = encode(liveConfRequestRow(), &req, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({2, 5, 0, 0, 0, 9})));
    // The estimate is 12 bytes above the 24 written. It is an upper bound for the message, not its
    // exact length.
    EXPECT_EQ(xdrsize_liveConfRequest(&req), 36U);

    liveConfRequest decoded{};
    ASSERT_EQ(decode(liveConfRequestRow(), encoded.bytes, &decoded, 34, 0), 1);
    // A null text goes out as length 0 and comes back as an empty string, so the receiver cannot
    // tell null from empty.
    EXPECT_STREQ(decoded.identity, "");
    EXPECT_EQ(decoded.number, 9);
    XDR freeing;
    // Freeing reads and writes no bytes, so the stream needs no buffer.
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    EXPECT_EQ(xdr_liveConfRequest(&freeing, &decoded, nullptr), 1);
    // Freeing again must do no harm: the first pass has to clear the pointers that it released.
    EXPECT_EQ(xdr_liveConfRequest(&freeing, &decoded, nullptr), 1);
    xdr_destroy(&freeing);
}

TEST(LiveConfRequest, ANullableStringSendsNullAsEmptyAndDecodesANewText) {
    char* none = nullptr;
    Encoded encoded = encode(nullableStringRow(), &none, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0})));
    char* decoded = nullptr;
    ASSERT_EQ(decode(nullableStringRow(), encoded.bytes, &decoded, 34, 0), 1);
    // Even an empty text is a new allocation, which the caller then owns and frees.
    ASSERT_NE(decoded, nullptr);
    EXPECT_STREQ(decoded, "");
    free(decoded);

    XDR xdrs;
    VYRHeader hdr = headerOf(34, 0);
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    // A missing value address, header or stream is refused, each tried alone. The header is
    // required here even for freeing, unlike in the request's own coder above.
    EXPECT_EQ(xdr_nullableString(&xdrs, nullptr, &hdr), 0);
    EXPECT_EQ(xdr_nullableString(&xdrs, &none, nullptr), 0);
    EXPECT_EQ(xdr_nullableString(nullptr, &none, &hdr), 0);
    xdr_destroy(&xdrs);
}

TEST(LiveConfRequest, AnIntFieldOfANullAddressFailsInEveryMode) {
    char buffer[8] = {};
    // The buffer is large enough for an int, so the null address is the one reason to fail in each
    // mode.
    for (xdr_op op : {XDR_ENCODE, XDR_DECODE, XDR_FREE}) {
        XDR xdrs;
        xdrmem_create(&xdrs, buffer, sizeof buffer, op);
        EXPECT_EQ(xdr_intField(&xdrs, nullptr), 0) << op;
        xdr_destroy(&xdrs);
    }
    int value = 3;
    EXPECT_EQ(xdrsize_intField(&value), 4U);
    EXPECT_EQ(xdrsize_intField(nullptr), 0U);
}

TEST(LiveConfPack, ASecondRequestFailingLeavesNothingAllocated) {
    Record built(liveConfPackRequestRow());
    built.build(0);
    Encoded encoded = encode(liveConfPackRequestRow(), built.get(), 34);
    ASSERT_TRUE(encoded.ok);
    std::vector<uint32_t> all = wordsOf(encoded.bytes);
    // The second request's frame says it is 2 bytes long: shorter than what
    // it holds, so its decode fails after its texts were read.
    size_t firstFrame = all[1] / 4;
    all[1 + firstFrame] = 2;
    Bytes damaged = bytesOf(all);

    // Measured after the test's own vectors exist, so that a difference can come from the decode
    // alone.
    size_t before = heapBytes();
    liveConfPackRequest decoded{};
    EXPECT_EQ(decode(liveConfPackRequestRow(), damaged, &decoded, 34, 0), 0);
    EXPECT_EQ(decoded.requests, nullptr);
    // Covers the array, the texts of the first request, which was complete, and those already read
    // for the second.
    EXPECT_EQ(heapBytes(), before);

    liveConfPackRequest empty{};
    Encoded none = encode(liveConfPackRequestRow(), &empty, 34);
    ASSERT_TRUE(none.ok);
    EXPECT_EQ(hexOf(none.bytes), hexOf(words({0})));
}

TEST(JobArrayIndexNameReq, TheNameIsBoundedAtSixtyCharacters) {
    Record built(jobArrayIndexNameReqRow());
    built.build(1);
    auto* req = static_cast<jobArrayIndexNameReq*>(built.get());
    EXPECT_EQ(xdrsize_jobArrayIndexNameReq(req), 80U);
    Encoded encoded = encode(jobArrayIndexNameReqRow(), req, 34);
    ASSERT_TRUE(encoded.ok);
    // A peer's 61-character name is refused rather than overrun the record.
    std::vector<uint32_t> all = wordsOf(encoded.bytes);
    // The fourth word is the length of the name.
    all[3] = 61;
    // A name of 61 characters takes 64 bytes once padded, one word more than a name of 60, hence
    // the word added at the end.
    Bytes longer = joined({bytesOf(all), words({0})});
    jobArrayIndexNameReq decoded{};
    EXPECT_EQ(decode(jobArrayIndexNameReqRow(), longer, &decoded, 34, 0), 0);
    EXPECT_EQ(decoded.name[0], '\0');
}

TEST(JobPendingSummary, TwoMainReasonsAndNoOthersComeBackAsSent) {
    // The casts are sound because encoding just reads these texts; the records are not passed to a
    // function that frees.
    pendingReasonSummary main[2] = {{const_cast<char*>("waiting for slots"), 1, 3, 4, 0},
                                    {const_cast<char*>(""), 2, 5, 6, 1}};
    jobPendingSummary sent{2, main, 0, nullptr, 0, nullptr, 0, nullptr};
    Encoded encoded = encode(jobPendingSummaryRow(), &sent, 34);
    ASSERT_TRUE(encoded.ok);
    int estimate = xdrsize_jobPendingSummary(&sent);
    // The estimate may be larger than the message but not smaller.
    EXPECT_GE(estimate, static_cast<int>(encoded.bytes.size()));

    size_t before = heapBytes();
    jobPendingSummary got{};
    ASSERT_EQ(decode(jobPendingSummaryRow(), encoded.bytes, &got, 34, 0), 1);
    ASSERT_EQ(got.nMainreasons, 2);
    EXPECT_STREQ(got.mainreasons[0].reasonmsg, "waiting for slots");
    EXPECT_EQ(got.mainreasons[0].occurrence, 4);
    EXPECT_STREQ(got.mainreasons[1].reasonmsg, "");
    EXPECT_EQ(got.mainreasons[1].candidateflag, 1);
    EXPECT_EQ(got.nHostreasons, 0);
    EXPECT_EQ(got.nCandidaterns, 0);
    EXPECT_EQ(got.nNoncandidaterns, 0);
    // A group with a count of 0 decodes to a null array.
    EXPECT_EQ(got.hostreasons, nullptr);
    freeJobPendingSummary(&got);
    // The second call finds null arrays and zero counts, and a null record is accepted as well.
    freeJobPendingSummary(&got);
    freeJobPendingSummary(nullptr);
    EXPECT_EQ(got.mainreasons, nullptr);
    EXPECT_EQ(got.nMainreasons, 0);
    EXPECT_EQ(heapBytes(), before);
}

TEST(AppInfoReply, NoProfilesAreOneIntAndAFailingSecondEntryFreesTheFirst) {
    appInfoReply none{};
    Encoded empty = encode(appInfoReplyRow(), &none, 34);
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(hexOf(empty.bytes), hexOf(words({0})));

    Record built(appInfoReplyRow());
    built.build(0);
    Encoded encoded = encode(appInfoReplyRow(), built.get(), 34);
    ASSERT_TRUE(encoded.ok);
    // Cut inside the second entry: the first is whole when the second fails.
    Bytes cut(encoded.bytes.begin(), encoded.bytes.end() - 8);
    size_t before = heapBytes();
    appInfoReply decoded{};
    EXPECT_EQ(decode(appInfoReplyRow(), cut, &decoded, 34, 0), 0);
    // The count keeps its value from the message although the array is gone. After a failed
    // decode, apps must not be indexed by numApps.
    EXPECT_EQ(decoded.numApps, 2);
    EXPECT_EQ(decoded.apps, nullptr);
    EXPECT_EQ(heapBytes(), before);
}

TEST(AppInfoReply, AVersion29SenderLeavesTheLaterCountersZero) {
    Record built(appInfoReplyRow());
    built.build(0);
    Encoded at29 = encode(appInfoReplyRow(), built.get(), 29);
    Encoded at30 = encode(appInfoReplyRow(), built.get(), 30);
    ASSERT_TRUE(at29.ok && at30.ok);
    // Two entries with five later counters of 4 bytes each: version 30 adds 40 bytes.
    EXPECT_EQ(at30.bytes.size() - at29.bytes.size(), 2 * 5 * 4U);
    appInfoReply decoded{};
    ASSERT_EQ(decode(appInfoReplyRow(), at29.bytes, &decoded, 29, 0), 1);
    ASSERT_EQ(decoded.numApps, 2);
    EXPECT_EQ(decoded.apps[0].counters[7], 7);
    EXPECT_STREQ(decoded.apps[0].params[0].value, "30");
    for (int c = 0; c < APP_LATER_COUNTERS; ++c) {
        // The decoder allocates the entries, so these zeros are its work and do not come from the
        // zeroed reply above.
        EXPECT_EQ(decoded.apps[1].laterCounters[c], 0);
    }
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    EXPECT_EQ(xdr_appInfoReply(&freeing, &decoded, nullptr), 1);
    EXPECT_EQ(xdr_appInfoReply(&freeing, &decoded, nullptr), 1);
    xdr_destroy(&freeing);
}

TEST(HostPartInfoReply, NoPartitionsAreTwoIntsAndLeaveTheReplyAlone) {
    hostPartInfoReply none{9, 0, nullptr};
    Encoded empty = encode(hostPartInfoReplyRow(), &none, 34);
    ASSERT_TRUE(empty.ok);
    // The count goes first on the wire and the reply's number second, the reverse of their order
    // in the struct.
    EXPECT_EQ(hexOf(empty.bytes), hexOf(words({0, 9})));
    hostPartInfoEnt mine{};
    // The pointer is set in advance to show what a count of 0 does: the decoder neither clears nor
    // replaces it, so a reader must go by the count and not by a null test.
    hostPartInfoReply decoded{0, 0, &mine};
    ASSERT_EQ(decode(hostPartInfoReplyRow(), empty.bytes, &decoded, 34, 0), 1);
    EXPECT_EQ(decoded.replyInt, 9);
    EXPECT_EQ(decoded.hostParts, &mine);
}

TEST(HostPartInfoReply, AVersion3ShareHasTheOlderSendersDefaults) {
    Record built(hostPartInfoReplyRow());
    built.build(0);
    Encoded at3 = encode(hostPartInfoReplyRow(), built.get(), 3);
    ASSERT_TRUE(at3.ok);
    hostPartInfoReply decoded{};
    ASSERT_EQ(decode(hostPartInfoReplyRow(), at3.bytes, &decoded, 3, 0), 1);
    ASSERT_EQ(decoded.numHostParts, 2);
    ASSERT_EQ(decoded.hostParts[0].numUsers, 2);
    const hostPartShareAcct& share = decoded.hostParts[0].users[1];
    // The path and the two numbers below it are sent at version 3; the fields after them are not,
    // and get their values from the decoder.
    EXPECT_STREQ(share.shareAcctPath, "user1");
    EXPECT_EQ(share.integer2, 3);
    EXPECT_EQ(share.float2, 1.5F);
    // The default is the negative of the largest int, one above the smallest int, and not 0 as for
    // the float.
    EXPECT_EQ(share.integer3, -2147483647);
    EXPECT_EQ(share.integer4, -2147483647);
    EXPECT_EQ(share.float3, 0.0F);

    // The next decode releases this one's partitions: under the sanitizers
    // nothing leaks and nothing is freed twice.
    hostPartInfoReply next{};
    // From here on the first reply's partitions are gone, and the reference to its share above
    // must not be used.
    ASSERT_EQ(decode(hostPartInfoReplyRow(), at3.bytes, &next, 3, 0), 1);
    EXPECT_STREQ(next.hostParts[1].hostPart, "part1");
}

TEST(CalendarRecords, AnEmptyCalendarReplyIsTwoIntsAndDecodesNoArray) {
    calendarInfoReply none{3, 0, nullptr};
    Encoded empty = encode(calendarInfoReplyRow(), &none, 34);
    ASSERT_TRUE(empty.ok);
    // The count of calendars, then the reply's number, again not in the struct's order.
    EXPECT_EQ(hexOf(empty.bytes), hexOf(words({0, 3})));
    calendarInfoReply decoded{};
    ASSERT_EQ(decode(calendarInfoReplyRow(), empty.bytes, &decoded, 34, 0), 1);
    EXPECT_EQ(decoded.calendars, nullptr);
    EXPECT_EQ(decoded.replyInt, 3);
}

TEST(CalendarRecords, AnEventFromVersion7HasArrayIndex0) {
    Record built(eventInfoReplyRow());
    built.build(0);
    Encoded at7 = encode(eventInfoReplyRow(), built.get(), 7);
    Encoded at8 = encode(eventInfoReplyRow(), built.get(), 8);
    ASSERT_TRUE(at7.ok && at8.ok);
    // One word for each of the two events.
    EXPECT_EQ(at8.bytes.size() - at7.bytes.size(), 2 * 4U);
    Record decoded(eventInfoReplyRow());
    ASSERT_EQ(decode(eventInfoReplyRow(), at7.bytes, decoded.get(), 7, 0), 1);
    auto* reply = static_cast<eventInfoReply*>(decoded.get());
    ASSERT_EQ(reply->numEvents, 2);
    // The second event is checked because a decoder that looked for the missing word in the first
    // would read this one from the wrong place.
    EXPECT_EQ(reply->events[1].jobId, 501);
    EXPECT_STREQ(reply->events[1].textB, "file");
    EXPECT_EQ(reply->events[1].time2, 1700000200);
}

TEST(CalendarRecords, ZerosAndSevenEmptyTextsAre36Bytes) {
    timeNumberTexts rec{};
    Encoded encoded = encode(timeNumberTextsRow(), &rec, 34);
    ASSERT_TRUE(encoded.ok);
    // Nine words: two numbers and the lengths of seven texts.
    EXPECT_EQ(encoded.bytes.size(), 36U);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0, 0, 0, 0, 0, 0, 0, 0, 0})));
    // A text filling its buffer past its bound is refused, not cut.
    memset(rec.textQ, 'q', TNT_SHORT);
    // The longest text that is accepted has TNT_SHORT characters, and its terminator needs one
    // more byte in the buffer.
    rec.textQ[TNT_SHORT] = '\0';
    EXPECT_TRUE(encode(timeNumberTextsRow(), &rec, 34).ok);
    // Two numbers and one empty text come before the length 61; its characters are padded to 64
    // bytes, and five empty texts follow. The message is complete, so the length alone causes the
    // refusal.
    Bytes tooLong = joined({words({0, 0, 0, 61}), Bytes(64, 'q'), words({0, 0, 0, 0, 0})});
    timeNumberTexts decoded{};
    EXPECT_EQ(decode(timeNumberTextsRow(), tooLong, &decoded, 34, 0), 0);
    EXPECT_EQ(decoded.textQ[0], '\0');
}

TEST(JgrpReq, OlderSendersAndTheOwnerExtension) {
    Record built(jgrpReqRow());
    built.build(0);
    Encoded at18 = encode(jgrpReqRow(), built.get(), 18);
    ASSERT_TRUE(at18.ok);
    Record from18(jgrpReqRow());
    ASSERT_EQ(decode(jgrpReqRow(), at18.bytes, from18.get(), 18, 0), 1);
    auto* old = static_cast<jgrpReq*>(from18.get());
    // The default for a number that version 18 does not send is -1 and not 0, so a receiver can
    // tell it from a sent 0.
    EXPECT_EQ(old->integer3, -1);
    EXPECT_EQ(old->integer2, 2);
    EXPECT_STREQ(old->text5, "desc");

    Record from16(jgrpReqRow());
    Encoded at16 = encode(jgrpReqRow(), built.get(), 16);
    ASSERT_EQ(decode(jgrpReqRow(), at16.bytes, from16.get(), 16, 0), 1);
    // Version 16 also lacks this text, which version 18 still carried. It decodes as an empty
    // string and not as null.
    EXPECT_STREQ(static_cast<jgrpReq*>(from16.get())->text5, "");

    // At 34 the owner travels only with header bit 0x1.
    Encoded plain = encode(jgrpReqRow(), built.get(), 34, 0);
    // The flag goes into the header, not the record, so the receiver must be given the same flag
    // to know that the owner follows.
    Encoded extended = encode(jgrpReqRow(), built.get(), 34, JGRP_EXT_FLAG);
    ASSERT_TRUE(plain.ok && extended.ok);
    EXPECT_GT(extended.bytes.size(), plain.bytes.size());
    Record without(jgrpReqRow());
    ASSERT_EQ(decode(jgrpReqRow(), plain.bytes, without.get(), 34, 0), 1);
    // Without the extension the owner is null, unlike the empty string that stands for a missing
    // text above.
    EXPECT_EQ(static_cast<jgrpReq*>(without.get())->ext.new_owner, nullptr);
    Record with(jgrpReqRow());
    ASSERT_EQ(decode(jgrpReqRow(), extended.bytes, with.get(), 34, JGRP_EXT_FLAG), 1);
    EXPECT_EQ(static_cast<jgrpReq*>(with.get())->ext.new_owner_id, 1001);
    EXPECT_STREQ(static_cast<jgrpReq*>(with.get())->ext.new_owner, "owner");
}

TEST(TextNameRecords, OlderSendersLeaveTheLaterFieldsAlone) {
    Record built(numbersTextsNameListRow());
    built.build(0);
    Encoded at4 = encode(numbersTextsNameListRow(), built.get(), 4);
    Encoded at5 = encode(numbersTextsNameListRow(), built.get(), 5);
    ASSERT_TRUE(at4.ok && at5.ok);
    // The two numbers that version 5 adds.
    EXPECT_EQ(at5.bytes.size() - at4.bytes.size(), 8U);
    numbersTextsNameList decoded{};
    // Set in advance to show that the decoder does not write these fields for an older sender. It
    // gives them no default, so the caller's own values stay and must be set before the decode.
    decoded.integerD = 77;
    decoded.integerE = 78;
    ASSERT_EQ(decode(numbersTextsNameListRow(), at4.bytes, &decoded, 4, 0), 1);
    EXPECT_EQ(decoded.integerD, 77);
    EXPECT_EQ(decoded.integerE, 78);
    ASSERT_EQ(decoded.numNames, 2);
    EXPECT_STREQ(decoded.names[0], "n1");
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    EXPECT_EQ(xdr_numbersTextsNameList(&freeing, &decoded, nullptr), 1);
    EXPECT_EQ(xdr_numbersTextsNameList(&freeing, &decoded, nullptr), 1);
    xdr_destroy(&freeing);

    Record pair(twoNumbersTwoTextsRow());
    pair.build(0);
    Encoded at19 = encode(twoNumbersTwoTextsRow(), pair.get(), 19);
    Record from19(twoNumbersTwoTextsRow());
    ASSERT_EQ(decode(twoNumbersTwoTextsRow(), at19.bytes, from19.get(), 19, 0), 1);
    // This record behaves otherwise: the text missing at version 19 decodes as an empty string.
    EXPECT_STREQ(static_cast<twoNumbersTwoTexts*>(from19.get())->textB, "");
}

}  // namespace
