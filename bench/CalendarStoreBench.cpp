// What a daemon's start costs in calendars: reading every calendar file and
// parsing each into the cache, a third of them referring to two others.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarFile.h"
#include "calendar/WKCalendarStorageBase.h"
#include "common/WKCfgMgr.h"

namespace {

// A work directory of n calendar files; removed at the end.
class CalendarWork {
  public:
    // Files are written in rising order of i, and each is named by its id: for i = 3 that is
    // "cal3_____3@ann", holding "*:mon-fri && !(cal2_____2@ann) && !(cal1_____1@ann)".
    explicit CalendarWork(long count) {
        char templ[] = "/tmp/wkcalbench.XXXXXX";
        m_dir = mkdtemp(templ);
        WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_WARNING");
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_dir);
        std::string folder = m_dir + "/calendar/";
        (void)system(("mkdir -p '" + folder + "'").c_str());
        for (long i = 1; i <= count; ++i) {
            std::string name = "cal" + std::to_string(i);
            std::string id = name + "_____" + std::to_string(i) + "@ann";
            std::string expression;
            // Neither i - 1 nor i - 2 is a multiple of 3, so the calendars referred to are plain
            // ones: references go one level deep and cannot form a circle. The smallest such i is
            // 3, so both targets exist.
            if (i % 3 == 0) {
                // Refers to two calendars written before it.
                expression = "*:mon-fri && !(cal" + std::to_string(i - 1) + "_____" +
                             std::to_string(i - 1) + "@ann) && !(cal" + std::to_string(i - 2) +
                             "_____" + std::to_string(i - 2) + "@ann)";
            } else {
                // The month stays within 1 to 12 and the day within 1 to 28, a day that every
                // month has. For i = 40 this gives "(2024/5/13) || *:*:13".
                expression = "(2024/" + std::to_string(i % 12 + 1) + "/" +
                             std::to_string(i % 28 + 1) + ") || *:*:" + std::to_string(i % 28 + 1);
            }
            FILE* file = fopen((folder + id).c_str(), "w");
            fprintf(file, "#10.201000\n%s\n%s\n%s\nann\nbench\n%ld\n\n", id.c_str(), name.c_str(),
                    expression.c_str(), 1700000000 + i);
            fclose(file);
        }
    }
    ~CalendarWork() { (void)system(("rm -rf '" + m_dir + "'").c_str()); }
    // A copy would hold the same path, and the first destructor to run would delete the files
    // under the other.
    CalendarWork(const CalendarWork&) = delete;
    CalendarWork& operator=(const CalendarWork&) = delete;

  private:
    std::string m_dir;
};

}  // namespace

static void BM_CalendarStoreLoad(benchmark::State& state) {
    CalendarWork work(state.range(0));
    for (auto _ : state) {
        WKCalendarStorageBase::registerCalendarStorage(new WKCalendarFile());
        WKCalendarCache::init();
        WKCalendarCache::recover();
        // The teardown is kept off the clock, and it lets the next iteration register a storage
        // and recover again over the same files.
        state.PauseTiming();
        WKCalendarCache::cleanup();
        WKCalendarStorageBase::cleanup();
        state.ResumeTiming();
    }
    // Counts calendars, not loads, so the rates for 100 and 1000 files compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CalendarStoreLoad)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
