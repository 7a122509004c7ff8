// The grid product's job status records, allocation and entry lists, grid
// broker replies, host summaries and fairshare records on the wire.
#include <gtest/gtest.h>

#include <cstring>

#include "batchlib/xdr/allocList.h"
#include "batchlib/xdr/entryLists.h"
#include "batchlib/xdr/fairshare.h"
#include "batchlib/xdr/gridBroker.h"
#include "batchlib/xdr/gridStatus.h"
#include "batchlib/xdr/hostSummaries.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// A coder run straight on bytes: the result and the bytes read.
template <typename T>
int decodeWith(int (*coder)(XDR*, T*, VYRHeader*), const Bytes& bytes, T* record, int version,
               size_t* used = nullptr) {
    // xdrmem_create wants a writable char pointer even for decoding, so the const input is copied
    // first.
    Bytes copy = bytes;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(copy.data()), static_cast<u_int>(copy.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(version, 0);
    int ok = coder(&xdrs, record, &hdr);
    if (used != nullptr) {
        *used = xdr_getpos(&xdrs);
    }
    xdr_destroy(&xdrs);
    return ok;
}

// Runs a coder straight into a 4096-byte buffer, which is therefore the size limit for records
// tested this way. The bytes are cut to the stream position even when the coder fails, so ok has
// to be checked before they are used.
template <typename T>
Encoded encodeWith(int (*coder)(XDR*, T*, VYRHeader*), T* record, int version) {
    std::vector<char> buffer(4096);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(version, 0);
    Encoded out;
    out.ok = coder(&xdrs, record, &hdr) == 1;
    out.bytes.assign(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return out;
}

// Free mode moves no data, so the stream gets a null buffer of size zero; the coder only needs the
// record and a header.
template <typename T>
void runFree(int (*coder)(XDR*, T*, VYRHeader*), T* record) {
    XDR xdrs;
    xdrmem_create(&xdrs, nullptr, 0, XDR_FREE);
    VYRHeader hdr = headerOf(34, 0);
    (void)coder(&xdrs, record, &hdr);
}

TEST(CnrJobStatusUpdateReq, NoStatusesIsCountZeroAndNullTextsTravelEmpty) {
    cnrJobStatusUpdateReq req{};
    // The shift binds tighter than the bitwise or, so this is index 7 in the upper half and job
    // number 1234 in the lower. On the wire the lower half goes first, which gives the leading
    // words 1234, 7.
    req.jobId = int64_t{7} << 32 | 1234;
    req.number = 3;
    Encoded sent = encode(cnrJobStatusUpdateReqRow(), &req, 34);
    ASSERT_TRUE(sent.ok);
    // Job number, index, number, detail (four empty texts around its
    // number), count 0, empty trailing text.
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({1234, 7, 3, 0, 0, 0, 0, 0, 0, 0})));
    Record decoded(cnrJobStatusUpdateReqRow());
    ASSERT_EQ(decode(cnrJobStatusUpdateReqRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* got = static_cast<cnrJobStatusUpdateReq*>(decoded.get());
    EXPECT_EQ(got->jobId, int64_t{7} << 32 | 1234);
    EXPECT_EQ(got->numStatuses, 0);
    EXPECT_EQ(got->statuses, nullptr);
    for (const char* text :
         {got->detail.text1, got->detail.text2, got->detail.text3, got->detail.text4, got->text}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
}

TEST(CnrJobStatusUpdateReq, FreeModeReleasesTextsAndLeavesTheStatusArray) {
    Record built(cnrJobStatusUpdateReqRow());
    built.build(0);
    Encoded sent = encode(cnrJobStatusUpdateReqRow(), built.get(), 34);
    cnrJobStatusUpdateReq req{};
    ASSERT_EQ(decodeWith(xdr_cnrJobStatusUpdateReq, sent.bytes, &req, 34), 1);
    ASSERT_EQ(req.numStatuses, 2);
    cnrJobStatus* statuses = req.statuses;
    EXPECT_STREQ(statuses[0].status, "RUNNING");
    EXPECT_STREQ(statuses[1].status, "");
    // Freeing takes two steps. The coder in free mode releases and nulls the texts but keeps the
    // array, so statuses can still be read here; freeCnrJobStatusUpdateReq_ then frees the array
    // and nulls its pointer. Leaving out the second step would leak the array.
    runFree(xdr_cnrJobStatusUpdateReq, &req);
    EXPECT_EQ(req.statuses, statuses);
    EXPECT_EQ(statuses[0].status, nullptr);
    EXPECT_EQ(req.text, nullptr);
    EXPECT_EQ(req.detail.text1, nullptr);
    freeCnrJobStatusUpdateReq_(&req);
    EXPECT_EQ(req.statuses, nullptr);
}

// The reply has a fixed set of three acknowledgements with no count on the wire, so a message cut
// to 8 + 2 * 12 = 32 of its 44 bytes cannot pass as a shorter reply: the third read fails.
TEST(CnrJobStatusUpdateReply, TwoAcknowledgementsFailOnTheThird) {
    Record built(cnrJobStatusUpdateReplyRow());
    built.build(1);
    Encoded sent = encode(cnrJobStatusUpdateReplyRow(), built.get(), 34);
    ASSERT_TRUE(sent.ok);
    // Two ints, then three frames of 12 bytes (frame, number, empty text).
    ASSERT_EQ(sent.bytes.size(), 8u + 3 * 12);
    EXPECT_EQ(hexOf(Bytes(sent.bytes.begin(), sent.bytes.begin() + 8)), hexOf(words({99, 0})));
    Bytes two(sent.bytes.begin(), sent.bytes.begin() + 8 + 2 * 12);
    Record decoded(cnrJobStatusUpdateReplyRow());
    EXPECT_EQ(decode(cnrJobStatusUpdateReplyRow(), two, decoded.get(), 34, 0), 0);
    // The two that did decode are cleaned up as well, so a failed decode leaves no text behind in
    // any of the three.
    for (const cnrJobUpdateAck& ack : static_cast<cnrJobStatusUpdateReply*>(decoded.get())->acks) {
        EXPECT_EQ(ack.text, nullptr);
    }
}

TEST(AllocList, NothingIsTwoZerosAndEstimatesEight) {
    allocList list{};
    Encoded sent = encode(allocListRow(), &list, 34);
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({0, 0})));
    EXPECT_EQ(xdrsize_allocList(&list), 8u);
    EXPECT_EQ(xdrsize_allocList(nullptr), 0u);
}

TEST(AllocEntry, FourNullTextsTravelEmptyAndDecodeAllocated) {
    // A null text is sent as a lone length word of 0. Decoding turns that into an allocated empty
    // string, so null does not survive the round trip and the receiver has four buffers to free.
    allocEntry entry{};
    entry.number1 = 1;
    Encoded sent = encodeWith(xdr_allocEntry, &entry, 34);
    ASSERT_TRUE(sent.ok);
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({1, 0, 0, 0, 0, 0, 0, 0, 0})));
    allocEntry got{};
    ASSERT_EQ(decodeWith(xdr_allocEntry, sent.bytes, &got, 34), 1);
    for (const char* text : {got.text1, got.text2, got.text3, got.text4}) {
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, "");
    }
    freeAllocEntry(&got);
    EXPECT_EQ(got.text4, nullptr);
}

TEST(AllocGroup, CutInsideItsEntriesKeepsNoNamesOrEntries) {
    Record built(allocListRow());
    built.build(0);
    allocGroup& group = static_cast<allocList*>(built.get())->groups[0];
    Encoded sent = encodeWith(xdr_allocGroup, &group, 34);
    ASSERT_TRUE(sent.ok);
    // The entries come last in a group, so dropping 8 bytes damages them after the names were read
    // in full. The decode then has to take back the names too and zero both counts, or the later
    // free would walk stale arrays.
    Bytes cut(sent.bytes.begin(), sent.bytes.end() - 8);
    allocGroup got{};
    EXPECT_EQ(decodeWith(xdr_allocGroup, cut, &got, 34), 0);
    EXPECT_EQ(got.numNames, 0);
    EXPECT_EQ(got.names, nullptr);
    EXPECT_EQ(got.numEntries, 0);
    EXPECT_EQ(got.entries, nullptr);
    freeAllocGroup_(&got);
}

TEST(AllocGroup, NullNameFailsTheEncodeAndLeavesItsCounts) {
    Record built(allocListRow());
    built.build(0);
    allocGroup& group = static_cast<allocList*>(built.get())->groups[0];
    char* second = group.names[1];
    group.names[1] = nullptr;
    EXPECT_FALSE(encodeWith(xdr_allocGroup, &group, 34).ok);
    EXPECT_EQ(group.numNames, 2);
    EXPECT_EQ(group.numEntries, 3);
    ASSERT_NE(group.names, nullptr);
    EXPECT_STREQ(group.names[0], "host0");
    // Put back so that the destruction of built releases this name; the failed encode must not
    // have freed or emptied the sender's group.
    group.names[1] = second;
}

TEST(TextIntEntry, SeventhTextFromVersion27OnlyAndN7BeforeN6) {
    Record built(textIntEntryRow());
    built.build(0);
    Encoded sent = encode(textIntEntryRow(), built.get(), 34);
    // T1 "t1" and an empty T2 take five words; then N1 to N5, N7, N6, N8.
    Bytes ints(sent.bytes.begin() + 12, sent.bytes.begin() + 12 + 4 * 8);
    // The slice starts at byte 12: 4 bytes of length and 4 of padded text for T1, then 4 for the
    // zero length of T2. Seven comes before 6, so a decoder that followed the field numbers would
    // swap n6 and n7.
    EXPECT_EQ(hexOf(ints), hexOf(words({1, 2, 3, 4, 5, 7, 6, 8})));
    // These are the versions on either side of the change. At 26 the sender leaves T7 out and the
    // receiver keeps null; consuming exactly the bytes sent shows that both sides switch at the
    // same version.
    for (int version : {26, 27}) {
        Encoded at = encode(textIntEntryRow(), built.get(), version);
        Record decoded(textIntEntryRow());
        size_t used = 0;
        ASSERT_EQ(decode(textIntEntryRow(), at.bytes, decoded.get(), version, 0, &used), 1);
        EXPECT_EQ(used, at.bytes.size());
        auto* got = static_cast<textIntEntry*>(decoded.get());
        if (version == 26) {
            EXPECT_EQ(got->t7, nullptr);
        } else {
            EXPECT_STREQ(got->t7, "seventh");
        }
        EXPECT_EQ(got->n6, 6);
        EXPECT_EQ(got->n7, 7);
    }
}

TEST(JobListEntryList, Version25TrailerIsMinusOneAndTheEmptyListEstimatesEight) {
    Record built(jobListEntryListRow());
    built.build(0);
    Encoded sent = encode(jobListEntryListRow(), built.get(), 25);
    Record decoded(jobListEntryListRow());
    ASSERT_EQ(decode(jobListEntryListRow(), sent.bytes, decoded.get(), 25, 0), 1);
    auto* got = static_cast<jobListEntryList*>(decoded.get());
    // A list at version 25 gives a trailer of -1, not 0, so code that reads it must not take zero
    // as the default.
    EXPECT_EQ(got->trailer, -1);
    ASSERT_EQ(got->count, 2);
    EXPECT_EQ(got->entries[0].jobIds[0], int64_t{3} << 32 | 101);
    EXPECT_STREQ(got->entries[0].names[1], "n1");
    jobListEntryList empty{};
    EXPECT_EQ(xdrsize_jobListEntryList(&empty), 8u);
}

TEST(JobListEntry, LongOutsideThirtyTwoBitsFailsTheEncode) {
    Record built(jobListEntryListRow());
    built.build(0);
    // A long travels as 32 bits on the wire. 1L << 40 does not fit, and the encode has to fail
    // instead of sending the low 32 bits, which would be 0.
    static_cast<jobListEntryList*>(built.get())->entries[1].l2 = 1L << 40;
    EXPECT_FALSE(encode(jobListEntryListRow(), built.get(), 34).ok);
}

TEST(TwoListEntry, Version24HasNoSecondListAndConsumesNothingAfterTheFirstNames) {
    Record built(twoListEntryListRow());
    built.build(0);
    twoListEntry& entry = static_cast<twoListEntryList*>(built.get())->entries[0];
    Encoded sent = encodeWith(xdr_twoListEntry, &entry, 34);
    ASSERT_TRUE(sent.ok);
    twoListEntry got{};
    size_t used = 0;
    // The bytes were written at 34 but are read as version 24, which stops before the second list.
    // What stays unread is 12 bytes: the count, the length word of "b0" and its two characters
    // padded to 4.
    ASSERT_EQ(decodeWith(xdr_twoListEntry, sent.bytes, &got, 24, &used), 1);
    // The count B and its one name "b0" are left.
    EXPECT_EQ(used, sent.bytes.size() - 12);
    EXPECT_EQ(got.numSecond, 0);
    EXPECT_EQ(got.second, nullptr);
    EXPECT_EQ(got.numFirst, 2);
    EXPECT_STREQ(got.t3, "three");
    freeTwoListEntry_(&got);
}

TEST(GridBrokerReply, ZeroIsOneIntAndDecodesANullArray) {
    gridBrokerInfoReply reply{};
    Encoded sent = encode(gridBrokerInfoReplyRow(), &reply, 34);
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({0})));
    Record decoded(gridBrokerInfoReplyRow());
    ASSERT_EQ(decode(gridBrokerInfoReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    EXPECT_EQ(static_cast<gridBrokerInfoReply*>(decoded.get())->entries, nullptr);
    gridBrokerResourceReply resources{};
    EXPECT_EQ(hexOf(encode(gridBrokerResourceReplyRow(), &resources, 34).bytes), hexOf(words({0})));
}

TEST(GridBrokerInfo, ThreeAndZeroStringsKeepNoSecondArray) {
    Record built(gridBrokerInfoReplyRow());
    built.build(0);
    Encoded sent = encode(gridBrokerInfoReplyRow(), built.get(), 34);
    Record decoded(gridBrokerInfoReplyRow());
    ASSERT_EQ(decode(gridBrokerInfoReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    const gridBrokerInfo& entry = static_cast<gridBrokerInfoReply*>(decoded.get())->entries[0];
    EXPECT_EQ(entry.numFirst, 3);
    EXPECT_STREQ(entry.first[2], "f2");
    // Each of the two arrays has its own count; an empty one stays null beside a filled one, and
    // integers[10] still reads 110, so the empty array does not shift the other fields.
    EXPECT_EQ(entry.numSecond, 0);
    EXPECT_EQ(entry.second, nullptr);
    EXPECT_EQ(entry.integers[10], 110);
}

TEST(GridBrokerResource, AbcSizesThirtyTwo) {
    gridBrokerResource entry{};
    entry.name = const_cast<char*>("abc");
    EXPECT_EQ(xdrsize_gridBrokerResource(&entry), 32u);
    EXPECT_EQ(xdrsize_gridBrokerResource(nullptr), 0u);
}

TEST(PydMegaHost, AllCountsZeroIsThreeStringsAndEightInts) {
    pydMegaHost host{};
    host.texts[0] = const_cast<char*>("a");
    host.texts[1] = const_cast<char*>("b");
    host.texts[2] = const_cast<char*>("c");
    // A single marked integer fixes the order: it must come out as the second of the eight words
    // behind the three strings.
    host.integers[1] = 5;
    Encoded sent = encode(pydMegaHostRow(), &host, 34);
    EXPECT_EQ(hexOf(sent.bytes),
              hexOf(words({1, 0x61000000, 1, 0x62000000, 1, 0x63000000, 0, 5, 0, 0, 0, 0, 0, 0})));
}

TEST(PydMegaHostInfoReply, DecodeAllocatesBothRecordsEvenWhenEmpty) {
    Record built(pydMegaHostInfoReplyRow());
    built.build(1);
    Encoded sent = encode(pydMegaHostInfoReplyRow(), built.get(), 34);
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({0, 0, 0, 0})));
    Record decoded(pydMegaHostInfoReplyRow());
    ASSERT_EQ(decode(pydMegaHostInfoReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<pydMegaHostInfoReply*>(decoded.get());
    // Both pointers are set even for four zero words, so a receiver may read the counts through
    // them without a null check.
    ASSERT_NE(reply->first, nullptr);
    ASSERT_NE(reply->second, nullptr);
    EXPECT_EQ(reply->second->numHosts, 0);
}

TEST(ShareLoadReply, OnePolicyOfTwoAccountsOfOneMemberKeepsEveryLoad) {
    Record built(shareLoadReplyRow());
    built.build(0);
    Encoded sent = encode(shareLoadReplyRow(), built.get(), 34);
    Record decoded(shareLoadReplyRow());
    ASSERT_EQ(decode(shareLoadReplyRow(), sent.bytes, decoded.get(), 34, 0), 1);
    auto* reply = static_cast<shareLoadReply*>(decoded.get());
    ASSERT_EQ(reply->numPolicies, 2);
    const shareLoadPolicy& policy = reply->policies[0];
    ASSERT_EQ(policy.numAccts, 2);
    for (int a = 0; a < 2; ++a) {
        const shareLoadAcct& acct = policy.accts[a];
        ASSERT_EQ(acct.numMembers, 1);
        for (int i = 0; i < 4; ++i) {
            // Every load has its own numbers, so a mixed-up account, member or index shows: for a
            // = 1 and i = 3 the account has 23 and its member 203.
            EXPECT_EQ(acct.load.values[i], 10 * (a + 1) + i);
            EXPECT_EQ(acct.members[0].load.values[i], 100 * (a + 1) + i);
        }
        EXPECT_EQ(acct.load.loads[0], 5.0f * static_cast<float>(a + 1));
        EXPECT_EQ(acct.load.loads[1], -1.0f);
        EXPECT_EQ(acct.members[0].load.loads[0], 50.0f * static_cast<float>(a + 1));
        EXPECT_EQ(acct.members[0].load.loads[1], -1.0f);
        EXPECT_STREQ(acct.members[0].name, a == 0 ? "member0" : "member1");
    }
}

TEST(ShareLoadPolicy, KindThreeWithoutAccountsIsNameZeroThree) {
    shareLoadPolicy policy{};
    policy.name = const_cast<char*>("p");
    policy.kind = 3;
    Encoded sent = encodeWith(xdr_shareLoadPolicy, &policy, 34);
    // Length 1, then 'p' padded with three zero bytes to a full word, then the account count 0
    // ahead of the kind 3.
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({1, 0x70000000, 0, 3})));
}

TEST(GlobalFairshareConfEnt, NoMembersIsNameZeroIntegersAndText) {
    globalFairshareConfEnt ent{};
    ent.name = const_cast<char*>("g");
    ent.integer1 = 1;
    ent.integer2 = 2;
    ent.text = const_cast<char*>("t");
    Encoded sent = encodeWith(xdr_globalFairshareConfEnt, &ent, 34);
    // The member count 0 stands between the name and the two integers, so an empty list still
    // takes a word.
    EXPECT_EQ(hexOf(sent.bytes), hexOf(words({1, 0x67000000, 0, 1, 2, 1, 0x74000000})));
}

}  // namespace
