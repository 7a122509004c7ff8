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

// The inode of the socket listening on the port, from the kernel's socket tables.
std::string listeningInode(int port) {
    char wanted[8];
    snprintf(wanted, sizeof wanted, "%04X", port);
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // column titles
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            size_t colon = local.rfind(':');
            if (state == "0A" && colon != std::string::npos && local.substr(colon + 1) == wanted) {
                return inode;
            }
        }
    }
    return std::string();
}

// The process holding the listening socket of the port, or -1.
long findDaemon(int port) {
    std::string inode = listeningInode(port);
    if (inode.empty()) {
        return -1;
    }
    std::string target = "socket:[" + inode + "]";
    DIR* proc = opendir("/proc");
    if (proc == nullptr) {
        return -1;
    }
    long found = -1;
    while (found < 0) {
        struct dirent* entry = readdir(proc);
        if (entry == nullptr) {
            break;
        }
        char* end = nullptr;
        long pid = strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) {
            continue;
        }
        std::string fdDir = std::string("/proc/") + entry->d_name + "/fd";
        DIR* fds = opendir(fdDir.c_str());
        if (fds == nullptr) {
            continue;
        }
        while (struct dirent* fd = readdir(fds)) {
            char link[64] = {};
            std::string path = fdDir + "/" + fd->d_name;
            ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
            if (n > 0 && target == link) {
                found = pid;
                break;
            }
        }
        closedir(fds);
    }
    closedir(proc);
    return found;
}

// User plus system CPU of the process in seconds, or -1.
double cpuSeconds(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name may hold blanks; the fields after it are counted from its ")".
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string skip;
    // Fields 3 to 13 come before utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) {
        fields >> skip;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One request on its own connection; true when the answer's status is 200.
bool oneRequest(const sockaddr_in& address, const std::string& request) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    struct timeval limit {};
    limit.tv_sec = 30;
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int on = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    bool ok = connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    size_t sent = 0;
    while (ok && sent < request.size()) {
        ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            ok = false;
            break;
        }
        sent += static_cast<size_t>(n);
    }
    std::string answer;
    while (ok) {
        char buffer[16384];
        ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            answer.append(buffer, static_cast<size_t>(n));
        }
    }
    close(s);
    return ok && answer.compare(0, 13, "HTTP/1.0 200 ") == 0;
}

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

    const char* user = getenv("USER") != nullptr ? getenv("USER") : "root";
    std::string request = "POST /" + service +
                          " HTTP/1.0\nContent-Length: " + std::to_string(body.size()) +
                          "\nQN-ClientIntVersion: 10.201\nQN-UserName: " + user + "\n\n" + body;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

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
