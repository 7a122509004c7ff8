// How fast the batch protocol's coders move records: a group reply of 1,000
// groups (two user shares and a text each) and a host topology tree of
// 10,000 nodes (an int, a float and a text on every node), encoded into and
// decoded from memory at version 34, beside memcpy of the same number of
// bytes. A decode includes releasing what it allocated, as every caller does.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batchlib/comm/hostTopology.h"
#include "batchlib/xdr/groupInfo.h"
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

void BM_GroupReplyEncode(benchmark::State& state) {
    groupInfoReply reply{};
    buildGroupReply(&reply, kGroups);
    std::vector<char> buffer(xdrsize_groupInfoReply(&reply));
    size_t bytes = 0;
    for (auto _ : state) {
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        if (!codeGroups(&xdrs, &reply)) {
            state.SkipWithError("encode failed");
            break;
        }
        bytes = xdr_getpos(&xdrs);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
    freeGroupInfoReply_(&reply);
}
BENCHMARK(BM_GroupReplyEncode);

void BM_GroupReplyDecode(benchmark::State& state) {
    groupInfoReply built{};
    buildGroupReply(&built, kGroups);
    std::vector<char> bytes = encoded(&built, codeGroups);
    freeGroupInfoReply_(&built);
    for (auto _ : state) {
        groupInfoReply reply{};
        XDR xdrs;
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
        if (!codeGroups(&xdrs, &reply)) {
            state.SkipWithError("decode failed");
            break;
        }
        freeGroupInfoReply_(&reply);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_GroupReplyDecode);

void BM_TreeEncode(benchmark::State& state) {
    xtreeNode root;
    xtreeNodeInit_(&root);
    buildWideTree(&root, kNodes);
    std::vector<char> buffer(static_cast<size_t>(xdrsize_xtree_(&root)));
    size_t bytes = 0;
    for (auto _ : state) {
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        if (!codeTree(&xdrs, &root)) {
            state.SkipWithError("encode failed");
            break;
        }
        bytes = xdr_getpos(&xdrs);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["bytes"] = static_cast<double>(bytes);
    xtreeNodeFini_(&root);
}
BENCHMARK(BM_TreeEncode);

void BM_TreeDecode(benchmark::State& state) {
    xtreeNode built;
    xtreeNodeInit_(&built);
    buildWideTree(&built, kNodes);
    std::vector<char> bytes = encoded(&built, codeTree);
    xtreeNodeFini_(&built);
    for (auto _ : state) {
        xtreeNode root;
        xtreeNodeInit_(&root);
        XDR xdrs;
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
        if (!codeTree(&xdrs, &root)) {
            state.SkipWithError("decode failed");
            break;
        }
        xtreeNodeFini_(&root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_TreeDecode);

// memcpy of the group reply's and the tree's encoded sizes.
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
BENCHMARK(BM_XdrMemcpy)->Arg(1 << 17)->Arg(1 << 19);

}  // namespace
