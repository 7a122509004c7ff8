#pragma once

// Times each iteration of a call on its own and reports the median and the
// 99th percentile as counters (microseconds): a round trip's tail matters as
// much as its middle.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace wkbench {

inline void reportMicros(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// call returns false on failure; failure() then gives the error number shown.
template <typename Call, typename Failure>
void timedCalls(benchmark::State& state, size_t expected, Call call, Failure failure) {
    std::vector<double> micros;
    micros.reserve(expected);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!call()) {
            state.SkipWithError(("the call failed: " + std::to_string(failure())).c_str());
            return;
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    reportMicros(state, micros);
}

}  // namespace wkbench
