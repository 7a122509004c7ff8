// Reservation information and the SR and counter records: what each
// version carries, sizes, and what a failed decode leaves.
#include "batchlib/rsv/rsvInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "batchlib/rsv/rsvEntry.h"
#include "batchlib/xdr/clusterInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"
#include "support/xdr/XdrRows.h"

using namespace wktest::xdr;

namespace {

// The first variant of a row, encoded for a peer of the version.
Encoded encodedAt(const Row& row, int version, int variant = 0) {
    // The built record ends with this function, and the result carries its own bytes. Whether the
    // encode succeeded is not checked here; a caller that needs to know must look at ok.
    Record built(row);
    built.build(variant);
    return encode(row, built.get(), version);
}

}  // namespace

// The same record is sent at 14, 19 and 34 and read back at the version it was sent with. Jobs are
// missing at 14 and present at 19, while names and rsvUnit are missing at 19 and present at 34. A
// part that did not travel must read as 0, null or an empty text.
TEST(RsvInfo, OlderSendersEntriesLackTheirLaterParts) {
    const Row& row = rsvInfoEntRow();
    {
        Encoded at14 = encodedAt(row, 14);
        Record got(row);
        ASSERT_EQ(decode(row, at14.bytes, got.get(), 14, at14.flags), 1);
        auto* entry = static_cast<rsvInfoEnt*>(got.get());
        EXPECT_EQ(entry->numHosts, 2);
        EXPECT_EQ(entry->hosts[1].used, 0) << "used travels from 20";
        EXPECT_EQ(entry->numJobs, 0);
        EXPECT_EQ(entry->jobIds, nullptr);
        EXPECT_EQ(entry->names, nullptr);
        EXPECT_STREQ(entry->rsvUnit, "");
        // The parameter block exists even when the sender had none, with a count of 0, so a reader
        // may follow the pointer without a test.
        ASSERT_NE(entry->PKVPs, nullptr);
        EXPECT_EQ(entry->PKVPs->numParams, 0);
    }
    {
        Encoded at19 = encodedAt(row, 19);
        Record got(row);
        ASSERT_EQ(decode(row, at19.bytes, got.get(), 19, at19.flags), 1);
        auto* entry = static_cast<rsvInfoEnt*>(got.get());
        ASSERT_EQ(entry->numJobs, 2);
        // The value is 3 * 4294967296 + 102 = 12884901990. Its upper half is set so that a job id
        // cut to 32 bits, which would read 102, is noticed.
        EXPECT_EQ(entry->jobIds[1], (int64_t{3} << 32) | 102);
        EXPECT_EQ(entry->jobInts[1], -1);
        EXPECT_EQ(entry->names, nullptr) << "names travel from 20";
        EXPECT_STREQ(entry->rsvUnit, "");
    }
    {
        Encoded at34 = encodedAt(row, 34);
        Record got(row);
        ASSERT_EQ(decode(row, at34.bytes, got.get(), 34, at34.flags), 1);
        auto* entry = static_cast<rsvInfoEnt*>(got.get());
        ASSERT_NE(entry->names, nullptr);
        EXPECT_STREQ(entry->names[1], "beta");
        // Two texts are followed by a null slot, so the array must be one longer than its texts.
        EXPECT_EQ(entry->names[2], nullptr);
        EXPECT_STREQ(entry->rsvUnit, "Slot");
        ASSERT_EQ(entry->PKVPs->numParams, 1);
        EXPECT_STREQ(entry->PKVPs->params[0].key, "PRIORITY");
    }
    // The allocation's suspended amount, like the host's used amount,
    // travels from 20.
    Encoded alloc19 = encodedAt(resAllocRow(), 19);
    Record alloc(resAllocRow());
    ASSERT_EQ(decode(resAllocRow(), alloc19.bytes, alloc.get(), 19, 0), 1);
    EXPECT_EQ(static_cast<ResAlloc*>(alloc.get())->suspAmt, 0);
    // The count is read as well, to show that the missing amount did not shift the members that do
    // travel.
    EXPECT_EQ(static_cast<ResAlloc*>(alloc.get())->count, 8);
}

TEST(RsvInfo, NullLaterTextsTravelAsEmptyOnes) {
    Record built(rsvInfoEntRow());
    built.build(0);
    auto* entry = static_cast<rsvInfoEnt*>(built.get());
    // The builder's texts are on the heap, so they are freed before their pointers are nulled.
    free(entry->text4);
    free(entry->text5);
    free(entry->text6);
    entry->text4 = entry->text5 = entry->text6 = nullptr;
    Encoded encoded = encode(rsvInfoEntRow(), entry, 34);
    ASSERT_TRUE(encoded.ok);
    // The size is a bound and not an exact length: it may be more than the encoded bytes but never
    // less, null texts included.
    EXPECT_GE(xdrsize_rsvInfoEnt(entry), encoded.bytes.size());
    Record got(rsvInfoEntRow());
    ASSERT_EQ(decode(rsvInfoEntRow(), encoded.bytes, got.get(), 34, encoded.flags), 1);
    EXPECT_STREQ(static_cast<rsvInfoEnt*>(got.get())->text4, "");
    EXPECT_STREQ(static_cast<rsvInfoEnt*>(got.get())->text6, "");
}

// Three entries whose third is cut: the first two and the array are
// released once (the sanitizer sees a second release) and nothing is left.
TEST(RsvInfo, AReplyWhoseThirdEntryFailsReleasesTheOthersOnce) {
    Record one(rsvInfoEntRow());
    one.build(0);
    Encoded entry = encode(rsvInfoEntRow(), one.get(), 34);
    ASSERT_TRUE(entry.ok);
    rsvInfoReply three{3, zeroed<rsvInfoEnt>(3)};
    for (int i = 0; i < 3; ++i) {
        // A shallow copy: all three entries point at the texts and lists of the one built record.
        // That is enough for encoding, and it is why only the array is freed afterwards.
        three.rsvs[i] = *static_cast<rsvInfoEnt*>(one.get());
    }
    Encoded whole = encode(rsvInfoReplyRow(), &three, 34);
    free(three.rsvs);
    ASSERT_TRUE(whole.ok);
    Bytes cut(whole.bytes.begin(), whole.bytes.end() - 8);
    Record holder(rsvInfoReplyRow());
    EXPECT_EQ(decode(rsvInfoReplyRow(), cut, holder.get(), 34, whole.flags), 0);
    auto* reply = static_cast<rsvInfoReply*>(holder.get());
    // The holder must be left empty as well as released, since a pointer kept here would be freed
    // again with the holder.
    EXPECT_EQ(reply->rsvs, nullptr);
    EXPECT_EQ(reply->numRsvs, 0);
}

TEST(RsvInfo, CounterReportsFlaggedTextsAndSRSizes) {
    // The third entry of a report cut short: no entries, no array.
    Record built(counterReportRow());
    built.build(0);
    auto* report = static_cast<counterReport*>(built.get());
    counterEntry* three = zeroed<counterEntry>(3);
    for (int i = 0; i < 3; ++i) {
        // Repeats the two built entries as 0, 1, 0. These too are shallow copies, so freeing the
        // array alone is right.
        three[i] = report->entries[i % 2];
    }
    // The longer list is put on a copy of the report, so the built one keeps its own entries and
    // count for its release and for the next check.
    counterReport longer = *report;
    longer.numEntries = 3;
    longer.entries = three;
    Encoded whole = encode(counterReportRow(), &longer, 34);
    free(three);
    ASSERT_TRUE(whole.ok);
    Record got(counterReportRow());
    EXPECT_EQ(decode(counterReportRow(), Bytes(whole.bytes.begin(), whole.bytes.end() - 4),
                     got.get(), 34, 0),
              0);
    EXPECT_EQ(static_cast<counterReport*>(got.get())->entries, nullptr);
    EXPECT_EQ(static_cast<counterReport*>(got.get())->numEntries, 0);

    // A counter past 32 bits fails the encode.
    report->entries[0].counters[2] = 1L << 40;
    EXPECT_FALSE(encode(counterReportRow(), report, 34).ok);

    // With a flag of 2 and no text, the flag word is the whole record: 4 bytes, high byte first.
    // The size agrees with that exactly.
    flaggedText bare{2, nullptr};
    Encoded flagged = encode(flaggedTextRow(), &bare, 34);
    ASSERT_TRUE(flagged.ok);
    EXPECT_EQ(flagged.bytes, (Bytes{0, 0, 0, 2}));
    EXPECT_EQ(xdrsize_flaggedText(&bare), 4u);

    SRInfoEnt srs[2] = {{1, 10}, {2, 20}};
    hostSRInfoEnt host{};
    host.host = const_cast<char*>("hostA");
    host.numSRs = 2;
    host.SRs = srs;
    EXPECT_EQ(xdrsize_hostSRInfoEnt(&host), 84u);
}

TEST(RsvInfo, TheHostsFinalNumberTravelsFrom24) {
    const Row& row = hostSRInfoEntRow();
    Encoded at23 = encodedAt(row, 23);
    Encoded at24 = encodedAt(row, 24);
    // The difference is one XDR integer of 4 bytes, so the final number is the only thing that
    // version 24 adds to this record.
    EXPECT_EQ(at24.bytes.size(), at23.bytes.size() + 4);
    Record older(row);
    ASSERT_EQ(decode(row, at23.bytes, older.get(), 23, 0), 1);
    EXPECT_EQ(static_cast<hostSRInfoEnt*>(older.get())->finalNumber, 0);
    Record newer(row);
    ASSERT_EQ(decode(row, at24.bytes, newer.get(), 24, 0), 1);
    EXPECT_EQ(static_cast<hostSRInfoEnt*>(newer.get())->finalNumber, 5);
}

TEST(RsvInfo, AnApplicationOfAVersion26SenderIsItsTwoTextsAlone) {
    const Row& row = rmbCluAppEntRow();
    Encoded at26 = encodedAt(row, 26);
    // "blast" and "sequence search", each a length word and padded bytes.
    EXPECT_EQ(at26.bytes.size(), 12u + 20u);
    Record got(row);
    size_t used = 0;
    ASSERT_EQ(decode(row, at26.bytes, got.get(), 26, 0, &used), 1);
    // The decoder must stop exactly at the end of the two texts and not look for the value pairs
    // of later versions.
    EXPECT_EQ(used, at26.bytes.size());
    EXPECT_EQ(static_cast<rmbCluAppEnt*>(got.get())->numKvs, 0);
    EXPECT_EQ(static_cast<rmbCluAppEnt*>(got.get())->kvs, nullptr);
}

TEST(RsvInfo, APlannerListSizesAsItsEntriesAndTheirFrames) {
    char version[] = "10.1";
    char rsvId[] = "ann#3";
    char window[] = "8:0-9:0";
    char host[] = "hostA";
    RsvAlloc alloc{host, 2, 0, 0};
    RsvEnt first{};
    first.version = version;
    first.rsvId = rsvId;
    first.timeWindow = window;
    first.numReses = 1;
    first.alloc = &alloc;
    // Only the count is set and no job arrays, so the size has to be worked out from the count
    // without reading any job.
    first.numJobs = 3;
    RsvEnt second{};
    const unsigned one = xdrsize_RsvEnt(&first);
    // Subtracting the size of a bare entry leaves just what the members set above add, so the
    // check does not depend on the fixed part.
    const unsigned two = xdrsize_RsvEnt(&second);
    // Three texts, one allocation with its frame and three jobs above the
    // bare entry.
    EXPECT_EQ(one, two + 4 + 4 + 8 + (20 + 4 + 4) + 3 * 12);

    RsvEnt* ents[] = {&first, nullptr, &second};
    RsvEntList list{3, ents};
    // The leading 4 is the count word, and each entry present adds 4 for its frame. The null entry
    // in the middle is counted in the 3 but adds nothing.
    EXPECT_EQ(xdrsize_RsvEntList(&list), 4 + (one + 4) + (two + 4));
    RsvEntList empty{0, nullptr};
    EXPECT_EQ(xdrsize_RsvEntList(&empty), 4u);
    // Nothing to size: no list, or a count that cannot be.
    EXPECT_EQ(xdrsize_RsvEntList(nullptr), 0u);
    // The array is good and the count is not, so the answer is 0 and not the 4 of an empty list.
    RsvEntList broken{-1, ents};
    EXPECT_EQ(xdrsize_RsvEntList(&broken), 0u);
}
