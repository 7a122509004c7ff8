// How fast a file goes to another host through the remote execution server:
// copyFile of a local file to hostA, where the stand-in server (a thread of
// this process on the loopback address) starts the file server task and
// writes the copy; beside it the system's cp of the same file on this host.
// Two sizes; the figure to read is bytes_per_second (MB/s).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/batchlib/support/ResolverHook.h"
#include "batchlib/base/confEnv.h"
#include "batchlib/res/remoteFiles.h"
#include "batchlib/res/remoteTasks.h"
#include "batchlib/res/resProtocol.h"
#include "resd/ResServer.h"

extern char** environ;

namespace {

struct CopySetup {
    std::unique_ptr<ResServer> server;
    ResolverHook dns;
    std::string dir;
    bool ready = false;

    CopySetup() {
        char folder[] = "/tmp/copybenchXXXXXX";
        if (mkdtemp(folder) == nullptr) {
            return;
        }
        dir = folder;
        dns.add("hostA", "127.0.0.1", "hosta");
        dns.add("hosta", "127.0.0.1", "hosta");
        // This host under a name of its own, so hostA is the other one.
        setenv("VIRTUAL_HOSTNAME", "benchself", 1);
        dns.add("benchself", "127.0.0.1", "benchself");
        server = std::make_unique<ResServer>();
        std::string error;
        if (!server->start("127.0.0.1", 0, &error)) {
            fprintf(stderr, "stand-in: %s\n", error.c_str());
            return;
        }
        if (symlink(WK_BENCH_SIM_DIR "/nios", (dir + "/nios").c_str()) != 0) {
            return;
        }
        std::ofstream(dir + "/vyr.conf")
            << "VYR_ENABLE_UXT=N\nVYR_AUTH=none\nVYR_CONFDIR=" << dir << "\nVYR_SERVERDIR=" << dir
            << "\nVYR_RES_PORT=" << server->port() << "\n";
        setenv("VYR_ENVDIR", dir.c_str(), 1);
        resetConfEnv_();
        ready = vy_initRemoteExec(0, 1) >= 0;
    }
    ~CopySetup() {
        resetRemoteFiles_();
        resetRemoteTasks_();
        resetRemoteExec_();
        server.reset();
        for (const char* name : {"/vyr.conf", "/nios", "/src", "/dst"}) {
            std::remove((dir + name).c_str());
        }
        rmdir(dir.c_str());
    }

    std::string source(long bytes) {
        std::string path = dir + "/src";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string block(1 << 20, 'x');
        for (long left = bytes; left > 0; left -= static_cast<long>(block.size())) {
            out.write(block.data(), left < static_cast<long>(block.size()) ? left : block.size());
        }
        return path;
    }
};

CopySetup& setup() {
    static CopySetup s;
    return s;
}

void BM_CopyFileToHost(benchmark::State& state) {
    CopySetup& s = setup();
    if (!s.ready) {
        state.SkipWithError("no stand-in remote execution server");
        return;
    }
    long bytes = state.range(0) << 20;
    std::string source = s.source(bytes);
    std::string dest = s.dir + "/dst";
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        state.PauseTiming();
        unlink(dest.c_str());
        xferRequest r;
        initXferRequest(&r);
        bool parsed =
            parseRemoteFileSpec(source.c_str(), &r.srcUser, &r.srcHost, &r.srcPath) == 0 &&
            parseRemoteFileSpec(("hostA:" + dest).c_str(), &r.dstUser, &r.dstHost, &r.dstPath) == 0;
        state.ResumeTiming();
        if (!parsed || copyFile(&r, buffer.data(), XF_NEWFILE) != 0) {
            state.SkipWithError("copyFile failed");
            freeXferRequest(&r);
            break;
        }
        freeXferRequest(&r);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_CopyFileToHost)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SystemCp(benchmark::State& state) {
    CopySetup& s = setup();
    long bytes = state.range(0) << 20;
    std::string source = s.source(bytes);
    std::string dest = s.dir + "/dst";
    for (auto _ : state) {
        state.PauseTiming();
        unlink(dest.c_str());
        state.ResumeTiming();
        char* argv[] = {const_cast<char*>("cp"), source.data(), dest.data(), nullptr};
        pid_t pid = -1;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_SystemCp)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
