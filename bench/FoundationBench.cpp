// What every request and every component pays for the foundation: a log call
// above the mask, the channel cipher of an answer, an archive round trip, the
// wait for a companion program's answer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKUtils.h"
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

// One exchange as the authentication managers make it: a request line down
// one pipe, one answer byte back, read with the non-blocking reader. A thread
// stands for the companion program; the answer comes from another thread, so
// every exchange includes a wake-up, as with a real program.
static void BM_CompanionAnswerRoundTrip(benchmark::State& state) {
    int request[2];
    int answer[2];
    if (pipe(request) != 0 || pipe(answer) != 0) {
        state.SkipWithError("no pipes");
        return;
    }
    std::thread companion([&] {
        char line[64];
        while (read(request[0], line, sizeof line) > 0) {
            if (write(answer[1], "1", 1) != 1) {
                break;
            }
        }
    });
    WKUtils::setNonBlocking(answer[0]);
    static const char kLine[] = "0 0 root 127.0.0.1 4242 0 NULL NULL NULL NULL\n";
    for (auto _ : state) {
        char byte = 0;
        if (WKUtils::b_write_fix(request[1], kLine, sizeof kLine - 1) < 0 ||
            WKUtils::nb_read_fix(answer[0], &byte, 1) != 1) {
            state.SkipWithError("exchange failed");
            break;
        }
    }
    close(request[1]);
    companion.join();
    close(request[0]);
    close(answer[0]);
    close(answer[1]);
}
BENCHMARK(BM_CompanionAnswerRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
