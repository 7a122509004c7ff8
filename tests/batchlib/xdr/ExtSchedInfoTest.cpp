// The external scheduler information reply: version gates of a record and
// a list whose record fails.
#include <gtest/gtest.h>

#include "batchlib/xdr/extSchedInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// Owns a decoded list and frees it at scope end, also when an ASSERT leaves the test early. The
// zeroed start gives the destructor an empty list if nothing was ever decoded.
struct List {
    jobExtschInfoList rec{};
    ~List() { freeJobExtschInfoList(&rec); }
};

TEST(JobExtschInfo, AVersion12SenderGives0AndNoPairs) {
    Record built(jobExtschInfoRow());
    built.build(0);
    auto* sent = static_cast<jobExtschInfo*>(built.get());
    ASSERT_EQ(sent->usage.nthreads, 4);
    ASSERT_EQ(sent->jruKVP.numKVP, 1);
    // The versions sit on both sides of the gates: 12 sends neither part, 13 sends the thread
    // count but no pairs, and 34 sends both.
    for (int version : {12, 13, 34}) {
        SCOPED_TRACE(version);
        Encoded encoded = encode(jobExtschInfoRow(), sent, version);
        ASSERT_TRUE(encoded.ok);
        Record got(jobExtschInfoRow());
        size_t used = 0;
        ASSERT_EQ(decode(jobExtschInfoRow(), encoded.bytes, got.get(), version, 0, &used), 1);
        // A decoder that expected a field the older sender leaves out, or missed one it sends,
        // would end at another position.
        EXPECT_EQ(used, encoded.bytes.size());
        auto* info = static_cast<jobExtschInfo*>(got.get());
        EXPECT_EQ(info->usage.nthreads, version >= 13 ? 4 : 0);
        EXPECT_EQ(info->jruKVP.numKVP, version >= 34 ? 1 : 0);
        // The array index travels at every version, 8 or not.
        EXPECT_EQ(info->jobId, sent->jobId);
    }
}

TEST(JobExtschInfo, TheArrayIndexTravelsBelow8) {
    jobExtschInfo sent{};
    // The index 6 is in the high half and the job number 3 in the low half, which gives the words
    // 3, 6 on the wire.
    sent.jobId = int64_t{6} << 32 | 3;
    Encoded encoded = encode(jobExtschInfoRow(), &sent, 7);
    ASSERT_TRUE(encoded.ok);
    // Job number, index, number, time, then the usage.
    Bytes head(encoded.bytes.begin(), encoded.bytes.begin() + 8);
    EXPECT_EQ(hexOf(head), hexOf(words({3, 6})));
    Record got(jobExtschInfoRow());
    ASSERT_EQ(decode(jobExtschInfoRow(), encoded.bytes, got.get(), 7, 0), 1);
    EXPECT_EQ(static_cast<jobExtschInfo*>(got.get())->jobId, sent.jobId);
}

TEST(JobExtschInfoList, AFailingThirdRecordLeavesAnEmptyList) {
    jobExtschInfo a{};
    a.jobId = 1;
    jobExtschInfo b{};
    b.jobId = 2;
    // The same record may stand in the array twice because encoding only reads it. These records
    // live on the stack, so sent must never be passed to the list's free function.
    jobExtschInfo* records[] = {&a, &b, &a};
    jobExtschInfoList sent{3, records};
    Encoded encoded = encode(jobExtschInfoListRow(), &sent, 34);
    ASSERT_TRUE(encoded.ok);
    // Cut inside the third record.
    Bytes cut(encoded.bytes.begin(), encoded.bytes.end() - 8);
    // Two records are complete before the cut, yet none may remain: the count and the array
    // pointer both go back to empty. That is also what lets the same list be decoded into again
    // below.
    List got;
    EXPECT_EQ(decode(jobExtschInfoListRow(), cut, &got.rec, 34, 0), 0);
    EXPECT_EQ(got.rec.num, 0);
    EXPECT_EQ(got.rec.records, nullptr);
    // Whole, all three arrive.
    ASSERT_EQ(decode(jobExtschInfoListRow(), encoded.bytes, &got.rec, 34, 0), 1);
    ASSERT_EQ(got.rec.num, 3);
    EXPECT_EQ(got.rec.records[1]->jobId, 2);
    // The size is an upper bound used for room, not the exact length, hence "at least".
    EXPECT_GE(xdrsize_jobExtschInfoList(&sent), encoded.bytes.size());
}

TEST(StringList, TextsTravelFramed) {
    char a[] = "ab";
    char b[] = "";
    char* texts[] = {a, b};
    stringList sent{2, texts};
    Encoded encoded = encode(stringListRow(), &sent, 34);
    ASSERT_TRUE(encoded.ok);
    // Each frame length counts its own word: "ab" takes 4 + 4 + 4 padded characters = 12, and the
    // empty text takes 4 + 4 = 8.
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({2, 12}), xdrText("ab"), words({8}), xdrText("")})));
    // This gives 28 against the 24 bytes really sent, since the estimate is 12 for either text.
    EXPECT_EQ(xdrsize_stringList(&sent), 4U + 12 + 0 + 12 + 0);
}

}  // namespace
