// What starting a companion program costs the daemon as its resident size
// grows: one start of a program that ends at once, its reaping, and then one
// write to every page the daemon had resident. A start that copied the daemon
// would copy its page tables and leave every one of those pages to take a
// copy-on-write fault at its next write; the figures show whether the cost
// grows with the resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <vector>

#include "security/WKCompanionProcess.h"

namespace {

const WKCompanionProcess::Reports kReports{"CompanionStartBench", 26202, 26203, 26204, 26205};

long minorFaults() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

void BM_CompanionStartWithResidentMB(benchmark::State& state) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<char> resident(static_cast<size_t>(state.range(0)) << 20, 1);
    WKCompanionProcess process(kReports);
    const long faultsBefore = minorFaults();
    char value = 2;
    for (auto _ : state) {
        if (!process.create("bench", "/bin/true", {"/bin/true"}, {})) {
            state.SkipWithError("the program did not start");
            break;
        }
        process.collect("bench", false);
        for (size_t at = 0; at < resident.size(); at += page) {
            resident[at] = value;
        }
        ++value;
        benchmark::ClobberMemory();
    }
    state.counters["faults_per_start"] = benchmark::Counter(
        static_cast<double>(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CompanionStartWithResidentMB)
    ->Arg(0)
    ->Arg(64)
    ->Arg(512)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
