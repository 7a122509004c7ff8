// What one run of a job script costs the batch agent: writing the script,
// running it in a child and waiting for the child's end, reading its output
// file and judging it. The child is waited for through a process descriptor,
// so a short command costs its own run time, not a polling interval.
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/WKCfgMgr.h"
#include "execution/WKExternalExecutionBase.h"
#include "execution/WKVYRJobExecutionAgent.h"
#include "instance/WKJobInstance.h"

static void BM_BatchScriptRun(benchmark::State& state) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_LOG_MASK", "LOG_WARNING");
    char folder[] = "/tmp/wkbench.XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    cfg->setParam("QN_WORK_DIR", folder);
    std::filesystem::create_directories(std::string(folder) + "/tmp");
    struct passwd* me = getpwuid(getuid());
    const std::string user = me != nullptr ? me->pw_name : "root";
    // 0: "true"; otherwise a command that runs that many milliseconds.
    const long millis = state.range(0);
    const std::string command = millis == 0 ? "true" : "sleep " + std::to_string(millis / 1000.0);
    WKVYRJobExecutionAgent agent(1, false);
    for (auto _ : state) {
        int result = agent._executeCommand(user, command, {}, "", Ref<WKJobInstance>(), 1,
                                           Ref<WKExternalExecutionBase>());
        if (result != 124) {
            state.SkipWithError("the script failed");
            break;
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_BatchScriptRun)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();
