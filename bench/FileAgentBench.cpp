// What one poll of the file agent costs: many arrival conditions over a
// folder of many files, none of which arrives (the usual poll).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKUpdateManager.h"
#include "flow/WKVariableMgr.h"
#include "trigger/WKFileAgent.h"
#include "trigger/WKFileEventDef.h"
#include "trigger/WKFileExpression.h"

// Builds a scratch folder of matching files, registers the definitions with the process-wide agent
// and times repeated calls of publishEvents_(). The managers are set up before the agent and torn
// down after it, in reverse order.
static void BM_FileAgentPollArrivals(benchmark::State& state) {
    char templ[] = "/tmp/wkfilebench.XXXXXX";
    std::string dir = mkdtemp(templ);
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_WARNING");
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", dir);
    WKUpdateManager::init();
    WKVariableMgr::init();
    const long files = state.range(0);
    const long definitions = state.range(1);
    std::string watched = dir + "/in";
    (void)mkdir(watched.c_str(), 0755);
    for (long i = 0; i < files; ++i) {
        FILE* f = fopen((watched + "/f" + std::to_string(i) + ".dat").c_str(), "w");
        fclose(f);
    }
    WKFileAgent::init();
    WKFileAgent* agent = WKFileAgent::getFileAgent();
    for (long i = 0; i < definitions; ++i) {
        WKFileExpression expression;
        // Every definition holds the same pattern, which matches every file made above, so no
        // definition is spared by a mismatch.
        expression.parse("arrival(" + watched + "/f*.dat)");
        agent->registerEvent(new WKFileEventDef(expression));
    }
    // The first poll only takes note of what is there.
    agent->publishEvents_();
    // Nothing touches the folder between polls, so each iteration meets the same files.
    for (auto _ : state) {
        agent->publishEvents_();
    }
    // An item is one pair of file and definition: 100 by 100 gives 10,000 a poll.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * files * definitions);
    WKFileAgent::cleanup();
    WKVariableMgr::cleanup();
    WKUpdateManager::cleanup();
    std::string command = "rm -rf '" + dir + "'";
    (void)system(command.c_str());
}
// Both arguments grow tenfold, so the pairs grow a hundredfold, to 1,000,000.
BENCHMARK(BM_FileAgentPollArrivals)
    ->Args({100, 100})
    ->Args({1000, 1000})
    ->Unit(benchmark::kMillisecond);
