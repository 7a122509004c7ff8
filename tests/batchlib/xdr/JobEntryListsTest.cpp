// The job entry lists: their wire layout, the refusal of an empty first
// list, the order of a pair's numbers, and the estimators beside them.
#include "batchlib/xdr/jobEntryLists.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "batchlib/base/batchErrors.h"
#include "batchlib/xdr/jobInfoElements.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

TEST(JobEntryLists, OneFirstEntryAndNoSecondListIsTheLayout) {
    jobEntryLists rec{};
    rec.number1 = 41;
    rec.count1 = 1;
    rec.list1 = zeroed<jobIdTextInt>(1);
    rec.list1[0].jobId = int64_t{2} << 32 | 77;
    rec.list1[0].text = dupText("abc");
    rec.list1[0].number = 5;
    rec.number2 = 42;
    Encoded sent = encode(jobEntryListsRow(), &rec, 34);
    ASSERT_TRUE(sent.ok);
    // One entry is the job number, the index, the text and a number: 8 + 8 + 4 = 20 bytes. Its
    // length word counts itself too, so 24 goes before it.
    Bytes element = joined({words({77, 2}), xdrText("abc"), words({5})});
    Bytes expected = joined(
        {words({41, 1, static_cast<uint32_t>(4 + element.size())}), element, words({42, 0})});
    EXPECT_EQ(hexOf(sent.bytes), hexOf(expected));
    EXPECT_GE(xdrsize_jobEntryLists(&rec), sent.bytes.size());

    Record back(jobEntryListsRow());
    ASSERT_EQ(decode(jobEntryListsRow(), sent.bytes, back.get(), 34, 0), 1);
    auto* got = static_cast<jobEntryLists*>(back.get());
    EXPECT_EQ(got->list1[0].jobId, rec.list1[0].jobId);
    EXPECT_STREQ(got->list1[0].text, "abc");
    // The second list may be empty, and then it is a zero count and a null pointer. The first list
    // has no such freedom.
    EXPECT_EQ(got->count2, 0);
    EXPECT_EQ(got->list2, nullptr);

    XDR freeing;
    // Freeing needs neither a buffer nor a header. The second call must find null pointers and do
    // nothing, which holds because the first one clears list1 after releasing it.
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    EXPECT_EQ(xdr_jobEntryLists(&freeing, &rec, nullptr), 1);
    EXPECT_EQ(xdr_jobEntryLists(&freeing, &rec, nullptr), 1);
    EXPECT_EQ(rec.list1, nullptr);
}

TEST(JobEntryLists, AnEmptyFirstListFailsBothWays) {
    jobEntryLists rec{};
    // The error number is cleared before both halves, so the 61 checked after the decode cannot be
    // left over from the encode.
    vyqerrno = 0;
    EXPECT_FALSE(encode(jobEntryListsRow(), &rec, 34).ok);
    EXPECT_EQ(vyqerrno, 61);

    vyqerrno = 0;
    Record back(jobEntryListsRow());
    // These words are complete apart from the first list's count of 0, so that count is what gets
    // the record refused.
    EXPECT_EQ(decode(jobEntryListsRow(), words({41, 0, 42, 0}), back.get(), 34, 0), 0);
    EXPECT_EQ(vyqerrno, 61);
}

TEST(JobEntryLists, APairSendsN4BeforeN3) {
    jobPairEntry pair{};
    pair.jobId = 9;
    pair.text = dupText("t");
    // Four different values make the order visible: the wire has 1, 2, 4, 3. Putting n3 before n4
    // in the routine would still survive a round trip, but would swap the two for a peer that
    // keeps this order.
    pair.n1 = 1;
    pair.n2 = 2;
    pair.n3 = 3;
    pair.n4 = 4;
    pair.text2 = dupText("u");
    pair.jobId2 = int64_t{1} << 32 | 8;
    char buffer[256];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    ASSERT_EQ(xdr_jobPairEntry(&xdrs, &pair, nullptr), 1);
    // Copies just the bytes written so far, as the rest of the buffer is uninitialised.
    Bytes bytes(buffer, buffer + xdr_getpos(&xdrs));
    Bytes expected =
        joined({words({9, 0}), xdrText("t"), words({1, 2, 4, 3}), xdrText("u"), words({8, 1})});
    EXPECT_EQ(hexOf(bytes), hexOf(expected));
    XDR freeing;
    xdrmem_create(&freeing, nullptr, 0, XDR_FREE);
    // Releases both texts and sets them to null, leaving the numbers and ids without anything to
    // free.
    EXPECT_EQ(xdr_jobPairEntry(&freeing, &pair, nullptr), 1);
    EXPECT_EQ(pair.text, nullptr);
    EXPECT_EQ(pair.text2, nullptr);
}

TEST(JobEntryLists, EstimatesOfNeighbouringRecords) {
    jobTimedLists empty{};
    // The fixed part is 104 bytes even when the lists are empty. A null record gives 0.
    EXPECT_EQ(xdrsize_jobTimedLists(&empty), 104U);
    EXPECT_EQ(xdrsize_jobTimedLists(nullptr), 0U);
    jobTimedLists lists{};
    lists.text = dupText("abcd");
    lists.numFirst = 1;
    lists.first = dupTexts({"xyz"});
    // 104 + P("abcd") + 8 + P("xyz").
    EXPECT_EQ(xdrsize_jobTimedLists(&lists), 104U + 4 + 8 + 4);
    releaseJobTimedLists_(&lists);
}

}  // namespace
