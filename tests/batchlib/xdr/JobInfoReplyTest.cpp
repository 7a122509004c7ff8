// The job information record: what each older sender leaves out, the short
// form, the first job id, the attached records' users, the host usages that
// travel, the extension's flag bits; its elements and its pending reasons
// and start estimates.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/userIdentity.h"
#include "batchlib/comm/threadData.h"
#include "batchlib/support/LibLog.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

const Row& row() {
    return jobInfoReplyRow();
}

// The cast holds only for a Record made from row().
jobInfoReply* job(Record& record) {
    return static_cast<jobInfoReply*>(record.get());
}

// The full record of the row's first variant, encoded for a peer.
Encoded sentAt(int version, int variant = 0) {
    // The same variant is built afresh for each call, so two results for one variant differ by the
    // version alone. The record is gone on return; the caller works from the encoded bytes.
    Record built(row());
    built.build(variant);
    return encode(row(), built.get(), version);
}

TEST(JobInfoReply, AVersion4SenderGivesKind1AndZeroGroupValues) {
    Encoded encoded = sentAt(4);
    ASSERT_TRUE(encoded.ok);
    // No kind, texts or group values: the job number comes first.
    EXPECT_EQ(wordsOf(encoded.bytes)[0], 8765U);
    Record got(row());
    // A record decoded before holds values the old sender does not touch.
    job(got)->kind = 2;
    // Values other than 0, so that the zeros expected below must have been written by the decoder
    // and not merely found there.
    for (int& value : job(got)->group) {
        value = 9;
    }
    size_t used = 0;
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 4, 0, &used), 1);
    EXPECT_EQ(used, encoded.bytes.size());
    // The 2 set above must not survive: kind selects the form of the record, and 2 would mean the
    // short one.
    EXPECT_EQ(job(got)->kind, 1);
    for (int value : job(got)->group) {
        EXPECT_EQ(value, 0);
    }
    EXPECT_EQ(job(got)->text5, nullptr);
    // The record was built with 5 << 32 | 8765; just the low half reaches a receiver at version 4.
    EXPECT_EQ(job(got)->jobId, 8765) << "no array index before 8";
}

TEST(JobInfoReply, Kind2TakesTheShortFormKeepingNameCountOnly) {
    Encoded encoded = sentAt(34, 1);
    ASSERT_TRUE(encoded.ok);
    std::vector<uint32_t> w = wordsOf(encoded.bytes);
    // At version 34 the kind is the first word, so the decoder knows which form follows before it
    // reads anything else.
    EXPECT_EQ(w[0], 2U);
    Record got(row());
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 1);
    EXPECT_EQ(job(got)->kind, 2);
    EXPECT_EQ(job(got)->numNames1, 2);
    // The count stays 2 while the list is null, so code that walks the names must test the pointer
    // and not trust the count alone.
    EXPECT_EQ(job(got)->names1, nullptr);
    EXPECT_EQ(job(got)->jobId, int64_t{5} << 32 | 8765);
    EXPECT_EQ(job(got)->t5, 1700000005);
    EXPECT_STREQ(job(got)->req->jobName, "j");
    EXPECT_STREQ(job(got)->text15, "fifteen");
    EXPECT_EQ(job(got)->related1, int64_t{2} << 32 | 11);
    // Nothing of the full form travels: no usage, no extension.
    EXPECT_EQ(job(got)->runRusage.npids, 0);
    // The flag bits announce the parts at the end of the full form, and the short form sends none
    // of them.
    EXPECT_EQ(encoded.flags, 0);
}

TEST(JobInfoReply, AFirstJobIdSendsNoIntegerListNorPendingReasons) {
    Record with(row());
    with.build(0);  // first job id 0, three integers, one pending record
    Record without(row());
    without.build(0);
    // The sole difference between the two records: a first job id other than 0.
    job(without)->firstJobId = 5;
    Encoded a = encode(row(), with.get(), 34);
    Encoded b = encode(row(), without.get(), 34);
    ASSERT_TRUE(a.ok && b.ok);
    // Three integers, the pending count and the record are what differ.
    Encoded pending = encode(pendingReasonInfoRow(), job(with)->pending, 34);
    ASSERT_TRUE(pending.ok);
    // The first job id is in both encodings and cancels out. What remains is 3 * 4 bytes of
    // integers, 4 for the pending count, and the one pending record.
    EXPECT_EQ(a.bytes.size() - b.bytes.size(), 12U + 4 + pending.bytes.size());

    Record got(row());
    ASSERT_EQ(decode(row(), b.bytes, got.get(), 34, b.flags), 1);
    EXPECT_EQ(job(got)->firstJobId, 5);
    // With a first job id of 5 the decoder does not look for the lists, and leaves null pointers
    // and a pending count of 0 in their place.
    EXPECT_EQ(job(got)->intList, nullptr);
    EXPECT_EQ(job(got)->pending, nullptr);
    EXPECT_EQ(job(got)->numPending, 0);
    Record full(row());
    ASSERT_EQ(decode(row(), a.bytes, full.get(), 34, a.flags), 1);
    ASSERT_NE(job(full)->intList, nullptr);
    EXPECT_EQ(job(full)->intList[2], -7);
    ASSERT_NE(job(full)->pending, nullptr);
    EXPECT_EQ(job(full)->pending->refs[0].refs[1], 20);

    LibLog log;
    // This value is reserved as a marker and cannot travel as an id: the encoder logs the error
    // and fails.
    job(without)->firstJobId = NOT_ENCODE_FIRST_JOB_ID;
    EXPECT_FALSE(encode(row(), without.get(), 34).ok);
    EXPECT_TRUE(
        log.has("xdr_jobInfoReply: internal error, the firstJobId of jobInfoReply should "
                "not be NOT_ENCODE_FIRST_JOB_ID"));
    job(without)->firstJobId = 0;
}

TEST(JobInfoReply, AVersion12SenderGivesTheDefaultsOf13) {
    Encoded encoded = sentAt(12);
    Record got(row());
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 12, 0), 1);
    // The wire has nothing for these fields, so the decoder supplies the values itself. They are
    // not all zero: f2, i12 and i16 become -1, and text10 becomes an empty text rather than null.
    EXPECT_EQ(job(got)->i9, 0);
    EXPECT_EQ(job(got)->f2, -1.0f);
    EXPECT_EQ(job(got)->i12, -1);
    // Text 7 does travel at version 12. Reading it correctly shows that the decoder stayed in step
    // around the fields left out.
    EXPECT_STREQ(job(got)->text7, "seven");
    EXPECT_EQ(job(got)->i16, -1);
    EXPECT_STREQ(job(got)->text10, "");
    encoded = sentAt(13);
    // Decoded into the same record, so the sent values must replace the defaults just stored.
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 13, 0), 1);
    EXPECT_EQ(job(got)->i9, 9);
    EXPECT_EQ(job(got)->f2, 2.5f);
    EXPECT_EQ(job(got)->i12, 12);
}

TEST(JobInfoReply, AVersion8SenderGetsTheAttachedUsersFromTheirIds) {
    char expected[60];
    // The expected name comes from the same lookup the decoder relies on, so the test does not
    // assume what this machine calls user 0.
    ASSERT_EQ(getVYRUserByUid_(0, expected, sizeof expected), 0);
    Record built(row());
    built.build(0);
    // A changed first letter tells the two sources apart: a name looked up from the id lacks the
    // X, and a name that travelled keeps it.
    job(built)->attached[1]->userName[0] = 'X';
    Encoded encoded = encode(row(), built.get(), 8);
    Record got(row());
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 8, 0), 1);
    ASSERT_EQ(job(got)->numAttached, 2);
    EXPECT_STREQ(job(got)->attached[0]->userName, expected);
    EXPECT_STREQ(job(got)->attached[1]->userName, expected);
    EXPECT_STREQ(job(got)->attached[0]->text, "gpu:gpus=2");
    // The rest of the attached record is still sent at version 8; it is the user name that has to
    // be worked out.
    EXPECT_EQ(job(got)->attached[1]->value, 1001);
    // From 9 the names travel.
    encoded = encode(row(), built.get(), 9);
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 9, 0), 1);
    EXPECT_STREQ(job(got)->attached[1]->userName, "Xoot");
}

TEST(JobInfoReply, OnlyNamedHostUsagesWithAFirstFigureTravel) {
    Record built(row());
    built.build(0);
    jobInfoReply* sent = job(built);
    // The list built by the variant is released before three usages of the test's own take its
    // place.
    freeHRusageList(sent->numHostRusage, &sent->hostRusage);
    sent->numHostRusage = 3;
    sent->hostRusage = zeroed<hRusage>(3);
    // Both a null host and the literal text "NULL" count as having no name. All three have a first
    // figure of 1, so the name alone decides here.
    const char* names[] = {"NULL", nullptr, "keep"};
    int mems[] = {1, 1, 1};
    for (int i = 0; i < 3; ++i) {
        sent->hostRusage[i].host = names[i] != nullptr ? dupText(names[i]) : nullptr;
        sent->hostRusage[i].mem = mems[i];
        sent->hostRusage[i].hostExtendInfo.timeStamp = dupText("");
    }
    Encoded encoded = encode(row(), sent, 34);
    Record got(row());
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 1);
    // The count on the wire is that of the usages kept, 1, and not the 3 in the sender's list.
    // Were it 3, the decoder would read the following fields as usages.
    ASSERT_EQ(job(got)->numHostRusage, 1);
    EXPECT_STREQ(job(got)->hostRusage[0].host, "keep");
    // A negative first figure drops it too: then none travel.
    sent->hostRusage[2].mem = -1;
    encoded = encode(row(), sent, 34);
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 1);
    EXPECT_EQ(job(got)->numHostRusage, 0);
    // The decode before this one left a usage in the same record; a count of 0 must also clear the
    // pointer.
    EXPECT_EQ(job(got)->hostRusage, nullptr);
}

TEST(JobInfoReply, TheExtensionTravelsUnderFlagBits) {
    Encoded encoded = sentAt(34);
    ASSERT_TRUE(encoded.ok);
    // Seven is bits 0, 1 and 2 together. The flags come back beside the bytes, so a decoder has to
    // be handed them separately.
    EXPECT_EQ(encoded.flags, 7);
    Record flagged(row());
    ASSERT_EQ(decode(row(), encoded.bytes, flagged.get(), 34, 7), 1);
    EXPECT_STREQ(job(flagged)->text19, "nineteen");
    EXPECT_EQ(job(flagged)->ext.estRunTimeHow, 2);
    ASSERT_NE(job(flagged)->ext.gpuAlloc, nullptr);
    jobGpuExt* gpu = job(flagged)->ext.gpuAlloc->hData[0].tdata[0].gdata[0].edata;
    ASSERT_NE(gpu, nullptr);
    // The status fills all 20 characters and has no terminator, so the length must be given;
    // reading it as a C string would run on past the field.
    EXPECT_EQ(std::string(gpu->status, 20), "12345678901234567890");
    EXPECT_EQ(gpu->runJobIDs[0], int64_t{5} << 32 | 8765);

    // Without bit 1 the extension is zeroed; without bit 0 text 19 is empty.
    Record unflagged(row());
    size_t used = 0;
    ASSERT_EQ(decode(row(), encoded.bytes, unflagged.get(), 34, 1, &used), 1);
    EXPECT_STREQ(job(unflagged)->text19, "nineteen");
    EXPECT_EQ(job(unflagged)->ext.estRunTimeHow, 0);
    EXPECT_EQ(job(unflagged)->ext.allocRsrc, nullptr);
    EXPECT_EQ(job(unflagged)->ext.gpuAlloc, nullptr);
    // Without bit 1 the extension's bytes are still in the buffer but are not read, so the decode
    // ends short of the end and still succeeds.
    EXPECT_LT(used, encoded.bytes.size());
    ASSERT_EQ(decode(row(), encoded.bytes, unflagged.get(), 34, 0, &used), 1);
    // The decode before this one stored "nineteen" in the same record, so the decoder must replace
    // the text when bit 0 is clear and not just skip it.
    EXPECT_STREQ(job(unflagged)->text19, "");
}

// The estimate may be too high but not too low, since a buffer made to its size would then be too
// small for the encoding.
TEST(JobInfoReply, EstimateCoversEveryVariantAndVersion) {
    for (int variant = 0; variant < 3; ++variant) {
        Record built(row());
        built.build(variant);
        // A variant without an estimate is given one, so that each of the three carries the long
        // text.
        job(built)->est = job(built)->est != nullptr ? job(built)->est : zeroed<estResults>(1);
        free(job(built)->est->estJobAlloc);
        // A text of 2000 characters is long enough that a size which left it out, or allowed a
        // fixed amount for it, should show.
        job(built)->est->estJobAlloc = dupText(letters(2000));
        Encoded encoded = encode(row(), built.get(), 34);
        ASSERT_TRUE(encoded.ok);
        EXPECT_GE(xdrsize_jobInfoReply(job(built)), encoded.bytes.size()) << variant;
    }
}

TEST(JobInfoReply, DecodedHostNamesHaveRoomFor64Characters) {
    Encoded encoded = sentAt(34);
    Record got(row());
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 1);
    ASSERT_EQ(job(got)->numNames1, 2);
    EXPECT_STREQ(job(got)->names1[0], "hostA");
    // A caller may write any host name back in place (the sanitizer sees
    // a write past a shorter buffer).
    std::string longest = letters(64);
    // Copies 65 bytes with the terminator into a buffer that held "hostA". A decoder that
    // allocated by the length received would give it 6.
    strcpy(job(got)->names1[0], longest.c_str());
    EXPECT_EQ(std::string(job(got)->names1[0]), longest);
}

TEST(JobInfoReply, ANameListTermCountsEachName) {
    char a[] = "ab";
    char b[] = "";
    char* names[] = {a, b};
    // Eight for the list, then for each name its XDR text plus 12. "ab" is 4 for the length and 4
    // padded, so 8 + 12; the empty name is the length alone, 4 + 12. The total is 44.
    EXPECT_EQ(xdrsize_stringList12(2, names), 8U + (8 + 12) + (4 + 12));
    EXPECT_EQ(xdrsize_stringList12(0, nullptr), 8U);
}

#ifndef NDEBUG
// Decoding a job record goes through storage that one decode at a time may hold. Taking it by hand
// plays the part of another decode, and every take needs its give, or later decodes would be
// refused too.
TEST(JobInfoReply, DebugBuildsRefuseTheSharedStorageWhileAnotherDecodeHoldsIt) {
    Encoded encoded = sentAt(34);
    Record got(row());
    ASSERT_EQ(jobInfoReplyStoreTake_(), 1);
    EXPECT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 0);
    jobInfoReplyStoreGive_();
    // The refusal neither spoiled the receiving record nor kept hold of the storage, so the same
    // call now succeeds.
    EXPECT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 1);
}
#endif

// ---- elements ----

TEST(JobRsrcEntry, SlotsGoesAsSlotToOldMastersAndKeepsIt) {
    // The spelling depends on this separate version and not on the header's, which is 34
    // throughout. It outlasts the call, so the old value is saved here and put back after the
    // loop.
    int* version = xdrVersionAddr_();
    const int before = *version;
    for (int v : {-1, 25, 26}) {
        SCOPED_TRACE(v);
        *version = v;
        jobRsrcEntry entry{};
        entry.name = dupText("slots");
        Encoded encoded = encode(jobRsrcEntryRow(), &entry, 34);
        ASSERT_TRUE(encoded.ok);
        // A version of -1 is treated like an old one: everything up to 25 gets "slot".
        const char* sent = v <= 25 ? "slot" : "slots";
        EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({xdrText(sent), words({0, 0})})));
        // The encoder rewrites the name in the caller's own entry, not in a copy, so the caller
        // sees "slot" afterwards.
        EXPECT_STREQ(entry.name, sent);
        free(entry.name);
        // A longer name that begins so is never changed.
        entry.name = dupText("slotsx");
        ASSERT_TRUE(encode(jobRsrcEntryRow(), &entry, 34).ok);
        EXPECT_STREQ(entry.name, "slotsx");
        free(entry.name);
    }
    *version = before;
}

TEST(JobTimedLists, AVersion24SenderSendsNothing) {
    Record built(jobTimedListsRow());
    built.build(0);
    Encoded encoded = encode(jobTimedListsRow(), built.get(), 34);
    Record got(jobTimedListsRow());
    auto* lists = static_cast<jobTimedLists*>(got.get());
    ASSERT_EQ(decode(jobTimedListsRow(), encoded.bytes, got.get(), 34, 0), 1);
    // The lists are filled first, so the zeros and nulls after the version-24 decode must come
    // from clearing them.
    ASSERT_EQ(lists->numFirst, 2);
    // Starts at 1 so that the 0 expected below has to be stored by the decode.
    size_t used = 1;
    ASSERT_EQ(decode(jobTimedListsRow(), encoded.bytes, got.get(), 24, 0, &used), 1);
    EXPECT_EQ(used, 0U);
    EXPECT_EQ(lists->numFirst, 0);
    EXPECT_EQ(lists->first, nullptr);
    EXPECT_EQ(lists->numSecond, 0);
    EXPECT_EQ(lists->second, nullptr);

    // Inside a record from a version-24 sender: none.
    Encoded record = sentAt(24);
    Record job24(row());
    ASSERT_EQ(decode(row(), record.bytes, job24.get(), 24, 0), 1);
    // No lists means a null pointer here, not an empty structure, so users of the record must test
    // it.
    EXPECT_EQ(job(job24)->timed, nullptr);
    record = sentAt(25);
    ASSERT_EQ(decode(row(), record.bytes, job24.get(), 25, 0), 1);
    ASSERT_NE(job(job24)->timed, nullptr);
    EXPECT_EQ(job(job24)->timed->numFirst, 2);
}

TEST(FixedTexts, A20CharStatusFillsItsFieldAndALongerOneIsCut) {
    char field[20];
    // Copies the 20 characters and no terminator, so the coder must stop by count and not look for
    // a zero byte.
    memcpy(field, "12345678901234567890", 20);
    std::vector<char> buffer(256);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), 256, XDR_ENCODE);
    ASSERT_EQ(xdr_20char(&xdrs, field), 1);
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    EXPECT_EQ(hexOf(bytes), hexOf(xdrText("12345678901234567890")));
    // The bytes written are 24, a length word and 20 characters; the estimate is 4 above that.
    EXPECT_EQ(xdrsize_20char(field), 28);

    // One byte more than the field, filled with Z, so that a terminator written after the 20
    // characters would show.
    char got[21];
    memset(got, 'Z', sizeof got);
    xdrmem_create(&xdrs, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    ASSERT_EQ(xdr_20char(&xdrs, got), 1);
    xdr_destroy(&xdrs);
    EXPECT_EQ(std::string(got, 20), "12345678901234567890");
    EXPECT_EQ(got[20], 'Z') << "nothing is written past the field";

    Bytes longer = xdrText("abcdefghijklmnopqrstuvwxyz");
    xdrmem_create(&xdrs, reinterpret_cast<char*>(longer.data()), static_cast<u_int>(longer.size()),
                  XDR_DECODE);
    // A text of 26 letters is accepted and cut to its first 20, a to t, rather than refused.
    ASSERT_EQ(xdr_20char(&xdrs, got), 1);
    xdr_destroy(&xdrs);
    EXPECT_EQ(std::string(got, 20), "abcdefghijklmnopqrst");
    EXPECT_EQ(got[20], 'Z');
}

TEST(JobElements, EmptyNamedSetAndTextNumberBytes) {
    jobNamedSet set{};
    set.name = dupText("s");
    set.value = 1.0f;
    Encoded encoded = encode(jobNamedSetRow(), &set, 34);
    // The text, a 0 word for the empty set, then 1.0f as its IEEE single-precision bits.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({xdrText("s"), words({0, 0x3f800000})})));
    free(set.name);
    jobTextNumber entry{dupText("abc"), 5};
    encoded = encode(jobTextNumberRow(), &entry, 34);
    // The number goes first on the wire although the structure holds the text first.
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(joined({words({5}), xdrText("abc")})));
    EXPECT_EQ(xdrsize_jobTextNumber(&entry), 16U);
    free(entry.text);
    entry.text = nullptr;
    // A null text is allowed for and costs 4 less than "abc", whose three letters are padded to 4
    // bytes.
    EXPECT_EQ(xdrsize_jobTextNumber(&entry), 12U);
}

// ---- pending reasons and start estimates ----

TEST(EstResults, AnAbsentEstimateStillLeavesAZeroedOne) {
    Record built(row());
    built.build(0);
    free(job(built)->est->estJobAlloc);
    free(job(built)->est);
    // Set to null once the text and the structure are freed, in that order, so that the encoder
    // and the record's release do not meet a dangling pointer.
    job(built)->est = nullptr;
    Encoded encoded = encode(row(), built.get(), 34);
    Record got(row());
    ASSERT_EQ(decode(row(), encoded.bytes, got.get(), 34, encoded.flags), 1);
    // A receiver can read est without a null test after a full decode at this version; the zero
    // flag is what tells it that no estimate was sent.
    ASSERT_NE(job(got)->est, nullptr);
    EXPECT_EQ(job(got)->est->flag, 0);
    EXPECT_EQ(job(got)->est->estJobStartTime, 0);
    EXPECT_EQ(job(got)->est->estJobAlloc, nullptr);

    // An absent text travels as the empty one.
    jobInfoReply one{};
    one.est = zeroed<estResults>(1);
    one.est->flag = 1;
    std::vector<char> buffer(64);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), 64, XDR_ENCODE);
    VYRHeader hdr = headerOf(34, 0);
    ASSERT_EQ(xdr_jobInfoReply_estResults(&xdrs, &one, &hdr), 1);
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    EXPECT_EQ(hexOf(bytes), hexOf(words({1, 1, 0, 0, 0, 0})));
    free(one.est);
}

TEST(PendingReasonInfo, NoReferencesAreFiveInts) {
    pendingReasonInfo info{0, nullptr, 1, 2, 3, 4, nullptr};
    Encoded encoded = encode(pendingReasonInfoRow(), &info, 34);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0, 1, 2, 3, 4})));
    // However many records the count claims, one is read.
    Bytes bytes = joined({words({0, 0, 5}), encoded.bytes});
    jobInfoReply got{};
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(bytes.data()), static_cast<u_int>(bytes.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(34, 0);
    ASSERT_EQ(xdr_jobInfoReply_pendingReasonInfo(&xdrs, &got, &hdr), 1);
    EXPECT_EQ(xdr_getpos(&xdrs), bytes.size());
    xdr_destroy(&xdrs);
    // The count is stored as sent while pending points to a single record, so numPending must not
    // be used as the bound of an array.
    EXPECT_EQ(got.numPending, 5);
    ASSERT_NE(got.pending, nullptr);
    EXPECT_EQ(got.pending->i4, 4);
    // This record is a plain local with no Record to release it, so the decoded part is freed by
    // hand.
    freePendingReasonInfo_(got.pending);
}

TEST(PendingReasonInfo, Field78SendsOnlyTheIdOfALaterJob) {
    jobInfoReply sent{};
    sent.firstJobId = 7;
    sent.numPending = 1;
    pendingReasonInfo* held = zeroed<pendingReasonInfo>(1);
    sent.pending = held;
    std::vector<char> buffer(64);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), 64, XDR_ENCODE);
    VYRHeader hdr = headerOf(34, 0);
    ASSERT_EQ(xdr_jobInfoReply_pendingReasonInfo(&xdrs, &sent, &hdr), 1);
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    // Just the id travels, low half first, with no count after it, although the record claims one
    // pending reason.
    EXPECT_EQ(hexOf(bytes), hexOf(words({7, 0})));
    // Encoding changes the caller's record here: with an id other than 0 the pointer and the count
    // are cleared.
    EXPECT_EQ(sent.pending, nullptr);
    EXPECT_EQ(sent.numPending, 0);

    // Back to the start of the buffer, so that a position of 0 after the failed call proves that
    // it wrote nothing.
    xdr_setpos(&xdrs, 0);
    sent.firstJobId = NOT_ENCODE_FIRST_JOB_ID;
    EXPECT_EQ(xdr_jobInfoReply_pendingReasonInfo(&xdrs, &sent, &hdr), 0);
    EXPECT_EQ(xdr_getpos(&xdrs), 0U);
    // With 0 the count and the record follow.
    sent.firstJobId = 0;
    sent.numPending = 1;
    sent.pending = zeroed<pendingReasonInfo>(1);
    sent.pending->i1 = 9;
    ASSERT_EQ(xdr_jobInfoReply_pendingReasonInfo(&xdrs, &sent, &hdr), 1);
    bytes.assign(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    // Two words of id, the count 1, then the record: no references, i1 as 9, and three zeros.
    EXPECT_EQ(hexOf(bytes), hexOf(words({0, 0, 1, 0, 9, 0, 0, 0})));
    xdr_destroy(&xdrs);
    // With an id of 0 the encoder leaves pending in place, so it is still the test's to free.
    freePendingReasonInfo_(sent.pending);
}

}  // namespace
