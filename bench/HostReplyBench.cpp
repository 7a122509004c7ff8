// How fast the master's host reply decodes: 5,000 hosts of 40 load indices
// each (two GPU-less GPU records' counts, no networks), at version 34. The
// first decode grows the reply's pool from empty and releases it again, as
// a process's first query and its end do; a repeated decode reuses the pool,
// as every later query of the same size does. Beside memcpy of the same
// number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batchlib/xdr/hostEntry.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

const int kHosts = 5000;
const int kIndices = 40;

// The reply's encoding, made once.
const std::vector<char>& replyBytes() {
    static const std::vector<char> bytes = [] {
        std::vector<batchHostInfoEnt> hosts(kHosts);
        for (batchHostInfoEnt& host : hosts) {
            buildBatchHost(&host, kIndices, 1);
        }
        hostInfoReply reply{0, kHosts, kIndices, 1, hosts.data()};
        std::vector<char> buffer(64 << 20);
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        VYRHeader hdr = headerOf(34, 0);
        bool ok = xdr_hostInfoReply(&xdrs, &reply, &hdr) != 0;
        buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
        for (batchHostInfoEnt& host : hosts) {
            freeBuiltBatchHost(&host);
        }
        return buffer;
    }();
    return bytes;
}

void releasePool() {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    hostInfoReply none{};
    xdr_hostInfoReply(&freeing, &none, nullptr);
}

bool decodeOnce(std::vector<char>& input) {
    hostInfoReply reply{};
    XDR xdrs;
    xdrmem_create(&xdrs, input.data(), static_cast<u_int>(input.size()), XDR_DECODE);
    VYRHeader hdr = headerOf(34, HOST_GPU_DATA_FLAG);
    bool ok = xdr_hostInfoReply(&xdrs, &reply, &hdr) != 0 && reply.numHosts == kHosts;
    benchmark::DoNotOptimize(reply.hosts);
    return ok;
}

void BM_HostReplyDecodeFirst(benchmark::State& state) {
    std::vector<char> input = replyBytes();
    for (auto _ : state) {
        bool ok = decodeOnce(input);
        releasePool();
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    state.counters["bytes"] = static_cast<double>(input.size());
}
BENCHMARK(BM_HostReplyDecodeFirst)->Unit(benchmark::kMillisecond);

void BM_HostReplyDecodeRepeated(benchmark::State& state) {
    std::vector<char> input = replyBytes();
    if (!decodeOnce(input)) {
        state.SkipWithError("decode failed");
    }
    for (auto _ : state) {
        if (!decodeOnce(input)) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    releasePool();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_HostReplyDecodeRepeated)->Unit(benchmark::kMillisecond);

void BM_HostReplyMemcpy(benchmark::State& state) {
    size_t size = replyBytes().size();
    std::vector<char> from(size, 'x');
    std::vector<char> to(size);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_HostReplyMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
