// How fast the master's queue reply decodes: 500 queues of 20 load indices,
// every text, list and the parameter list set, at version 34. The first
// decode grows the reply's storage from empty and releases it again, as a
// process's first query and its end do; a repeated decode releases the last
// one's texts and reuses the storage, as every later query of the same size
// does. Beside memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <vector>

#include "ReplyDecodeBench.h"

#include "batchlib/xdr/queueInfo.h"
#include "support/xdr/XdrBuilders.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

const int kQueues = 500;
const int kIndices = 20;

// The reply's encoding, made once.
const std::vector<char>& replyBytes() {
    static const std::vector<char> bytes = [] {
        queueInfoReply reply{};
        buildQueueReply(&reply, kQueues, kIndices, true);
        std::vector<char> buffer(xdrsize_postVYR80_queueInfoEnt(&reply));
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        VYRHeader hdr = headerOf(34, 0);
        bool ok = xdr_queueInfoReply(&xdrs, &reply, &hdr) != 0;
        buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
        releaseBuiltQueueReply(&reply);
        return buffer;
    }();
    return bytes;
}

void releaseStorage() {
    XDR freeing{};
    freeing.x_op = XDR_FREE;
    queueInfoReply none{};
    xdr_queueInfoReply(&freeing, &none, nullptr);
}

bool decodeOnce(std::vector<char>& input) {
    queueInfoReply reply{};
    XDR xdrs;
    xdrmem_create(&xdrs, input.data(), static_cast<u_int>(input.size()), XDR_DECODE);
    VYRHeader hdr = headerOf(34, 0);
    bool ok = xdr_queueInfoReply(&xdrs, &reply, &hdr) != 0 && reply.numQueues == kQueues;
    benchmark::DoNotOptimize(reply.queues);
    return ok;
}

const bool registered =
    wkbench::registerReplyDecode("QueueReply", {replyBytes, decodeOnce, releaseStorage});

}  // namespace
BENCHMARK_MAIN();
