// The answer to a query for chosen job fields: what each id codes, the ids
// that fail or are skipped, the limits field, the GPU record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "batchlib/xdr/jobInfoQuery.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

// A job record built as the record row builds it, and one to decode into.
struct Job {
    Record record{jobInfoReplyRow()};
    // A variant of 0 or more gives a filled record to encode. The default gives one to decode
    // into, where req must already exist because the tests read through it after the call, and
    // text1 has room for its terminator.
    explicit Job(int variant = -1) {
        if (variant >= 0) {
            record.build(variant);
        } else {
            // Readied as a caller readies it: a text buffer and a request.
            get()->text1 = zeroed<char>(VY_JOB_TEXT1 + 1);
            get()->req = zeroed<submitReq>(1);
        }
    }
    jobInfoReply* get() { return static_cast<jobInfoReply*>(record.get()); }
};

// Holds the coder's result with whatever it had written by then, so a failed encode can still be
// examined.
struct Coded {
    int ok;
    Bytes bytes;
};

// Encodes just the chosen fields, in the order of ids, and takes the bytes up to the stream's
// position even when the coder fails. The ids themselves are not in the bytes.
Coded encodeFields(std::vector<int64_t> ids, jobInfoReply* job, int version = 34) {
    jobInfoFieldList list{static_cast<int>(ids.size()), ids.data()};
    jobInfoQueryReply reply{&list, job};
    std::vector<char> buffer(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(version, 0);
    int ok = xdr_jobInfoQueryReply(&xdrs, &reply, &hdr);
    Bytes bytes(buffer.begin(), buffer.begin() + xdr_getpos(&xdrs));
    xdr_destroy(&xdrs);
    return {ok, bytes};
}

// Decodes with the same ids, in the same order, that made the bytes, since nothing on the wire
// names the fields. The bytes are copied first because xdrmem_create takes a pointer to non-const
// data. With used, a test can check that nothing was left unread.
int decodeFields(std::vector<int64_t> ids, const Bytes& bytes, jobInfoReply* job, int version,
                 size_t* used = nullptr) {
    jobInfoFieldList list{static_cast<int>(ids.size()), ids.data()};
    jobInfoQueryReply reply{&list, job};
    Bytes copy = bytes;
    XDR xdrs;
    xdrmem_create(&xdrs, reinterpret_cast<char*>(copy.data()), static_cast<u_int>(copy.size()),
                  XDR_DECODE);
    VYRHeader hdr = headerOf(version, 0);
    int ok = xdr_jobInfoQueryReply(&xdrs, &reply, &hdr);
    if (used != nullptr) {
        *used = xdr_getpos(&xdrs);
    }
    xdr_destroy(&xdrs);
    return ok;
}

TEST(JobInfoQuery, IdRequestAndEstimatesFromAVersion24Sender) {
    Job sent(0);
    sent.get()->reqFormVersion = 24;
    Coded coded = encodeFields({0, 3, 72}, sent.get(), 24);
    ASSERT_EQ(coded.ok, 1);
    Job got;
    size_t used = 0;
    ASSERT_EQ(decodeFields({0, 3, 72}, coded.bytes, got.get(), 24, &used), 1);
    EXPECT_EQ(used, coded.bytes.size());
    EXPECT_EQ(got.get()->jobId, sent.get()->jobId);
    // The short request: name, queue, host, time.
    EXPECT_STREQ(got.get()->req->jobName, "j");
    EXPECT_EQ(got.get()->req->submitTime, sent.get()->req->submitTime);
    ASSERT_NE(got.get()->est, nullptr);
    EXPECT_EQ(got.get()->est->estJobStartTime, 1700000020);
    EXPECT_STREQ(got.get()->est->estJobAlloc, "hostA*2");
    // Nothing else was touched.
    EXPECT_EQ(got.get()->i1, 0);
    // The variant that was encoded may hold more, but a field that was not asked for leaves the
    // receiver's member as it was.
    EXPECT_EQ(got.get()->text2, nullptr);
    // The job id alone is its two halves.
    EXPECT_EQ(hexOf(encodeFields({0}, sent.get()).bytes), hexOf(words({8765, 5})));
}

TEST(JobInfoQuery, IdsPast94FailAnd65And94AreSkipped) {
    Job sent(0);
    for (int64_t bad : {int64_t{95}, int64_t{-1}, INT64_MIN}) {
        SCOPED_TRACE(bad);
        Coded coded = encodeFields({1, bad, 6}, sent.get());
        EXPECT_EQ(coded.ok, 0);
        // Ids are coded in turn with no check of the list beforehand: field 1 is already written
        // when the bad id stops the call, and field 6 is not reached.
        EXPECT_EQ(hexOf(coded.bytes), hexOf(words({1})));
    }
    // Ids 65 and 94 write no bytes yet do not fail the call, so the decoder has to pass over them
    // in the same way to stay in step.
    Coded skipped = encodeFields({65, 1, 94}, sent.get());
    ASSERT_EQ(skipped.ok, 1);
    EXPECT_EQ(hexOf(skipped.bytes), hexOf(words({1})));
    Job got;
    ASSERT_EQ(decodeFields({65, 1, 94}, skipped.bytes, got.get(), 34), 1);
    EXPECT_EQ(got.get()->i1, 1);

    // Row numbers do not simply follow ids. Id 82 sits at row 80, two lower, as 65 has no row and
    // 81 is placed later, at 91.
    EXPECT_EQ(jobInfoFieldRow(65), -1);
    EXPECT_EQ(jobInfoFieldRow(94), -1);
    EXPECT_EQ(jobInfoFieldRow(81), 91);
    EXPECT_EQ(jobInfoFieldRow(93), 92);
    EXPECT_EQ(jobInfoFieldRow(82), 80);
    int64_t ids[] = {3, 40, 7};
    // Answers whether the last argument is among the first count ids. A null list answers 0 even
    // when the count says 3, and so does a count of 0.
    EXPECT_EQ(checkJobInfoFieldIds(3, ids, 40), 1);
    EXPECT_EQ(checkJobInfoFieldIds(3, ids, 41), 0);
    EXPECT_EQ(checkJobInfoFieldIds(0, ids, 1), 0);
    EXPECT_EQ(checkJobInfoFieldIds(3, nullptr, 1), 0);
}

// Two ids may lead to one member, and the encoder does not drop the repeat: 6 and 9 each write the
// value 2.
TEST(JobInfoQuery, FieldsThatShareOneMemberCodeItEachTime) {
    Job sent(0);
    EXPECT_EQ(hexOf(encodeFields({6, 9}, sent.get()).bytes), hexOf(words({2, 2})));
    EXPECT_EQ(hexOf(encodeFields({20, 30}, sent.get()).bytes),
              hexOf(joined({xdrText("sixteen"), xdrText("sixteen")})));
    // The low half goes first: 8765 then 5 stands for 5 << 32 | 8765.
    EXPECT_EQ(hexOf(encodeFields({0, 86}, sent.get()).bytes), hexOf(words({8765, 5, 8765, 5})));
}

TEST(JobInfoQuery, LimitsKeepTwelveAndFillTheRest) {
    Job got;
    std::vector<uint32_t> fourteen = {14};
    for (uint32_t i = 0; i < 14; ++i) {
        fourteen.push_back(100 + i);
    }
    size_t used = 0;
    ASSERT_EQ(decodeFields({55}, bytesOf(fourteen), got.get(), 34, &used), 1);
    // All 14 values are read, 15 words with the count, though the array holds 12. Leaving 112 and
    // 113 unread would put the next field out of step.
    EXPECT_EQ(used, 15U * 4);
    for (int i = 0; i < SUBMIT_RLIMITS; ++i) {
        EXPECT_EQ(got.get()->req->rLimits[i], 100 + i);
    }
    std::vector<uint32_t> ten = {10};
    for (uint32_t i = 0; i < 10; ++i) {
        ten.push_back(200 + i);
    }
    ASSERT_EQ(decodeFields({55}, bytesOf(ten), got.get(), 34), 1);
    EXPECT_EQ(got.get()->req->rLimits[9], 209);
    // The earlier decode into this record left 110 and 111 here, so -1 shows that the decoder
    // fills the slots a short list does not reach.
    EXPECT_EQ(got.get()->req->rLimits[10], -1);
    EXPECT_EQ(got.get()->req->rLimits[11], -1);
    // A count the bytes cannot hold is refused.
    EXPECT_EQ(decodeFields({55}, words({1000000, 1}), got.get(), 34), 0);
    // Encode sends 12 and the twelve.
    Coded coded = encodeFields({55}, got.get());
    // One word for the count and twelve for the values, 52 bytes, whatever count the record was
    // decoded from.
    EXPECT_EQ(coded.bytes.size(), 13U * 4);
    EXPECT_EQ(wordsOf(coded.bytes)[0], 12U);
}

TEST(JobInfoQuery, TheGpuRecordTravelsOnceAtMost) {
    Job sent(0);
    // A second record of index 0 naming GPUs: still one travels.
    jobInfoReply* job = sent.get();
    job->attached[1]->index = 0;
    // The old text is released before its pointer is replaced, or it would be lost.
    free(job->attached[1]->text);
    job->attached[1]->text = dupText("other:gpus=4");
    Coded coded = encodeFields({91}, job);
    ASSERT_EQ(coded.ok, 1);
    EXPECT_EQ(hexOf(coded.bytes), hexOf(joined({words({1}), xdrText("gpu:gpus=2"), words({0})})));
    Job got;
    ASSERT_EQ(decodeFields({91}, coded.bytes, got.get(), 34), 1);
    ASSERT_EQ(got.get()->numAttached, 1);
    EXPECT_STREQ(got.get()->attached[0]->text, "gpu:gpus=2");
    // None that names GPUs: the count 0 alone.
    job->attached[0]->index = 1;
    // Both texts still name GPUs, so it is the index, no longer 0, that rules the records out.
    job->attached[1]->index = 1;
    EXPECT_EQ(hexOf(encodeFields({91}, job).bytes), hexOf(words({0})));
}

TEST(JobInfoQuery, OldSendersRelatedIdsAndValuePairs) {
    Job sent(0);
    Coded coded = encodeFields({84}, sent.get(), 25);
    EXPECT_EQ(hexOf(coded.bytes), hexOf(words({11, 2})));
    Job got;
    // A value that is neither 0 nor the one sent, so a member left alone can be told from one that
    // was cleared or set.
    got.get()->related1 = 99;
    size_t used = 0;
    ASSERT_EQ(decodeFields({84}, coded.bytes, got.get(), 25, &used), 1);
    // Both words are consumed even when the value is dropped, which keeps any field after it in
    // step.
    EXPECT_EQ(used, 8U);
    EXPECT_EQ(got.get()->related1, 99) << "read and left as it was before 26";
    ASSERT_EQ(decodeFields({84}, coded.bytes, got.get(), 26), 1);
    EXPECT_EQ(got.get()->related1, int64_t{2} << 32 | 11);

    // Value pairs: 1025 travels when the request has it; with none on the
    // wire 1025 stays and 1060 is emptied.
    addValuePair(&sent.get()->req->submitExt, 1025, "v1025");
    coded = encodeFields({73, 93}, sent.get());
    addValuePair(&got.get()->req->submitExt, 1060, "old");
    ASSERT_EQ(decodeFields({73, 93}, coded.bytes, got.get(), 34), 1);
    EXPECT_STREQ(getValuePair(got.get()->req->submitExt, 1025), "v1025");
    EXPECT_STREQ(getValuePair(got.get()->req->submitExt, 1060), "");
    // Changed from "v1025" so that the last check can tell the receiver's own value from one
    // decoded earlier.
    addValuePair(&got.get()->req->submitExt, 1025, "kept");
    ASSERT_EQ(decodeFields({73}, words({0}), got.get(), 34), 1);
    EXPECT_STREQ(getValuePair(got.get()->req->submitExt, 1025), "kept");
}

}  // namespace
