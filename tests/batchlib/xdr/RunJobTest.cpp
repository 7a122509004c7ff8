// The run-job request's host texts and the job message records' user name
// from older senders.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "batchlib/xdr/runJob.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

struct RunJob {
    runJobReq rec{};
    RunJob() = default;
    RunJob(std::initializer_list<std::string> hosts, std::initializer_list<int> slots) {
        rec.jobId = int64_t{2} << 32 | 55;
        rec.options = 1;
        rec.numHosts = static_cast<int>(hosts.size());
        rec.hostname = dupTexts(hosts);
        rec.slots = zeroed<int>(rec.numHosts);
        int i = 0;
        for (int one : slots) {
            rec.slots[i++] = one;
        }
    }
    ~RunJob() { xdrFreeByFunc(runJobReqRow().code, &rec, nullptr); }
};

TEST(RunJobReq, SlotCountsTravelBehindTheHostName) {
    RunJob sent({"h1", "h2"}, {4, 0});
    Encoded encoded = encode(runJobReqRow(), &sent.rec, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({2, 55, 1}), xdrText("h1#4"), xdrText("h2"), words({2})})));
    RunJob got;
    ASSERT_EQ(decode(runJobReqRow(), encoded.bytes, &got.rec, 34, 0), 1);
    ASSERT_EQ(got.rec.numHosts, 2);
    EXPECT_STREQ(got.rec.hostname[0], "h1");
    EXPECT_EQ(got.rec.slots[0], 4);
    EXPECT_STREQ(got.rec.hostname[1], "h2");
    EXPECT_EQ(got.rec.slots[1], 0);
    EXPECT_EQ(got.rec.jobId, sent.rec.jobId);
}

TEST(RunJobReq, ANameHoldingAMarkIsCutAtItsLastOne) {
    RunJob sent({"a#b#3"}, {0});
    Encoded encoded = encode(runJobReqRow(), &sent.rec, 34);
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({1, 55, 1}), xdrText("a#b#3"), words({2})})));
    RunJob got;
    ASSERT_EQ(decode(runJobReqRow(), encoded.bytes, &got.rec, 34, 0), 1);
    EXPECT_STREQ(got.rec.hostname[0], "a#b");
    EXPECT_EQ(got.rec.slots[0], 3);
    // A count past the int range ends at the range; none behind the mark
    // reads 0.
    RunJob big({"h#99999999999", "g#"}, {0, 0});
    encoded = encode(runJobReqRow(), &big.rec, 34);
    RunJob read;
    ASSERT_EQ(decode(runJobReqRow(), encoded.bytes, &read.rec, 34, 0), 1);
    EXPECT_STREQ(read.rec.hostname[0], "h");
    EXPECT_EQ(read.rec.slots[0], INT_MAX);
    EXPECT_STREQ(read.rec.hostname[1], "g");
    EXPECT_EQ(read.rec.slots[1], 0);
}

TEST(RunJobReq, ALongNameTravelsWhole) {
    std::string name = letters(1000);
    RunJob sent({name, "h"}, {12, 0});
    Encoded encoded = encode(runJobReqRow(), &sent.rec, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({2, 55, 1}), xdrText(name + "#12"), xdrText("h"), words({2})})));
    RunJob got;
    ASSERT_EQ(decode(runJobReqRow(), encoded.bytes, &got.rec, 34, 0), 1);
    EXPECT_EQ(std::string(got.rec.hostname[0]), name);
    EXPECT_EQ(got.rec.slots[0], 12);
}

TEST(JobMessages, AVersion8SenderWithoutABatchUser) {
    // No batch user has this id: the request's name is empty, the
    // information record is refused.
    const int unknown = 987654321;
    jobExtMsgReq req{};
    req.jobId = 77;
    req.jobName = dupText("j");
    req.desc = dupText("d");
    req.userId = unknown;
    req.userName = dupText("someone");
    Encoded encoded = encode(jobExtMsgReqRow(), &req, 8);
    ASSERT_TRUE(encoded.ok);
    jobExtMsgReq gotReq{};
    ASSERT_EQ(decode(jobExtMsgReqRow(), encoded.bytes, &gotReq, 8, 0), 1);
    ASSERT_NE(gotReq.userName, nullptr);
    EXPECT_STREQ(gotReq.userName, "");
    EXPECT_STREQ(gotReq.desc, "d");
    xdrFreeByFunc(jobExtMsgReqRow().code, &req, nullptr);
    xdrFreeByFunc(jobExtMsgReqRow().code, &gotReq, nullptr);

    jobExtMsgInfo info{};
    info.jobId = 77;
    info.desc = dupText("d");
    info.userId = unknown;
    info.userName = dupText("someone");
    encoded = encode(jobExtMsgInfoRow(), &info, 8);
    ASSERT_TRUE(encoded.ok);
    jobExtMsgInfo gotInfo{};
    EXPECT_EQ(decode(jobExtMsgInfoRow(), encoded.bytes, &gotInfo, 8, 0), 0);
    xdrFreeByFunc(jobExtMsgInfoRow().code, &gotInfo, nullptr);
    // From 9 the name travels.
    encoded = encode(jobExtMsgInfoRow(), &info, 9);
    ASSERT_EQ(decode(jobExtMsgInfoRow(), encoded.bytes, &gotInfo, 9, 0), 1);
    EXPECT_STREQ(gotInfo.userName, "someone");
    xdrFreeByFunc(jobExtMsgInfoRow().code, &gotInfo, nullptr);
    // A data size past 32 bits is refused, never cut.
    info.dataSize = int64_t{1} << 32;
    EXPECT_FALSE(encode(jobExtMsgInfoRow(), &info, 34).ok);
    xdrFreeByFunc(jobExtMsgInfoRow().code, &info, nullptr);
}

}  // namespace
