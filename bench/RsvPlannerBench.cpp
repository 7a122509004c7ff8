// What the advance reservation planner costs a daemon: 1,000 reservations
// added over 100 hosts and removed again, with the median of one add; and a
// restart that reads the same reservations back from their files.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "TimedCalls.h"
#include "batchlib/base/hashTable.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/rsv/rsvTable.h"
#include "batchlib/rsv/rsvText.h"
#include "batchlib/rsv/rsvRequests.h"

namespace {

constexpr int kHosts = 100;
// Over 100 hosts this gives 10 reservations for each neighbouring pair, so each host takes part in
// 20 of them.
constexpr int kReservations = 1000;

// The daemon's side: 100 hosts of 16 slots.
struct BenchHosts {
    BenchHosts() {
        for (int i = 0; i < kHosts; ++i) {
            names.push_back("host" + std::to_string(i));
            data.push_back(RsvHostData{16, 16, 0, 0, 0});
        }
    }
    // Turns a name back into its position in the vectors: "host42" gives 42, while "host100" and
    // names without the prefix give -1, which the hooks answer with a null pointer.
    int index(const char* name) const {
        if (strncmp(name, "host", 4) != 0) {
            return -1;
        }
        int i = atoi(name + 4);
        return i >= 0 && i < kHosts ? i : -1;
    }
    std::vector<std::string> names;
    std::vector<RsvHostData> data;
    hTable rsvNames{};
};

// Built on the first call and kept for the whole process. The vectors don't grow after
// construction, so the pointers into them that the hooks hand out stay valid.
BenchHosts& hosts() {
    static BenchHosts h;
    return h;
}

// The lambdas capture nothing, as plain function pointers require, and therefore reach the host
// data through hosts().
void installHooks() {
    RsvPlannerHooks h{};
    h.allocate = [](size_t count, size_t size, const char*) { return calloc(count, size); };
    h.copyText = [](const char* text) { return strdup(text); };
    h.hostByName = [](const char* name) -> RsvHostData* {
        int i = hosts().index(name);
        return i < 0 ? nullptr : &hosts().data[static_cast<size_t>(i)];
    };
    h.officialName = [](const char* name) -> char* {
        return hosts().index(name) < 0 ? nullptr : strdup(name);
    };
    h.rsvNameTable = []() { return &hosts().rsvNames; };
    // Every request comes from the one user "bench", so this figure has to stay above
    // kReservations.
    h.rsvPerUser = []() { return 10000; };
    RsvPlanner_setHooks(&h);
}

// Reservation i: 4 slots on two neighbouring hosts, one hour on one of the
// next days, so that they fit beside each other.
struct Request {
    // For i = 205 the hosts are host5 and host6, and the start is base plus one day, plus 2 * 3
    // hours, plus 2 days: base + 280800, with the window ending 3600 seconds later. The second
    // host wraps round, so i = 99 pairs host99 with host0.
    explicit Request(int i, time_t base) {
        hostA = hosts().names[static_cast<size_t>(i % kHosts)];
        hostB = hosts().names[static_cast<size_t>((i + 1) % kHosts)];
        time_t start = base + 86400 + static_cast<time_t>((i / kHosts) % 10) * 3 * 3600 +
                       static_cast<time_t>(i % 7) * 86400;
        window = std::to_string(start) + "-" + std::to_string(start + 3600);
        // From here on req points into this object's own strings and array, so a Request must stay
        // where it was built; a copy or a move would still refer to the old object.
        asked[0] = hostA.data();
        asked[1] = hostB.data();
        req.options = RsvOpt_User;
        req.name = user.data();
        req.procRange[0] = req.procRange[1] = 4;
        req.numAskedHosts = 2;
        req.askedHosts = asked;
        req.timeWindow = window.data();
    }
    std::string user = "bench";
    std::string hostA;
    std::string hostB;
    std::string window;
    char* asked[2] = {nullptr, nullptr};
    addRsvRequest req{};
};

// Needs a non-null table. The entries go first, because the walk that finds them reads the table's
// own nameTbl.
void freeTable(RsvTimeTbl* table) {
    hWalk walk{};
    for (hEnt* h = h_walkFirst_(table->nameTbl, &walk); h != nullptr; h = h_walkNext_(&walk)) {
        RsvEnt_destroy(static_cast<RsvEnt*>(h->hData));
    }
    RsvTimeTbl_free(table);
}

// Argument 1 keeps the table in files: every add and remove rewrites both.
void BM_RsvAddRemove(benchmark::State& state) {
    installHooks();
    // A writable array, since mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/rsvbenchXXXXXX";
    std::string entries;
    if (state.range(0) != 0) {
        if (mkdtemp(dir) == nullptr) {
            state.SkipWithError("no temporary folder");
            return;
        }
        entries = std::string(dir) + "/rsv.dat";
    }
    time_t base = time(nullptr);
    std::vector<Request> requests;
    // Reserving the full count keeps emplace_back from relocating the elements, which would break
    // the pointers each Request holds into itself.
    requests.reserve(kReservations);
    for (int i = 0; i < kReservations; ++i) {
        requests.emplace_back(i, base);
    }
    std::vector<double> micros;
    for (auto _ : state) {
        RsvId_clear_();
        RsvTimeTbl* table = RsvTimeTbl_new(entries.empty() ? nullptr : entries.c_str());
        std::vector<std::string> ids;
        for (Request& r : requests) {
            // Only the add lies between the two clock readings; removals and freeing count towards
            // the benchmark's overall time but not towards these samples, which gather over all
            // iterations.
            auto start = std::chrono::steady_clock::now();
            RsvEnt* entry = RsvTimeTbl_addrsvEntry(table, &r.req, "bench", 1);
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
            if (entry == nullptr) {
                state.SkipWithError(("add failed: " + std::to_string(vyqerrno)).c_str());
                freeTable(table);
                return;
            }
            // Copied into a string of its own, so the removal loop doesn't depend on the entry it
            // is removing.
            ids.emplace_back(entry->rsvId);
        }
        for (const std::string& id : ids) {
            RsvTimeTbl_removeEntry(table, id.c_str());
        }
        freeTable(table);
    }
    if (!entries.empty()) {
        // Both files must be gone before rmdir, which removes only an empty folder.
        unlink(entries.c_str());
        unlink((std::string(dir) + "/rsv.ids").c_str());
        rmdir(dir);
    }
    wkbench::reportMicros(state, micros);
    state.counters["reservations"] = kReservations;
}
BENCHMARK(BM_RsvAddRemove)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RsvRestore(benchmark::State& state) {
    installHooks();
    char dir[] = "/tmp/rsvbenchXXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string entries = std::string(dir) + "/rsv.dat";
    time_t base = time(nullptr);
    RsvId_clear_();
    RsvTimeTbl* table = RsvTimeTbl_new(entries.c_str());
    for (int i = 0; i < kReservations; ++i) {
        Request r(i, base);
        if (RsvTimeTbl_addrsvEntry(table, &r.req, "bench", 1) == nullptr) {
            state.SkipWithError(("add failed: " + std::to_string(vyqerrno)).c_str());
        }
    }
    // Copied before the table that holds the path is freed.
    std::string ids = table->idsPath;
    // The entries are freed without being removed from the table first, so the reservations stay
    // in the files for the timed loop to read.
    freeTable(table);
    for (auto _ : state) {
        RsvId_clear_();
        RsvTimeTbl* back = RsvTimeTbl_new(entries.c_str());
        initRsvIdTbl(ids.c_str());
        std::ifstream in(entries);
        std::string line;
        int restored = 0;
        while (std::getline(in, line)) {
            RsvEnt* entry = RsvEnt_newByString(line.c_str());
            if (entry != nullptr && RsvTimeTbl_restoreEntry(back, entry) == 0) {
                ++restored;
            }
        }
        // Guards the figure: a restart that brought back fewer entries would do less work and look
        // faster.
        if (restored != kReservations) {
            state.SkipWithError("not every reservation came back");
        }
        // Inside the loop, so the time of a restart includes freeing its table.
        freeTable(back);
    }
    unlink(entries.c_str());
    unlink(ids.c_str());
    rmdir(dir);
    state.counters["reservations"] = kReservations;
}
BENCHMARK(BM_RsvRestore)->Unit(benchmark::kMillisecond);

}  // namespace
