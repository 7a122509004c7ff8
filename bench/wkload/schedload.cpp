// Loads the scheduler of a running wksrv from several client threads: first
// COUNT flow definitions are submitted, then each is triggered once. For each
// phase it reports the rate, the answers that were not 0 and the daemon's CPU
// per request; then it checks that nothing was lost: every instance id the
// daemon acknowledged has its storage file under WORKDIR, and no id came twice.
//   schedload PORT THREADS COUNT WORKDIR [PID]
//   schedload 1966 8 1000 /tmp/wkrun/work
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "LoadClient.h"

namespace {

[[noreturn]] void usage() {
    fprintf(stderr, "usage: schedload PORT THREADS COUNT WORKDIR [PID]\n");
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

// A one-link flow of the calling user.
std::string definition(const std::string& user, int n) {
    const std::string name = user + ":load" + std::to_string(n);
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq MainEntry=\"" +
           name + "\" Operation=\"Schedule\"><JobDef ExecutionType=\"link\" Name=\"" + name +
           ":step\"><UserName Value=\"" + user + "\"/></JobDef><TaskweaveDef Name=\"" + name +
           "\"><ActivityDef Name=\"step\" ImplementType=\"Job\" ImplementRefer=\"" + name +
           ":step\"/></TaskweaveDef></TaskweaveReq>]]></xmlFlowDef></WK_SubmitFlow>";
}

std::string trigger(const std::string& user, int n) {
    return "<WK_TriggerFlow><flowName>" + user + ":load" + std::to_string(n) +
           "</flowName><variableList></variableList></WK_TriggerFlow>";
}

struct Phase {
    std::map<std::string, long> codes;  // "return" texts and how often
    std::vector<long> ids;              // acknowledged instance ids
    long failed = 0;                    // no answer or no status 200
};

// Sends request(n) for n in [0, count) from the threads, each request once.
Phase run(const char* title, const sockaddr_in& address, int threads, int count, long pid,
          const std::function<std::string(int)>& request) {
    Phase phase;
    std::mutex lock;
    std::atomic<int> next{0};
    const double cpuBefore = pid > 0 ? cpuSeconds(pid) : -1;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < threads; ++i) {
        clients.emplace_back([&] {
            for (int n = next++; n < count; n = next++) {
                std::string answer;
                const bool ok = oneRequest(address, request(n), &answer);
                std::lock_guard<std::mutex> guard(lock);
                if (!ok) {
                    ++phase.failed;
                    continue;
                }
                ++phase.codes[element(answer, "return")];
                const std::string id = element(answer, "instanceId");
                if (!id.empty() && atol(id.c_str()) > 0) {
                    phase.ids.push_back(atol(id.c_str()));
                }
            }
        });
    }
    for (std::thread& t : clients) {
        t.join();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpuAfter = pid > 0 ? cpuSeconds(pid) : -1;
    printf("%s: %d requests from %d threads in %.2f s, %.0f requests/s, %ld failed\n", title, count,
           threads, elapsed, count / elapsed, phase.failed);
    for (const auto& [code, times] : phase.codes) {
        printf("  return %s: %ld\n", code.c_str(), times);
    }
    if (cpuBefore >= 0 && cpuAfter >= 0) {
        printf("  daemon pid %ld: %.2f s CPU, %.0f us per request\n", pid, cpuAfter - cpuBefore,
               (cpuAfter - cpuBefore) * 1e6 / count);
    }
    return phase;
}

bool isFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        usage();
    }
    const int port = atoi(argv[1]);
    const int threads = atoi(argv[2]);
    const int count = atoi(argv[3]);
    const std::string workDir = argv[4];
    if (port <= 0 || port > 65535 || threads <= 0 || count <= 0) {
        usage();
    }
    const long pid = argc == 6 ? atol(argv[5]) : findDaemon(port);
    const std::string user = getenv("USER") != nullptr ? getenv("USER") : "root";
    const sockaddr_in address = loopback(port);

    run("submit", address, threads, count, pid,
        [&](int n) { return buildRequest("WKScheduler", definition(user, n)); });
    Phase triggers = run("trigger", address, threads, count, pid,
                         [&](int n) { return buildRequest("WKScheduler", trigger(user, n)); });

    std::set<long> seen;
    long twice = 0;
    long missing = 0;
    for (long id : triggers.ids) {
        twice += seen.insert(id).second ? 0 : 1;
        const std::string base = workDir + "/storage/flow_instance_storage/";
        const std::string file = std::to_string(id) + ".dat";
        if (!isFile(base + "active/" + file) && !isFile(base + "finished/" + file)) {
            ++missing;
        }
    }
    printf("instances acknowledged: %zu, ids given twice: %ld, without a storage file: %ld\n",
           triggers.ids.size(), twice, missing);
    return twice == 0 && missing == 0 ? 0 : 1;
}
