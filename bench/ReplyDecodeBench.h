// The three figures of a reply decode benchmark: the first decode (storage
// grown from empty and released again, as a process's first query and its
// end), a repeated decode (storage reused, as every later query of the same
// size), and memcpy of the same number of bytes beside them.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace wkbench {

struct ReplyDecode {
    const std::vector<char>& (*bytes)();           // the reply's encoding, made once
    bool (*decodeOnce)(std::vector<char>& input);  // true when it decoded whole
    void (*release)();                             // the reply's storage let go
};

// Registers BM_<name>DecodeFirst, BM_<name>DecodeRepeated and BM_<name>Memcpy.
inline bool registerReplyDecode(const std::string& name, ReplyDecode r) {
    benchmark::RegisterBenchmark(("BM_" + name + "DecodeFirst").c_str(), [r](benchmark::State&
                                                                                 state) {
        std::vector<char> input = r.bytes();
        for (auto _ : state) {
            bool ok = r.decodeOnce(input);
            r.release();
            if (!ok) {
                state.SkipWithError("decode failed");
                break;
            }
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
        state.counters["bytes"] = static_cast<double>(input.size());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + name + "DecodeRepeated").c_str(), [r](benchmark::State&
                                                                                    state) {
        std::vector<char> input = r.bytes();
        if (!r.decodeOnce(input)) {
            state.SkipWithError("decode failed");
        }
        for (auto _ : state) {
            if (!r.decodeOnce(input)) {
                state.SkipWithError("decode failed");
                break;
            }
        }
        r.release();
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("BM_" + name + "Memcpy").c_str(), [r](benchmark::State& state) {
        size_t size = r.bytes().size();
        std::vector<char> from(size, 'x');
        std::vector<char> to(size);
        for (auto _ : state) {
            memcpy(to.data(), from.data(), size);
            benchmark::DoNotOptimize(to.data());
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    })->Unit(benchmark::kMillisecond);
    return true;
}

}  // namespace wkbench
