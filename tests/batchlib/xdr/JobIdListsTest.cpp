// Job id lists and job array index ranges on the wire: the framed layout of
// the ranges, refusals that leave nothing behind, and the size estimates.
#include "batchlib/xdr/jobIdLists.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "batchlib/support/LibLog.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

namespace {

using namespace wktest::xdr;

TEST(JobArrayIndex, TwoRangesAreTheCountThenThreeFramedArrays) {
    int start[] = {1, 20};
    int end[] = {10, 30};
    int step[] = {1, 5};
    indexRangeList ranges{2, start, end, step};
    Encoded encoded = encode(jobArrayIndexRow(), &ranges, 34);
    ASSERT_TRUE(encoded.ok);
    // After the count come both starts, both ends and both steps, not one range after the other.
    // Every int has a length word of 8 before it, which counts itself and the int. That makes 1 +
    // 3 * 2 * 2 = 13 words, or 52 bytes.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({2, 8, 1, 8, 20, 8, 10, 8, 30, 8, 1, 8, 5})));
    EXPECT_EQ(encoded.bytes.size(), 52U);

    indexRangeList decoded{};
    ASSERT_EQ(decode(jobArrayIndexRow(), encoded.bytes, &decoded, 34, 0), 1);
    ASSERT_EQ(decoded.indexRangeCnt, 2);
    EXPECT_EQ(decoded.indexRangeEnd[1], 30);
    EXPECT_EQ(decoded.indexRangeStep[1], 5);
    freeIndexRanges_(&decoded);
    // The second call on the same record must be harmless, so the first has to clear the pointers
    // it frees. The encoded record is never freed, since its arrays are on the stack.
    freeIndexRanges_(&decoded);
}

TEST(JobArrayIndex, NoRangesAreOneIntAndAllocateNothing) {
    indexRangeList none{};
    Encoded encoded = encode(jobArrayIndexRow(), &none, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0})));
    indexRangeList decoded{};
    ASSERT_EQ(decode(jobArrayIndexRow(), encoded.bytes, &decoded, 34, 0), 1);
    // With no ranges the decoder leaves the three arrays null, so there is nothing to release
    // here.
    EXPECT_EQ(decoded.indexRangeCnt, 0);
    EXPECT_EQ(decoded.indexRangeStart, nullptr);
    EXPECT_EQ(decoded.indexRangeEnd, nullptr);
    EXPECT_EQ(decoded.indexRangeStep, nullptr);
}

TEST(JobArrayIndex, AStreamCutInTheEndIndexesIsLoggedAndLeavesNoArrays) {
    // Two ranges, the starts whole, the stream ending inside the ends.
    Bytes cut = words({2, 8, 1, 8, 20, 8, 10});
    LibLog log;
    vy_syslog(LOG_ERR, "decode follows");
    indexRangeList decoded{};
    // The count and both starts decode, and the first end (10) too. The second end is missing, so
    // the failure comes when one array is complete and another half filled.
    EXPECT_EQ(decode(jobArrayIndexRow(), cut, &decoded, 34, 0), 0);
    EXPECT_TRUE(log.has("xdr_jobArrayIndex: xdr_arrayElement() failed, indexRangeEnd."))
        << log.text();
    // The starts were read in full, yet they have to go as well. A caller that sees 0 gets no
    // partly filled record to free.
    EXPECT_EQ(decoded.indexRangeStart, nullptr);
    EXPECT_EQ(decoded.indexRangeEnd, nullptr);
    EXPECT_EQ(decoded.indexRangeStep, nullptr);

    // A count that the bytes left cannot hold is refused before allocating.
    indexRangeList huge{};
    // Two words follow the count, enough for a single framed int, while the count claims over two
    // thousand million ranges.
    EXPECT_EQ(decode(jobArrayIndexRow(), words({0x7fffffff, 8, 1}), &huge, 34, 0), 0);
    EXPECT_EQ(huge.indexRangeStart, nullptr);
}

TEST(JobArrayIndex, TheRequestEstimateCountsTwentyFourBytesARange) {
    jobArrayIndexReq req{};
    wktest::xdr::Record built(jobArrayIndexReqRow());
    built.build(0);
    const auto* three = static_cast<const jobArrayIndexReq*>(built.get());
    ASSERT_EQ(three->ranges.indexRangeCnt, 3);
    // The fixed part is 20 bytes, and a range adds one framed int of 8 bytes in each of three
    // arrays: 20 + 3 * 24 = 92. The encoded size below is the same, so the estimate leaves no
    // slack.
    EXPECT_EQ(xdrsize_jobArrayIndexReq(three), 92U);
    EXPECT_EQ(xdrsize_jobArrayIndexReq(&req), 20U);
    EXPECT_EQ(xdrsize_jobArrayIndexReq(nullptr), 0U);
    Encoded encoded = encode(jobArrayIndexReqRow(), built.get(), 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(encoded.bytes.size(), 92U);
}

TEST(JobIdList, ACutAfterTheFirstOfThreeIdsLeavesNothing) {
    // An id in this list takes two words, number then index. The stream holds the count 3 and the
    // whole id 101, and ends before the second id.
    Bytes cut = words({3, 101, 0});
    jobIdList decoded{};
    EXPECT_EQ(decode(jobIdListRow(), cut, &decoded, 34, 0), 0);
    EXPECT_EQ(decoded.count, 0);
    EXPECT_EQ(decoded.ids, nullptr);

    // Encoding into a buffer too small fails and leaves the record as it was.
    int64_t ids[] = {101, 102, 103};
    jobIdList list{3, ids};
    XDR xdrs;
    char small[12];
    xdrmem_create(&xdrs, small, sizeof small, XDR_ENCODE);
    // The 12 bytes have room for the count and the first id, so the failure comes part way through
    // the list.
    EXPECT_EQ(xdr_jobIdList(&xdrs, &list, nullptr), 0);
    xdr_destroy(&xdrs);
    EXPECT_EQ(list.count, 3);
    // The cleanup after a failed decode must not run for an encode: these ids belong to the caller
    // and here lie on the stack, so freeing them would be an error.
    EXPECT_EQ(list.ids, ids);
    // Four bytes of count and three ids of 8 bytes.
    EXPECT_EQ(xdrsize_jobIdList(&list), 28U);
}

TEST(NameAndValueLists, AnEmptyFirstListSendsTheNamesThenTheValues) {
    char* names[] = {const_cast<char*>("a"), const_cast<char*>("b")};
    int values[] = {5, -6};
    nameAndValueLists rec{0, nullptr, 2, names, values};
    Encoded encoded = encode(nameAndValueListsRow(), &rec, 34);
    ASSERT_TRUE(encoded.ok);
    // The 0 is the first list's count and the 2 is shared by names and values. Both names go
    // before the first value, and -6 travels as its two's complement word.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({words({0, 2}), xdrText("a"), xdrText("b"),
                                                  words({5, static_cast<uint32_t>(-6)})})));
}

TEST(TwoIntsText, ANullTextTravelsEmptyAndANullRecordFails) {
    twoIntsText rec{nullptr, 1, 2};
    Encoded encoded = encode(twoIntsTextRow(), &rec, 34);
    ASSERT_TRUE(encoded.ok);
    // The two ints go first, although the text is the record's first field. A null text becomes a
    // zero length, so a reader cannot tell it from an empty one.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({1, 2, 0})));
    EXPECT_EQ(xdrsize_twoIntsText(&rec), 16U);
    XDR xdrs;
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    // Even when freeing, a null record is reported as a failure and not passed over.
    EXPECT_EQ(xdr_twoIntsText(&xdrs, nullptr, nullptr), 0);
    xdr_destroy(&xdrs);
}

}  // namespace
