// How long one question to the load information daemon takes: request 5
// (the master's information) through the library's call over UDP and over
// TCP to the stand-in load daemon on a thread of this process, beside a bare
// UDP echo of the same bytes (the request out, the reply's bytes back) on the
// loopback address. Each iteration is timed on its own; the median and the
// 99th percentile are reported as counters (microseconds).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TimedCalls.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/limCalls.h"
#include "lim/LimServer.h"

namespace {

int codeMaster(XDR* xdrs, void* record, VYRHeader* hdr) {
    return xdr_masterInfo(xdrs, static_cast<masterInfo*>(record), hdr);
}

// The stand-in and the library's configuration, made once.
struct Setup {
    std::unique_ptr<LimServer> server;
    std::string dir;
    bool ok = false;

    Setup() {
        char folder[] = "/tmp/limbenchXXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir = folder;
        LimServer::Options options;
        options.masterName = "localhost";
        server = std::make_unique<LimServer>(options);
        std::string error;
        if (!server->start(&error)) {
            fprintf(stderr, "stand-in: %s\n", error.c_str());
            return;
        }
        std::ofstream(dir + "/vyr.conf")
            << "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" << dir << "\nVYR_SERVERDIR=" << dir
            << "\nVYR_LIM_PORT=" << server->port() << "\n";
        setenv("VYR_ENVDIR", dir.c_str(), 1);
        setenv("VIRTUAL_HOSTNAME", "localhost", 1);
        ok = initenv_(nullptr, nullptr) == 0;
    }
    ~Setup() {
        server.reset();
        std::remove((dir + "/vyr.conf").c_str());
        rmdir(dir.c_str());
    }
};

Setup& setup() {
    static Setup s;
    return s;
}

template <typename Call>
void timed(benchmark::State& state, Call call) {
    wkbench::timedCalls(state, 100000, call, [] { return vyerrno; });
}

void BM_LimRequest5Udp(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-in");
        return;
    }
    timed(state, [] {
        masterInfo info{};
        return callLim_(5, nullptr, nullptr, &info, codeMaster, nullptr, LIM_LOCAL, nullptr) == 0;
    });
}
BENCHMARK(BM_LimRequest5Udp)->Iterations(20000);

void BM_LimRequest5Tcp(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-in");
        return;
    }
    timed(state, [] {
        masterInfo info{};
        return callLimTcpOnly_(5, nullptr, nullptr, &info, codeMaster, nullptr, 0, nullptr) == 0;
    });
}
// Every call is a connection of its own, which leaves a socket in TIME_WAIT
// for a minute: a bounded count keeps the run from using up the ephemeral
// ports, which would make the figure one of the kernel's port search.
BENCHMARK(BM_LimRequest5Tcp)->Iterations(3000);

// The same bytes over a bare UDP socket pair: the 16-byte request out, the
// 48-byte reply of request 5 back.
void BM_BareUdpEcho(benchmark::State& state) {
    int server = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_in sin {};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof sin;
    bind(server, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin);
    getsockname(server, reinterpret_cast<struct sockaddr*>(&sin), &length);
    std::atomic<bool> stop{false};
    std::thread echo([&] {
        char buffer[2048];
        char reply[48] = {};
        while (!stop.load()) {
            struct sockaddr_in from {};
            socklen_t fromLength = sizeof from;
            ssize_t n = recvfrom(server, buffer, sizeof buffer, 0,
                                 reinterpret_cast<struct sockaddr*>(&from), &fromLength);
            if (n > 0) {
                sendto(server, reply, sizeof reply, 0, reinterpret_cast<struct sockaddr*>(&from),
                       fromLength);
            }
        }
    });
    int client = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    char request[16] = {};
    char reply[2048];
    timed(state, [&] {
        if (sendto(client, request, sizeof request, 0, reinterpret_cast<struct sockaddr*>(&sin),
                   sizeof sin) != sizeof request) {
            return false;
        }
        return recv(client, reply, sizeof reply, 0) > 0;
    });
    stop.store(true);
    sendto(client, request, 1, 0, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin);
    echo.join();
    close(client);
    close(server);
}
BENCHMARK(BM_BareUdpEcho)->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
