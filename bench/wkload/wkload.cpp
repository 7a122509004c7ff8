// Drives a running wksrv with one request per connection from several client
// threads and reports the rate, the errors and the daemon's CPU per request:
//   wkload PORT THREADS SECONDS SERVICE BODY [PID]
//   wkload 1966 8 10 WKServerInfoService '<WK_GetJID/>'
// Without PID the daemon is found as the process that listens on PORT; its CPU
// time is read from /proc/<pid>/stat before and after the run.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"

namespace {

[[noreturn]] void usage() {
    fprintf(stderr, "usage: wkload PORT THREADS SECONDS SERVICE BODY [PID]\n");
    exit(2);
}

struct Counters {
    std::atomic<long> done{0};
    std::atomic<long> errors{0};
};

// One client thread's answer times in microseconds.
using Latencies = std::vector<long>;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6 && argc != 7) {
        usage();
    }
    int port = atoi(argv[1]);
    int threads = atoi(argv[2]);
    double seconds = atof(argv[3]);
    std::string service = argv[4];
    std::string body = argv[5];
    if (port <= 0 || port > 65535 || threads <= 0 || seconds <= 0) {
        usage();
    }
    long pid = argc == 7 ? atol(argv[6]) : findDaemon(port);

    std::string request = buildRequest(service, body);
    sockaddr_in address = loopback(port);

    if (!oneRequest(address, request)) {
        fprintf(stderr, "wkload: the daemon on port %d does not answer the request with 200\n",
                port);
        return 1;
    }

    Counters counters;
    std::atomic<bool> stop{false};
    std::vector<Latencies> latencies(static_cast<size_t>(threads));
    double cpuBefore = pid > 0 ? cpuSeconds(pid) : -1;
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < threads; ++i) {
        clients.emplace_back([&, i] {
            Latencies& mine = latencies[static_cast<size_t>(i)];
            while (!stop.load(std::memory_order_relaxed)) {
                auto begin = std::chrono::steady_clock::now();
                if (!oneRequest(address, request)) {
                    counters.errors.fetch_add(1, std::memory_order_relaxed);
                }
                mine.push_back(
                    static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                          std::chrono::steady_clock::now() - begin)
                                          .count()));
                counters.done.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread& t : clients) {
        t.join();
    }
    double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double cpuAfter = pid > 0 ? cpuSeconds(pid) : -1;

    long done = counters.done.load();
    printf("threads %d, %.1f s: %ld requests, %.0f requests/s, %ld errors\n", threads, elapsed,
           done, static_cast<double>(done) / elapsed, counters.errors.load());
    Latencies all;
    for (const Latencies& mine : latencies) {
        all.insert(all.end(), mine.begin(), mine.end());
    }
    if (!all.empty()) {
        std::sort(all.begin(), all.end());
        auto at = [&all](double share) {
            return all[static_cast<size_t>(share * static_cast<double>(all.size() - 1))];
        };
        printf("answer time: median %ld us, 99%% %ld us, longest %ld us\n", at(0.5), at(0.99),
               all.back());
    }
    if (cpuBefore >= 0 && cpuAfter >= 0 && done > 0) {
        double used = cpuAfter - cpuBefore;
        printf("daemon pid %ld: %.2f s CPU, %.1f us per request\n", pid, used,
               used * 1e6 / static_cast<double>(done));
    } else {
        printf("daemon CPU unknown (no process found listening on port %d)\n", port);
    }
    return 0;
}
