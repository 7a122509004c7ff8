// What every request and every component pays for the foundation: a log call
// above the mask, the channel cipher of an answer, an archive round trip.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"

static void BM_LogMessageAboveMask(benchmark::State& state) {
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_WARNING");
    for (auto _ : state) {
        logMessage(__FILE__, 8, "%s: Entered... %d", "Bench::run", 42);
    }
}
BENCHMARK(BM_LogMessageAboveMask);

static void BM_ChannelRoundTrip(benchmark::State& state) {
    std::string plain(static_cast<size_t>(state.range(0)), 'x');
    std::string channel;
    std::string back;
    for (auto _ : state) {
        if (WKCrypto::marshalChannel(plain, channel) != 0 ||
            WKCrypto::unmarshallChannel(channel, back) != 0) {
            state.SkipWithError("cipher failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ChannelRoundTrip)->Arg(256)->Arg(64 * 1024);

static void BM_ArchiveWriteRead(benchmark::State& state) {
    char templ[] = "/tmp/wkbench.XXXXXX";
    int fd = mkstemp(templ);
    close(fd);
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        {
            WKArchive out(templ, 1);
            for (int i = 0; i < n; ++i) {
                out << i << std::string("value");
            }
            out.close();
        }
        WKArchive in(templ, 0);
        int number = 0;
        std::string text;
        for (int i = 0; i < n; ++i) {
            in >> number >> text;
        }
    }
    unlink(templ);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_ArchiveWriteRead)->Arg(10000);

BENCHMARK_MAIN();
