// What one cheap request costs the daemon: WK_GetJID from 1 and 8 clients, a
// new connection each, for a few seconds; the figures are the rate and the
// daemon's CPU (user and system, from /proc) per request. The same load with
// authentication on (the default: every request asks the companion program)
// and with every caller accepted (QN_DEMO), which leaves the request path on
// its own. Beside them, in the same run, the peer workflow server's ping
// (its client program started once per ping, as its users do), when the
// peer's programs are installed: its server's CPU per ping.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/DaemonRunner.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
const char* const kServing = "The daemon is accepting client requests.";
constexpr double kSeconds = 5.0;

double cpuOf(pid_t pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* f = fopen(path, "r");
    if (f == nullptr) {
        return -1;
    }
    char text[1024] = {};
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    const char* close = strrchr(text, ')');
    unsigned long user = 0;
    unsigned long system = 0;
    if (close == nullptr || sscanf(close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu",
                                   &user, &system) != 2) {
        return -1;
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The CPU of the processes the server started and still runs (the
// authentication companion, which answers over pipes).
double childrenCpu(pid_t server) {
    double sum = 0;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return 0;
    }
    while (struct dirent* entry = readdir(proc)) {
        char* end = nullptr;
        const long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        char path[64];
        snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        FILE* f = fopen(path, "r");
        if (f == nullptr) {
            continue;
        }
        char text[1024] = {};
        const size_t n = fread(text, 1, sizeof text - 1, f);
        fclose(f);
        text[n] = '\0';
        const char* close = strrchr(text, ')');
        int parent = 0;
        if (close != nullptr && sscanf(close + 2, "%*c %d", &parent) == 1 && parent == server) {
            const double cpu = cpuOf(static_cast<pid_t>(pid));
            sum += cpu > 0 ? cpu : 0;
        }
    }
    closedir(proc);
    return sum;
}

struct Load {
    long done = 0;
    long errors = 0;
    double seconds = 0;
    double cpu = 0;
    double childrenCpu = 0;
};

// `clients` threads call `one` for kSeconds; the server's CPU meanwhile.
template <typename One>
Load drive(pid_t server, int clients, One one) {
    std::atomic<long> done{0};
    std::atomic<long> errors{0};
    std::atomic<bool> stop{false};
    const double before = cpuOf(server);
    const double childrenBefore = childrenCpu(server);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
                (one() ? done : errors).fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    stop = true;
    for (std::thread& t : threads) {
        t.join();
    }
    Load load;
    load.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    load.cpu = cpuOf(server) - before;
    load.childrenCpu = childrenCpu(server) - childrenBefore;
    load.done = done;
    load.errors = errors;
    return load;
}

void report(benchmark::State& state, const Load& load) {
    const long all = load.done + load.errors;
    state.SetIterationTime(load.seconds);
    state.counters["requests_per_s"] = static_cast<double>(all) / load.seconds;
    state.counters["errors"] = static_cast<double>(load.errors);
    state.counters["server_cpu_us_per_request"] =
        all > 0 ? load.cpu * 1e6 / static_cast<double>(all) : 0;
    // The authentication companion's share, beside the server's own.
    state.counters["companion_cpu_us_per_request"] =
        all > 0 ? load.childrenCpu * 1e6 / static_cast<double>(all) : 0;
}

void cheapRequests(benchmark::State& state, bool authenticated) {
    const int clients = static_cast<int>(state.range(0));
    DaemonRunner::Options o;
    // The log mask the daemon ships with, as operators run it.
    o.conf["QN_LOG_MASK"] = "LOG_INFO";
    if (!authenticated) {
        o.conf["QN_DEMO"] = "Y";
    }
    DaemonRunner daemon(o);
    if (!daemon.start() || !daemon.waitForLog(kServing)) {
        state.SkipWithError("the daemon did not start");
        return;
    }
    const std::string request = buildRequest("WKServerInfoService", "<WK_GetJID/>");
    if (sendRaw(daemon.port(), request).status != 200) {
        state.SkipWithError("WK_GetJID was not answered with 200");
        return;
    }
    const int port = daemon.port();
    for (auto _ : state) {
        report(state,
               drive(daemon.pid(), clients, [&] { return sendRaw(port, request).status == 200; }));
    }
    daemon.stop();
}

// The peer's server on a port of its own in a folder of its own, stopped at the end.
class PeerServer {
  public:
    PeerServer() : m_port(DaemonRunner::freePort()) {
        const std::string home = m_home.path();
        const std::string port = std::to_string(m_port);
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(home.c_str()) != 0) {
                _exit(127);
            }
            setenv("ECF_HOME", home.c_str(), 1);
            setenv("ECF_PORT", port.c_str(), 1);
            if (freopen("/dev/null", "w", stdout) == nullptr ||
                freopen("/dev/null", "w", stderr) == nullptr) {
                _exit(127);
            }
            execlp("ecflow_server", "ecflow_server", "--port", port.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~PeerServer() {
        if (m_pid > 0) {
            // The peer's server keeps running on SIGTERM (it saves its state
            // and goes on); there is nothing of it to keep here.
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    PeerServer(const PeerServer&) = delete;
    PeerServer& operator=(const PeerServer&) = delete;

    pid_t pid() const { return m_pid; }
    // One ping through the peer's client program; true when it succeeded.
    bool ping() const {
        const std::string port = std::to_string(m_port);
        const char* argv[] = {"ecflow_client", "--host=localhost", nullptr, "--ping", nullptr};
        std::string portArg = "--port=" + port;
        argv[2] = portArg.c_str();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = -1;
        const int failed = posix_spawnp(&child, "ecflow_client", &actions, nullptr,
                                        const_cast<char* const*>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return failed == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    // Pings until one succeeds (the server is up) or ten seconds have passed.
    bool waitUp() const {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (ping()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

  private:
    TempDir m_home;
    int m_port;
    pid_t m_pid = -1;
};

}  // namespace

static void BM_CheapRequestDemo(benchmark::State& state) {
    cheapRequests(state, false);
}
BENCHMARK(BM_CheapRequestDemo)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_CheapRequestAuthenticated(benchmark::State& state) {
    cheapRequests(state, true);
}
BENCHMARK(BM_CheapRequestAuthenticated)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

static void BM_PeerPing(benchmark::State& state) {
    if (system("command -v ecflow_server >/dev/null && command -v ecflow_client >/dev/null") != 0) {
        state.SkipWithError("the peer's programs are not installed");
        return;
    }
    PeerServer peer;
    if (!peer.waitUp()) {
        state.SkipWithError("the peer's server did not answer");
        return;
    }
    const int clients = static_cast<int>(state.range(0));
    for (auto _ : state) {
        report(state, drive(peer.pid(), clients, [&] { return peer.ping(); }));
    }
}
BENCHMARK(BM_PeerPing)
    ->ArgName("clients")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
