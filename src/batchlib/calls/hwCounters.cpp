/*
 * Collects hardware counters for one process through perf events, and for the processor sockets
 * through model-specific registers or mapped PCI configuration space. The first successful request
 * reads the processor layout, opens or programs the sources and marks the shared g_hw as
 * initialised; later requests only read. A request with a null array releases the sources and
 * clears that mark. The entry point takes root rights for the work and gives the caller's
 * effective user back before it returns. The processor model chosen during setup decides which
 * path setup, reading and release follow.
 */
#include "batchlib/calls/hwCounters.h"

#include <fcntl.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/vyLog.h"
#include "batchlib/comm/procHelpers.h"

namespace {

enum { kMaxSockets = 4, kMaxCpus = 128, kCoreCounters = 15, kSpacesPerSocket = 8 };

// type and config are handed to the kernel as they stand. required tells whether a failed open
// ends the setup or merely leaves that counter at 0.
struct CoreEvent {
    uint32_t type;
    uint64_t config;
    bool required;
};

// The order matters, because the results are picked by position. The required entries, 0, 1 and 9
// to 14, are exactly those that feed the returned counters.
const CoreEvent kCoreEvents[kCoreCounters] = {
    {0, 0, true},        {0, 1, true},        {0, 2, false},       {0, 3, false},
    {0, 4, false},       {0, 5, false},       {0, 6, false},       {4, 0x80F0, false},
    {4, 0x143, false},   {4, 0x532010, true}, {4, 0x538010, true}, {4, 0x534010, true},
    {4, 0x531010, true}, {4, 0x530111, true}, {4, 0x530211, true},
};

struct Collection {
    bool initialised = false;
    int family = 0;
    int model = 0;
    int cpus = 0;
    int cores = 0;
    int threadsPerCore = 0;
    int sockets = 0;
    // Indexed by order of discovery and holding the "physical id" of the socket, which need not
    // equal the index.
    int socketId[kMaxSockets] = {};
    int socketFirstCpu[kMaxSockets] = {};
    // Indexed by processor number, unlike the socket arrays above.
    int cpuSocket[kMaxCpus] = {};
    int cpuCore[kMaxCpus] = {};
    int coreFd[kCoreCounters] = {};
    void* spaces[kMaxSockets][kSpacesPerSocket] = {};
    int spaceFd[kMaxSockets][kSpacesPerSocket] = {};

    // Descriptors start at -1 because 0 is a valid one; with zeroes, a release before any open
    // would close descriptor 0.
    Collection() {
        for (int& fd : coreFd) {
            fd = -1;
        }
        for (auto& row : spaceFd) {
            for (int& fd : row) {
                fd = -1;
            }
        }
    }
};

Collection g_hw;
std::string g_cpuinfoPath = "/proc/cpuinfo";

bool modelIn(int model, std::initializer_list<int> models) {
    for (int m : models) {
        if (model == m) {
            return true;
        }
    }
    return false;
}

// Whether the line's name before its ":" (blanks and tabs trimmed) is key.
bool keyIs(const char* line, const char* colon, const char* key) {
    if (colon == nullptr) {
        return false;
    }
    const char* end = colon;
    while (end > line && (end[-1] == ' ' || end[-1] == '\t')) {
        --end;
    }
    // Comparing the lengths as well keeps "model name" from passing for "model".
    size_t length = strlen(key);
    return static_cast<size_t>(end - line) == length && strncmp(line, key, length) == 0;
}

// The models that share one register set; setup, reading and release all ask here, so a model
// added to the list changes all three.
bool msrGroupA(int model) {
    return modelIn(model, {26, 30, 37, 44});
}

// The processors, their sockets and cores, and processor 0's vendor, family
// and model; false when processor 0 is not one of the Intel models known.
bool readTopology() {
    FILE* file = fopen(g_cpuinfoPath.c_str(), "r");
    if (file == nullptr) {
        return false;
    }
    Collection& hw = g_hw;
    // The counts restart because the layout is read again after every release, and the loop below
    // only adds to them.
    hw.cpus = 0;
    hw.sockets = 0;
    // The processor that the following lines describe; -1 until the first "processor" line.
    int current = -1;
    bool supported = true;
    char line[1024];
    while (supported && fgets(line, sizeof line, file) != nullptr) {
        int value = 0;
        const char* colon = strchr(line, ':');
        if (keyIs(line, colon, "processor") && colon != nullptr &&
            sscanf(colon + 1, "%d", &value) == 1) {
            current = value;
            ++hw.cpus;
        } else if (keyIs(line, colon, "physical id") && colon != nullptr &&
                   sscanf(colon + 1, "%d", &value) == 1) {
            // Processors numbered 128 and above are counted in cpus, but they have no slot in the
            // arrays.
            if (current >= 0 && current < kMaxCpus) {
                hw.cpuSocket[current] = value;
            }
            bool known = false;
            for (int s = 0; s < hw.sockets && !known; ++s) {
                known = hw.socketId[s] == value;
            }
            // The first processor listed with a new socket id becomes the one on which that
            // socket's registers are accessed. Sockets beyond the fourth are not recorded.
            if (!known && hw.sockets < kMaxSockets) {
                hw.socketId[hw.sockets] = value;
                hw.socketFirstCpu[hw.sockets++] = current;
            }
        } else if (keyIs(line, colon, "core id") && colon != nullptr &&
                   sscanf(colon + 1, "%d", &value) == 1) {
            if (current >= 0 && current < kMaxCpus) {
                hw.cpuCore[current] = value;
            }
        } else if (current == 0 && colon != nullptr) {
            char word[64] = "";
            if (keyIs(line, colon, "vendor_id")) {
                supported =
                    sscanf(colon + 1, "%63s", word) == 1 && strcmp(word, "GenuineIntel") == 0;
            } else if (keyIs(line, colon, "cpu family")) {
                supported = sscanf(colon + 1, "%d", &hw.family) == 1 && hw.family == 6;
            } else if (keyIs(line, colon, "model")) {
                supported = sscanf(colon + 1, "%d", &hw.model) == 1;
                // Model 30 is handled as 26 from here on.
                if (hw.model == 30) {
                    hw.model = 26;
                }
                supported =
                    supported && modelIn(hw.model, {23, 26, 28, 37, 42, 44, 45, 46, 47, 62});
            }
        }
    }
    fclose(file);
    if (!supported || hw.cpus == 0) {
        return false;
    }
    hw.cores = 0;
    // Core ids can repeat on different sockets, so distinct ids are counted socket by socket. Two
    // sockets of 8 cores with 32 processors give 16 cores and 2 threads per core.
    for (int s = 0; s < hw.sockets; ++s) {
        int seen[kMaxCpus];
        int distinct = 0;
        for (int c = 0; c < hw.cpus && c < kMaxCpus; ++c) {
            if (hw.cpuSocket[c] != hw.socketId[s]) {
                continue;
            }
            bool known = false;
            for (int k = 0; k < distinct && !known; ++k) {
                known = seen[k] == hw.cpuCore[c];
            }
            if (!known) {
                seen[distinct++] = hw.cpuCore[c];
            }
        }
        hw.cores += distinct;
    }
    // Without any "physical id" line no core is counted, and the fallback of 1 avoids a division
    // by zero.
    hw.threadsPerCore = hw.cores > 0 ? hw.cpus / hw.cores : 1;
    return true;
}

// Setting each descriptor to -1 makes a second call harmless.
void closeCoreCounters() {
    for (int& fd : g_hw.coreFd) {
        if (fd >= 0) {
            close(fd);
        }
        fd = -1;
    }
}

bool initCoreCounters(int pid) {
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Entering....", "init_core_counters");
    }
    // All entries must be -1 before the first open: if a required event fails midway,
    // closeCoreCounters walks the whole array, including entries not yet opened.
    for (int i = 0; i < kCoreCounters; ++i) {
        g_hw.coreFd[i] = -1;
    }
    for (int i = 0; i < kCoreCounters; ++i) {
        struct perf_event_attr attr;
        memset(&attr, 0, sizeof attr);
        attr.size = 80;
        attr.type = kCoreEvents[i].type;
        attr.config = kCoreEvents[i].config;
        // With these flags a read returns three 64-bit numbers: the count, the time enabled and
        // the time running. readCoreCounters relies on that layout.
        attr.read_format = PERF_FORMAT_TOTAL_TIME_ENABLED | PERF_FORMAT_TOTAL_TIME_RUNNING;
        // Children that the process creates after the open are counted too.
        attr.inherit = 1;
        attr.enable_on_exec = 1;
        // The event follows the process on whichever processor it runs (cpu -1) and forms a group
        // of its own (group -1).
        long fd = syscall(SYS_perf_event_open, &attr, pid, -1, -1, 0UL);
        if (fd >= 0) {
            g_hw.coreFd[i] = static_cast<int>(fd);
            continue;
        }
        // Saved at once, since the logging calls may change errno.
        int saved = errno;
        if (kCoreEvents[i].required) {
            vy_syslog(LOG_ERR,
                      "%s: perf_event_open failed for collecting counter(%d), perf event "
                      "type(%lu) and config(%lu), errno(%d:%s).",
                      "init_core_counters", i, static_cast<unsigned long>(kCoreEvents[i].type),
                      static_cast<unsigned long>(kCoreEvents[i].config), saved, strerror(saved));
            // Gives back the events opened so far, so a failed setup holds no descriptors.
            closeCoreCounters();
            return false;
        }
        vy_syslog(LOG_DEBUG2,
                  "%s: perf_event_open failed for collecting counter(%d), perf event type(%lu) "
                  "and config(%lu), errno(%d:%s). Temporary ignoring...",
                  "init_core_counters", i, static_cast<unsigned long>(kCoreEvents[i].type),
                  static_cast<unsigned long>(kCoreEvents[i].config), saved, strerror(saved));
    }
    return true;
}

bool readCoreCounters(uint64_t values[kCoreCounters]) {
    for (int i = 0; i < kCoreCounters; ++i) {
        values[i] = 0;
        // An optional event that could not be opened reports 0 and does not fail the read.
        if (g_hw.coreFd[i] < 0) {
            continue;
        }
        uint64_t triple[3] = {};
        size_t got = 0;
        auto* bytes = reinterpret_cast<char*>(triple);
        // Reads until all 24 bytes are in. An interrupted read is tried again; any other error, or
        // an early end of file, fails the whole collection.
        while (got < sizeof triple) {
            ssize_t n = read(g_hw.coreFd[i], bytes + got, sizeof triple - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            got += static_cast<size_t>(n);
        }
        values[i] = scaleHwCounter_(triple[0], triple[1], triple[2]);
    }
    return true;
}

// Runs the register accesses of one socket on its first processor, then
// gives the thread its processor mask back.
template <typename Access>
void onSocket(int socket, Access access) {
    cpu_set_t saved;
    // If the current mask cannot be saved, the thread is not moved, because it could not be put
    // back.
    bool pinned = sched_getaffinity(0, sizeof saved, &saved) == 0;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(g_hw.socketFirstCpu[socket], &one);
    pinned = pinned && sched_setaffinity(0, sizeof one, &one) == 0;
    // The access runs even when pinning failed; it gets the processor number and can open that
    // processor's device by name.
    access(g_hw.socketFirstCpu[socket]);
    if (pinned) {
        sched_setaffinity(0, sizeof saved, &saved);
    }
}

// Copes with a partly filled table, which is how initUncoreCounters_ uses it when a mapping fails
// midway.
void unmapSpaces() {
    for (int s = 0; s < kMaxSockets; ++s) {
        for (int k = 0; k < kSpacesPerSocket; ++k) {
            if (g_hw.spaces[s][k] != nullptr) {
                munmap(g_hw.spaces[s][k], 4096);
                g_hw.spaces[s][k] = nullptr;
            }
            if (g_hw.spaceFd[s][k] >= 0) {
                close(g_hw.spaceFd[s][k]);
            }
            g_hw.spaceFd[s][k] = -1;
        }
    }
}

// Does nothing unless a setup has completed, so a setup that fails has to release its own
// resources.
void resetCollection(int type) {
    if (!g_hw.initialised) {
        return;
    }
    if (type & VY_HWC_CORE) {
        closeCoreCounters();
    }
    if ((type & VY_HWC_UNCORE) && g_hw.model <= 62) {
        if (modelIn(g_hw.model, {45, 62})) {
            unmapSpaces();
        } else {
            // The register-driven models have nothing to unmap; their registers are set to 0 on
            // each socket instead.
            for (int s = 0; s < g_hw.sockets; ++s) {
                onSocket(s, [](int cpu) {
                    if (msrGroupA(g_hw.model)) {
                        writeMsr_(cpu, 0x391, 0);
                    } else if (g_hw.model == 47) {
                        for (unsigned reg : {0xCA0u, 0xCE0u, 0xC20u, 0xC60u, 0xC00u}) {
                            writeMsr_(cpu, reg, 0);
                        }
                    }
                });
            }
        }
    }
    // The next request with an array reads the layout again and sets up the kinds it asks for.
    g_hw.initialised = false;
}

}  // namespace

// A null path brings the default back. The path is used when the layout is next read, so it has no
// effect on a collection already initialised.
void setHwCpuinfoPath_(const char* path) {
    g_cpuinfoPath = path != nullptr ? path : "/proc/cpuinfo";
}

uint64_t scaleHwCounter_(uint64_t value, uint64_t enabled, uint64_t running) {
    if (running == 0) {
        return 0;
    }
    if (running < enabled) {
        return static_cast<uint64_t>(static_cast<double>(value) * static_cast<double>(enabled) /
                                         static_cast<double>(running) +
                                     0.5);
    }
    return value;
}

int writeMsr_(int cpu, unsigned int reg, uint64_t value) {
    char path[64];
    snprintf(path, sizeof path, "/dev/cpu/%d/msr", cpu);
    int fd = open(path, O_WRONLY);
    if (fd < 0) {
        return -1;
    }
    // The file offset selects the register and the transfer is 8 bytes wide; a shorter write
    // counts as failure.
    ssize_t n = pwrite(fd, &value, sizeof value, static_cast<off_t>(reg));
    close(fd);
    return n == static_cast<ssize_t>(sizeof value) ? 0 : -1;
}

// On any failure *value is left untouched, so callers set it to 0 beforehand.
void readMsr_(int cpu, unsigned int reg, uint64_t* value) {
    char path[64];
    snprintf(path, sizeof path, "/dev/cpu/%d/msr", cpu);
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        return;
    }
    uint64_t read = 0;
    if (pread(fd, &read, sizeof read, static_cast<off_t>(reg)) ==
        static_cast<ssize_t>(sizeof read)) {
        *value = read;
    }
    close(fd);
}

// On success the caller owns both the mapping and *fd. On failure *fd may still be open, and the
// caller has to close it.
void* mapPciConfig_(int bus, int device, int function, int* fd) {
    *fd = open("/dev/mem", O_RDWR);
    if (*fd < 0) {
        return MAP_FAILED;
    }
    uint64_t base = 0;
    int table = open("/sys/firmware/acpi/tables/MCFG", O_RDONLY);
    if (table < 0 || pread(table, &base, sizeof base, 44) != static_cast<ssize_t>(sizeof base)) {
        if (table >= 0) {
            close(table);
        }
        return MAP_FAILED;
    }
    close(table);
    // Each function has 4096 bytes of configuration space, with 8 functions to a device and 256 to
    // a bus. Bus 0x7F, device 16, function 4 gives (127 * 256 + 132) * 4096 = 0x7F84000 past the
    // base.
    uint64_t offset = base + (static_cast<uint64_t>(bus) * 256 + static_cast<uint64_t>(device) * 8 +
                              static_cast<uint64_t>(function)) *
                                 4096;
    return mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, static_cast<off_t>(offset));
}

// Needs the model and sockets that readTopology stores in g_hw.
int initUncoreCounters_(void) {
    // Tries the register device of processor 0 first, so that a host where it cannot be opened
    // fails before anything is mapped or programmed.
    int probe = open("/dev/cpu/0/msr", O_RDWR);
    if (probe < 0) {
        return -1;
    }
    close(probe);
    int model = g_hw.model;
    if (model > 62) {
        return 0;
    }
    if (modelIn(model, {45, 62})) {
        // Each pair is a device and a function for mapPciConfig_.
        static const int places[kSpacesPerSocket][2] = {{16, 4}, {16, 5}, {16, 0}, {16, 1},
                                                        {30, 4}, {30, 5}, {30, 0}, {30, 1}};
        for (int s = 0; s < g_hw.sockets; ++s) {
            int bus = s == 0 ? 0x7F : 0xFF;
            for (int k = 0; k < kSpacesPerSocket; ++k) {
                int fd = -1;
                void* space = mapPciConfig_(bus, places[k][0], places[k][1], &fd);
                if (space == MAP_FAILED) {
                    // A failed mapping can still leave its descriptor open, and unmapSpaces does
                    // not know of it, as it was not stored in g_hw.
                    if (fd >= 0) {
                        close(fd);
                    }
                    unmapSpaces();
                    return -1;
                }
                g_hw.spaces[s][k] = space;
                g_hw.spaceFd[s][k] = fd;
            }
        }
        // Pairs of byte offset and 32-bit value, written in this order to each space. Offsets
        // recur with different values, 0xF4 four times, so the steps cannot be sorted or merged.
        static const uint32_t program[][2] = {{0xF4, 0x10000},  {0xF4, 0x10100},  {0xD8, 0x400000},
                                              {0xD8, 0x400304}, {0xDC, 0x400000}, {0xDC, 0x400C04},
                                              {0xF4, 0x10102},  {0xF4, 0x10000}};
        // Programming starts only once every space is mapped, so a failed mapping leaves none of
        // them half set up.
        for (int s = 0; s < g_hw.sockets; ++s) {
            for (void* space : g_hw.spaces[s]) {
                // volatile keeps the compiler from dropping the earlier of two writes to the same
                // offset.
                auto* bytes = static_cast<volatile char*>(space);
                for (const auto& step : program) {
                    *reinterpret_cast<volatile uint32_t*>(bytes + step[0]) = step[1];
                }
            }
        }
        return 0;
    }
    for (int s = 0; s < g_hw.sockets; ++s) {
        onSocket(s, [model](int cpu) {
            if (msrGroupA(model)) {
                // Clears the whole set first, so that values left by earlier use do not carry
                // over.
                for (unsigned reg : {0x395u, 0x394u, 0x3C0u, 0x3C1u, 0x3B0u, 0x3B1u, 0x391u, 0x393u,
                                     0x396u, 0x1A6u}) {
                    writeMsr_(cpu, reg, 0);
                }
                writeMsr_(cpu, 0x395, 1);
                writeMsr_(cpu, 0x3C0, 0x400000);
                writeMsr_(cpu, 0x3C1, 0x400000);
                uint64_t value = 0;
                readMsr_(cpu, 0x3C0, &value);
                // Keeps bits 16 to 31 of what was read back and replaces the low 16: 0x400000
                // becomes 0x40072C. Should the read fail, value is still 0 and only 0x72C is
                // written.
                writeMsr_(cpu, 0x3C0, (value & 0xFFFF0000) | 0x72C);
                value = 0;
                readMsr_(cpu, 0x3C1, &value);
                writeMsr_(cpu, 0x3C1, (value & 0xFFFF0000) | 0x72F);
                writeMsr_(cpu, 0x3B0, 0);
                writeMsr_(cpu, 0x3B1, 0);
                writeMsr_(cpu, 0x391, 0);
                // 0x391 gets its nonzero value last, after the other registers are set; release
                // writes 0 to it again.
                writeMsr_(cpu, 0x391, 0x10000001FULL);
            } else if (model == 47) {
                for (unsigned reg :
                     {0xCA0u, 0xCB0u, 0xCE0u, 0xCF0u, 0xC20u, 0xC32u, 0xC60u, 0xC72u}) {
                    writeMsr_(cpu, reg, 0);
                }
                // The order matters here too: 0xC00 is written first and, with another value,
                // last. In between, the four registers that readUncoreCounters_ adds up are set to
                // 0.
                static const uint64_t program[][2] = {
                    {0xC00, 0x20000000}, {0xCAB, 0x5000}, {0xCB0, 0x1A41}, {0xCEB, 0x5000},
                    {0xCF0, 0x1A41},     {0xC32, 0x19},   {0xC72, 0x19},   {0xCB1, 0},
                    {0xCF1, 0},          {0xC33, 0},      {0xC73, 0},      {0xCA0, 3},
                    {0xCE0, 3},          {0xC20, 2},      {0xC60, 2},      {0xC00, 0x10000000}};
                for (const auto& step : program) {
                    writeMsr_(cpu, static_cast<unsigned>(step[0]), step[1]);
                }
            }
        });
    }
    return 0;
}

// Adds the counts of the sockets into entry 2, each multiplied by 64, so a count of 1000
// contributes 64000. Entry 3 is set to 0, and the core entries are not touched.
int readUncoreCounters_(uint64_t* counters) {
    double total = 0;
    int model = g_hw.model;
    if (model <= 62) {
        for (int i = 0; i < g_hw.sockets; ++i) {
            int socket = 0;
            for (int s = 0; s < g_hw.sockets; ++s) {
                if (g_hw.socketId[s] == i) {
                    socket = s;
                }
            }
            if (modelIn(model, {45, 62})) {
                for (void* space : g_hw.spaces[socket]) {
                    // Spaces are null when the running collection was set up without the uncore
                    // kind.
                    if (space == nullptr) {
                        continue;
                    }
                    auto* bytes = static_cast<volatile char*>(space);
                    total +=
                        static_cast<double>(*reinterpret_cast<volatile uint64_t*>(bytes + 0xA0)) *
                        64;
                    total +=
                        static_cast<double>(*reinterpret_cast<volatile uint64_t*>(bytes + 0xA8)) *
                        64;
                }
                continue;
            }
            onSocket(socket, [&total, model](int cpu) {
                // The register lists are static: a list built from temporaries
                // in a conditional would be gone before the loop reads it.
                static const std::vector<unsigned> groupA{0x3B0u, 0x3B1u};
                static const std::vector<unsigned> model47{0xCB1u, 0xCF1u, 0xC33u, 0xC73u};
                // Models outside both register groups read nothing and add 0.
                static const std::vector<unsigned> none;
                const std::vector<unsigned>& regs = msrGroupA(model) ? groupA
                                                    : model == 47    ? model47
                                                                     : none;
                uint64_t sum = 0;
                for (unsigned reg : regs) {
                    // Starts at 0 for each register, so a failed read adds nothing instead of
                    // repeating the previous value.
                    uint64_t value = 0;
                    readMsr_(cpu, reg, &value);
                    sum += value;
                }
                total += static_cast<double>(sum) * 64;
            });
        }
    }
    counters[2] = static_cast<uint64_t>(total);
    counters[3] = 0;
    return 0;
}

// Expects at least five entries, like its counterpart for doubles.
void logHwCounters_(const char* label, const uint64_t* counters) {
    if (counters == nullptr) {
        return;
    }
    vy_syslog(
        LOG_DEBUG3, "%s: %llu %llu %llu %llu %llu", label,
        static_cast<unsigned long long>(counters[0]), static_cast<unsigned long long>(counters[1]),
        static_cast<unsigned long long>(counters[2]), static_cast<unsigned long long>(counters[3]),
        static_cast<unsigned long long>(counters[4]));
}

int getCurrentInstHardwareCounters(int pid, uint64_t* counters, int type) {
    static const char* const fname = "getCurrentInstHardwareCounters";
    if (logclass & LC_TRACE) {
        vy_syslog(LOG_DEBUG, "%s: Entering.... , pid(%d), type(%d)", fname, pid, type);
    }
    // Checked before any change of user, so this exit has nothing to restore. The pid does not
    // matter when only uncore counters are wanted.
    if ((type & VY_HWC_CORE) && pid < 0) {
        vy_syslog(LOG_DEBUG2,
                  "%s: pid cannot be less than 0 when we set type to collect core hardware "
                  "counter, pid(%d), type(%d).",
                  fname, pid, type);
        return -1;
    }
    uid_t effective = geteuid();
    // Every exit after the switch to root must go through this, or the process would keep root as
    // its effective user.
    auto restore = [effective]() {
        if (geteuid() != effective) {
            vyrSetXUid(0, static_cast<uid_t>(-1), effective, static_cast<uid_t>(-1),
                       VY_UIDCALL(seteuid));
        }
    };
    // The message doubles as the format string and must hold exactly one %s, for the function
    // name. The array is zeroed so that a failed call leaves no partial readings in it.
    auto fail = [&](const char* message) {
        if (message != nullptr) {
            vy_syslog(LOG_ERR, message, fname);
        }
        if (counters != nullptr) {
            memset(counters, 0, sizeof(uint64_t) * VY_HWC_COUNT);
        }
        restore();
        return -1;
    };
    if (effective != 0 &&
        vyrSetXUid(0, static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1), VY_UIDCALL(seteuid)) < 0) {
        return fail("%s: fail to get root rights for hardware counter collection ");
    }
    // Release comes after the switch to root because it may have to write registers.
    if (counters == nullptr) {
        resetCollection(type);
        restore();
        return 0;
    }
    // pid matters only in the call that does the setup; later calls read the events already open,
    // whatever pid they pass.
    if (!g_hw.initialised) {
        // This list is narrower than the one in readTopology: models 23 and 28 pass there but are
        // refused here.
        if (!readTopology() || !modelIn(g_hw.model, {26, 30, 37, 42, 44, 45, 46, 47, 62}) ||
            g_hw.family != 6) {
            vy_syslog(LOG_WARNING, "%s: Node does not support hardware counters collection", fname);
            memset(counters, 0, sizeof(uint64_t) * VY_HWC_COUNT);
            restore();
            return -1;
        }
        if ((type & VY_HWC_CORE) && !initCoreCounters(pid)) {
            return fail("%s: fail to initialize core hardware counters collection ");
        }
        if ((type & VY_HWC_UNCORE) && initUncoreCounters_() < 0) {
            // initialised is still false at this point, so a later release would return early and
            // leave the core events open.
            if (type & VY_HWC_CORE) {
                closeCoreCounters();
            }
            return fail("%s: fail to initialize uncore hardware counters collection ");
        }
        g_hw.initialised = true;
    }
    memset(counters, 0, sizeof(uint64_t) * VY_HWC_COUNT);
    if (type & VY_HWC_CORE) {
        uint64_t c[kCoreCounters];
        if (!readCoreCounters(c)) {
            return fail("%s: fail to read core hardware counters");
        }
        counters[0] = c[0];
        counters[1] = c[1];
        // Weighted sum of six events. Counts of 10, 20, 3, 5, 2 and 1 in c[9] to c[14] give 10 +
        // 20 + 2 * 5 + 4 * 3 + 8 * 2 + 4 * 1 = 72.
        counters[4] = c[9] + c[10] + 2 * c[12] + 4 * c[11] + 8 * c[13] + 4 * c[14];
    }
    if ((type & VY_HWC_UNCORE) && readUncoreCounters_(counters) < 0) {
        return fail("%s: fail to read uncore hardware counters");
    }
    restore();
    return 0;
}

// The null array selects the release path. The pid check still applies: with the core bit set, a
// negative pid returns -1 and releases nothing.
int resetCurrentInstHardwareCounters(int pid, int type) {
    return getCurrentInstHardwareCounters(pid, nullptr, type);
}
