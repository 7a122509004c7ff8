// How long the daemon's one master request takes: the user group query
// (vyq_usergrpinfo: the master's name from the stand-in load daemon, a TCP
// connect, the handshake, request 7 and its reply) against the stand-in
// master on a thread of this process, beside a bare TCP connect and echo of
// one small message on the loopback address. Each iteration is timed on its
// own; the median and the 99th percentile are reported (microseconds).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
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
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/groupQuery.h"
#include "lim/LimServer.h"
#include "vqmaster/VqmServer.h"

namespace {

// The stand-ins and the library's configuration, made once.
struct Setup {
    std::unique_ptr<LimServer> lim;
    std::unique_ptr<VqmServer> master;
    std::string dir;
    // Stays false when any step of the constructor fails; the benchmark checks it and skips itself
    // rather than measure a half-made setup.
    bool ok = false;

    Setup() {
        char folder[] = "/tmp/grpbenchXXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir = folder;
        LimServer::Options options;
        options.masterName = "localhost";
        lim = std::make_unique<LimServer>(options);
        master = std::make_unique<VqmServer>(VqmServer::Options{});
        std::string error;
        if (!lim->start(&error) || !master->start(&error)) {
            fprintf(stderr, "stand-in: %s\n", error.c_str());
            return;
        }
        // Two groups, which is the count the timed query checks for.
        master->setGroups({{"wkgrp", 0, "bob carol", "ann"}, {"other", 0, "dave", ""}});
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before vyq_init runs.
        std::ofstream(dir + "/vyr.conf")
            << "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" << dir << "\nVYR_SERVERDIR=" << dir
            << "\nVYR_LIM_PORT=" << lim->port() << "\nVYQ_VQM_PORT=" << master->port()
            << "\nVYQ_SHAREDIR=" << dir << "\n";
        setenv("VYR_ENVDIR", dir.c_str(), 1);
        setenv("VIRTUAL_HOSTNAME", "localhost", 1);
        ok = vyq_init("grpbench") == 0;
    }
    // The configuration file goes first, since rmdir removes only an empty folder.
    ~Setup() {
        master.reset();
        lim.reset();
        std::remove((dir + "/vyr.conf").c_str());
        rmdir(dir.c_str());
    }
};

// Built on the first call and kept until the process exits, so its cost falls outside the timed
// calls.
Setup& setup() {
    static Setup s;
    return s;
}

template <typename Call>
void timed(benchmark::State& state, Call call) {
    // The error number is passed as a function so that it is read when asked for, not once before
    // the calls begin.
    wkbench::timedCalls(state, 20000, call, [] { return vyqerrno; });
}

void BM_UserGroupQuery(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-ins");
        return;
    }
    timed(state, [] {
        int count = 0;
        return vyq_usergrpinfo(nullptr, &count, 0x2018) != nullptr && count == 2;
    });
}
BENCHMARK(BM_UserGroupQuery)->Iterations(3000);

// A listener that echoes what each connection sends, on a thread.
struct Echo {
    int listener = -1;
    // Zero until the listener is ready, so it also tells the benchmark that setup failed.
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread thread;

    Echo() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sin;
        // Binding to port 0 lets the kernel pick a free port; getsockname then overwrites sin with
        // the address that holds it.
        if (bind(listener, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin) != 0 ||
            listen(listener, 128) != 0 ||
            getsockname(listener, reinterpret_cast<struct sockaddr*>(&sin), &length) != 0) {
            return;
        }
        port = ntohs(sin.sin_port);
        thread = std::thread([this] {
            while (!stop.load()) {
                struct pollfd p = {listener, POLLIN, 0};
                // The timeout makes the loop look at stop again at least every 100 ms when no
                // client connects.
                if (poll(&p, 1, 100) <= 0) {
                    continue;
                }
                int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                char buffer[64];
                // Connections are served one after another, with one read and one write each. A
                // failed accept gives n = -1, which skips the write.
                ssize_t n = fd >= 0 ? read(fd, buffer, sizeof buffer) : -1;
                if (n > 0) {
                    ssize_t put = write(fd, buffer, static_cast<size_t>(n));
                    (void)put;
                }
                if (fd >= 0) {
                    close(fd);
                }
            }
        });
    }
    // The thread is joined before the listener closes, because it polls that descriptor until it
    // sees stop. It is not joinable if the constructor returned early.
    ~Echo() {
        stop.store(true);
        if (thread.joinable()) {
            thread.join();
        }
        close(listener);
    }
};

void BM_TcpConnectAndEcho(benchmark::State& state) {
    // Static storage lets the lambda below use echo without capturing it.
    static Echo echo;
    if (echo.port == 0) {
        state.SkipWithError("no echo listener");
        return;
    }
    timed(state, [] {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in sin {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sin.sin_port = htons(static_cast<uint16_t>(echo.port));
        // The whole array is sent: 33 characters of text and 7 zero bytes, 40 in all, which fits
        // the echo's 64-byte buffer.
        char message[40] = "a request header and a short body";
        char back[40];
        // The chain stops at the first step that fails, and the socket is closed either way.
        bool ok = connect(fd, reinterpret_cast<struct sockaddr*>(&sin), sizeof sin) == 0 &&
                  write(fd, message, sizeof message) == static_cast<ssize_t>(sizeof message) &&
                  read(fd, back, sizeof back) > 0;
        close(fd);
        return ok;
    });
}
BENCHMARK(BM_TcpConnectAndEcho)->Iterations(3000);

}  // namespace

BENCHMARK_MAIN();
