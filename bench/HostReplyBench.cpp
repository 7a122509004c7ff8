// How fast the master's host reply decodes: 5,000 hosts of 40 load indices
// each (two GPU-less GPU records' counts, no networks), at version 34. The
// first decode grows the reply's pool from empty and releases it again, as
// a process's first query and its end do; a repeated decode reuses the pool,
// as every later query of the same size does. Beside memcpy of the same
// number of bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "ReplyDecodeBench.h"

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

const bool registered =
    wkbench::registerReplyDecode("HostReply", {replyBytes, decodeOnce, releasePool});

}  // namespace
BENCHMARK_MAIN();
