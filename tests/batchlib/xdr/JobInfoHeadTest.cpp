// The head of a job information answer: version gates of the indices, the
// named lists and the tables, the shared decode storage, the extension's
// flag, the tables' entries and the size estimate.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batchlib/xdr/jobInfoHead.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// A head the test fills and owns.
struct Head {
    jobInfoHead rec{};
    Head() = default;
    // Copies ids and names into arrays the record owns. Either list may be empty, which leaves its
    // count at 0.
    Head(std::initializer_list<int64_t> ids, std::initializer_list<std::string> names) {
        rec.numJobs = static_cast<int>(ids.size());
        rec.jobIds = zeroed<int64_t>(rec.numJobs);
        int i = 0;
        for (int64_t id : ids) {
            rec.jobIds[i++] = id;
        }
        rec.numHosts = static_cast<int>(names.size());
        rec.hostNames = dupTexts(names);
    }
    // A built head owns its arrays, so the row releases them. Decoded goes through XDR_FREE
    // instead, because its arrays are the storage shared between decodes.
    ~Head() { jobInfoHeadRow().releaseBuilt(&rec); }
};

// A decoded head; the shared storage goes with it.
struct Decoded {
    jobInfoHead rec{};
    // Freeing needs no buffer and no header, so setting the operation is enough.
    ~Decoded() {
        XDR xdrs{};
        xdrs.x_op = XDR_FREE;
        (void)xdr_jobInfoHead(&xdrs, &rec, nullptr);
    }
};

// Job number 17 with array index 1000. Where the index does not travel, 17 is what remains.
const int64_t kIndexed = int64_t{1000} << 32 | 17;

TEST(JobInfoHead, AVersion7SenderGivesArrayIndex0) {
    Head sent({kIndexed, int64_t{3} << 32 | 5}, {"hostA"});
    Encoded encoded = encode(jobInfoHeadRow(), &sent.rec, 7);
    ASSERT_TRUE(encoded.ok);
    // The counts, the two job numbers and the host: no indices, no lists.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({words({2, 1, 17, 5}), xdrText("hostA")})));
    Decoded got;
    ASSERT_EQ(decode(jobInfoHeadRow(), encoded.bytes, &got.rec, 7, 0), 1);
    ASSERT_EQ(got.rec.numJobs, 2);
    EXPECT_EQ(got.rec.jobIds[0], 17);
    EXPECT_EQ(got.rec.jobIds[1], 5);
    EXPECT_STREQ(got.rec.hostNames[0], "hostA");
    // From 8 the indices travel.
    encoded = encode(jobInfoHeadRow(), &sent.rec, 8);
    // Decodes over the head that already holds the version 7 answer, so the index must replace the
    // 0 read before.
    ASSERT_EQ(decode(jobInfoHeadRow(), encoded.bytes, &got.rec, 8, 0), 1);
    EXPECT_EQ(got.rec.jobIds[0], kIndexed);
}

TEST(JobInfoHead, AVersion10SenderLeavesTheListsTheHeadHeld) {
    Record full(jobInfoHeadRow());
    full.build(0);
    Encoded encoded = encode(jobInfoHeadRow(), full.get(), 34);
    Decoded got;
    // The sender's flags go to the decoder with the bytes, since they tell it whether an extension
    // follows the head.
    ASSERT_EQ(decode(jobInfoHeadRow(), encoded.bytes, &got.rec, 34, encoded.flags), 1);
    ASSERT_EQ(got.rec.numLists, 2);

    Head older({7}, {});
    Encoded old = encode(jobInfoHeadRow(), &older.rec, 10);
    // One job, no hosts, job number 7 and index 0. At version 10 there is no word for the named
    // lists, not even a zero count.
    EXPECT_EQ(hexOf(old.bytes), hexOf(words({1, 0, 7, 0})));
    ASSERT_EQ(decode(jobInfoHeadRow(), old.bytes, &got.rec, 10, 0), 1);
    EXPECT_EQ(got.rec.numJobs, 1);
    // As the stream says nothing about lists, the decoder leaves the two from the earlier decode
    // in place. Code that reuses a head across senders of different versions will therefore see
    // old lists beside new jobs, while the tables checked below are reset.
    ASSERT_EQ(got.rec.numLists, 2);
    EXPECT_STREQ(got.rec.listNames[0], "queues");
    ASSERT_EQ(got.rec.listLengths[0], 2);
    EXPECT_STREQ(got.rec.listMembers[0][1], "night");
    // The tables are 34's: an older sender's head has none.
    EXPECT_EQ(got.rec.numReasonMsgConf, 0);
    EXPECT_EQ(got.rec.reasonMsgConf, nullptr);
}

TEST(JobInfoHead, ASmallerSecondHeadReusesTheSharedStorage) {
    Head three({1, 2, 3}, {"a", "b", "c"});
    Head one({int64_t{4} << 32 | 9}, {"z"});
    Decoded first;
    Decoded second;
    ASSERT_EQ(
        decode(jobInfoHeadRow(), encode(jobInfoHeadRow(), &three.rec, 34).bytes, &first.rec, 34, 0),
        1);
    // Keeps the addresses from the first decode to compare with those of the second.
    int64_t* ids = first.rec.jobIds;
    char** hosts = first.rec.hostNames;
    ASSERT_EQ(
        decode(jobInfoHeadRow(), encode(jobInfoHeadRow(), &one.rec, 34).bytes, &second.rec, 34, 0),
        1);
    // Three jobs fitted, so one job fits in the same arrays and the addresses stay. A caller must
    // be done with one head, or have copied it, before decoding the next.
    EXPECT_EQ(second.rec.jobIds, ids);
    EXPECT_EQ(second.rec.hostNames, hosts);
    EXPECT_EQ(second.rec.jobIds[0], int64_t{4} << 32 | 9);
    EXPECT_STREQ(second.rec.hostNames[0], "z");
    // The first head shares them: its first id is the second head's now.
    EXPECT_EQ(first.rec.jobIds[0], int64_t{4} << 32 | 9);
    // Both heads point at the same arrays, and both destructors free what their head points at.
    // second is destroyed before first, so first has to let go here or the arrays would be freed
    // twice.
    first.rec.jobIds = nullptr;
    first.rec.hostNames = nullptr;
}

TEST(JobInfoHead, ANegativeReasonCountSendsNoTables) {
    Head sent({kIndexed}, {});
    // A negative count switches off the whole table section. The one string reference entry set
    // below is not sent, nor are the zero counts that an ordinary head without tables would send.
    sent.rec.numReasonMsgConf = -1;
    sent.rec.numStrRefs = 1;
    sent.rec.strRefTable = zeroed<StrRefTable>(1);
    Encoded encoded = encode(jobInfoHeadRow(), &sent.rec, 34);
    ASSERT_TRUE(encoded.ok);
    // Counts, job number, index, no named lists: and nothing after.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({1, 0, 17, 1000, 0})));
    // Puts the count back to zero before the destructor releases the head.
    sent.rec.numReasonMsgConf = 0;
}

TEST(JobInfoHead, ResourceMessagesWithoutTextAreNeitherCountedNorSent) {
    Head sent;
    sent.rec.numRsrcMsgConf = 2;
    // The first entry keeps a null msg and is skipped, so the count on the wire is 1, not 2.
    sent.rec.rsrcMsgConf = zeroed<ResourceMsgConf>(2);
    sent.rec.rsrcMsgConf[0].rsrc = dupText("a");
    sent.rec.rsrcMsgConf[1].rsrc = dupText("b");
    sent.rec.rsrcMsgConf[1].msg = dupText("x");
    Encoded encoded = encode(jobInfoHeadRow(), &sent.rec, 34);
    ASSERT_TRUE(encoded.ok);
    // Six counts, the last being the one resource message, then its frame length: 4 for the length
    // word itself and 8 for each of the two texts make 20.
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({0, 0, 0, 0, 0, 1, 20}), xdrText("b"), xdrText("x")})));
    // 140 is the estimate for an empty head. The entry that is sent adds its 4-byte length word
    // and 16 bytes of text; the skipped one adds nothing.
    EXPECT_EQ(xdrsize_jobInfoHead(&sent.rec), 140U + 4 + 16);
    Decoded got;
    ASSERT_EQ(decode(jobInfoHeadRow(), encoded.bytes, &got.rec, 34, 0), 1);
    ASSERT_EQ(got.rec.numRsrcMsgConf, 1);
    // "b" was entry 1 at the sender and is entry 0 here, so positions in this table do not survive
    // the trip.
    EXPECT_STREQ(got.rec.rsrcMsgConf[0].rsrc, "b");
    EXPECT_STREQ(got.rec.rsrcMsgConf[0].msg, "x");
}

TEST(JobInfoHead, TheExtensionTravelsWithItsFlagBit) {
    Head sent;
    sent.rec.ext.planTime = 1700000000;
    // The header goes in with the bit already set, to show that encoding clears it. A plan time
    // alone does not make the extension travel while options is 0.
    Encoded without = encode(jobInfoHeadRow(), &sent.rec, 34, 1);
    ASSERT_TRUE(without.ok);
    EXPECT_EQ(without.flags, 0) << "a head without its extension clears the bit";
    // Six zero counts of 4 bytes: jobs, hosts, named lists and the three tables.
    EXPECT_EQ(without.bytes.size(), 24U);

    // With options set the extension is sent, and the plan time goes with it.
    sent.rec.ext.options = 1;
    Encoded with = encode(jobInfoHeadRow(), &sent.rec, 34);
    ASSERT_TRUE(with.ok);
    EXPECT_EQ(with.flags, 1);
    EXPECT_GT(with.bytes.size(), 24U);

    Decoded flagged;
    size_t used = 0;
    ASSERT_EQ(decode(jobInfoHeadRow(), with.bytes, &flagged.rec, 34, 1, &used), 1);
    // The reader must use up the extension to its last byte, or whatever follows the head in a
    // reply would be read from the wrong place.
    EXPECT_EQ(used, with.bytes.size());
    EXPECT_EQ(flagged.rec.ext.planTime, 1700000000);
    EXPECT_EQ(flagged.rec.ext.options, 1);

    // Without the bit a version-34 reader stops before the extension.
    Decoded unflagged;
    // The same bytes without the bit: decoding succeeds, stops after the six counts and leaves the
    // extension at zero. The version alone does not decide, so the flags have to be kept with the
    // bytes.
    ASSERT_EQ(decode(jobInfoHeadRow(), with.bytes, &unflagged.rec, 34, 0, &used), 1);
    EXPECT_EQ(used, 24U);
    EXPECT_EQ(unflagged.rec.ext.planTime, 0);
    EXPECT_EQ(unflagged.rec.ext.options, 0);
}

TEST(JobInfoHead, TheTablesEntriesBytesAndEstimates) {
    Record reason(reasonMsgConfRow());
    reason.build(0);  // ids 3 and 7, message "m"
    Encoded encoded = encode(reasonMsgConfRow(), reason.get(), 34);
    // The count 2, both ids with their length word of 8, then the message: 5 words and 8 bytes of
    // text, 28 bytes in all.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({words({2, 8, 3, 8, 7}), xdrText("m")})));
    EXPECT_EQ(encoded.bytes.size(), 28U);

    StrRefTable empty{4, 0, nullptr};
    encoded = encode(strRefTableRow(), &empty, 34);
    // The table's number 4 and a zero count, with nothing after them.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({4, 0})));
    EXPECT_EQ(xdrsize_StrRefTable(&empty), 8U);

    jobInfoHead none{};
    EXPECT_EQ(xdrsize_jobInfoHead(&none), 140U);
    // A null head gives the largest 32-bit value and not 0 as other estimators do, so adding it to
    // a size without a check would wrap around.
    EXPECT_EQ(xdrsize_jobInfoHead(nullptr), 4294967295U);
    encoded = encode(jobInfoHeadRow(), &none, 34);
    // An empty head sends 24 bytes against an estimate of 140, so the estimate is an upper bound
    // here.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0, 0, 0, 0, 0, 0})));
}

TEST(JobInfoHead, ADamagedTableCountIsRefusedBeforeAllocating) {
    // Two million reason entries claimed by a few bytes.
    Bytes bytes = words({0, 0, 0, 0, 2000000, 0, 0});
    Decoded got;
    EXPECT_EQ(decode(jobInfoHeadRow(), bytes, &got.rec, 34, 0), 0);
    // The claimed count must not stay in the record, because the free in Decoded would otherwise
    // find two million entries behind a null pointer.
    EXPECT_EQ(got.rec.numReasonMsgConf, 0);
    EXPECT_EQ(got.rec.reasonMsgConf, nullptr);
    // So are job and host counts the bytes cannot hold.
    EXPECT_EQ(decode(jobInfoHeadRow(), words({1000000, 1000000, 1}), &got.rec, 34, 0), 0);
    EXPECT_EQ(got.rec.numJobs, 0);
}

#ifndef NDEBUG
TEST(JobInfoHead, DebugBuildsRefuseTheSharedStorageWhileAnotherDecodeHoldsIt) {
    Head sent({1}, {"h"});
    Encoded encoded = encode(jobInfoHeadRow(), &sent.rec, 34);
    Decoded got;
    // The test plays the other decode by taking the storage itself; 1 means that it was free to
    // take.
    ASSERT_EQ(jobInfoHeadStoreTake_(), 1);
    EXPECT_EQ(decode(jobInfoHeadRow(), encoded.bytes, &got.rec, 34, 0), 0);
    // The refusal comes before the head is given any pointer into storage that someone else is
    // using.
    EXPECT_EQ(got.rec.jobIds, nullptr);
    // Every successful take needs its give. Without this call the decode below would be refused
    // too.
    jobInfoHeadStoreGive_();
    EXPECT_EQ(decode(jobInfoHeadRow(), encoded.bytes, &got.rec, 34, 0), 1);
    EXPECT_EQ(got.rec.jobIds[0], 1);
}
#endif

TEST(JobInfoHeadWrappers, AReplyEndingAfterTheHeadReadsNumber0) {
    Head sent({kIndexed}, {"h"});
    Encoded head = encode(jobInfoHeadRow(), &sent.rec, 34);
    auto run = [](XDR* xdrs, void* rec, VYRHeader* hdr) {
        return xdr_jobInfoHeadExt(xdrs, static_cast<jobInfoHeadExt*>(rec), hdr);
    };
    Row row = jobInfoHeadRow();
    row.code = run;
    // The copied row's estimator is meant for a plain head, while the records passed here are
    // wrappers around one, so it is taken out.
    row.estimate = nullptr;
    for (bool withNumber : {false, true}) {
        SCOPED_TRACE(withNumber);
        Bytes bytes = withNumber ? joined({head.bytes, words({42})}) : head.bytes;
        jobInfoHeadExt got{};
        // A value that is neither 42 nor 0, so the check below shows that the decoder sets the
        // number even when the stream ends before it.
        got.number = 9;
        ASSERT_EQ(decode(row, bytes, &got, 34, 0), 1);
        ASSERT_NE(got.head, nullptr);
        EXPECT_EQ(got.head->jobIds[0], kIndexed);
        // A reply that ends right after the head is accepted and its number reads as 0. The reader
        // therefore cannot tell a missing number from one sent as 0.
        EXPECT_EQ(got.number, withNumber ? 42 : 0);
        // Releases the head that the decoder allocated for the wrapper and clears the pointer to
        // it.
        xdrFreeByFunc(run, &got, nullptr);
        EXPECT_EQ(got.head, nullptr);
    }

    // The groups wrapper: head, an empty group reply, the number.
    auto runGroups = [](XDR* xdrs, void* rec, VYRHeader* hdr) {
        return xdr_jobInfoHeadGroups(xdrs, static_cast<jobInfoHeadGroups*>(rec), hdr);
    };
    row.code = runGroups;
    // The wrapper borrows the head from sent, which releases it later. The group reply is the one
    // part allocated here.
    jobInfoHeadGroups sentGroups{&sent.rec, zeroed<groupInfoReply>(1), 5};
    Encoded encoded = encode(row, &sentGroups, 34);
    // Freed before the assertion, because a failing ASSERT_TRUE returns from the test at once and
    // would leak it.
    free(sentGroups.groups);
    ASSERT_TRUE(encoded.ok);
    jobInfoHeadGroups got{};
    ASSERT_EQ(decode(row, encoded.bytes, &got, 34, 0), 1);
    EXPECT_EQ(got.number, 5);
    ASSERT_NE(got.groups, nullptr);
    // Must release the decoded groups along with the head, and leave the groups pointer null.
    xdrFreeByFunc(runGroups, &got, nullptr);
    EXPECT_EQ(got.groups, nullptr);
}

}  // namespace
