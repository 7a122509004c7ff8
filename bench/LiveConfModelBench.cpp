// How fast live reconfiguration builds its model of a hosts file and writes
// it back unchanged: a generated vyq.hosts of 2,000 and of 20,000 lines (a
// Host table with comments between its rows, host groups) is handed line by
// line to the model's listener, as the daemon's reader does, and the model is
// written to a working copy. Beside it the floor of any rewrite: `cp` of the
// same file. Host names are looked up as the daemon looks them up; a name
// server of the benchmark's own answers, so no figure waits on the network.
// Lines per second are the items.
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/liveconf/confListener.h"
#include "batchlib/liveconf/confModel.h"

extern char** environ;

namespace {

const int kHostsFile = 1;

int resolveAll(const char* host, const char* service, const struct addrinfo* hints,
               struct addrinfo** result) {
    struct addrinfo numeric {};
    if (hints != nullptr) {
        numeric = *hints;
    }
    numeric.ai_flags |= AI_NUMERICHOST;
    numeric.ai_family = AF_INET;
    int rc = getaddrinfo("127.0.0.1", service, &numeric, result);
    if (rc == 0 && host != nullptr && (numeric.ai_flags & AI_CANONNAME) != 0) {
        free((*result)->ai_canonname);
        (*result)->ai_canonname = strdup(host);
    }
    return rc;
}

struct HostFiles {
    std::string dir;
    std::string path[2];
    long lines[2] = {0, 0};

    HostFiles() {
        char templ[] = "/tmp/wkliveconfbench.XXXXXX";
        dir = mkdtemp(templ) != nullptr ? templ : "/tmp";
        NameServiceSetup setup{};
        setup.confDir = dir.c_str();
        if (initNameService_(&setup) != 0) {
            fprintf(stderr, "the name service did not start\n");
        }
        for (int size = 0; size < 2; ++size) {
            path[size] = dir + "/vyq.hosts." + std::to_string(size);
            lines[size] = write(path[size], size == 0 ? 2000 : 20000);
        }
    }
    ~HostFiles() {
        for (const std::string& file : path) {
            unlink(file.c_str());
        }
        unlink((dir + "/copy").c_str());
        rmdir(dir.c_str());
    }

    // About the wanted number of lines: a Host table of one row per line
    // with a comment every 50 rows, and a HostGroup table of one group per
    // 100 hosts.
    static long write(const std::string& file, int wanted) {
        FILE* out = fopen(file.c_str(), "w");
        if (out == nullptr) {
            return 0;
        }
        long lines = 0;
        fputs(
            "# Generated hosts of the live reconfiguration benchmark.\n\nBegin Host\n"
            "HOST_NAME     MXJ   JL/U   r1m       DISPATCH_WINDOW   # limits\n"
            "default       !     ()     ()        ()\n",
            out);
        lines += 5;
        int groups = wanted / 100;
        int hosts = wanted - groups - 12 - wanted / 50;
        for (int h = 0; h < hosts; ++h) {
            if (h % 50 == 0) {
                fprintf(out, "# rack %d\n", h / 50);
                ++lines;
            }
            fprintf(out, "host%05d     %d     ()     (3.5/4)   (8:00-18:00 20:00-22:00)\n", h,
                    h % 8 + 1);
            ++lines;
        }
        fputs("End Host\n\nBegin HostGroup\nGROUP_NAME    GROUP_MEMBER\n", out);
        lines += 4;
        for (int g = 0; g < groups; ++g) {
            fprintf(out, "group%04d     (host%05d host%05d host%05d)\n", g, g, g + 1, g + 2);
            ++lines;
        }
        fputs("End HostGroup\n", out);
        ++lines;
        fclose(out);
        return lines;
    }
};

HostFiles& files() {
    static HostFiles made;
    return made;
}

int64_t fileBytes(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void addType(int type, const char* section) {
    auto* op = static_cast<LiC_operationTable*>(calloc(1, sizeof(LiC_operationTable)));
    op->objectType = type;
    op->sectionName = strdup(section);
    op->fileId = kHostsFile;
    op->fileName = strdup("vyq.hosts");
    if (LiC_registerOperationTable(op) != 0) {
        LiC_freeOperationTable(LiC_asEntry_(op));
    }
}

// Reads the file into a fresh model and writes the model to the copy; false
// when a step fails.
bool roundTrip(const std::string& in, const std::string& out) {
    LiC_Psis_confMappingFile = LiC_createConfMappingFile();
    addType(2, "Host");
    addType(3, "HostGroup");
    bool ok = LiC_registerLineList(kHostsFile, listCreate("fileLineList")) == 0;
    FILE* file = fopen(in.c_str(), "r");
    char line[4096];
    while (ok && file != nullptr && fgets(line, sizeof line, file) != nullptr) {
        line[strcspn(line, "\n")] = '\0';
        ok = LiC_lineListenerFunc(kHostsFile, line, 1) == 0;
    }
    if (file != nullptr) {
        fclose(file);
    }
    LiC_finishConfFile(kHostsFile);
    FILE* copy = fopen(out.c_str(), "w");
    ok = ok && copy != nullptr;
    if (copy != nullptr) {
        LiC_Psis_writeFailed = 0;
        listDisplay(LiC_getLineListReg(kHostsFile)->lineList, LIST_TRAVERSE_FORWARD,
                    LiC_printLineEntry, copy);
        ok = fclose(copy) == 0 && ok && LiC_Psis_writeFailed == 0;
    }
    LiC_destroyConfMappingFile(LiC_Psis_confMappingFile);
    LiC_Psis_confMappingFile = nullptr;
    return ok;
}

std::string readAll(const std::string& path) {
    std::string text;
    FILE* in = fopen(path.c_str(), "r");
    if (in == nullptr) {
        return text;
    }
    char buffer[1 << 16];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, in)) > 0) {
        text.append(buffer, got);
    }
    fclose(in);
    return text;
}

void BM_LiveConfHostsRoundTrip(benchmark::State& state) {
    const std::string& path = files().path[state.range(0)];
    const std::string copy = files().dir + "/copy";
    setResolverHook_(resolveAll, nullptr);
    if (!roundTrip(path, copy) || readAll(copy) != readAll(path)) {
        state.SkipWithError("the copy differs from the file");
        setResolverHook_(nullptr, nullptr);
        return;
    }
    for (auto _ : state) {
        if (!roundTrip(path, copy)) {
            state.SkipWithError("the round trip failed");
            break;
        }
    }
    setResolverHook_(nullptr, nullptr);
    state.SetItemsProcessed(state.iterations() * files().lines[state.range(0)]);
    state.SetBytesProcessed(state.iterations() * fileBytes(path));
}
BENCHMARK(BM_LiveConfHostsRoundTrip)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the same file copied by cp.
void BM_CpHostsFile(benchmark::State& state) {
    const std::string& path = files().path[state.range(0)];
    const std::string copy = files().dir + "/copy";
    for (auto _ : state) {
        char* argv[] = {const_cast<char*>("cp"), const_cast<char*>(path.c_str()),
                        const_cast<char*>(copy.c_str()), nullptr};
        pid_t pid = 0;
        int status = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0 ||
            waitpid(pid, &status, 0) != pid || status != 0) {
            state.SkipWithError("cp failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * files().lines[state.range(0)]);
    state.SetBytesProcessed(state.iterations() * fileBytes(path));
}
BENCHMARK(BM_CpHostsFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
