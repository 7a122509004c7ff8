// Submission replies, packs and bulk submissions on the wire.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "batchlib/xdr/submitReply.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using namespace wktest::xdr;

size_t heapBytes() {
    return __sanitizer_get_current_allocated_bytes != nullptr
               ? __sanitizer_get_current_allocated_bytes()
               : 0;
}

submitVqmReply reply(const std::string& queue, const std::string& name) {
    return submitVqmReply{int64_t{5} << 32 | 1234, strdup(queue.c_str()), 3, strdup(name.c_str())};
}

void release(submitVqmReply* r) {
    xdrFreeByFunc(submitVqmReplyRow().code, r, nullptr);
}

}  // namespace

TEST(SubmitVqmReply, ArrayIndexFromVersion8AndTheListFrom19) {
    submitVqmReply sent = reply("normal", letters(300));
    for (int version : {7, 8, 18, 19}) {
        SCOPED_TRACE(version);
        Encoded encoded = encode(submitVqmReplyRow(), &sent, version);
        submitVqmReply got{};
        ASSERT_EQ(decode(submitVqmReplyRow(), encoded.bytes, &got, version, 0), 1);
        EXPECT_EQ(got.jobId, version < 8 ? 1234 : sent.jobId);
        EXPECT_EQ(std::string(got.jobName), version < 19 ? "" : letters(300));
        EXPECT_STREQ(got.queue, "normal");
        EXPECT_EQ(got.replyIndex, 3);
        release(&got);
    }
    release(&sent);
}

TEST(SubmitVqmReply, LongQueueIsCutTo59InTheSendersRecordToo) {
    submitVqmReply sent = reply(letters(70), "j");
    Encoded encoded = encode(submitVqmReplyRow(), &sent, 34);
    EXPECT_EQ(std::string(sent.queue), letters(59));
    EXPECT_EQ(hexOf(encoded.bytes),
              hexOf(joined({words({1234, 3}), xdrText(letters(59)), xdrText("j"), words({5, 0})})));
    // A single reply's queue is the coder's buffer, replaced by the next decode.
    submitVqmReply first{};
    submitVqmReply second{};
    ASSERT_EQ(decode(submitVqmReplyRow(), encoded.bytes, &first, 34, 0), 1);
    EXPECT_EQ(std::string(first.queue), letters(59));
    submitVqmReply other = reply("short", "k");
    Encoded next = encode(submitVqmReplyRow(), &other, 34);
    ASSERT_EQ(decode(submitVqmReplyRow(), next.bytes, &second, 34, 0), 1);
    EXPECT_EQ(first.queue, second.queue);
    EXPECT_STREQ(first.queue, "short");
    // The buffer holds a peer's 60 characters and the terminator; more are
    // refused.
    Bytes sixty = joined({words({1, 0}), xdrText(letters(60)), xdrText("j"), words({0, 0})});
    submitVqmReply full{};
    ASSERT_EQ(decode(submitVqmReplyRow(), sixty, &full, 34, 0), 1);
    EXPECT_EQ(std::string(full.queue), letters(60));
    release(&full);
    Bytes tooLong = joined({words({1, 0}), xdrText(letters(61)), xdrText("j"), words({0, 0})});
    submitVqmReply refused{};
    EXPECT_EQ(decode(submitVqmReplyRow(), tooLong, &refused, 34, 0), 0);
    release(&refused);
    release(&first);
    release(&second);
    release(&other);
    release(&sent);
}

TEST(SubmitVqmReply, EstimateCountsTheLongNamesListEntry) {
    for (size_t length : {0u, 3u, 255u, 256u, 300u, 1001u}) {
        SCOPED_TRACE(length);
        submitVqmReply sent = reply(letters(59), letters(length));
        Encoded encoded = encode(submitVqmReplyRow(), &sent, 34);
        ASSERT_TRUE(encoded.ok);
        EXPECT_GE(xdrsize_submitVqmReply(sent), encoded.bytes.size());
        release(&sent);
    }
}

TEST(PackSubmitVqmReply, ThreeRepliesWithFramedCodes) {
    packSubmitVqmReply pack{};
    packSubmitVqmReplyRow().build(&pack, 0);
    Encoded encoded = encode(packSubmitVqmReplyRow(), &pack, 34);
    ASSERT_TRUE(encoded.ok);
    size_t replies = 0;
    for (int i = 0; i < 3; ++i) {
        replies += 4 + encode(submitVqmReplyRow(), &pack.replies[i], 34).bytes.size();
    }
    EXPECT_EQ(encoded.bytes.size(), 4 + replies + 3 * 8);
    std::vector<uint32_t> w = wordsOf(encoded.bytes);
    EXPECT_EQ(w[0], 3u);
    std::vector<uint32_t> codes(w.end() - 6, w.end());
    EXPECT_EQ(codes, (std::vector<uint32_t>{8, 0, 8, 0, 8, static_cast<uint32_t>(-55)}));

    packSubmitVqmReply got{};
    ASSERT_EQ(decode(packSubmitVqmReplyRow(), encoded.bytes, &got, 34, 0), 1);
    // Each reply keeps a queue of its own.
    EXPECT_NE(got.replies[0].queue, got.replies[1].queue);
    EXPECT_STREQ(got.replies[0].queue, "normal");
    EXPECT_EQ(std::string(got.replies[1].queue), letters(59));
    xdrFreeByFunc(packSubmitVqmReplyRow().code, &got, nullptr);
    xdrFreeByFunc(packSubmitVqmReplyRow().code, &pack, nullptr);
}

TEST(PackSubmitReq, ThirdRequestFailingLeavesNothingAllocated) {
    packSubmitReq pack{};
    packSubmitReqRow().build(&pack, 0);
    Encoded encoded = encode(packSubmitReqRow(), &pack, 34);
    ASSERT_TRUE(encoded.ok);
    // The third request is cut short: its frame claims more than is left.
    Bytes cut(encoded.bytes.begin(), encoded.bytes.end() - 8);
    {
        packSubmitReq warm{};
        EXPECT_EQ(decode(packSubmitReqRow(), cut, &warm, 34, 0), 0);
    }
    size_t before = heapBytes();
    packSubmitReq got{};
    EXPECT_EQ(decode(packSubmitReqRow(), cut, &got, 34, 0), 0);
    EXPECT_EQ(got.reqs, nullptr);
    EXPECT_EQ(got.count, 0);
    EXPECT_EQ(heapBytes(), before);

    // Whole, a pack of three keeps three requests, each with its own lists.
    ASSERT_EQ(decode(packSubmitReqRow(), encoded.bytes, &got, 34, 0), 1);
    ASSERT_EQ(got.count, 3);
    ASSERT_NE(got.reqs[1]->allocHosts, nullptr);
    EXPECT_STREQ(got.reqs[1]->allocHosts->hostNames[0], "ha");
    EXPECT_EQ(std::string(got.reqs[1]->jobName), letters(300));
    EXPECT_STREQ(got.reqs[2]->jobName, "j");
    xdrFreeByFunc(packSubmitReqRow().code, &got, nullptr);
    EXPECT_EQ(got.reqs, nullptr);
    xdrFreeByFunc(packSubmitReqRow().code, &pack, nullptr);
}

TEST(BulkSubmission, ElementSetsTheBulkBitAndTheRequestDecodesItsCountOnly) {
    bulkSubReqElem elem{};
    strcpy(elem.auth.vyrUserName, "u");
    buildSubmitReq(&elem.req, 1);
    ASSERT_EQ(elem.req.options3 & SUB3_BULK_SUBMIT, 0);
    bulkSubReq bulk{1, &elem};
    Encoded encoded = encode(bulkSubReqElemRow(), &elem, 34);
    ASSERT_TRUE(encoded.ok);
    EXPECT_NE(elem.req.options3 & SUB3_BULK_SUBMIT, 0);
    EXPECT_GE(xdrsize_bulkSubReqElem(&elem), encoded.bytes.size());

    char buffer[65536];
    XDR xdrs;
    xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
    VYRHeader hdr = headerOf(34, 0);
    ASSERT_EQ(xdr_bulkSubReq(&xdrs, &bulk, &hdr), 1);
    u_int size = xdr_getpos(&xdrs);
    EXPECT_EQ(size, 8 + encoded.bytes.size());
    EXPECT_GE(xdrsize_bulkSubReq(&bulk), size);
    xdr_destroy(&xdrs);
    xdrmem_create(&xdrs, buffer, size, XDR_DECODE);
    bulkSubReq got{};
    ASSERT_EQ(xdr_bulkSubReq(&xdrs, &got, &hdr), 1);
    EXPECT_EQ(got.count, 1);
    EXPECT_EQ(xdr_getpos(&xdrs), 4u);
    xdr_destroy(&xdrs);
    freeSubmitReq_(&elem.req);
}

TEST(BulkSubmission, EmptyReplyDecodesAndFrees) {
    bulkSubReply none{};
    Encoded encoded = encode(bulkSubReplyRow(), &none, 34);
    EXPECT_EQ(hexOf(encoded.bytes), hexOf(words({0})));
    bulkSubReply got{};
    ASSERT_EQ(decode(bulkSubReplyRow(), encoded.bytes, &got, 34, 0), 1);
    EXPECT_EQ(got.count, 0);
    EXPECT_EQ(got.elems, nullptr);
    xdrFreeByFunc(bulkSubReplyRow().code, &got, nullptr);
    xdrFreeByFunc(bulkSubReplyRow().code, &got, nullptr);
}

TEST(BulkSubmission, ExtendedEstimateCountsLongPaths) {
    submitReq req{};
    buildSubmitReq(&req, 1);
    EXPECT_EQ(xdrsize_submitReqExt(&req), 1288u);
    free(req.cwd);
    req.cwd = strdup(letters(300).c_str());
    EXPECT_EQ(xdrsize_submitReqExt(&req), 1288u + 308u);
    freeSubmitReq_(&req);
}
