// How fast the users and hosts files are read: a generated hosts file of
// 10,000 host lines, 300 host groups of ten hosts and 30 partitions of ten
// hosts, and a users file of 10,000 users, each also at three and ten times
// the size (at ten: 100,000 host lines, 3,000 groups and 300 partitions,
// still of ten hosts each). A larger file is larger in lines and in members
// alike: groups of a hundred hosts would hold more work per line than the
// smaller file does, and a reader that stays linear would look super-linear
// per line. Groups and partitions together stay below the tables' 4,096.
// The hosts file at three times the size has already taken the step from
// tables that stay in the processor's cache to tables that do not: the cost
// per line from three to ten times shows whether the reader is linear, the
// step from one to three what the cache gives.
// Names are checked (options 1) against a cluster of as many hosts, through
// the library's name service with a resolver that answers at once, as a name
// cache or a hosts file would. The readers' name index off (as a plain read
// is) and on (as daemons that read large files switch it). The hosts file is
// read warm (again at once, its tables and name cache still in the cache as
// far as they fit) and cold (the caches filled with other data before each
// read, as a daemon meets a reconfiguration after other work). The small
// size runs first, so the large one cannot leave it a fragmented heap; for
// figures to compare, run each case in its own process (--benchmark_filter).
// Beside `wc -l` of the same files, the floor of any reader that looks at
// every line. Lines per second are the items, over wall time.
#include <benchmark/benchmark.h>
#include <netdb.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/base/confPreproc.h"
#include "batchlib/base/sharedConf.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/comm/clusterConf.h"
#include "batchlib/comm/sockAddr.h"
#include "batchlib/conf/hostsReader.h"
#include "batchlib/conf/usersReader.h"

namespace {

// The sizes, in times the small file; a benchmark's first argument.
constexpr int kScales[] = {1, 3, 10};
constexpr int kSizes = 3;

int sizeIndex(int64_t scale) {
    for (int size = 0; size < kSizes; ++size) {
        if (kScales[size] == scale) {
            return size;
        }
    }
    return 0;
}

// The files of one size, written once into a folder that goes at exit.
struct ConfFiles {
    std::string dir;
    std::string hosts[kSizes];
    std::string users[kSizes];
    long hostLines[kSizes] = {0, 0, 0};
    long userLines[kSizes] = {0, 0, 0};

    ConfFiles() {
        char templ[] = "/tmp/wkconfbench.XXXXXX";
        dir = mkdtemp(templ) != nullptr ? templ : "/tmp";
        // Only what stops a read reaches the log.
        openLogFiles_("confbench", dir.c_str(), 0, "LOG_CRIT");
        for (int size = 0; size < kSizes; ++size) {
            int scale = kScales[size];
            hosts[size] = dir + "/vyq.hosts." + std::to_string(scale);
            users[size] = dir + "/vyq.users." + std::to_string(scale);
            hostLines[size] = writeHosts(hosts[size], scale);
            userLines[size] = writeUsers(users[size], scale);
        }
    }
    ~ConfFiles() {
        for (int size = 0; size < kSizes; ++size) {
            unlink(hosts[size].c_str());
            unlink(users[size].c_str());
        }
        std::string logs = "rm -f '" + dir + "'/confbench.log.*";
        if (system(logs.c_str()) != 0) {
            fprintf(stderr, "could not remove the logs of %s\n", dir.c_str());
        }
        rmdir(dir.c_str());
    }

    static long put(FILE* out, const std::string& line) {
        fputs(line.c_str(), out);
        fputc('\n', out);
        return 1;
    }
    // Every kind of line grows with the scale, the groups and partitions in
    // their number, never in their members.
    static long writeHosts(const std::string& path, int scale) {
        FILE* out = fopen(path.c_str(), "w");
        if (out == nullptr) {
            return 0;
        }
        const int numHosts = 10000 * scale;
        const int numGroups = 300 * scale;
        const int numParts = 30 * scale;
        const int perGroup = 10;
        long lines = put(out, "Begin Host") + put(out, "HOST_NAME MXJ JL/U DISPATCH_WINDOW");
        lines += put(out, "default ! () ()");
        for (int h = 1; h <= numHosts; ++h) {
            lines += put(out, "h" + std::to_string(h) + " " + std::to_string(h % 16 + 1) +
                                  " 2 (8:00-18:00)");
        }
        lines += put(out, "End Host");
        lines += put(out, "Begin HostGroup") + put(out, "GROUP_NAME GROUP_MEMBER");
        for (int g = 0; g < numGroups; ++g) {
            std::string members;
            for (int k = 0; k < perGroup; ++k) {
                members += (k ? " h" : "h") + std::to_string((g * perGroup + k) % numHosts + 1);
            }
            lines += put(out, "hg" + std::to_string(g) + " (" + members + ")");
        }
        lines += put(out, "End HostGroup");
        for (int p = 0; p < numParts; ++p) {
            std::string members;
            for (int k = 0; k < perGroup; ++k) {
                members += (k ? " h" : "h") + std::to_string(p * perGroup + k + 1);
            }
            lines += put(out, "Begin HostPartition");
            lines += put(out, "HPART_NAME = hp" + std::to_string(p));
            lines += put(out, "HOSTS = " + members);
            lines += put(out, "USER_SHARES = [default, 1]");
            lines += put(out, "End HostPartition");
        }
        fclose(out);
        return lines;
    }
    static long writeUsers(const std::string& path, int scale) {
        FILE* out = fopen(path.c_str(), "w");
        if (out == nullptr) {
            return 0;
        }
        long lines = put(out, "Begin User") +
                     put(out, "USER_NAME MAX_JOBS JL/P MAX_PEND_JOBS MAX_PEND_SLOTS PRIORITY");
        for (int u = 1; u <= 10000 * scale; ++u) {
            lines += put(out, "u" + std::to_string(u) + " " + std::to_string(u % 100 + 1) +
                                  " () 50 () " + std::to_string(u % 7));
        }
        lines += put(out, "End User");
        fclose(out);
        return lines;
    }
};

int64_t fileBytes(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

ConfFiles& files() {
    static ConfFiles made;
    return made;
}

// A cluster information record with the built-in load indices, one host
// type and one model.
vyInfo* benchInfo() {
    static vyInfo* info = [] {
        auto* made = static_cast<vyInfo*>(calloc(1, sizeof(vyInfo)));
        made->nRes = builtInResCount_;
        made->resTable = const_cast<resItem*>(builtInRes);
        for (int i = 0; i < builtInResCount_; ++i) {
            made->loadIndexCount +=
                (builtInRes[i].flags & RES_DYNAMIC) != 0 && builtInRes[i].valueType == RES_NUMERIC;
        }
        made->nTypes = 1;
        strcpy(made->hostTypes[0], "LINUX64");
        made->nModels = 1;
        strcpy(made->hostModels[0], "X86_64");
        made->cpuFactor[0] = 1.0f;
        return made;
    }();
    return info;
}

// The cluster of hosts h1 to hN, all static servers.
clusterConf* benchCluster(int size) {
    static clusterConf clusters[kSizes];
    static std::vector<clusterHostEntry> hosts[kSizes];
    if (hosts[size].empty()) {
        int count = 10000 * kScales[size];
        hosts[size].resize(static_cast<size_t>(count));
        for (int h = 0; h < count; ++h) {
            clusterHostEntry& entry = hosts[size][static_cast<size_t>(h)];
            snprintf(entry.hostName, sizeof entry.hostName, "h%d", h + 1);
            entry.hostModel = const_cast<char*>("X86_64");
            entry.hostType = const_cast<char*>("LINUX64");
            entry.isServer = 1;
        }
        clusters[size].numHosts = count;
        clusters[size].hosts = hosts[size].data();
    }
    return &clusters[size];
}

// The name server of the benchmark: hN is 10.x.y.z, at once.
int lookupName(const char* host, const char* service, const struct addrinfo* hints,
               struct addrinfo** result) {
    if (host == nullptr || host[0] != 'h' || host[1] == '\0' ||
        strspn(host + 1, "0123456789") != strlen(host + 1)) {
        return EAI_NONAME;
    }
    int n = atoi(host + 1);
    char address[32];
    snprintf(address, sizeof address, "10.%d.%d.%d", (n >> 16) & 255, (n >> 8) & 255, n & 255);
    struct addrinfo numeric {};
    if (hints != nullptr) {
        numeric = *hints;
    }
    numeric.ai_flags |= AI_NUMERICHOST;
    numeric.ai_family = AF_UNSPEC;
    int rc = getaddrinfo(address, service, &numeric, result);
    if (rc == 0 && (numeric.ai_flags & AI_CANONNAME) != 0) {
        free((*result)->ai_canonname);
        (*result)->ai_canonname = strdup(host);
    }
    return rc;
}

int lookupAddress(const struct sockaddr*, socklen_t, char*, socklen_t, char*, socklen_t, int) {
    return EAI_NONAME;
}

// Fills the processor's caches with other data: larger than the last-level
// cache of any processor this runs on, written so that no line of the
// reader's stays.
void evictCaches() {
    static std::vector<char> other(size_t{256} << 20);
    static char round = 0;
    ++round;
    for (size_t i = 0; i < other.size(); i += 64) {
        other[i] = round;
    }
    benchmark::DoNotOptimize(other.data());
}

void BM_ReadHosts(benchmark::State& state) {
    int size = sizeIndex(state.range(0));
    bool indexed = state.range(1) != 0;
    bool cold = state.range(2) != 0;
    const std::string& path = files().hosts[size];
    confHandle* handle = vy_getconf(path.c_str());
    if (handle == nullptr) {
        state.SkipWithError("no hosts file");
        return;
    }
    setResolverHook_(&lookupName, &lookupAddress);
    if (indexed) {
        nameIndexOn(0);
    }
    clusterConf* cluster = benchCluster(size);
    clusterConf* kept = cConf;
    cConf = cluster;
    // One read before the clock: the first fills the name cache and grows the
    // heap, and a size measured in one iteration would be measured cold
    // where another is measured warm.
    if (vyq_readhost(handle, benchInfo(), 1, cluster) == nullptr) {
        state.SkipWithError("the warm-up read failed");
    }
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            evictCaches();
            state.ResumeTiming();
        }
        hostsFileConf* conf = vyq_readhost(handle, benchInfo(), 1, cluster);
        if (conf == nullptr || conf->numHosts != cluster->numHosts) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(conf->hosts);
        state.counters["groups"] = conf->numHgroups;
        state.counters["partitions"] = conf->numHparts;
    }
    cConf = kept;
    if (indexed) {
        nameIndexOff();
    }
    setResolverHook_(nullptr, nullptr);
    freeConfHandle_(handle);
    state.SetItemsProcessed(state.iterations() * files().hostLines[size]);
    state.SetBytesProcessed(state.iterations() * fileBytes(path));
}
BENCHMARK(BM_ReadHosts)
    ->ArgsProduct({{1, 3, 10}, {0, 1}, {0, 1}})
    ->ArgNames({"scale", "index", "cold"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The users reader, names taken as written (options 0: the password
// database is not what is measured), the name index off and on.
void BM_ReadUsers(benchmark::State& state) {
    int size = sizeIndex(state.range(0));
    bool indexed = state.range(1) != 0;
    if (indexed) {
        nameIndexOn(0);
    }
    const std::string& path = files().users[size];
    confHandle* handle = vy_getconf(path.c_str());
    if (handle == nullptr) {
        state.SkipWithError("no users file");
        return;
    }
    for (auto _ : state) {
        usersFileConf* conf = vyq_readuser(handle, 0, nullptr);
        if (conf == nullptr || conf->numUsers != 10000 * kScales[size]) {
            state.SkipWithError("the read failed");
            break;
        }
        benchmark::DoNotOptimize(conf->users);
    }
    freeConfHandle_(handle);
    if (indexed) {
        nameIndexOff();
    }
    state.SetItemsProcessed(state.iterations() * files().userLines[size]);
}
BENCHMARK(BM_ReadUsers)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->ArgNames({"scale", "index"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// wc -l of the same files, the process start included.
void BM_WcLines(benchmark::State& state) {
    int size = sizeIndex(state.range(0));
    bool users = state.range(1) != 0;
    const std::string& path = users ? files().users[size] : files().hosts[size];
    std::string command = "wc -l < '" + path + "'";
    for (auto _ : state) {
        FILE* pipe = popen(command.c_str(), "r");
        long counted = 0;
        if (pipe == nullptr || fscanf(pipe, "%ld", &counted) != 1) {
            state.SkipWithError("wc failed");
            if (pipe != nullptr) {
                pclose(pipe);
            }
            break;
        }
        pclose(pipe);
        benchmark::DoNotOptimize(counted);
    }
    state.SetItemsProcessed(state.iterations() *
                            (users ? files().userLines[size] : files().hostLines[size]));
    state.SetBytesProcessed(state.iterations() * fileBytes(path));
}
BENCHMARK(BM_WcLines)
    ->ArgsProduct({{1, 10}, {0, 1}})
    ->ArgNames({"scale", "users"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
