// Requests that name jobs by id: what each version gate carries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batchlib/xdr/jobByIdReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

using namespace wktest::xdr;

TEST(JobIdListReq, JobIdsTravelAsTheirNumbersAlone) {
    jobIdListReq sent{};
    sent.numJobs = 1;
    sent.jobIds = zeroed<int64_t>(1);
    // The index 5 is there to be lost: the expected bytes hold 1234 alone, and the decoded id has
    // no index either. A caller that needs array elements cannot rely on this list.
    sent.jobIds[0] = int64_t{5} << 32 | 1234;
    sent.text = dupText("t");
    addValuePair(&sent.pairs, 9999, "any");
    Encoded encoded = encode(jobIdListReqRow(), &sent, 34);
    // Count 1, the job number, the text, then one pair as its key 9999 and its value.
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({1, 1234}), xdrText("t"), words({1, 9999}), xdrText("any")})));
    EXPECT_GE(xdrsize_jobIdListReq(&sent), encoded.bytes.size());
    jobIdListReq got{};
    ASSERT_EQ(decode(jobIdListReqRow(), encoded.bytes, &got, 34, 0), 1);
    ASSERT_EQ(got.numJobs, 1);
    EXPECT_EQ(got.jobIds[0], 1234);
    EXPECT_STREQ(getValuePair(got.pairs, 9999), "any");
    xdrFreeByFunc(jobIdListReqRow().code, &got, nullptr);
    // The id array, the text and the pairs of sent are released by the same routine that frees a
    // decoded record.
    xdrFreeByFunc(jobIdListReqRow().code, &sent, nullptr);
}

// The expected size is worked out per version and code. Code and job number make 2 words at
// version 7, the array index makes 3 from version 8, and one more word makes 4 from version 24.
// Codes -1, -3 and -27 add time and detail, so -3 at 34 takes 4 + 2 = 6 words and -27 at 7 takes 2
// + 2 = 4.
TEST(JobCodeReply, TimeAndDetailOnlyWithTheirCodes) {
    struct Case {
        int code;
        int version;
        size_t words;
    };
    // The zero codes at 7 and 8, and at 23 and 24, sit on either side of the version gates. Code
    // -2 shows that being negative is not enough to carry the time.
    for (const Case& c : {Case{-3, 34, 6}, Case{-1, 23, 5}, Case{-27, 7, 4}, Case{0, 7, 2},
                          Case{0, 8, 3}, Case{0, 23, 3}, Case{0, 24, 4}, Case{-2, 34, 4}}) {
        SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.version));
        // Time and detail are set in every case, so a zero in the decoded record means that they
        // did not travel.
        jobCodeReply sent{c.code, int64_t{2} << 32 | 50, 1700000000, 7, 3};
        Encoded encoded = encode(jobCodeReplyRow(), &sent, c.version);
        EXPECT_EQ(encoded.bytes.size(), 4 * c.words);
        jobCodeReply got{};
        ASSERT_EQ(decode(jobCodeReplyRow(), encoded.bytes, &got, c.version, 0), 1);
        bool carries = c.code == -1 || c.code == -3 || c.code == -27;
        EXPECT_EQ(got.time, carries ? 1700000000 : 0);
        EXPECT_EQ(got.detail, carries ? 7 : 0);
        EXPECT_EQ(got.jobId, c.version < 8 ? 50 : sent.jobId);
    }
}

TEST(ModifyReq, OldSendersGetTheIdTextFromTheNumber) {
    modifyReq sent{};
    // The row fills the sample: its id text is "321[7]" and it lists two jobs, the second being
    // index 3 of job 401.
    modifyReqRow().build(&sent, 0);
    for (int version : {5, 6, 34}) {
        SCOPED_TRACE(version);
        modifyReq got{};
        ASSERT_EQ(
            decode(modifyReqRow(), encode(modifyReqRow(), &sent, version).bytes, &got, version, 0),
            1);
        // Before version 6 the text is missing from the stream and is made from the job number,
        // which loses the "[7]". From 6 the sender's own text arrives.
        EXPECT_STREQ(got.jobIdStr, version < 6 ? "321" : "321[7]");
        EXPECT_EQ(got.numJobs, version < 34 ? 0 : 2);
        EXPECT_STREQ(got.req.queue, "normal");
        if (version == 34) {
            // Unlike the ids of jobIdListReq, these keep their array index on the wire.
            EXPECT_EQ(got.jobIds[1], int64_t{3} << 32 | 401);
        }
        xdrFreeByFunc(modifyReqRow().code, &got, nullptr);
    }
    xdrFreeByFunc(modifyReqRow().code, &sent, nullptr);
}

TEST(JobInfoReq, SelectionsFromVersion23) {
    jobInfoReq sent{};
    jobInfoReqRow().build(&sent, 0);
    // 16 lies below the gate of app at 17, 22 is the last version before the selections, and 23 is
    // the first with them.
    for (int version : {16, 22, 23}) {
        SCOPED_TRACE(version);
        jobInfoReq got{};
        ASSERT_EQ(decode(jobInfoReqRow(), encode(jobInfoReqRow(), &sent, version).bytes, &got,
                         version, 0),
                  1);
        EXPECT_STREQ(got.app, version < 17 ? "" : "app");
        if (version < 23) {
            // The record was zeroed, so the decoder itself has put empty strings here. Callers may
            // read these five without a null check at old versions, but rsvName and pairs stay
            // null and need one.
            for (const char* text : {got.jobDescription, got.selectionA, got.selectionB,
                                     got.selectionC, got.selectionD}) {
                EXPECT_STREQ(text, "");
            }
            EXPECT_EQ(got.rsvName, nullptr);
            EXPECT_EQ(got.pairs, nullptr);
        } else {
            EXPECT_EQ(std::string(got.jobDescription), letters(300));
            // The long texts, 300 and 600 letters, must arrive whole and not cut to some shorter
            // field size.
            EXPECT_EQ(std::string(got.selectionD), letters(600));
            EXPECT_STREQ(got.selectionA, "a");
            EXPECT_STREQ(got.rsvName, "rsv1");
            EXPECT_STREQ(getValuePair(got.pairs, 1060), "p1060");
        }
        xdrFreeByFunc(jobInfoReqRow().code, &got, nullptr);
    }
    xdrFreeByFunc(jobInfoReqRow().code, &sent, nullptr);
}

TEST(ValuePairEstimates, PairsAndTextBlocks) {
    EXPECT_EQ(xdrsize_valuePairs(nullptr), 0u);
    valuePairList empty{0, nullptr, nullptr};
    // An empty list still sends its count, hence 4 bytes, while a null list counts as nothing.
    EXPECT_EQ(xdrsize_valuePairs(&empty), 4u);
    valuePairList* one = nullptr;
    addValuePair(&one, 1001, "abc");
    // Four bytes for the count and 16 for the pair. On the wire the pair takes 12: key, length and
    // "abc" padded to 4. An estimate may run over the real size but must not fall below it.
    EXPECT_EQ(xdrsize_valuePairs(one), 20u);
    freeValuePairs(&one);

    EXPECT_EQ(xdrsize_textBlock(nullptr), 0u);
    static textBlock block{};
    block.first = const_cast<char*>("abcd");
    strcpy(block.inlineText, "xyz");
    // "abcd" adds 4 and "xyz" is padded from 3 to 4. The terminating zero is not counted, or
    // "abcd" would add 8.
    EXPECT_EQ(xdrsize_textBlock(&block), 40u + 4u + 4u);
    // Fills the array to its last byte and leaves no terminating zero. The estimate has to stop at
    // the array's size, since a plain strlen would read past it.
    memset(block.inlineText, 'x', sizeof block.inlineText);
    EXPECT_EQ(xdrsize_textBlock(&block), 40u + 4u + 4096u);
}
