// Batch jobs end to end: the real daemon submits each job with vqsub on the
// batch library's client, the stand-in master really runs it, and the daemon
// ends it from the event log. One flow of trivial jobs (`true`) fanned out, trigger
// to all Done, as jobs per second; a chain, as the time per step (from one
// job's start to the next one's, each job stamping its start); and for
// both the daemon's CPU per job and its resident memory.
//
// The daemon runs as a plain user (wkuser when this runs as root, else the
// caller), as an operator without root would run it: each job runs as the
// daemon's user. The "Su" figures run the daemon as root with jobs of
// wkuser, each submission through su. The "RealJobs" figures run the daemon
// as scripts/run.sh does, with the shipped configuration unchanged (root's
// jobs, the default log mask, worker count and log buffer).
#include <benchmark/benchmark.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
const char* const kServing = "The daemon is accepting client requests.";
const char* const kPlainUser = "wkuser";

enum class Shape { kFanOut, kChain };
enum class Mode { kPlainUser, kSu, kAsShipped };

// A flow of n batch jobs of the user: independent, or each after the one
// before. Chain jobs stamp their start (nanoseconds) into the stamps file of
// the folder they run in.
std::string batchFlow(const std::string& name, int n, Shape shape, const std::string& user) {
    const std::string full = "root:" + name;
    const std::string command =
        shape == Shape::kChain ? "date +%s%N &gt;&gt; stamps" : std::string("true");
    std::string defs;
    std::string activities;
    for (int i = 0; i < n; ++i) {
        const std::string job = full + ":j" + std::to_string(i);
        defs += "<JobDef ExecutionType=\"vyr\" Name=\"" + job + "\"><UserName Value=\"" + user +
                "\"/><JobCmdLine Value=\"" + command + "\"/></JobDef>";
        activities += "<ActivityDef Name=\"j" + std::to_string(i) +
                      "\" ImplementType=\"Job\" ImplementRefer=\"" + job + "\">";
        if (shape == Shape::kChain && i > 0) {
            activities += "<Events CombinationType=\"And\"><Event GeneratorType=\"vyr\">Done(" +
                          full + ":j" + std::to_string(i - 1) + ")</Event></Events>";
        }
        activities += "</ActivityDef>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Owner=\"root\">" + defs +
           "<TaskweaveDef Name=\"" + full + "\">" + activities + "</TaskweaveDef></TaskweaveReq>";
}

std::string call(const DaemonRunner& daemon, const std::string& service, const std::string& body) {
    return sendRequest(daemon.port(), service, body, {}, "root").body;
}

// What was appended to a file since the last look: the waits below follow
// logs that grow to megabytes, which read whole every few milliseconds
// took a core from the daemon on a loaded machine.
class FileTail {
  public:
    explicit FileTail(std::string path) : m_path(std::move(path)) {}
    // The text appended since the last call, whole lines only.
    std::string next() {
        std::ifstream in(m_path, std::ios::binary);
        if (!in) {
            return std::string();
        }
        in.seekg(static_cast<std::streamoff>(m_offset));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = text.rfind('\n');
        if (end == std::string::npos) {
            return std::string();
        }
        text.resize(end + 1);
        m_offset += text.size();
        return text;
    }

  private:
    std::string m_path;
    size_t m_offset = 0;
};

// The end of the instance, flow "root:" + flow: its history record, which
// follows every job's finish in the batch system's event log, then its state
// Done as the instance manager answers it. The instance manager's answer
// holds the whole instance, every job of it: asked every few milliseconds
// while the daemon took the last ends in, it cost the daemon as much as the
// jobs themselves, where the peer's run asks only for its suite's state. So
// it is asked once, after the history told the end; cpu and end are the
// daemon's CPU time and the time when the end was seen.
bool waitDone(const DaemonRunner& daemon, long id, const std::string& flow,
              const std::string& events, int jobs, int seconds, double& cpu,
              Clock::time_point& end) {
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    FileTail batchLog(events);
    for (int finished = 0; finished < jobs && Clock::now() < deadline;) {
        finished += countOf("\n" + batchLog.next(), "\n\"JOB_FINISH\"");
        if (finished < jobs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const std::string history = daemon.workDir() + "/history";
    const std::string record = "\"" + std::to_string(id) + ":root:" + flow + "\" \"Finished flow\"";
    std::map<std::string, FileTail> tails;
    bool ended = false;
    while (!ended && Clock::now() < deadline) {
        for (const std::string& name : entryNames(history)) {
            auto tail = tails.emplace(name, FileTail(history + "/" + name)).first;
            ended = ended || tail->second.next().find(record) != std::string::npos;
        }
        if (!ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    cpu = daemon.cpuSeconds();
    end = Clock::now();
    const std::string answer =
        call(daemon, "WKInstanceManager",
             "<WK_GetInstanceInfo><id>" + std::to_string(id) + "</id></WK_GetInstanceInfo>");
    return ended && answer.find("<state>2</state>") != std::string::npos &&
           answer.find("<state>") == answer.find("<state>2</state>");
}

bool accountExists(const char* name) {
    return getpwnam(name) != nullptr;
}

DaemonRunner::Options options(Mode mode) {
    const bool su = mode == Mode::kSu;
    DaemonRunner::Options o;
    if (mode == Mode::kAsShipped) {
        // What the tests' runner would change from conf/qn.conf, put back.
        o.conf = {{"QN_ADMINS", "root"},
                  {"QN_DEMO", "Y"},
                  {"QN_LOG_MASK", "LOG_INFO"},
                  {"QN_LOG_FLUSH_INTERVAL", "1000"},
                  {"QN_IM_POLICY_NOOFFLOWS", "1000000"}};
        return o;
    }
    // The run's own logging, as scripts/run.sh has it.
    o.conf = {{"QN_ADMINS", "root"},
              {"QN_DEMO", "Y"},
              {"QN_LOG_MASK", "LOG_INFO"},
              {"QN_EXECUTION_AGENT_THREADS", "5"},
              {"QN_IM_POLICY_NOOFFLOWS", "1000000"}};
    if (su) {
        // The test accounts have no login shell: su is given one.
        o.conf["QN_SU_COMMAND"] = "/bin/su -s /bin/sh - %u";
    }
    if (getuid() == 0 && !su) {
        const passwd* account = getpwnam(kPlainUser);
        o.commandPrefix = {"/usr/bin/setpriv", "--reuid=" + std::to_string(account->pw_uid),
                           "--regid=" + std::to_string(account->pw_gid), "--clear-groups"};
        o.runDirOwner = kPlainUser;
        // That user may not enter the folder of this checkout.
        o.copyProgramsToRunDir = true;
    }
    return o;
}

void runFlow(benchmark::State& state, Shape shape, Mode mode) {
    const int n = static_cast<int>(state.range(0));
    const bool su = mode == Mode::kSu;
    if (mode == Mode::kAsShipped && getuid() != 0) {
        state.SkipWithError("the shipped run is root's");
        return;
    }
    if (mode != Mode::kAsShipped && getuid() == 0 && !accountExists(kPlainUser)) {
        state.SkipWithError("the account wkuser is missing (scripts/test.sh makes it)");
        return;
    }
    if (su && getuid() != 0) {
        state.SkipWithError("the su path needs root");
        return;
    }
    // A daemon that is not root runs every job as itself, so its jobs name
    // it; the su path names wkuser while the daemon is root.
    const passwd* self = getpwuid(getuid());
    const std::string user = mode == Mode::kAsShipped ? std::string("root")
                             : su || getuid() == 0
                                 ? kPlainUser
                                 : std::string(self != nullptr ? self->pw_name : "");
    DaemonRunner daemon(options(mode));
    if (!daemon.start() || !daemon.waitForLog(kServing)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    const std::string submitted =
        call(daemon, "WKScheduler",
             "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" +
                 batchFlow("bench", n, shape, user) + "]]></xmlFlowDef></WK_SubmitFlow>");
    if (elementText(submitted, "return") != "0") {
        state.SkipWithError("the flow was refused");
        return;
    }
    const std::string events = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    const std::string stamps = daemon.dir().file("output/stamps");
    double cpu = 0;
    double wall = 0;
    int finishedBefore = 0;
    for (auto _ : state) {
        (void)unlink(stamps.c_str());
        const double before = daemon.cpuSeconds();
        const auto start = Clock::now();
        const std::string answer =
            call(daemon, "WKScheduler",
                 "<WK_TriggerFlow><flowName>root:bench</flowName><variableList></variableList>"
                 "</WK_TriggerFlow>");
        const long id = elementText(answer, "return") == "0"
                            ? std::stol(elementText(answer, "instanceId"))
                            : -1;
        double atEnd = 0;
        Clock::time_point end;
        if (id <= 0 ||
            !waitDone(daemon, id, "bench", events, finishedBefore + n, 1200, atEnd, end)) {
            state.SkipWithError("the instance did not end Done");
            break;
        }
        finishedBefore += n;
        wall = std::chrono::duration<double>(end - start).count();
        cpu = atEnd - before;
        state.SetIterationTime(wall);
    }
    state.counters["jobs_per_s"] = n / wall;
    state.counters["daemon_cpu_ms_per_job"] = cpu * 1e3 / n;
    state.counters["rss_kb"] = static_cast<double>(daemon.residentKb());
    state.counters["peak_rss_kb"] = static_cast<double>(daemon.peakResidentKb());
    if (shape == Shape::kChain) {
        std::vector<long long> starts;
        for (const std::string& line : readLines(stamps)) {
            starts.push_back(atoll(line.c_str()));
        }
        std::vector<double> steps;
        for (size_t i = 1; i < starts.size(); ++i) {
            steps.push_back(static_cast<double>(starts[i] - starts[i - 1]) / 1e6);
        }
        std::sort(steps.begin(), steps.end());
        if (!steps.empty()) {
            state.counters["step_ms_median"] = steps[steps.size() / 2];
            state.counters["step_ms_p90"] = steps[steps.size() * 9 / 10];
        }
    }
    daemon.stop();
}

}  // namespace

static void BM_BatchFanOutTriggerToDone(benchmark::State& state) {
    runFlow(state, Shape::kFanOut, Mode::kPlainUser);
}
BENCHMARK(BM_BatchFanOutTriggerToDone)
    ->ArgName("jobs")
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_BatchChainTriggerToDone(benchmark::State& state) {
    runFlow(state, Shape::kChain, Mode::kPlainUser);
}
BENCHMARK(BM_BatchChainTriggerToDone)
    ->ArgName("jobs")
    ->Arg(25)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_BatchFanOutThroughSu(benchmark::State& state) {
    runFlow(state, Shape::kFanOut, Mode::kSu);
}
BENCHMARK(BM_BatchFanOutThroughSu)
    ->Arg(100)
    ->Arg(500)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_BatchChainThroughSu(benchmark::State& state) {
    runFlow(state, Shape::kChain, Mode::kSu);
}
BENCHMARK(BM_BatchChainThroughSu)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_RealJobsFanOut(benchmark::State& state) {
    runFlow(state, Shape::kFanOut, Mode::kAsShipped);
}
BENCHMARK(BM_RealJobsFanOut)
    ->Arg(100)
    ->Arg(500)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_RealJobsChain(benchmark::State& state) {
    runFlow(state, Shape::kChain, Mode::kAsShipped);
}
BENCHMARK(BM_RealJobsChain)
    ->Arg(100)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A stop signal while jobs wait in the batch agent's queue (five workers, as
// an operator runs it) behind a batch system that takes 12 s over each
// submission: the time from SIGTERM to the daemon's end, then the restarted
// daemon's time to every job Done, and how many jobs the batch system took
// other than once (0 when each ran once).
static void BM_StopWithQueuedSubmissions(benchmark::State& state) {
    const int queued = static_cast<int>(state.range(0));
    // The workers hold one job each; the rest wait.
    const int jobs = queued + 5;
    if (getuid() != 0) {
        state.SkipWithError("the shipped run is root's");
        return;
    }
    DaemonRunner::Options o = options(Mode::kAsShipped);
    o.conf["QN_EXECUTION_AGENT_THREADS"] = "5";
    DaemonRunner daemon(o);
    if (!daemon.start() || !daemon.waitForLog(kServing)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    const std::string faults = daemon.etcDir() + "/sim.faults";
    writeFile(faults, "vqsub sleep 12\n");
    const std::string submitted = call(daemon, "WKScheduler",
                                       "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" +
                                           batchFlow("stop", jobs, Shape::kFanOut, "root") +
                                           "]]></xmlFlowDef></WK_SubmitFlow>");
    const std::string triggered =
        call(daemon, "WKScheduler",
             "<WK_TriggerFlow><flowName>root:stop</flowName><variableList></variableList>"
             "</WK_TriggerFlow>");
    if (elementText(submitted, "return") != "0" || elementText(triggered, "return") != "0") {
        state.SkipWithError("the flow was refused");
        return;
    }
    const long id = std::stol(elementText(triggered, "instanceId"));
    if (!daemon.waitForLog(std::to_string(queued) + " job submissions are waiting", 600)) {
        state.SkipWithError("the jobs did not queue");
        return;
    }
    double stop = 0;
    for (auto _ : state) {
        const auto signalled = Clock::now();
        kill(daemon.pid(), SIGTERM);
        const int status = daemon.waitForExit(600);
        stop = std::chrono::duration<double>(Clock::now() - signalled).count();
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the daemon did not end with 0");
            return;
        }
        state.SetIterationTime(stop);
    }
    state.counters["stop_s"] = stop;
    (void)unlink(faults.c_str());
    const auto restarted = Clock::now();
    const std::string events = daemon.workDir() + "/vyq/wkcluster/logdir/vyq.events";
    double atEnd = 0;
    Clock::time_point end;
    if (!daemon.start() || !daemon.waitForLog(kServing) ||
        !waitDone(daemon, id, "stop", events, jobs, 1200, atEnd, end)) {
        state.SkipWithError("the restarted daemon did not end the instance Done");
        return;
    }
    state.counters["restart_to_done_s"] = std::chrono::duration<double>(end - restarted).count();
    std::map<std::string, int> taken;
    for (const std::string& line : readLines(events)) {
        const size_t name = line.find(":root:stop:j");
        if (line.rfind("\"JOB_NEW\"", 0) == 0 && name != std::string::npos) {
            const size_t open = line.rfind('"', name);
            ++taken[line.substr(open + 1, line.find('"', name) - open - 1)];
        }
    }
    int notOnce = jobs - static_cast<int>(taken.size());
    for (const auto& entry : taken) {
        notOnce += entry.second != 1 ? 1 : 0;
    }
    state.counters["jobs_not_taken_once"] = notOnce;
    daemon.stop();
}
BENCHMARK(BM_StopWithQueuedSubmissions)
    ->ArgName("queued")
    ->Arg(400)
    ->Arg(2000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
