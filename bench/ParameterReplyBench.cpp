// How fast the master's batch parameter reply decodes: a full version-34
// reply (the older parameters and all 139 newer ones in the key-value list,
// matched by key on the way in) and a version-18 one (the older parameters
// alone), each decoded into a fresh record and released, beside memcpy of the
// same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batchlib/xdr/parameterInfo.h"
#include "support/xdr/XdrHarness.h"

namespace {

using wktest::xdr::headerOf;

std::vector<char> replyBytes(int version) {
    parameterInfo info{};
    initParameterInfoExt(&info);
    info.defaultQueue = strdup("normal");
    info.jobSpoolDir = strdup("/var/spool/batch");
    paramList list{};
    buildParameterList(&info, &list);
    std::vector<char> buffer(1 << 16);
    XDR xdrs;
    xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
    VYRHeader hdr = headerOf(version, 0);
    bool ok = xdr_parameterInfo(&xdrs, &info, &list, &hdr) != 0;
    buffer.resize(ok ? xdr_getpos(&xdrs) : 0);
    xdr_destroy(&xdrs);
    freeParamList(&list);
    freeParameterInfo(&info);
    return buffer;
}

void BM_ParameterReplyDecode(benchmark::State& state) {
    const int version = static_cast<int>(state.range(0));
    std::vector<char> bytes = replyBytes(version);
    if (bytes.empty()) {
        state.SkipWithError("encode failed");
        return;
    }
    for (auto _ : state) {
        parameterInfo info{};
        XDR xdrs;
        xdrmem_create(&xdrs, bytes.data(), static_cast<u_int>(bytes.size()), XDR_DECODE);
        VYRHeader hdr = headerOf(version, 0);
        bool ok = xdr_parameterReply(&xdrs, &info, &hdr) != 0;
        xdr_destroy(&xdrs);
        freeParameterInfo(&info);
        if (!ok) {
            state.SkipWithError("decode failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_ParameterReplyDecode)->Arg(34)->Arg(18);

void BM_ParameterReplyMemcpy(benchmark::State& state) {
    std::vector<char> from = replyBytes(static_cast<int>(state.range(0)));
    std::vector<char> to(from.size());
    for (auto _ : state) {
        memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * from.size()));
}
BENCHMARK(BM_ParameterReplyMemcpy)->Arg(34)->Arg(18);

}  // namespace

BENCHMARK_MAIN();
