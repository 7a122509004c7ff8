// What the user variables cost: a restart's replay of the variable log, the
// periodic rewrite of the log without the scopes of removed instances, and
// the substitution of a text that most of the daemon's texts go through.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <list>
#include <set>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKUpdateManager.h"
#include "flow/WKVariableMgr.h"
#include "security/WKUser.h"

namespace {

// A work directory of its own with a fresh manager; removed at the end.
class VariableWork {
  public:
    VariableWork() {
        char templ[] = "/tmp/wkvarbench.XXXXXX";
        m_dir = mkdtemp(templ);
        WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_WARNING");
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_dir);
        // Every variable set tells the update manager, as in the daemon.
        WKUpdateManager::init();
        WKVariableMgr::init();
    }
    ~VariableWork() {
        WKVariableMgr::cleanup();
        WKUpdateManager::cleanup();
        std::string command = "rm -rf '" + m_dir + "'";
        (void)system(command.c_str());
    }
    VariableWork(const VariableWork&) = delete;
    VariableWork& operator=(const VariableWork&) = delete;

    std::string logFile() const { return m_dir + "/variable/variable.log"; }

  private:
    std::string m_dir;
};

}  // namespace

// Replays a log of n records: adds to a thousand instance scopes, every
// tenth record a removal, as a day of flows leaves it.
static void BM_VariableLogReplay(benchmark::State& state) {
    VariableWork work;
    const long records = state.range(0);
    {
        FILE* log = fopen(work.logFile().c_str(), "w");
        for (long i = 0; i < records; ++i) {
            long id = i % 1000;
            if (i % 10 == 9) {
                fprintf(log, "remove %ld:root:daily QN_FLOW_VARIABLE_LIST=RUN\n", id);
            } else {
                fprintf(log, "add %ld:root:daily QN_FLOW_VARIABLE_LIST=DAY=mon;RUN=%ld\n", id, i);
            }
        }
        fclose(log);
    }
    for (auto _ : state) {
        WKVariableMgr::cleanup();
        WKVariableMgr::init();
        WKVariableMgr::recover();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * records);
}
BENCHMARK(BM_VariableLogReplay)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Rewrites the log of n instance scopes of three variables each, keeping
// every instance (as the recovery's clean-up of a healthy daemon does).
static void BM_VariableLogCompress(benchmark::State& state) {
    VariableWork work;
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    const long scopes = state.range(0);
    std::set<std::string> keep;
    for (long i = 0; i < scopes; ++i) {
        (void)variables->addVariables(std::to_string(i) + ":root:daily",
                                      "DAY=mon;RUN=" + std::to_string(i) + ";PATH=/data/in");
        keep.insert(std::to_string(i));
    }
    (void)variables->addVariables("", "SITE=north;MODE=batch");
    for (auto _ : state) {
        variables->compressLog(&keep, true);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * scopes);
}
BENCHMARK(BM_VariableLogCompress)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Substitutes a text of n references, set partly in the instance, partly in
// the flow and partly globally.
static void BM_SubstituteReferences(benchmark::State& state) {
    VariableWork work;
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    (void)variables->addVariables("17:root:daily", "A=1;B=/data");
    (void)variables->addVariables("17:root:daily:load", "C=x;D=#{B}/in");
    (void)variables->addVariables("", "E=global");
    const char* const names[] = {"A", "B", "C", "D", "E"};
    std::string text = "run";
    for (long i = 0; i < state.range(0); ++i) {
        text += std::string(" --") + names[i % 5] + "=#{" + names[i % 5] + "}";
    }
    std::string result;
    for (auto _ : state) {
        std::list<std::string> missing;
        int code = variables->substituteVariables("17:root:daily:load", text, result, missing, text,
                                                  false, false, false);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_SubstituteReferences)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);
