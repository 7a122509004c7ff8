// What the engine costs per job, taken through the real daemon: one flow of
// link jobs (which run no process) from its trigger to its Done, as a fan-out
// of independent jobs and as a chain, and a job array of link elements; the
// figure is the daemon's CPU time (user and system, from /proc) divided by the
// jobs or elements. Also the answer time of WK_GetInstanceInfo for a large
// instance, and 200 small chains triggered together, first trigger to the
// last instance Done.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kServing = "The daemon is accepting client requests.";

enum class Shape { kFanOut, kChain, kArray };

// A flow of root's with n link jobs: independent, each after the one before,
// or one job array of n elements.
std::string linkFlow(const std::string& name, int n, Shape shape) {
    const std::string full = "root:" + name;
    std::string defs;
    std::string activities;
    if (shape == Shape::kArray) {
        defs = "<JobDef ExecutionType=\"link\" Name=\"" + full + ":items\"/>";
        activities = "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + full +
                     ":items\" IndexList=\"[1-" + std::to_string(n) + "]\"/>";
    } else {
        for (int i = 0; i < n; ++i) {
            const std::string job = full + ":j" + std::to_string(i);
            defs += "<JobDef ExecutionType=\"link\" Name=\"" + job + "\"/>";
            activities += "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + job + "\">";
            if (shape == Shape::kChain && i > 0) {
                activities +=
                    "<Events CombinationType=\"And\"><Event GeneratorType=\"link\">Done(" + full +
                    ":j" + std::to_string(i - 1) + ")</Event></Events>";
            }
            activities += "</ActivityDef>";
        }
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           defs + "<TaskweaveDef Name=\"" + full + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& request,
                 const std::string& inner) {
    return sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                       {}, "root")
        .body;
}

bool submitFlow(const DaemonRunner& daemon, const std::string& document) {
    return elementText(
               call(daemon, "WKScheduler", "WK_SubmitFlow",
                    "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>"),
               "return") == "0";
}

long trigger(const DaemonRunner& daemon, const std::string& flow) {
    const std::string answer =
        call(daemon, "WKScheduler", "WK_TriggerFlow",
             "<flowName>root:" + flow + "</flowName><variableList></variableList>");
    return elementText(answer, "return") == "0" ? std::stol(elementText(answer, "instanceId")) : -1;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The instance's file has moved among the finished ones (the storage moves
// it a few seconds after the end, which the wall time includes), checked
// every 5 ms.
// Asking the daemon instead (WK_GetInstanceInfo) would put the cost of
// writing out the whole instance on every poll into the daemon's figure.
bool waitFinished(const DaemonRunner& daemon, long id, int seconds) {
    const std::string storage = daemon.workDir() + "/storage/flow_instance_storage/";
    const std::string name = std::to_string(id) + ".dat";
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (exists(storage + "finished/" + name) && !exists(storage + "active/" + name)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Done as the instance manager answers it (state 2), asked every 20 ms: for
// small instances, whose answer costs the daemon little.
bool waitDone(const DaemonRunner& daemon, long id, int seconds) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        const std::string answer = call(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                                        "<id>" + std::to_string(id) + "</id>");
        const size_t state = answer.find("<state>");
        if (state != std::string::npos && answer.compare(state, 9, "<state>2<") == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The daemon logs as operators run it: the level mask of the shipped
// configuration (conf/qn.conf), not the debug mask the tests read. Debug lines
// cost a write each, several per job; WK_BENCH_LOG_MASK names another mask
// (LOG_DEBUG, say) to take the figures with them.
std::string logMask() {
    const char* mask = getenv("WK_BENCH_LOG_MASK");
    return mask != nullptr && *mask != '\0' ? mask : "LOG_INFO";
}

DaemonRunner::Options options() {
    DaemonRunner::Options o;
    o.conf = {{"QN_ADMINS", "root"},
              {"QN_DEMO", "Y"},
              {"QN_IM_POLICY_NOOFFLOWS", "1000000"},
              {"QN_LOG_MASK", logMask()}};
    // Every instance's end is mailed (FlowStateMailWhen "End" by default), one
    // start of the mail program each; WK_BENCH_MAILPROG names another program
    // (say /bin/true) to see what those starts cost.
    const char* mail = getenv("WK_BENCH_MAILPROG");
    if (mail != nullptr && *mail != '\0') {
        o.conf["QN_MAILPROG"] = mail;
    }
    return o;
}

// Jobs a CPU figure is taken over at least (in whole instances).
constexpr int kJobsPerFigure = 4000;

void runFlow(benchmark::State& state, Shape shape) {
    const int n = static_cast<int>(state.range(0));
    DaemonRunner daemon(options());
    if (!daemon.start() || !daemon.waitForLog(kServing)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    if (!submitFlow(daemon, linkFlow("bench", n, shape))) {
        state.SkipWithError("the flow was refused");
        return;
    }
    // The daemon's CPU time is read in clock ticks (10 ms): a small flow runs
    // several instances one after another, each to its end, so that the
    // figure per job is not mostly a tick's rounding.
    const int runs = std::max(1, kJobsPerFigure / n);
    double cpu = 0;
    double wall = 0;
    for (auto _ : state) {
        for (int run = 0; run < runs; ++run) {
            const double before = daemon.cpuSeconds();
            const auto start = Clock::now();
            const long id = trigger(daemon, "bench");
            if (id <= 0 || !waitFinished(daemon, id, 600)) {
                state.SkipWithError("the instance did not end");
                return;
            }
            wall = std::chrono::duration<double>(Clock::now() - start).count();
            cpu += daemon.cpuSeconds() - before;
            // One answer for a 10,000-job instance takes seconds on a busy
            // machine: asked outside the CPU window.
            if (!waitDone(daemon, id, 120)) {
                state.SkipWithError("the instance did not end Done");
                return;
            }
        }
        state.SetIterationTime(wall);
    }
    state.counters["daemon_cpu_us_per_job"] = cpu * 1e6 / (static_cast<double>(n) * runs);
    state.counters["instances"] = runs;
    state.counters["wall_ms"] = wall * 1e3;
    daemon.stop();
}

}  // namespace

static void BM_LinkFanOutTriggerToDone(benchmark::State& state) {
    runFlow(state, Shape::kFanOut);
}
BENCHMARK(BM_LinkFanOutTriggerToDone)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_LinkChainTriggerToDone(benchmark::State& state) {
    runFlow(state, Shape::kChain);
}
BENCHMARK(BM_LinkChainTriggerToDone)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_LinkJobArrayTriggerToDone(benchmark::State& state) {
    runFlow(state, Shape::kArray);
}
BENCHMARK(BM_LinkJobArrayTriggerToDone)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The memory an active instance takes per job: a manual job that nobody
// completes, and n link jobs waiting for its Done. The daemon's resident
// size once the instance is active and settled, less the size before its
// trigger (the definition is there already), per job.
static void BM_MemoryPerActiveJobInstance(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DaemonRunner daemon(options());
    std::string defs = "<JobDef ExecutionType=\"manual\" Name=\"root:mem:gate\"/>";
    std::string activities =
        "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"root:mem:gate\"></ActivityDef>";
    for (int i = 0; i < n; ++i) {
        const std::string job = "root:mem:j" + std::to_string(i);
        defs += "<JobDef ExecutionType=\"link\" Name=\"" + job + "\"/>";
        activities += "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + job +
                      "\"><Events CombinationType=\"And\"><Event GeneratorType=\"manual\">"
                      "Done(root:mem:gate)</Event></Events></ActivityDef>";
    }
    const std::string document =
        "<TaskweaveReq MainEntry=\"root:mem\" Operation=\"Schedule\" Owner=\"root\">" + defs +
        "<TaskweaveDef Name=\"root:mem\">" + activities + "</TaskweaveDef></TaskweaveReq>";
    if (!daemon.start() || !daemon.waitForLog(kServing) || !submitFlow(daemon, document)) {
        state.SkipWithError("the daemon or the flow failed");
        return;
    }
    // The growth of the resident size from one trigger to the instance
    // being active and settled, per job.
    auto activeInstanceGrowth = [&]() {
        const long before = daemon.residentKb();
        const long id = trigger(daemon, "mem");
        const std::string active = daemon.workDir() + "/storage/flow_instance_storage/active/" +
                                   std::to_string(id) + ".dat";
        const auto deadline = Clock::now() + std::chrono::seconds(300);
        while (!exists(active) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Settled: the same size five times in a row, 200 ms apart, with the
        // daemon idle meanwhile (a large instance's setup has pauses in which
        // the size stays put: writing its file, for one).
        long last = -1;
        double lastCpu = -1;
        for (int same = 0; same < 5 && Clock::now() < deadline;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            const long now = daemon.residentKb();
            const double cpu = daemon.cpuSeconds();
            same = now == last && cpu - lastCpu < 0.02 ? same + 1 : 0;
            last = now;
            lastCpu = cpu;
        }
        return static_cast<double>(last - before) * 1024.0 / n;
    };
    double perJob = 0;
    double perJobSecond = 0;
    for (auto _ : state) {
        perJob = activeInstanceGrowth();
        // A second instance of the same flow, the first still active: what
        // the first trigger also leaves on the definitions once (each job
        // definition's first-instance attributes) is not counted again.
        perJobSecond = activeInstanceGrowth();
    }
    state.counters["bytes_per_active_job"] = perJob;
    state.counters["bytes_per_active_job_second_instance"] = perJobSecond;
    daemon.stop();
}
// Three sizes: the figure per job should not grow with the instance.
BENCHMARK(BM_MemoryPerActiveJobInstance)
    ->Arg(2000)
    ->Arg(10000)
    ->Arg(20000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The answer time of WK_GetInstanceInfo for an ended instance of 1,000 and
// 10,000 link jobs, and the answer's size. The first answer comes right after
// the instance's end, from the instance the storage was handed at its end
// (a daemon that does not hand it over loads the file just written); the
// loop's figure is that of an instance listed again.
static void BM_InstanceInfoOfLinkJobs(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    DaemonRunner daemon(options());
    if (!daemon.start() || !daemon.waitForLog(kServing) ||
        !submitFlow(daemon, linkFlow("info", n, Shape::kFanOut))) {
        state.SkipWithError("the daemon or the flow failed");
        return;
    }
    const long id = trigger(daemon, "info");
    if (id <= 0 || !waitFinished(daemon, id, 600) || !waitDone(daemon, id, 120)) {
        state.SkipWithError("the instance did not end Done");
        return;
    }
    // The answer is read into one text kept from one answer to the next, as
    // a client that follows an instance would keep it: a fresh text of 9 MB
    // for each answer costs this client more than the daemon's whole answer
    // (every page of it a page fault), which is not what is measured here.
    const std::string request = buildRequest(
        "WKInstanceManager",
        "<WK_GetInstanceInfo><id>" + std::to_string(id) + "</id></WK_GetInstanceInfo>", {}, "root");
    std::string raw;
    // The body's length, or 0 for an answer that is not a whole listing.
    auto ask = [&]() -> size_t {
        ClientConnection connection(daemon.port());
        if (!connection.send(request) || !connection.readAll(raw)) {
            return 0;
        }
        const size_t body = raw.find("\n\n");
        const std::string end = "</WK_GetInstanceInfoResponse>\r\n\r\n";
        if (raw.compare(0, 13, "HTTP/1.0 200 ") != 0 || body == std::string::npos ||
            raw.size() < end.size() || raw.compare(raw.size() - end.size(), end.size(), end) != 0) {
            return 0;
        }
        return raw.size() - body - 2;
    };
    double cpu = daemon.cpuSeconds();
    const auto start = Clock::now();
    size_t bytes = ask();
    state.counters["first_answer_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.counters["first_answer_daemon_cpu_ms"] = (daemon.cpuSeconds() - cpu) * 1e3;
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    ask();
    cpu = daemon.cpuSeconds();
    for (auto _ : state) {
        bytes = ask();
        if (bytes == 0) {
            state.SkipWithError("an answer was not a whole listing");
            break;
        }
    }
    state.counters["answer_bytes"] = static_cast<double>(bytes);
    // On a busy machine the answer time is mostly waiting; the daemon's own
    // CPU per answer is the steadier figure.
    state.counters["daemon_cpu_ms_per_answer"] =
        benchmark::Counter((daemon.cpuSeconds() - cpu) * 1e3, benchmark::Counter::kAvgIterations);
    daemon.stop();
}
BENCHMARK(BM_InstanceInfoOfLinkJobs)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Triggers `count` instances of the flow from `clients` connections at once
// and gives their ids in the order the triggers were made (-1 for a refusal).
// Triggers `count` instances of the flow from `clients` connections at once.
// With `await`, each client then waits for the instances it triggered to end
// Done, as a client that triggers and follows its own work would; the
// answer is whether every instance did. `triggered` is when the last trigger
// was answered.
static bool triggerTogether(const DaemonRunner& daemon, const std::string& flow, int count,
                            int clients, bool await, Clock::time_point* triggered = nullptr) {
    std::atomic<int> next{0};
    std::atomic<int> answered{0};
    std::atomic<bool> whole{true};
    // Written by the one thread whose answer was the last; read after the joins.
    Clock::time_point last;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<long> mine;
            for (int n = next++; n < count; n = next++) {
                mine.push_back(trigger(daemon, flow));
                if (++answered == count) {
                    last = Clock::now();
                }
            }
            for (long id : mine) {
                if (id <= 0 || (await && !waitDone(daemon, id, 600))) {
                    whole = false;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    if (triggered != nullptr) {
        *triggered = last;
    }
    return whole;
}

// 200 instances of a 10-job chain triggered together: the first trigger to
// the last instance Done, then SIGTERM to the daemon's exit with that backlog.
// The argument is the number of clients that trigger side by side, each then
// waiting for its own instances: with one, each trigger waits for the answer
// to the one before (and for its instance file to reach the disk); with many,
// as when busy clients trigger at once, the daemon takes the triggers
// together.
static void BM_TwoHundredChainsTogether(benchmark::State& state) {
    const int clients = static_cast<int>(state.range(0));
    DaemonRunner daemon(options());
    if (!daemon.start() || !daemon.waitForLog(kServing) ||
        !submitFlow(daemon, linkFlow("small", 10, Shape::kChain))) {
        state.SkipWithError("the daemon or the flow failed");
        return;
    }
    double wall = 0;
    double triggers = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Clock::time_point triggered;
        if (!triggerTogether(daemon, "small", 200, clients, true, &triggered)) {
            state.SkipWithError("an instance did not end Done");
            return;
        }
        wall = std::chrono::duration<double>(Clock::now() - start).count();
        triggers = std::chrono::duration<double>(triggered - start).count();
        state.SetIterationTime(wall);
    }
    // The shutdown with a fresh backlog of the same size.
    (void)triggerTogether(daemon, "small", 200, clients, false);
    const auto stopping = Clock::now();
    daemon.stop();
    state.counters["first_trigger_to_last_done_ms"] = wall * 1e3;
    // The part of it the 200 answers to the triggers took.
    state.counters["triggers_ms"] = triggers * 1e3;
    state.counters["sigterm_to_exit_ms"] =
        std::chrono::duration<double>(Clock::now() - stopping).count() * 1e3;
}
BENCHMARK(BM_TwoHundredChainsTogether)
    ->Arg(1)
    ->Arg(20)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
