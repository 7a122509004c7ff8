// How fast the batch protocol's coders move records: a group reply of 1,000
// groups (two user shares and a text each), a host topology tree of 10,000
// nodes (an int, a float and a text on every node) and a job submission with
// every field set, encoded into and
// decoded from memory at version 34, beside memcpy of the same number of
// bytes. A decode includes releasing what it allocated, as every caller does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batchlib/comm/hostTopology.h"
#include "batchlib/xdr/submitSize.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/submitReq.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

const int kGroups = 1000;
const int kNodes = 10000;

// The record's encoding, made once.
template <typename T, typename Code>
std::vector<char> encoded(T* record, Code code) {
    std::vector<char> buffer(64 << 20);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    if (!code(&xdrs, record)) {
        return {};
    }
    buffer.resize(xdr_getpos(&xdrs));
    return buffer;
}

int codeGroups(XDR* xdrs, groupInfoReply* reply) {
    VYRHeader hdr = headerOf(34, 0);
    return xdr_groupInfoReply(xdrs, reply, &hdr);
}

int codeTree(XDR* xdrs, xtreeNode* root) {
    return xtree_xdr(xdrs, root);
}

// Encodes the record into a buffer of the given size, again and again.
template <typename T, typename Code>
void encodeLoop(benchmark::State& state, T* record, Code code, size_t size) {
    std::vector<char> buffer(size);
    size_t bytes = 0;
    for (auto _ : state) {
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        if (!code(&xdrs, record)) {
            state.SkipWithError("encode failed");
            break;
        }
        bytes = xdr_getpos(&xdrs);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
}

// Decodes the bytes into a fresh record and releases it, again and again.
template <typename T, typename Code, typename Fresh, typename Release>
void decodeLoop(benchmark::State& state, const std::vector<char>& bytes, Code code, Fresh fresh,
                Release release) {
    std::vector<char> input = bytes;
    for (auto _ : state) {
        T record = fresh();
        XDR xdrs;
        xdrmem_create(&xdrs, input.data(), static_cast<u_int>(input.size()), XDR_DECODE);
        bool ok = code(&xdrs, &record);
        release(&record);
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

groupInfoReply freshReply() {
    return groupInfoReply{};
}

xtreeNode freshTree() {
    xtreeNode root;
    xtreeNodeInit_(&root);
    return root;
}

void BM_GroupReplyEncode(benchmark::State& state) {
    groupInfoReply reply{};
    buildGroupReply(&reply, kGroups);
    encodeLoop(state, &reply, codeGroups, xdrsize_groupInfoReply(&reply));
    freeGroupInfoReply_(&reply);
}
BENCHMARK(BM_GroupReplyEncode);

void BM_GroupReplyDecode(benchmark::State& state) {
    groupInfoReply built{};
    buildGroupReply(&built, kGroups);
    std::vector<char> bytes = encoded(&built, codeGroups);
    freeGroupInfoReply_(&built);
    decodeLoop<groupInfoReply>(state, bytes, codeGroups, freshReply, freeGroupInfoReply_);
}
BENCHMARK(BM_GroupReplyDecode);

void BM_TreeEncode(benchmark::State& state) {
    xtreeNode root = freshTree();
    buildWideTree(&root, kNodes);
    encodeLoop(state, &root, codeTree, static_cast<size_t>(xdrsize_xtree_(&root)));
    xtreeNodeFini_(&root);
}
BENCHMARK(BM_TreeEncode);

void BM_TreeDecode(benchmark::State& state) {
    xtreeNode built = freshTree();
    buildWideTree(&built, kNodes);
    std::vector<char> bytes = encoded(&built, codeTree);
    xtreeNodeFini_(&built);
    decodeLoop<xtreeNode>(state, bytes, codeTree, freshTree, xtreeNodeFini_);
}
BENCHMARK(BM_TreeDecode);

int codeSubmitReq(XDR* xdrs, submitReq* req) {
    VYRHeader hdr = headerOf(34, 0);
    return xdr_submitReq(xdrs, req, &hdr);
}

submitReq freshSubmitReq() {
    return submitReq{};
}

// A submission with every field set (long texts in the long-string list,
// three transfers, value pairs, allocated hosts and data files).
void BM_SubmitReqEncode(benchmark::State& state) {
    submitReq req{};
    buildSubmitReq(&req, 0);
    encodeLoop(state, &req, codeSubmitReq, xdrsize_submitReq(&req));
    freeSubmitReq_(&req);
}
BENCHMARK(BM_SubmitReqEncode);

void BM_SubmitReqDecode(benchmark::State& state) {
    submitReq built{};
    buildSubmitReq(&built, 0);
    std::vector<char> bytes = encoded(&built, codeSubmitReq);
    freeSubmitReq_(&built);
    decodeLoop<submitReq>(state, bytes, codeSubmitReq, freshSubmitReq, freeSubmitReq_);
}
BENCHMARK(BM_SubmitReqDecode);

// memcpy of the group reply's, the tree's and the submission's encoded sizes.
void BM_XdrMemcpy(benchmark::State& state) {
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<char> from(size, 'x');
    std::vector<char> to(size);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_XdrMemcpy)->Arg(159884)->Arg(519964)->Arg(5640);

}  // namespace
