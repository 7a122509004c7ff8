// How long one job submission takes through the library's submission call
// (saveAndChangeJobSubReq of a plain request: the private copy, the user's
// side, the wire request and its job file, the caller's record, request 1
// and its reply) against the stand-in master on a thread of this process,
// beside a bare callmaster round trip of a header-only request. Each
// iteration is timed on its own; the median and the 99th percentile are
// reported (microseconds), and submissions per second as the rate.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "TimedCalls.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/masterCall.h"
#include "batchlib/comm/libServices.h"
#include "batchlib/comm/msgHeader.h"
#include "batchlib/submit/nameCache.h"
#include "batchlib/submit/submitCall.h"
#include "batchlib/xdr/jobSubReq.h"
#include "batchlib/xdr/submitReply.h"
#include "lim/LimServer.h"
#include "vqmaster/VqmServer.h"

namespace {

struct Setup {
    std::unique_ptr<LimServer> lim;
    std::unique_ptr<VqmServer> master;
    std::string dir;
    bool ok = false;

    Setup() {
        char folder[] = "/tmp/subbenchXXXXXX";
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
        std::ofstream(dir + "/vyr.conf")
            << "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" << dir << "\nVYR_SERVERDIR=" << dir
            << "\nVYR_LIM_PORT=" << lim->port() << "\nVYQ_VQM_PORT=" << master->port()
            << "\nVYQ_SHAREDIR=" << dir << "\nVYR_AUTH=none\n";
        setenv("VYR_ENVDIR", dir.c_str(), 1);
        setenv("VIRTUAL_HOSTNAME", "localhost", 1);
        setenv("VQSUB_QUIET", "y", 1);
        ok = vyq_init("subbench") == 0;
    }
    ~Setup() {
        delCachedFile();
        master.reset();
        lim.reset();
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
    wkbench::timedCalls(state, 5000, call, [] { return vyqerrno; });
    state.counters["per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SubmitPlainJob(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-ins");
        return;
    }
    std::string command = "sleep 10";
    timed(state, [&command] {
        jobSubReq req{};
        for (int& limit : req.rLimits) {
            limit = -1;
        }
        req.options = VYQ_SUB_JOB_NAME;
        req.jobName = const_cast<char*>("bench");
        req.command = command.data();
        req.numProcessors = req.maxNumProcessors = 1;
        req.warningTimePeriod = -1;
        req.userPriority = -1;
        submitReply reply{};
        int64_t id = saveAndChangeJobSubReq(&req, &reply);
        free(reply.text1);
        free(reply.text2);
        return id > 0;
    });
}
BENCHMARK(BM_SubmitPlainJob)->Iterations(2000)->UseRealTime();

// A header-only request the stand-in answers with code 0: the bare round
// trip the submission's one message costs.
void BM_CallmasterRoundTrip(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-ins");
        return;
    }
    timed(state, [] {
        char buffer[64];
        XDR xdrs;
        xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
        VYRHeader hdr{};
        defaultVYRHeader_(&hdr);
        hdr.opcode = 9;
        bool ok = xdr_VYRHeader(&xdrs, &hdr) != 0;
        int length = static_cast<int>(xdr_getpos(&xdrs));
        xdr_destroy(&xdrs);
        char* body = nullptr;
        ok = ok && callmaster(nullptr, buffer, length, &body, &hdr, nullptr, 0, nullptr) >= 0;
        free(body);
        return ok;
    });
}
BENCHMARK(BM_CallmasterRoundTrip)->Iterations(2000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
