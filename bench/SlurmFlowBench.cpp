// Flows handed to another batch system, trigger to Done: one flow of n
// independent jobs (`true`) of the other-batch kind, through the execution
// monitor eem.otherbatch, on a one-node Slurm cluster (the template set of
// resources/other_batch/slurm) and, for comparison, on the stand-in VYR batch
// system driven through the same back-end (the templates of the tests'
// fixtures). Both monitors look at their jobs every second. Beside them, the
// cluster on its own: n jobs handed to sbatch one after the other, the first
// sbatch to the last job's end, and one job's sbatch to its end.
//
// Needs root and the Debian packages slurm-wlm and munge; the cluster is
// started once for the whole run (scripts/slurm-local.sh).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/SlurmCluster.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kServing = "The daemon is accepting client requests.";

// n independent jobs of the other batch system.
std::string otherBatchFlow(const std::string& name, int n, const std::string& batch) {
    const std::string full = "root:" + name;
    std::string defs;
    std::string activities;
    for (int i = 0; i < n; ++i) {
        const std::string job = full + ":j" + std::to_string(i);
        defs += "<JobDef ExecutionType=\"otherbatch\" Name=\"" + job +
                "\"><UserName Value=\"root\"/><BatchName Value=\"" + batch +
                "\"/><JobCmdLine Value=\"true\"/><Stdout Value=\"/dev/null\"/></JobDef>";
        activities += "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + job + "\"/>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           defs + "<TaskweaveDef Name=\"" + full + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

// Every job and the instance itself Done.
bool allDone(const std::string& info, int n) {
    return countOf(info, "<state>7</state>") == n && elementText(info, "state") == "2";
}

std::string startCluster() {
    static const std::string reason = slurmCluster().start();
    return reason;
}

void runFlow(benchmark::State& state, const std::string& batch) {
    const int n = static_cast<int>(state.range(0));
    if (batch == "slurm") {
        const std::string reason = startCluster();
        if (!reason.empty()) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root"},
                    {"QN_DEMO", "Y"},
                    {"QN_LOG_MASK", "LOG_INFO"},
                    {"QN_IM_POLICY_NOOFFLOWS", "1000000"}};
    if (batch == "slurm") {
        options.env["SLURM_CONF"] = slurmCluster().conf();
    }
    options.prepare = [batch](const std::string& runDir) {
        namespace fs = std::filesystem;
        if (batch == "slurm") {
            SlurmCluster::installTemplateSet(runDir, 1);
            return;
        }
        const fs::path dir = fs::path(runDir) / "etc/other_batch" / batch;
        fs::create_directories(dir);
        fs::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir);
    };
    DaemonRunner daemon(options);
    if (!daemon.start() || !daemon.waitForLog(kServing)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    const std::string name = "bench" + std::to_string(n);
    const std::string submitted =
        daemonflows::callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                                "<ready>true</ready><xmlFlowDef><![CDATA[" +
                                    otherBatchFlow(name, n, batch) + "]]></xmlFlowDef>");
    if (elementText(submitted, "return") != "0") {
        state.SkipWithError("the flow was refused");
        return;
    }
    double wall = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = daemon.cpuSeconds();
        const auto start = Clock::now();
        const std::string answer = daemonflows::callAsRoot(
            daemon, "WKScheduler", "WK_TriggerFlow",
            "<flowName>root:" + name + "</flowName><variableList></variableList>");
        const long id = elementText(answer, "return") == "0"
                            ? std::stol(elementText(answer, "instanceId"))
                            : -1;
        const auto deadline = start + std::chrono::minutes(30);
        while (id > 0 && !daemonflows::instanceFinished(daemon, id) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        cpu = daemon.cpuSeconds() - before;
        if (id <= 0 || !allDone(daemonflows::instanceInfo(daemon, id), n)) {
            state.SkipWithError("the instance did not end Done with every job Done");
            break;
        }
        state.SetIterationTime(wall);
    }
    state.counters["jobs_per_s"] = n / wall;
    state.counters["ms_per_job"] = wall * 1e3 / n;
    state.counters["daemon_cpu_ms_per_job"] = cpu * 1e3 / n;
    daemon.stop();
}

// One trivial job handed to sbatch: its id, or empty.
std::string submitTrue() {
    const ToolRun run = slurmCluster().command(
        "sbatch", {"--parsable", "--output=/dev/null", "--chdir=/tmp", "--wrap=true"});
    return run.status == 0 ? run.out.substr(0, run.out.find_first_of(";\n")) : "";
}

// Whether the cluster still has a job that has not ended.
bool clusterBusy() {
    const ToolRun run = slurmCluster().command("squeue", {"--noheader", "--format=%i"});
    return run.status != 0 || run.out.find_first_not_of(" \n") != std::string::npos;
}

// The cluster alone: n jobs through sbatch, one after the other, the first
// sbatch to the last end.
void runCluster(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string reason = startCluster();
    if (!reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    double submit = 0;
    double wall = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < n; ++i) {
            if (submitTrue().empty()) {
                state.SkipWithError("sbatch failed");
                return;
            }
        }
        submit = std::chrono::duration<double>(Clock::now() - start).count();
        while (clusterBusy()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(wall);
    }
    state.counters["jobs_per_s"] = n / wall;
    state.counters["ms_per_job"] = wall * 1e3 / n;
    state.counters["sbatch_ms"] = submit * 1e3 / n;
}

// One job alone: sbatch to the end the cluster reports, median of the runs.
void runOneJob(benchmark::State& state) {
    const std::string reason = startCluster();
    if (!reason.empty()) {
        state.SkipWithError(reason.c_str());
        return;
    }
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::string id = submitTrue();
        if (id.empty()) {
            state.SkipWithError("sbatch failed");
            return;
        }
        while (slurmCluster().job(id).find("|COMPLETED|") == std::string::npos) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        state.SetIterationTime(times.back());
    }
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2] * 1e3;
}

}  // namespace

static void BM_SlurmFanOutTriggerToDone(benchmark::State& state) {
    runFlow(state, "slurm");
}
BENCHMARK(BM_SlurmFanOutTriggerToDone)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_StandInVyrFanOutTriggerToDone(benchmark::State& state) {
    runFlow(state, "vyrsim");
}
BENCHMARK(BM_StandInVyrFanOutTriggerToDone)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_SlurmAloneSbatchToEnd(benchmark::State& state) {
    runCluster(state);
}
BENCHMARK(BM_SlurmAloneSbatchToEnd)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_SlurmOneJobSbatchToEnd(benchmark::State& state) {
    runOneJob(state);
}
BENCHMARK(BM_SlurmOneJobSbatchToEnd)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
