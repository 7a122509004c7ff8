// The library's copy and release routines of host and queue entries, usage
// records, information requests and the array duplicators: copies own all
// they hold, a null text copies as an empty one, and every release may run
// twice.
#include "batchlib/xdr/recordCopies.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "batchlib/xdr/affinityData.h"
#include "batchlib/calls/jobInfoReader.h"
#include "batchlib/xdr/valuePairs.h"
#include "batchlib/comm/commonRecords.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/entryLists.h"
#include "batchlib/xdr/hostEntry.h"
#include "batchlib/xdr/infoReq.h"
#include "batchlib/xdr/jobInfoElements.h"
#include "batchlib/xdr/jobInfoReply.h"
#include "batchlib/xdr/queueInfo.h"
#include "batchlib/xdr/smallLists.h"
#include "batchlib/xdr/submitReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

// Declared weak so that a build without the sanitizer runtime still links: the symbol's address is
// then null, and heapBytes can test it before calling.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

// Without the sanitizer runtime this answers 0 each time, so a before and after comparison becomes
// 0 against 0 and passes. The leak checks below measure something only when the runtime is linked
// in.
size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

// Lets two queue arrays be compared through their wire bytes instead of member by member. The
// leading 9 and the version 34 are the same in each call, so a difference can come only from the
// arguments. The reply borrows the queues, and nothing is released here.
Bytes encodedReply(batchQueueInfoEnt* queues, int count, int nIdx) {
    queueInfoReply reply{9, count, nIdx, queues};
    Encoded encoded = encode(queueInfoReplyRow(), &reply, 34);
    // EXPECT and not ASSERT, since an ASSERT may stand only in a function that returns void.
    EXPECT_TRUE(encoded.ok);
    return encoded.bytes;
}

TEST(RecordCopies, AQueueCopyOwnsEverythingAndEncodesAsItsSource) {
    batchQueueInfoEnt source{};
    buildQueueEntry(&source, 1, 3, true);
    batchQueueInfoEnt copy{};
    ASSERT_EQ(cpQueueInfoEnt(&copy, &source), 0);
    // Differing addresses show that the copy made its own blocks, one check for each kind of
    // member: a plain text, a text in the array, a text inside a nested entry, the value pairs and
    // an integer list.
    EXPECT_NE(copy.queue, source.queue);
    EXPECT_NE(copy.texts[5], source.texts[5]);
    EXPECT_NE(copy.shareAccts[1].shareAcctPath, source.shareAccts[1].shareAcctPath);
    EXPECT_NE(copy.kvp.kvs, source.kvp.kvs);
    EXPECT_NE(copy.jobSizes, source.jobSizes);
    // Both are encoded while the source is still alive. Equal bytes cover the members that the
    // address checks above do not name.
    EXPECT_EQ(hexOf(encodedReply(&copy, 1, 3)), hexOf(encodedReply(&source, 1, 3)));
    releaseBuiltQueueEntry(&source);
    // The copy stands on its own once the source is gone.
    EXPECT_STREQ(copy.texts[5], "text5");
    // The second call works on what the first one left. It is harmless only if the first nulled
    // the pointers and zeroed the counts, which the checks after it read.
    freeQueueInfoEnt(&copy);
    freeQueueInfoEnt(&copy);
    EXPECT_EQ(copy.queue, nullptr);
    EXPECT_EQ(copy.numShareAccts, 0);
    EXPECT_EQ(copy.kvp.numkvs, 0);
    // A null on either side answers -1. The copy has already been emptied here, so these calls
    // leave nothing to release.
    EXPECT_EQ(cpQueueInfoEnt(nullptr, &copy), -1);
    EXPECT_EQ(cpQueueInfoEnt(&copy, nullptr), -1);
}

TEST(RecordCopies, NullTextsCopyAsEmptyOnes) {
    batchQueueInfoEnt source{};
    buildQueueEntry(&source, 0, 0, false);
    // The builder's text is on the heap, so it is freed before the pointer is overwritten;
    // otherwise it would leak.
    free(source.texts[7]);
    source.texts[7] = nullptr;
    batchQueueInfoEnt copy{};
    ASSERT_EQ(cpQueueInfoEnt(&copy, &source), 0);
    EXPECT_STREQ(copy.texts[7], "");
    EXPECT_STREQ(copy.networkReq, "");
    EXPECT_STREQ(copy.csmReq, "");
    freeQueueInfoEnt(&copy);
    releaseBuiltQueueEntry(&source);

    // The cast only satisfies the char* element type. The literal is read for copying and is never
    // written or freed.
    char* texts[] = {nullptr, const_cast<char*>("b")};
    char** dup = dupTextArray(2, texts);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup[0], "");
    EXPECT_STREQ(dup[1], "b");
    // The empty text that stands for the null one is a block of its own as well, so each element
    // is freed before the array that holds it.
    free(dup[0]);
    free(dup[1]);
    free(dup);
    xFile files[] = {{nullptr, const_cast<char*>("exec"), 3}};
    xFile* dupFiles = dupXFileArray(1, files);
    ASSERT_NE(dupFiles, nullptr);
    EXPECT_STREQ(dupFiles[0].subFn, "");
    EXPECT_EQ(dupFiles[0].options, 3);
    // freeXFile releases the texts of one entry and leaves the entry itself, because that lives
    // inside the dupFiles array. The array is freed separately after both calls.
    freeXFile(&dupFiles[0]);
    freeXFile(&dupFiles[0]);
    free(dupFiles);

    // Nothing to copy gives no array.
    EXPECT_EQ(dupIntArray(0, nullptr), nullptr);
    int one = 1;
    // Here the pointer is good and the count is negative, so it is the count alone that must stop
    // the copy.
    EXPECT_EQ(dupIntArray(-1, &one), nullptr);
    EXPECT_EQ(dupTextArray(2, nullptr), nullptr);
    // Starts at 5 so that the 0 read back proves the call writes its count even when it returns no
    // array.
    int copied = 5;
    EXPECT_EQ(dupKeyValArray(0, nullptr, &copied), nullptr);
    EXPECT_EQ(copied, 0);
}

TEST(RecordCopies, AHostCopyNeedsItsLoadIndices) {
    batchHostInfoEnt source{};
    buildBatchHost(&source, 5, 0);
    batchHostInfoEnt copy{};
    ASSERT_EQ(cpHostInfoEnt(&copy, &source), 0);
    EXPECT_STREQ(copy.host, source.host);
    EXPECT_NE(copy.indexE, source.indexE);
    // Compares the five floats byte for byte, so an array of the right size with wrong contents
    // would be noticed.
    EXPECT_EQ(memcmp(copy.indexE, source.indexE, 5 * sizeof(float)), 0);
    EXPECT_EQ(copy.bitSetA[0], source.bitSetA[0]);
    // What follows text 2 is not the copy's.
    EXPECT_EQ(copy.networkInfoArray, nullptr);
    EXPECT_EQ(copy.topology, nullptr);
    freeHostInfoEnt(&copy);
    // The second release must find the host text and the index arrays already null, or it would
    // free them again.
    freeHostInfoEnt(&copy);
    EXPECT_EQ(copy.host, nullptr);
    EXPECT_EQ(copy.indexF, nullptr);

    // All three texts are set and the index arrays stay null, so the missing arrays are what makes
    // the copy fail and not a missing text.
    batchHostInfoEnt noIndex{};
    noIndex.host = dupText("h");
    noIndex.hostText = dupText("");
    noIndex.text2 = dupText("");
    batchHostInfoEnt partial{};
    EXPECT_EQ(cpHostInfoEnt(&partial, &noIndex), -1);
    // A failed copy may already hold what was duplicated before it gave up, so the caller releases
    // it just like a whole one.
    freeHostInfoEnt(&partial);
    freeHostInfoEnt(&noIndex);
    EXPECT_EQ(cpHostInfoEnt(nullptr, &source), -1);
    freeBuiltBatchHost(&source);

    // A list of no hosts still gives back its array.
    hostInfoReply empty{};
    // The count is 0 but the array is allocated. A release that looked at the count alone would
    // skip this block and leak it.
    empty.hosts = zeroed<batchHostInfoEnt>(1);
    freeHostInfoList(&empty);
    freeHostInfoList(&empty);
    EXPECT_EQ(empty.hosts, nullptr);
    EXPECT_EQ(empty.numHosts, 0);
    queueInfoReply noQueues{};
    noQueues.queues = zeroed<batchQueueInfoEnt>(1);
    freeQueueInfoList(&noQueues);
    EXPECT_EQ(noQueues.queues, nullptr);
}

TEST(RecordCopies, UsageListsCopyWholeAndReleaseTwice) {
    jRusage source{};
    source.mem = 10;
    // Two to the 40th does not fit in 32 bits, so a copy that passed through an int would lose it
    // and fail the comparison below.
    source.utime = int64_t{1} << 40;
    source.npids = 2;
    source.pidInfo = zeroed<pidInfo>(2);
    // The values differ from each other so that swapped members would show; the last of them, 8,
    // is read back as jobid.
    source.pidInfo[1] = {5, 6, 7, 8};
    source.npgids = 1;
    source.pgid = zeroed<int>(1);
    source.pgid[0] = 99;
    jRusage copy{};
    // The routine's result is not looked at here, so success is judged by reading the copy.
    cpJRusage(&copy, &source);
    EXPECT_EQ(copy.utime, source.utime);
    ASSERT_NE(copy.pidInfo, source.pidInfo);
    EXPECT_EQ(copy.pidInfo[1].jobid, 8);
    EXPECT_EQ(copy.pgid[0], 99);
    // Releases the two lists and leaves the record itself, which is on the stack. The counts are
    // cleared with the pointers, which is what makes the next call harmless.
    freeJRusageLists(&copy);
    freeJRusageLists(&copy);
    EXPECT_EQ(copy.npids, 0);
    EXPECT_EQ(copy.pgid, nullptr);
    freeJRusageLists(&source);
    // A null destination must be tolerated. The source's lists are already gone by now, so the
    // call has nothing of them to read.
    cpJRusage(nullptr, &source);
}

TEST(RecordCopies, InfoRequestExtrasAreReleasedBeyondTheCount) {
    // Taken before the block below, so that whatever the request allocates has to be gone again
    // when the two numbers are compared.
    size_t before = heapBytes();
    {
        infoReq req{};
        req.options = INFOREQ_EXTRA_NAME | INFOREQ_SECOND_EXTRA_NAME;
        // The count says 2 while the array holds 4 texts: each of the two option flags stands for
        // one more name behind the counted ones, so the release must free 2 + 1 + 1. Stopping at
        // numNames would leave "extra1" and "extra2" behind, and the heap comparison would fail.
        req.numNames = 2;
        req.names = dupTexts({"a", "b", "extra1", "extra2"});
        req.resReq = dupText("select[mem>1]");
        freeInfoReq(&req);
        // The option flags may still be set at this point, so the second call must go by the null
        // names pointer and not reach for the extra texts again.
        freeInfoReq(&req);
        EXPECT_EQ(req.names, nullptr);
        EXPECT_EQ(req.numNames, 0);
    }
    EXPECT_EQ(heapBytes(), before);
}

// Two rules meet here: an ordinary null text such as queue or command becomes an empty one, while
// mgTmpls stays null so that unset can still be told from empty. A text that is set, such as
// mgVmActions, is copied in both groups.
TEST(RecordCopies, ASubmissionCopyKeepsOnlyTheMachineGroupTextsNull) {
    jobSubReq source{};
    source.jobName = dupText("job");
    source.mgVmActions = dupText("suspend");
    source.numAskedHosts = 2;
    source.askedHosts = dupTexts({"h1", "h2"});
    source.nxf = 1;
    source.xf = zeroed<xFile>(1);
    // Both texts come from the heap because freeSubmitRec releases them together with the array;
    // literals here would be freed by mistake.
    source.xf[0] = {dupText("in"), dupText("out"), 4};
    // The address of the pointer is passed because submitExt is still null, and the call has to
    // set it when it makes the list.
    addValuePair(&source.submitExt, 1045, "3");
    jobSubReq copy{};
    cpSubmitRec(&copy, &source);
    EXPECT_STREQ(copy.jobName, "job");
    EXPECT_NE(copy.jobName, source.jobName);
    EXPECT_STREQ(copy.queue, "");
    EXPECT_STREQ(copy.command, "");
    EXPECT_EQ(copy.mgTmpls, nullptr);
    EXPECT_STREQ(copy.mgVmActions, "suspend");
    ASSERT_EQ(copy.numAskedHosts, 2);
    EXPECT_STREQ(copy.askedHosts[1], "h2");
    EXPECT_NE(copy.askedHosts, source.askedHosts);
    EXPECT_STREQ(copy.xf[0].execFn, "out");
    EXPECT_STREQ(getValuePair(copy.submitExt, 1045), "3");
    EXPECT_NE(copy.submitExt, source.submitExt);
    // The source goes first, and the copy's asked hosts are read afterwards. Had the two shared
    // the array, that read would touch freed memory.
    freeSubmitRec(&source);
    freeSubmitRec(&source);
    EXPECT_STREQ(copy.askedHosts[0], "h1");
    freeSubmitRec(&copy);
    freeSubmitRec(&copy);
    EXPECT_EQ(copy.jobName, nullptr);
    EXPECT_EQ(copy.numAskedHosts, 0);
    EXPECT_EQ(copy.submitExt, nullptr);
    cpSubmitRec(nullptr, &copy);
    freeSubmitRec(nullptr);
}

TEST(RecordCopies, JobRecordListsCopyEveryEntry) {
    // The record is on the stack but its note is on the heap, since freeJobInfoListEntry releases
    // it at the end of this part.
    jobAttachedRec first{1, dupText("note"), 5, int64_t{1} << 40, 7, 8, nullptr};
    // The null slot must stay a null slot at the same index; the copy keeps the length of 2 and
    // does not close the gap.
    jobAttachedRec* records[] = {&first, nullptr};
    jobAttachedRec** copy = dupRecPtrArray(2, records);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy[0], nullptr);
    EXPECT_NE(copy[0], &first);
    EXPECT_STREQ(copy[0]->text, "note");
    EXPECT_STREQ(copy[0]->userName, "");
    EXPECT_EQ(copy[0]->value, first.value);
    EXPECT_EQ(copy[1], nullptr);
    // Releases the entry's texts and nulls them but keeps the entry, which is why its text can
    // still be read below and why the entry and the pointer array are then freed by hand.
    freeJobInfoListEntry(copy[0]);
    freeJobInfoListEntry(copy[0]);
    EXPECT_EQ(copy[0]->text, nullptr);
    free(copy[0]);
    free(copy);
    // This record was never allocated, so only its text is released and no free of the record
    // follows.
    freeJobInfoListEntry(&first);

    float values[] = {1.5F, -2.0F};
    // The values array is the test's own storage. The duplicate must hold another one, or the
    // frees at the end would hit the stack.
    jobRsrcEntry entries[] = {{nullptr, 2, values, 3}};
    jobRsrcEntry* dup = dupTextIntsArray(1, entries);
    ASSERT_NE(dup, nullptr);
    EXPECT_STREQ(dup[0].name, "");
    ASSERT_NE(dup[0].values, values);
    EXPECT_EQ(dup[0].values[1], -2.0F);
    EXPECT_EQ(dup[0].integer, 3);
    free(dup[0].name);
    free(dup[0].values);
    free(dup);
}

TEST(RecordCopies, DecodedRequestsAndEntryListsReleaseTwice) {
    Record built(submitReqRow());
    built.build(0);
    Encoded sent = encode(submitReqRow(), built.get(), 34);
    ASSERT_TRUE(sent.ok);
    // An ASSERT inside the lambda leaves the lambda only. The test would run on after a failed
    // decode, with the failure recorded.
    auto decodeAndFree = [&] {
        submitReq req{};
        ASSERT_EQ(decode(submitReqRow(), sent.bytes, &req, 34, sent.flags), 1);
        freeSubmitReq(&req);
        freeSubmitReq(&req);
        EXPECT_EQ(req.jobName, nullptr);
    };
    // What the library makes once on first use stays.
    decodeAndFree();
    // Measured after one full round, so one-time allocations are already part of the number and a
    // difference means that the round itself leaked.
    size_t before = heapBytes();
    decodeAndFree();
    EXPECT_EQ(heapBytes(), before);

    jobListEntryList jobs{};
    jobs.count = 1;
    jobs.entries = zeroed<jobListEntry>(1);
    jobs.entries[0].t1 = dupText("one");
    jobs.entries[0].numJobIds = 1;
    jobs.entries[0].jobIds = zeroed<int64_t>(1);
    // The entry is emptied twice on its own before its list is released, so freeJobIdsReply meets
    // an entry with null pointers and must pass over it and still free the array.
    freeJobIdsEntry(&jobs.entries[0]);
    freeJobIdsEntry(&jobs.entries[0]);
    EXPECT_EQ(jobs.entries[0].jobIds, nullptr);
    freeJobIdsReply(&jobs);
    freeJobIdsReply(&jobs);
    EXPECT_EQ(jobs.entries, nullptr);
    EXPECT_EQ(jobs.count, 0);

    twoListEntryList lists{};
    lists.count = 1;
    lists.entries = zeroed<twoListEntry>(1);
    lists.entries[0].t4 = dupText("four");
    lists.entries[0].numFirst = 2;
    lists.entries[0].first = dupTexts({"a", "b"});
    // The same order as for the job list: the entry first, then the list around it, each of them
    // twice.
    freeTwoListEntry(&lists.entries[0]);
    freeTwoListEntry(&lists.entries[0]);
    EXPECT_EQ(lists.entries[0].numFirst, 0);
    freeTwoListReply(&lists);
    freeTwoListReply(&lists);
    EXPECT_EQ(lists.entries, nullptr);
}

TEST(RecordCopies, StageInFileArraysAnswerTheirCount) {
    // The nulls sit in different members of the two entries, so a host, a name and a hash are each
    // missing once while the other entry has that member set.
    stinFileEnt files[2] = {{1, dupText("h"), nullptr, dupText("x"), 5, 6},
                            {2, nullptr, dupText("n"), nullptr, 7, 8}};
    stinFileEnt* copy = nullptr;
    ASSERT_EQ(copyStinFileArray(&copy, files, 2), 2);
    EXPECT_STREQ(copy[0].name, "");
    EXPECT_STREQ(copy[1].name, "n");
    EXPECT_EQ(copy[1].modifyTime, 8);
    // The texts of both sets are on the heap and are freed alike. The files array itself is on the
    // stack, so only the copy's array is freed after the loop.
    for (stinFileEnt* set : {copy, files}) {
        for (int i = 0; i < 2; ++i) {
            free(set[i].host);
            free(set[i].name);
            free(set[i].hash);
        }
    }
    free(copy);
    // The pointer still holds the freed address here. The null read next shows that a count of 0
    // writes the out pointer and does not leave the old value in place.
    EXPECT_EQ(copyStinFileArray(&copy, files, 0), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(copyStinFileArray(&copy, files, -1), -1);
    EXPECT_EQ(copyStinFileArray(nullptr, files, 1), -1);
}

}  // namespace

namespace {

// Gives a literal the char* type the records want. Such a text must never reach a release routine;
// textOf further down makes the heap texts for those.
char* text(const char* value) {
    return const_cast<char*>(value);
}

// A job record as the reader leaves it, every kind of member filled: the
// texts, lists and nested records are the test's own storage.
struct ReaderLikeRecord {
    // Members are initialised in the order of their declaration, so storage such as rsrcValues has
    // to stand before the entry that points to it. The record ends up full of pointers into this
    // same object, so a plain copy of the struct would still point into the first one.
    char* hosts[2] = {text("hostA"), text("hostB")};
    int reasons[3] = {4, 5, 6};
    float sched[2] = {1.5F, 2.5F};
    float stop[2] = {3.5F, 4.5F};
    float rsrcValues[2] = {7.0F, 8.0F};
    jobRsrcEntry rsrc[1] = {{text("mem"), 2, rsrcValues, 9}};
    jobAttachedRec attachedOne{1, text("note"), 5, int64_t{1} << 40, 7, 8, text("ann")};
    jobAttachedRec* attached[2] = {&attachedOne, nullptr};
    // The last member is null on purpose: expectWhole requires it to stay null in the copy and not
    // to become an empty text.
    paramEntry params[1] = {{3, text("key"), text("value"), nullptr}};
    hRusage hostUse[1] = {{text("hostA"), 10, 20, 30, 40, {1, text("stamp"), params}}};
    char* firsts[1] = {text("first")};
    jobTimedLists timed{11, 12, 13, text("timed"), 1, firsts, 0, nullptr};
    jobTextNumber numbers[1] = {{text("number"), 14}};
    jobNamedSetMember members[1] = {{1, text("member"), 2, 3, 4, 5}};
    jobNamedSet sets[1] = {{text("set"), 1, 0.5F, members}};
    estResults est{1, 15, text("est"), 16, 17};
    char* allocRsrcAff[1] = {text("aff")};
    jobAllocRsrc allocRsrc[1] = {{text("hostA"), text("slots"), 2, 1, allocRsrcAff}};
    char* allocNames[1] = {text("hostC")};
    int allocSlots[1] = {4};
    allocHostInfo allocHosts{1, allocNames, allocSlots};
    dataFileSpec files[1] = {{1, text("hostD"), text("/data/in"), text("hash"), 18, 19}};
    char* asked[1] = {text("hostE")};
    // Zeroed first, so any member the constructor does not set is null or 0. text9 is one of these
    // and is expected to copy as an empty text.
    jobInfoRec rec{};

    ReaderLikeRecord() {
        rec.jobId = 4242;
        rec.user = nullptr;  // copies as an empty text
        rec.status = 4;
        rec.numReasons = 3;
        rec.reasonTb = reasons;
        rec.numExHosts = 2;
        rec.exHosts = hosts;
        rec.jobName = text("job");
        rec.queue = text("normal");
        rec.command = text("sleep 1");
        rec.field27 = text("f27");
        rec.numField71 = 1;
        rec.field71 = firsts;
        rec.jobText = text("job text");
        rec.appText = text("app");
        rec.numLoadIndex = 2;
        rec.loadSched = sched;
        rec.loadStop = stop;
        rec.submit.jobName = text("sub");
        rec.submit.numAskedHosts = 1;
        rec.submit.askedHosts = asked;
        rec.numRsrc = 1;
        rec.rsrc = rsrc;
        rec.numHosts2 = 1;
        // The hosts array is used three times, with a count of 2 for exHosts and textList and 1
        // for hosts2. Each copied list must follow its own count and get its own array, because
        // releasing the record would otherwise free one array more than once.
        rec.hosts2 = hosts;
        rec.ext.allocNumRsrc = 1;
        rec.ext.allocRsrc = allocRsrc;
        rec.numAttached = 2;
        rec.attached = attached;
        rec.numTextList = 2;
        rec.textList = hosts;
        rec.numHostRusage = 1;
        rec.hostRusage = hostUse;
        rec.timed = &timed;
        rec.numTextNumber = 1;
        rec.textNumber = numbers;
        rec.numNamedSets = 1;
        rec.namedSets = sets;
        rec.est = &est;
        rec.cwd = text("/home/u");
        rec.allocHosts = &allocHosts;
        rec.numDataFiles = 1;
        rec.dataFiles = files;
    }
};

// Checks a copy against the values of ReaderLikeRecord. The ASSERTs guard the list or pointer read
// right after them; when one fails, only this helper returns, and the calling test goes on.
void expectWhole(const jobInfoRec& rec) {
    EXPECT_EQ(rec.jobId, 4242);
    EXPECT_STREQ(rec.user, "");
    ASSERT_EQ(rec.numReasons, 3);
    EXPECT_EQ(rec.reasonTb[2], 6);
    ASSERT_EQ(rec.numExHosts, 2);
    EXPECT_STREQ(rec.exHosts[1], "hostB");
    EXPECT_STREQ(rec.jobName, "job");
    EXPECT_STREQ(rec.field71[0], "first");
    EXPECT_STREQ(rec.text9, "");
    ASSERT_EQ(rec.numLoadIndex, 2);
    EXPECT_EQ(rec.loadStop[1], 4.5F);
    EXPECT_STREQ(rec.submit.jobName, "sub");
    EXPECT_STREQ(rec.submit.askedHosts[0], "hostE");
    EXPECT_EQ(rec.submit.mgTmpls, nullptr);
    ASSERT_EQ(rec.numRsrc, 1);
    EXPECT_STREQ(rec.rsrc[0].name, "mem");
    EXPECT_EQ(rec.rsrc[0].values[1], 8.0F);
    ASSERT_EQ(rec.ext.allocNumRsrc, 1);
    EXPECT_STREQ(rec.ext.allocRsrc[0].aff[0], "aff");
    ASSERT_EQ(rec.numAttached, 2);
    EXPECT_STREQ(rec.attached[0]->userName, "ann");
    EXPECT_EQ(rec.attached[1], nullptr);
    ASSERT_EQ(rec.numHostRusage, 1);
    EXPECT_STREQ(rec.hostRusage[0].hostExtendInfo.timeStamp, "stamp");
    EXPECT_STREQ(rec.hostRusage[0].hostExtendInfo.params[0].value, "value");
    EXPECT_EQ(rec.hostRusage[0].hostExtendInfo.params[0].extra, nullptr);
    ASSERT_NE(rec.timed, nullptr);
    EXPECT_STREQ(rec.timed->first[0], "first");
    EXPECT_STREQ(rec.textNumber[0].text, "number");
    EXPECT_STREQ(rec.namedSets[0].members[0].text, "member");
    ASSERT_NE(rec.est, nullptr);
    EXPECT_STREQ(rec.est->estJobAlloc, "est");
    ASSERT_NE(rec.allocHosts, nullptr);
    EXPECT_STREQ(rec.allocHosts->hostNames[0], "hostC");
    ASSERT_EQ(rec.numDataFiles, 1);
    EXPECT_STREQ(rec.dataFiles[0].path, "/data/in");
}

}  // namespace

TEST(RecordCopies, AJobRecordCopyIsDeepAndOutlivesItsSource) {
    size_t before = heapBytes();
    // Lives on the stack and points at its own members and literals, so it adds nothing to the
    // heap count taken above and must not be passed to freeJobInfoRec.
    ReaderLikeRecord source;
    jobInfoRec* first = dupJobInfoRec(&source.rec);
    ASSERT_NE(first, nullptr);
    expectWhole(*first);
    EXPECT_NE(first->exHosts, source.rec.exHosts);
    EXPECT_NE(first->timed, source.rec.timed);
    EXPECT_NE(first->attached[0], source.rec.attached[0]);

    // A copy of a copy, then the first copy released: under the sanitizers
    // any member the two shared would be read after its release here.
    jobInfoRec* second = dupJobInfoRec(first);
    ASSERT_NE(second, nullptr);
    // freeJobInfoRec releases what the record holds and leaves the record, so the block from
    // dupJobInfoRec needs a free of its own.
    freeJobInfoRec(first);
    free(first);
    expectWhole(*second);

    freeJobInfoRec(second);
    freeJobInfoRec(second);
    EXPECT_EQ(second->exHosts, nullptr);
    EXPECT_EQ(second->numExHosts, 0);
    EXPECT_EQ(second->timed, nullptr);
    EXPECT_EQ(second->est, nullptr);
    EXPECT_EQ(second->allocHosts, nullptr);
    EXPECT_EQ(second->numAttached, 0);
    free(second);
    freeJobInfoRec(nullptr);
    // A count of 0 means that the heap could not be measured, so there is nothing to compare.
    if (before != 0) {
        EXPECT_EQ(heapBytes(), before);
    }
}

TEST(RecordCopies, AJobRecordCopyStartsWithoutTheHostAffinityList) {
    affinityJobData* tree = parseAffinityAllocField("{c;1;[1.00;hostA(0;/0/0/1:c:o:0;)]}");
    ASSERT_NE(tree, nullptr);
    jobInfoRec source{};
    // The only list this source has. The rest of the record is zeroed, so no release of the record
    // itself is needed at the end.
    addHostAffinityList(&source.hostAffinityList, tree);
    ASSERT_EQ(source.hostAffinityList.numHosts, 1);

    jobInfoRec* copy = dupJobInfoRec(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->hostAffinityList.numHosts, 0);
    EXPECT_EQ(copy->hostAffinityList.hosts, nullptr);

    // The copy's own list is the caller's to empty: the record's release
    // leaves it, so each list is freed exactly once.
    addHostAffinityList(&copy->hostAffinityList, tree);
    freeJobInfoRec(copy);
    ASSERT_EQ(copy->hostAffinityList.numHosts, 1);
    EXPECT_STREQ(copy->hostAffinityList.hosts[0].hostName, "hostA");
    freeHostAffinityList(&copy->hostAffinityList);
    free(copy);

    EXPECT_STREQ(source.hostAffinityList.hosts[0].hostName, "hostA");
    freeHostAffinityList(&source.hostAffinityList);
    // The tree fed both lists and is released after both. Its contents go first, then the block
    // that parseAffinityAllocField returned.
    freeAffinityJobData(tree);
    free(tree);
}

namespace {

// One release routine: build its record with every pointer set, release
// it, check what it left, release it again.
struct ReleaseCase {
    const char* name;
    // Takes no arguments and must leave nothing allocated, because the driver calls it twice and
    // compares the heap around the second call.
    void (*run)();
};

char* textOf(const char* text) {
    return dupText(text);
}

void releaseDataBlocks() {
    submitReq req{};
    req.opaqueLen = 5;
    // The lengths count the closing zero: "abcd" is 4 + 1 = 5 bytes and "xy" is 2 + 1 = 3.
    req.opaque = textOf("abcd");
    req.opaqueLen2 = 3;
    req.opaque2 = textOf("xy");
    freeDataBlock(&req.opaque);
    freeDataBlock2(&req.opaque2);
    EXPECT_EQ(req.opaque, nullptr);
    EXPECT_EQ(req.opaque2, nullptr);
    // The length stays: only the data was the block's to release.
    EXPECT_EQ(req.opaqueLen, 5);
    EXPECT_EQ(req.opaqueLen2, 3);
    // Two different kinds of nothing: here the address is good and the pointer at it is null,
    // while the next call gets no address at all.
    freeDataBlock(&req.opaque);
    freeDataBlock2(nullptr);
}

void releaseJobInfoPairEntry() {
    jobRsrcEntry entry{textOf("mem"), 2, zeroed<float>(2), 7};
    freeJobInfoPairEntry(&entry);
    EXPECT_EQ(entry.name, nullptr);
    EXPECT_EQ(entry.values, nullptr);
    EXPECT_EQ(entry.numValues, 0);
    // The first call has cleared the count along with both pointers, so this one finds an entry
    // with nothing in it.
    freeJobInfoPairEntry(&entry);
    freeJobInfoPairEntry(nullptr);
}

void releaseQueueEntries() {
    shareAcctInfoEnt account{};
    account.shareAcctPath = textOf("/acct");
    queueTriple triple{textOf("t"), 1.0f, 2.0f, 3};
    textPair first{textOf("a"), textOf("b")};
    textPair second{textOf("c"), textOf("d")};
    // All four entries are on the stack, so the routines may release and null the texts but must
    // not free the entries themselves.
    freeQueueTextEntry(&account);
    freeQueueTextEntry2(&triple);
    freeTextPair(&first);
    freeTextPair2(&second);
    EXPECT_EQ(account.shareAcctPath, nullptr);
    EXPECT_EQ(triple.text, nullptr);
    EXPECT_EQ(first.first, nullptr);
    EXPECT_EQ(first.second, nullptr);
    EXPECT_EQ(second.first, nullptr);
    EXPECT_EQ(second.second, nullptr);
    freeQueueTextEntry(&account);
    freeQueueTextEntry2(&triple);
    freeTextPair(&first);
    freeTextPair2(&second);
    freeQueueTextEntry(nullptr);
    freeQueueTextEntry2(nullptr);
    freeTextPair(nullptr);
    freeTextPair2(nullptr);
}

void releaseQueueInfoEnt() {
    // The queue's own release goes through the entry routines.
    batchQueueInfoEnt queue{};
    queue.numShareAccts = 1;
    queue.shareAccts = zeroed<shareAcctInfoEnt>(1);
    queue.shareAccts[0].shareAcctPath = textOf("/a");
    // One count serves three arrays: with numTriples at 2, companion1 and companion2 hold 2 pairs
    // each. The release must therefore free 2 + 4 + 4 = 10 texts before the arrays, and a walk
    // over triples alone would leave 8 of them.
    queue.numTriples = 2;
    queue.triples = zeroed<queueTriple>(2);
    queue.companion1 = zeroed<textPair>(2);
    queue.companion2 = zeroed<textPair>(2);
    for (int i = 0; i < 2; ++i) {
        queue.triples[i].text = textOf("t");
        queue.companion1[i] = textPair{textOf("a"), textOf("b")};
        queue.companion2[i] = textPair{textOf("c"), textOf("d")};
    }
    freeQueueInfoEnt(&queue);
    EXPECT_EQ(queue.shareAccts, nullptr);
    EXPECT_EQ(queue.triples, nullptr);
    EXPECT_EQ(queue.companion1, nullptr);
    EXPECT_EQ(queue.companion2, nullptr);
    EXPECT_EQ(queue.numTriples, 0);
    freeQueueInfoEnt(&queue);
}

void releaseGroupListRec() {
    groupListRec rec{};
    rec.text = textOf("text");
    rec.numNames = 2;
    rec.names = dupTexts({"n1", "n2"});
    rec.numGroups = 2;
    rec.groupNames = dupTexts({"g1", "g2"});
    // Holds the length of each member list: members[0] has 3 texts and members[1] has 1. The
    // release needs these numbers while it walks members, so this array may go only after that
    // walk.
    rec.numMembers = zeroed<int>(2);
    rec.numMembers[0] = 3;
    rec.numMembers[1] = 1;
    rec.members = zeroed<char**>(2);
    rec.members[0] = dupTexts({"m1", "m2", "m3"});
    rec.members[1] = dupTexts({"m4"});
    freeGroupListRec(&rec);
    EXPECT_EQ(rec.text, nullptr);
    EXPECT_EQ(rec.names, nullptr);
    EXPECT_EQ(rec.groupNames, nullptr);
    EXPECT_EQ(rec.numMembers, nullptr);
    EXPECT_EQ(rec.members, nullptr);
    EXPECT_EQ(rec.numNames, 0);
    EXPECT_EQ(rec.numGroups, 0);
    freeGroupListRec(&rec);
    freeGroupListRec(nullptr);
}

void releaseTwoAndSevenTexts() {
    stringPair two{textOf("one"), textOf("two")};
    freeTwoTextsRec(&two);
    EXPECT_EQ(two.text1, nullptr);
    EXPECT_EQ(two.text2, nullptr);
    freeTwoTextsRec(&two);
    textIntEntry seven{};
    // Loops over the addresses of the members, so the assignment reaches the entry itself; the
    // loop after the release needs only the values.
    for (char** text :
         {&seven.t1, &seven.t2, &seven.t3, &seven.t4, &seven.t5, &seven.t6, &seven.t7}) {
        *text = textOf("t");
    }
    // A number beside the texts, set so that the test can see the release leave it alone.
    seven.n18 = 18;
    freeSevenTextsRec(&seven);
    for (char* text : {seven.t1, seven.t2, seven.t3, seven.t4, seven.t5, seven.t6, seven.t7}) {
        EXPECT_EQ(text, nullptr);
    }
    EXPECT_EQ(seven.n18, 18);
    freeSevenTextsRec(&seven);
    freeSevenTextsRec(nullptr);
}

void fillFourTexts(fourTextsEntry* entry) {
    entry->text1 = textOf("1");
    entry->text2 = textOf("2");
    entry->text3 = textOf("3");
    entry->text4 = textOf("4");
}

// Fills an entry with 3 texts of its own, 2 in its list and 4 in each of its 2 items, 13 in all.
// It serves both for a single entry and for the entries of a reply.
void fillTextsAndItems(textsAndItemsEntry* entry) {
    entry->text1 = textOf("a");
    entry->text2 = textOf("b");
    entry->text3 = textOf("c");
    entry->numTexts = 2;
    entry->texts = dupTexts({"x", "y"});
    entry->numItems = 2;
    entry->items = zeroed<fourTextsEntry>(2);
    fillFourTexts(&entry->items[0]);
    fillFourTexts(&entry->items[1]);
}

void releaseTextsAndItems() {
    fourTextsEntry four{};
    fillFourTexts(&four);
    freeFourTextsEntry(&four);
    EXPECT_EQ(four.text1, nullptr);
    EXPECT_EQ(four.text4, nullptr);
    freeFourTextsEntry(&four);
    freeFourTextsEntry(nullptr);

    textsAndItemsEntry entry{};
    fillTextsAndItems(&entry);
    freeTextsAndItemsEntry(&entry);
    EXPECT_EQ(entry.text3, nullptr);
    EXPECT_EQ(entry.texts, nullptr);
    EXPECT_EQ(entry.items, nullptr);
    EXPECT_EQ(entry.numTexts, 0);
    EXPECT_EQ(entry.numItems, 0);
    freeTextsAndItemsEntry(&entry);
    freeTextsAndItemsEntry(nullptr);

    // The deepest case: the reply holds entries, the entries hold items and the items hold texts.
    // With two entries of 13 texts and one text of its own, 27 texts must go before the arrays
    // around them.
    textsAndItemsReply reply{};
    reply.numEntries = 2;
    reply.entries = zeroed<textsAndItemsEntry>(2);
    fillTextsAndItems(&reply.entries[0]);
    fillTextsAndItems(&reply.entries[1]);
    reply.numTexts = 1;
    reply.texts = dupTexts({"z"});
    freeTextsAndItemsReply(&reply);
    EXPECT_EQ(reply.entries, nullptr);
    EXPECT_EQ(reply.texts, nullptr);
    EXPECT_EQ(reply.numEntries, 0);
    EXPECT_EQ(reply.numTexts, 0);
    freeTextsAndItemsReply(&reply);
    freeTextsAndItemsReply(nullptr);
}

void releaseJobInfoReply() {
    // A record as the row builds it: every list and text set, and the
    // request an allocated block of its own.
    Record built(jobInfoReplyRow());
    built.build(0);
    // The assignment copies the pointers and not what they point to. The built record is then
    // reset to an empty one, so that job is the sole owner and nothing is released twice.
    jobInfoReply job = *static_cast<jobInfoReply*>(built.get());
    *static_cast<jobInfoReply*>(built.get()) = jobInfoReply{};
    ASSERT_NE(job.req, nullptr);
    ASSERT_NE(job.req->jobName, nullptr);
    // The caller's buffer and the arrays a decode shares stay the caller's.
    free(job.text1);
    free(job.intList);
    free(job.loadSched);
    free(job.loadStop);
    // Nulled after the frees so that job holds no stale address when its release runs.
    job.text1 = nullptr;
    job.intList = nullptr;
    job.loadSched = nullptr;
    job.loadStop = nullptr;
    freeJobInfoReply(&job);
    EXPECT_EQ(job.req, nullptr);
    EXPECT_EQ(job.names1, nullptr);
    EXPECT_EQ(job.text2, nullptr);
    freeJobInfoReply(&job);
    freeJobInfoReply(nullptr);
}

}  // namespace

TEST(RecordReleases, EveryRecordWithEveryPointerSetIsReleasedWholeAndTwiceHarmlessly) {
    const ReleaseCase cases[] = {
        {"freeDataBlock and freeDataBlock2", releaseDataBlocks},
        {"freeJobInfoPairEntry", releaseJobInfoPairEntry},
        {"freeQueueTextEntry, freeQueueTextEntry2, freeTextPair, freeTextPair2",
         releaseQueueEntries},
        {"freeQueueInfoEnt through the entry routines", releaseQueueInfoEnt},
        {"freeGroupListRec", releaseGroupListRec},
        {"freeTwoTextsRec and freeSevenTextsRec", releaseTwoAndSevenTexts},
        {"freeFourTextsEntry, freeTextsAndItemsEntry, freeTextsAndItemsReply",
         releaseTextsAndItems},
        {"freeJobInfoReply", releaseJobInfoReply},
    };
    // A failing case is named by its trace, and the loop goes on to the next one.
    for (const ReleaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Once to warm what the library makes on first use, then measured.
        c.run();
        size_t before = heapBytes();
        c.run();
        EXPECT_EQ(heapBytes(), before) << "left memory behind";
    }
}
