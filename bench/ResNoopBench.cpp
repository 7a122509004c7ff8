// How long one request to the remote execution server takes: a change of
// directory sent with the protocol's request writer and its acknowledgement
// read back, on one open connection to the stand-in server on a thread of
// this process over the loopback address; beside it the library's no-op
// entry, the floor of a call. Each iteration is timed on its own; the median
// and the 99th percentile are reported as counters (microseconds).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "TimedCalls.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/res/resProtocol.h"
#include "batchlib/res/resRecords.h"
#include "resd/ResServer.h"

namespace {

int codeChdir(XDR* xdrs, void* path, VYRHeader* hdr) {
    return xdr_resChdir(xdrs, static_cast<char*>(path), hdr);
}

// The stand-in, the configuration and one acknowledged connection, made once.
struct ResSetup {
    std::unique_ptr<ResServer> server;
    std::string dir;
    int sock = -1;

    ResSetup() {
        char folder[] = "/tmp/resbenchXXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir = folder;
        server = std::make_unique<ResServer>();
        std::string error;
        if (!server->start("127.0.0.1", 0, &error)) {
            fprintf(stderr, "stand-in: %s\n", error.c_str());
            return;
        }
        std::ofstream(dir + "/vyr.conf")
            << "VYR_ENABLE_UXT=N\nVYR_AUTH=none\nVYR_CONFDIR=" << dir << "\nVYR_SERVERDIR=" << dir
            << "\nVYR_RES_PORT=" << server->port() << "\n";
        setenv("VYR_ENVDIR", dir.c_str(), 1);
        resetConfEnv_();
        if (vy_initRemoteExec(0, 1) < 0) {
            return;
        }
        sock = vy_openResConn("localhost");
        if (sock >= 0 && ensureResAck_("localhost") != 0) {
            sock = -1;
        }
    }
    ~ResSetup() {
        resetRemoteExec_();
        server.reset();
        std::remove((dir + "/vyr.conf").c_str());
        rmdir(dir.c_str());
    }
};

ResSetup& resSetup() {
    static ResSetup s;
    return s;
}

void BM_ResRequestRoundTrip(benchmark::State& state) {
    int sock = resSetup().sock;
    if (sock < 0) {
        state.SkipWithError("no connection to the stand-in server");
        return;
    }
    char path[RES_PATH_MAX] = "/";
    char buffer[1024];
    wkbench::timedCalls(
        state, 20000,
        [&] {
            return sendResRequest_(sock, RES_CHDIR, path, buffer, sizeof buffer, codeChdir,
                                   nullptr) == 0 &&
                   ackReturnCode_(sock) == 0;
        },
        [] { return vyerrno; });
}
BENCHMARK(BM_ResRequestRoundTrip)->Iterations(20000);

void BM_ResNoop(benchmark::State& state) {
    wkbench::timedCalls(
        state, 1000000, [] { return vy_resNoop() == 0; }, [] { return vyerrno; });
}
BENCHMARK(BM_ResNoop)->Iterations(1000000);

}  // namespace
