// What the timer thread costs with many time events: 10,000 definitions on
// 10 calendars, half of them in another zone. Registering them all, finding
// the earliest next occurrence, a pass with nothing due, and a pass in which
// 1,000 of them fire.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "calendar/WKCalendarCache.h"
#include "calendar/WKCalendarDef.h"
#include "calendar/WKCalendarEventDef.h"
#include "calendar/WKCalendarFile.h"
#include "calendar/WKCalendarStorageBase.h"
#include "calendar/WKTimeEventManager.h"
#include "calendar/WKTimeInstance.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "security/WKUser.h"
#include "support/TestClock.h"

namespace {

// Monday 15 January 2024, 00:00:30 UTC.
const time_t kMonday = 1705276830;
const char* const kExpressions[] = {"*",     "*:mon-fri", "*:sat,sun", "*:*:1-15", "*:*:16-31",
                                    "*:mon", "*:tue-thu", "*:0-5",     "*:6-11",   "*:*:-1"};

// A work directory with the 10 calendars, the cache, the switchboard and the
// timer's manager (its thread not started: passes run on this thread).
class TimeEventWork {
  public:
    TimeEventWork() : m_clock(kMonday) {
        setenv("TZ", "UTC", 1);
        tzset();
        char templ[] = "/tmp/wktimebench.XXXXXX";
        m_dir = mkdtemp(templ);
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_LOG_MASK", "LOG_WARNING");
        cfg->setParam("QN_WORK_DIR", m_dir);
        cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
        WKCalendarStorageBase::registerCalendarStorage(new WKCalendarFile());
        WKCalendarCache::init();
        WKCalendarCache* cache = WKCalendarCache::getCalendarCache();
        for (int i = 0; i < 10; ++i) {
            WKCalendarDef definition;
            std::string name = "c" + std::to_string(i);
            definition.setId(name + "_____" + std::to_string(i + 1) + "@ann");
            definition.setName(name);
            definition.setExpression(kExpressions[i]);
            definition.setOwner(WKUser("ann"));
            definition.setCreationTime("1");
            WKCalendarStorageBase::getCalendarStorage()->setCalendarDef(definition.getId(),
                                                                        definition, WKUser());
            cache->setCalendarId(definition.getIndex(), definition.getId());
            cache->addCalendar(definition.getId());
        }
        WKEventService::init();
        ThreadPool::initThreadPool(2);
        WKSnapshotService::init();
        WKTimeEventManager::init();
    }
    ~TimeEventWork() {
        WKTimeEventManager::cleanup();
        WKEventService::cleanup();
        WKSnapshotService::cleanup();
        ThreadPool::cleanupThreadPool();
        WKCalendarCache::cleanup();
        WKCalendarStorageBase::cleanup();
        (void)system(("rm -rf '" + m_dir + "'").c_str());
    }
    TimeEventWork(const TimeEventWork&) = delete;
    TimeEventWork& operator=(const TimeEventWork&) = delete;

    // The 10,000 definitions: the first 1,000 at 01:00 (server time), the
    // others later in the day; every other one in Tokyo or Bogota, with its
    // hour shifted so that it falls on the same server hour.
    static std::vector<Ref<WKCalendarEventDef>> definitions() {
        std::vector<Ref<WKCalendarEventDef>> all;
        for (int i = 0; i < 10000; ++i) {
            int hour = i < 1000 ? 1 : 2 + i % 20;
            int minute = i < 1000 ? 0 : i % 60;
            std::string zone;
            if (i % 2 == 1) {
                bool tokyo = i % 4 == 1;
                hour = (hour + (tokyo ? 9 : 19)) % 24;
                zone = tokyo ? "+Asia/Tokyo" : "+America/Bogota";
            }
            // Every day, so that each pass a day later fires the same ones.
            std::string text =
                "c0:" + std::to_string(hour) + ":" + std::to_string(minute) + "%1" + zone + "@ann";
            WKTimeInstance instance;
            instance.fromString(text);
            all.push_back(new WKCalendarEventDef(instance));
        }
        return all;
    }

    TestClock m_clock;

  private:
    std::string m_dir;
};

}  // namespace

static void BM_TimeEventRegisterAll(benchmark::State& state) {
    TimeEventWork work;
    std::vector<Ref<WKCalendarEventDef>> all = TimeEventWork::definitions();
    for (auto _ : state) {
        WKTimeEventManager* manager = WKTimeEventManager::getTimeEventManager();
        for (const Ref<WKCalendarEventDef>& definition : all) {
            manager->registerEvent(definition);
        }
        state.PauseTiming();
        WKTimeEventManager::cleanup();
        WKTimeEventManager::init();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * all.size());
}
BENCHMARK(BM_TimeEventRegisterAll)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_TimeEventNextDueAndIdlePass(benchmark::State& state) {
    TimeEventWork work;
    std::vector<Ref<WKCalendarEventDef>> all = TimeEventWork::definitions();
    WKTimeEventManager* manager = WKTimeEventManager::getTimeEventManager();
    for (const Ref<WKCalendarEventDef>& definition : all) {
        manager->registerEvent(definition);
    }
    manager->runPass();
    for (auto _ : state) {
        if (state.range(0) == 0) {
            benchmark::DoNotOptimize(manager->getNextTime());
        } else {
            manager->runPass();
        }
    }
}
BENCHMARK(BM_TimeEventNextDueAndIdlePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

static void BM_TimeEventFire1000(benchmark::State& state) {
    TimeEventWork work;
    std::vector<Ref<WKCalendarEventDef>> all = TimeEventWork::definitions();
    WKTimeEventManager* manager = WKTimeEventManager::getTimeEventManager();
    for (const Ref<WKCalendarEventDef>& definition : all) {
        manager->registerEvent(definition);
    }
    time_t day = kMonday - 30 + 3600;
    for (auto _ : state) {
        // 01:00 of each next day: the first 1,000 are due.
        work.m_clock.set(day);
        manager->runPass();
        state.PauseTiming();
        day += 86400;
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeEventFire1000)->Unit(benchmark::kMillisecond)->Iterations(5);
