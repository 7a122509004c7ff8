// How fast the job information reader takes a query's records: 10,000 jobs
// of the stand-in batch system's table, streamed by the stand-in master on a
// thread of this process, read one record at a time (vyq_readjobinfo: receive,
// decode, copy into the record), beside reading the same stream's messages
// without decoding them (readNextPacket alone). Records per second are the
// items processed.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "batchlib/base/confEnv.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/calls/batchInit.h"
#include "batchlib/calls/jobInfoQueries.h"
#include "batchlib/calls/jobInfoReader.h"
#include "batchlib/calls/masterCall.h"
#include "lim/LimServer.h"
#include "vqmaster/VqmServer.h"
#include "vyr/JobTable.h"
#include "vyr/SimLog.h"

namespace {

// Both the number of jobs written to the table and the number each benchmark insists on reading
// back.
constexpr int kJobs = 10000;

// The order of the steps matters: the job table is filled before the master starts, the servers
// start before the configuration is written because it needs their ports, and vyq_init comes last
// because it needs the configuration. Any early return leaves ok false, which makes the benchmarks
// skip.
struct Setup {
    std::unique_ptr<LimServer> lim;
    std::unique_ptr<VqmServer> master;
    std::string dir;
    bool ok = false;

    Setup() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/jobreadbenchXXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir = folder;
        vysim::SimConf conf;
        conf.stateDir = dir + "/sim";
        mkdir(conf.stateDir.c_str(), 0700);
        mkdir(conf.jobsDir().c_str(), 0700);
        {
            // The lock lives in a block of its own so that it is released before the master starts
            // on the same state. If it is not held, no job is written and the benchmarks' count
            // check reports it.
            vysim::StateLock lock(conf);
            for (int id = 1; id <= kJobs && lock.held(); ++id) {
                vysim::JobEntry entry;
                entry.id = id;
                entry.name = "job" + std::to_string(id);
                entry.user = "ann";
                entry.queue = "normal";
                entry.state = vysim::kRun;
                entry.submit.command = "sleep 100";
                vysim::saveEntry(conf, entry);
            }
        }
        LimServer::Options options;
        options.masterName = "localhost";
        lim = std::make_unique<LimServer>(options);
        VqmServer::Options masterOptions;
        masterOptions.state = conf;
        master = std::make_unique<VqmServer>(masterOptions);
        std::string error;
        // The master is not started when the load daemon fails, so the error text belongs to the
        // one that failed.
        if (!lim->start(&error) || !master->start(&error)) {
            fprintf(stderr, "stand-in: %s\n", error.c_str());
            return;
        }
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before vyq_init runs.
        std::ofstream(dir + "/vyr.conf")
            << "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" << dir << "\nVYR_SERVERDIR=" << dir
            << "\nVYR_LIM_PORT=" << lim->port() << "\nVYQ_VQM_PORT=" << master->port()
            << "\nVYQ_SHAREDIR=" << dir << "\n";
        // The 1 overwrites a value already in the environment, so an installed configuration is
        // not used by mistake.
        setenv("VYR_ENVDIR", dir.c_str(), 1);
        setenv("VIRTUAL_HOSTNAME", "localhost", 1);
        ok = vyq_init("jobreadbench") == 0;
    }
    // The servers go before their folder does. The error code form of remove_all reports a failure
    // without throwing, which a destructor must not do.
    ~Setup() {
        master.reset();
        lim.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Built on the first call, outside the timed loops, and shared by both benchmarks until the
// process ends.
Setup& setup() {
    static Setup s;
    return s;
}

void BM_ReadRecords(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-ins");
        return;
    }
    for (auto _ : state) {
        // The query is inside the timed loop, here and in the benchmark below, so the two figures
        // differ by the reading alone.
        if (vyq_startjobinfo(0, nullptr, "all", nullptr, nullptr, 0) != kJobs) {
            state.SkipWithError("the query did not name every job");
            return;
        }
        int read = 0;
        // A null ends the loop whatever its cause; the count afterwards tells a full read from a
        // broken one.
        while (vyq_readjobinfo(nullptr) != nullptr) {
            ++read;
        }
        if (read != kJobs) {
            state.SkipWithError("a record was lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond)->Iterations(5);

// Starts the same query but takes the messages from the library's channel directly. Set against
// BM_ReadRecords, it shows what decoding and copying add.
void BM_ReadStreamBytes(benchmark::State& state) {
    if (!setup().ok) {
        state.SkipWithError("no stand-ins");
        return;
    }
    for (auto _ : state) {
        if (vyq_startjobinfo(0, nullptr, "all", nullptr, nullptr, 0) != kJobs) {
            state.SkipWithError("the query did not name every job");
            return;
        }
        int read = 0;
        for (;;) {
            char* body = nullptr;
            VYRHeader hdr{};
            if (readNextPacket(&body, 10, &hdr, jobInfoChan_) < 0) {
                break;
            }
            // Each message arrives in a buffer that this loop has to free, or 10,000 of them would
            // pile up per iteration.
            free(body);
            ++read;
        }
        // The library's reader did not take part in this stream, so its shared channel variable is
        // reset by hand before the next query.
        jobInfoChan_ = -1;
        if (read != kJobs) {
            state.SkipWithError("a message was lost");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_ReadStreamBytes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
