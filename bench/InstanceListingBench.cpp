// What clients wait for once many finished instances have piled up: a listing
// of 10,000 finished instances through the real daemon, the daemon's restart
// with them in the cache file, and the cache's own share of that restart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "common/WKCfgMgr.h"
#include "common/WKDateTime.h"
#include "manager/WKInstanceCache.h"
#include "security/WKUser.h"
#include "storage/WKCachedInstance.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

constexpr long kInstances = 10000;
constexpr long kFlows = 100;
const char* const kServing = "The daemon is accepting client requests.";

// The cache file of that many finished instances under the work directory,
// compacted as a snapshot leaves it.
void writeCache(const std::string& workDir, long count) {
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", workDir);
    WKInstanceCache cache;
    time_t now = time(nullptr);
    for (long id = 1; id <= count; ++id) {
        WKCachedInstance r;
        r.id = id;
        std::string owner = "user" + std::to_string(id % 7);
        r.flowName = owner + ":flow" + std::to_string(id % kFlows);
        r.instanceName = std::to_string(id) + ":" + r.flowName;
        r.descriptor.setOwner(WKUser(owner));
        r.state = 2 + static_cast<int>(id % 3);
        r.startTime = WKDateTime(now - 7200 - id);
        r.finishTime = WKDateTime(now - 3600 - id);
        r.owner = owner;
        r.triggerUser = WKUser(owner);
        r.description = "nightly run " + std::to_string(id);
        (void)cache.add(r);
    }
    cache.doPrepare();
    cache.doCommit();
}

DaemonRunner::Options options() {
    DaemonRunner::Options o;
    // Keep every instance: nothing is removed while the figures are taken.
    o.conf["QN_IM_POLICY_NOOFFLOWS"] = "1000000";
    return o;
}

}  // namespace

static void BM_ListTenThousandFinishedInstances(benchmark::State& state) {
    DaemonRunner daemon(options());
    writeCache(daemon.workDir(), kInstances);
    if (!daemon.start()) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    const std::string body = "<WK_GetPseudoInstances><filter>" +
                             std::string(state.range(0) == 0 ? "" : "state=Done") +
                             "</filter></WK_GetPseudoInstances>";
    size_t bytes = 0;
    for (auto _ : state) {
        RawResponse r = sendRequest(daemon.port(), "WKInstanceManager", body);
        if (elementText(r.body, "return") != "0") {
            state.SkipWithError("the listing failed");
            break;
        }
        bytes = r.body.size();
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    daemon.stop();
}
BENCHMARK(BM_ListTenThousandFinishedInstances)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// From the start of the process until it accepts requests, 10,000 instances
// in the cache file.
static void BM_RestartWithTenThousandCached(benchmark::State& state) {
    DaemonRunner daemon(options());
    writeCache(daemon.workDir(), state.range(0));
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        if (!daemon.start()) {
            state.SkipWithError("the daemon did not start");
            break;
        }
        // The socket listens before recovery; the daemon serves after it.
        while (daemon.log().find(kServing) == std::string::npos && daemon.running()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - begin).count());
        daemon.stop();
    }
}
BENCHMARK(BM_RestartWithTenThousandCached)
    ->Arg(0)
    ->Arg(kInstances)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The cache's share of the restart: reading the file back into memory.
static void BM_CacheRecoveryOfTenThousand(benchmark::State& state) {
    TempDir work;
    writeCache(work.path(), kInstances);
    for (auto _ : state) {
        WKInstanceCache cache;
        if (!cache.recover() || cache.size() != static_cast<size_t>(kInstances)) {
            state.SkipWithError("the cache was not recovered");
            break;
        }
    }
}
BENCHMARK(BM_CacheRecoveryOfTenThousand)->Unit(benchmark::kMillisecond);
