// Triggers COUNT instances of one published flow of a running wksrv from
// several client threads, each request sent as soon as the thread's last one
// was answered, then waits until every instance it was given is in finished/
// (its file there and none left in active/), or until SECONDS have passed since
// the first trigger. It prints one line of
// NAME=VALUE fields for scripts:
//   triggered  instances acknowledged      failed  triggers not acknowledged
//   trigger_s  first trigger to the last answer
//   finished   instances in finished/ at the end
//   all_s      first trigger to the last one in finished/ (">SECONDS" when not all were)
//   cpu_s      the daemon's CPU (user + system) over the same span
//   cpu_ms     cpu_s per acknowledged instance, in milliseconds
// With -a it ends once the triggers are answered, for instances that wait
// (finished and all_s then count nothing).
//   trigload [-a] PORT THREADS COUNT FLOW WORKDIR SECONDS [PID]
//   trigload 1966 8 2000 root:chain /tmp/run/work 900
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"

namespace {

[[noreturn]] void usage() {
    fprintf(stderr, "usage: trigload [-a] PORT THREADS COUNT FLOW WORKDIR SECONDS [PID]\n");
    exit(2);
}

// The text of the first element of that name in an answer, or empty.
std::string element(const std::string& answer, const std::string& name) {
    const std::string open = "<" + name + ">";
    size_t from = answer.find(open);
    if (from == std::string::npos) {
        return std::string();
    }
    from += open.size();
    size_t to = answer.find("</" + name + ">", from);
    return to == std::string::npos ? std::string() : answer.substr(from, to - from);
}

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const bool answeredOnly = argc > 1 && std::string(argv[1]) == "-a";
    if (answeredOnly) {
        --argc;
        ++argv;
    }
    if (argc != 7 && argc != 8) {
        usage();
    }
    const int port = atoi(argv[1]);
    const int threads = atoi(argv[2]);
    const int count = atoi(argv[3]);
    const std::string flow = argv[4];
    const std::string storage = std::string(argv[5]) + "/storage/flow_instance_storage/";
    const double limit = atof(argv[6]);
    if (port <= 0 || port > 65535 || threads <= 0 || count <= 0 || limit <= 0) {
        usage();
    }
    const long pid = argc == 8 ? atol(argv[7]) : findDaemon(port);
    if (pid <= 0) {
        fprintf(stderr, "trigload: no daemon listens on port %d\n", port);
        return 1;
    }
    const sockaddr_in address = loopback(port);
    const std::string request = buildRequest(
        "WKScheduler", "<WK_TriggerFlow><flowName>" + flow +
                           "</flowName><variableList></variableList></WK_TriggerFlow>");

    std::mutex lock;
    std::vector<long> ids;
    std::atomic<int> next{0};
    std::atomic<long> failed{0};
    const double cpuBefore = cpuSeconds(pid);
    const Clock::time_point start = Clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < threads; ++i) {
        clients.emplace_back([&] {
            for (int n = next++; n < count && secondsSince(start) < limit; n = next++) {
                std::string answer;
                const long id =
                    oneRequest(address, request, &answer) && element(answer, "return") == "0"
                        ? atol(element(answer, "instanceId").c_str())
                        : 0;
                if (id <= 0) {
                    ++failed;
                    continue;
                }
                std::lock_guard<std::mutex> guard(lock);
                ids.push_back(id);
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    const double triggerSeconds = secondsSince(start);

    // Only the instances not seen finished yet are looked at again.
    std::vector<long> waiting = answeredOnly ? std::vector<long>() : ids;
    for (;;) {
        std::vector<long> still;
        for (long id : waiting) {
            const std::string file = std::to_string(id) + ".dat";
            if (!isFile(storage + "finished/" + file) || isFile(storage + "active/" + file)) {
                still.push_back(id);
            }
        }
        waiting.swap(still);
        if (answeredOnly || waiting.empty() || secondsSince(start) >= limit) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double allSeconds = secondsSince(start);
    const double cpu = cpuSeconds(pid) - cpuBefore;
    const size_t done = ids.size() - waiting.size();
    char all[32];
    if (waiting.empty() && static_cast<long>(ids.size()) == count) {
        snprintf(all, sizeof all, "%.2f", allSeconds);
    } else {
        snprintf(all, sizeof all, ">%.0f", limit);
    }
    printf("triggered=%zu failed=%ld trigger_s=%.2f finished=%zu all_s=%s cpu_s=%.2f cpu_ms=%.2f\n",
           ids.size(), failed.load(), triggerSeconds, done, all, cpu,
           ids.empty() ? 0.0 : cpu * 1000.0 / static_cast<double>(ids.size()));
    const bool allTriggered = static_cast<long>(ids.size()) == count;
    return (answeredOnly ? allTriggered : waiting.empty()) ? 0 : 1;
}
