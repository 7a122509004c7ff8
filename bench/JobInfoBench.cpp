// How fast job records move: 10,000 job information records, each with
// every field set (the record builder's full variant: lists, host usages,
// timed lists, named sets, pending reasons, estimates and the described
// extension), encoded one after another into memory at version 34 and
// decoded back into one record as a reader of the answer does, beside
// memcpy of the same number of bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "batchlib/xdr/jobInfoReply.h"
#include "support/xdr/XdrHarness.h"

namespace {

using namespace wktest::xdr;

const int kJobs = 10000;

// The records' encoding and its size, made once.
struct Answer {
    std::vector<char> bytes;
    uint16_t flags = 0;
};

const Answer& answer() {
    static Answer made = [] {
        Answer out;
        Record job(jobInfoReplyRow());
        job.build(0);
        size_t one = xdrsize_jobInfoReply(static_cast<jobInfoReply*>(job.get()));
        out.bytes.resize(one * kJobs);
        XDR xdrs;
        xdrmem_create(&xdrs, out.bytes.data(), static_cast<u_int>(out.bytes.size()), XDR_ENCODE);
        VYRHeader hdr = headerOf(34, 0);
        for (int i = 0; i < kJobs; ++i) {
            if (!xdr_jobInfoReply(&xdrs, static_cast<jobInfoReply*>(job.get()), &hdr)) {
                return Answer{};
            }
        }
        out.bytes.resize(xdr_getpos(&xdrs));
        out.flags = hdr.reserved0;
        xdr_destroy(&xdrs);
        return out;
    }();
    return made;
}

void BM_JobInfoReplyEncode(benchmark::State& state) {
    Record job(jobInfoReplyRow());
    job.build(0);
    std::vector<char> buffer(answer().bytes.size() + 4096);
    for (auto _ : state) {
        XDR xdrs;
        xdrmem_create(&xdrs, buffer.data(), static_cast<u_int>(buffer.size()), XDR_ENCODE);
        VYRHeader hdr = headerOf(34, 0);
        for (int i = 0; i < kJobs; ++i) {
            if (!xdr_jobInfoReply(&xdrs, static_cast<jobInfoReply*>(job.get()), &hdr)) {
                state.SkipWithError("encode failed");
                return;
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().bytes.size()));
    state.counters["bytes"] = static_cast<double>(answer().bytes.size());
}
BENCHMARK(BM_JobInfoReplyEncode)->Unit(benchmark::kMillisecond);

// Each record is decoded into the same record, its owned fields released
// before the next as a reader does; the shared arrays are reused.
void BM_JobInfoReplyDecode(benchmark::State& state) {
    std::vector<char> input = answer().bytes;
    for (auto _ : state) {
        Record job(jobInfoReplyRow());
        auto* rec = static_cast<jobInfoReply*>(job.get());
        rec->text1 = static_cast<char*>(calloc(VY_JOB_TEXT1 + 1, 1));
        rec->req = static_cast<submitReq*>(calloc(1, sizeof(submitReq)));
        XDR xdrs;
        xdrmem_create(&xdrs, input.data(), static_cast<u_int>(input.size()), XDR_DECODE);
        VYRHeader hdr = headerOf(34, answer().flags);
        for (int i = 0; i < kJobs; ++i) {
            if (!xdr_jobInfoReply(&xdrs, rec, &hdr)) {
                state.SkipWithError("decode failed");
                return;
            }
            freeJobInfoReply_(rec);
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_JobInfoReplyDecode)->Unit(benchmark::kMillisecond);

void BM_JobInfoMemcpy(benchmark::State& state) {
    size_t size = answer().bytes.size();
    std::vector<char> from(size, 'x');
    std::vector<char> to(size);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), size);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_JobInfoMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
