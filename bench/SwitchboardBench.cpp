// Events per second through the event switchboard: published one by one from
// one thread, each matched through the generic filter by one of 100
// subscribers (one per flow instance) and delivered by 1, 5 or 16 workers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKCfgMgr.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKGenFilter.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKSubscriber.h"
#include "support/event/EventTestSupport.h"

using eventtest::jobEvent;
using eventtest::TestJobDef;
using eventtest::TestJobEvent;

namespace {

constexpr int kSubscribers = 100;
constexpr int kBatch = 1000;

std::atomic<long> g_delivered{0};

// Counts what it is handed and keeps nothing, so that the figure is the
// switchboard's own.
class Counter final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;

    explicit Counter(int64_t key) : m_key(key) {}
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    int64_t getSubscriptionKey() const override { return m_key; }
    void onJob(TestJobEvent*) { ++g_delivered; }

  private:
    int64_t m_key;
};

// A flow instance's controller: one subscription per awaited job event of
// its instance, all under the instance's key.
class InstanceCounter final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    int64_t getSubscriptionKey() const override { return 1; }
    void onJob(WKJobEvent*) { ++g_delivered; }
};

WKEventRouter<Counter, TestJobEvent> g_router(&Counter::onJob);
const WKEventRoutingEntry g_entries[] = {{&TestJobEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
WKEventRouter<InstanceCounter, WKJobEvent> g_instanceRouter(&InstanceCounter::onJob);
const WKEventRoutingEntry g_instanceEntries[] = {{&WKJobEvent::runtimeClass, &g_instanceRouter},
                                                 {nullptr, nullptr}};

}  // namespace

const WKEventRoutingTable Counter::routingTable = {&WKSubscriber::routingTable, g_entries};
const WKEventRoutingTable InstanceCounter::routingTable = {&WKSubscriber::routingTable,
                                                           g_instanceEntries};

static void BM_SwitchboardPublishMatchDeliver(benchmark::State& state) {
    char dir[] = "/tmp/wkbench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_WORK_DIR", dir);
    cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", std::to_string(state.range(0)));
    WKEventService::init();
    WKEventService* board = WKEventService::getEventService();
    for (int i = 1; i <= kSubscribers; ++i) {
        std::string item = std::to_string(i) + ":job";
        Ref<WKFilter> filter = new WKGenFilter(Ref<WKEventDef>(new TestJobDef(item, "Done")));
        if (board->subscribe(&TestJobEvent::runtimeClass, filter,
                             Ref<WKSubscriber>(new Counter(i))) == 0) {
            state.SkipWithError("subscribe failed");
        }
    }
    // Events are not changed once published, so one set serves every round.
    std::vector<Ref<WKEvent>> events;
    for (int n = 0; n < kBatch; ++n) {
        events.push_back(jobEvent(std::to_string(n % kSubscribers + 1) + ":job", 0, n));
    }
    g_delivered = 0;
    for (auto _ : state) {
        for (const Ref<WKEvent>& event : events) {
            board->publishEvent(event);
        }
        board->waitUntilQueueIsEmpty();
    }
    if (g_delivered.load() != static_cast<long>(state.iterations()) * kBatch) {
        state.SkipWithError("events were lost");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBatch);
    WKEventService::cleanup();
    std::string remove = std::string("rm -rf ") + dir;
    if (system(remove.c_str()) != 0) {
        state.SkipWithError("temporary directory left behind");
    }
}
BENCHMARK(BM_SwitchboardPublishMatchDeliver)
    ->ArgName("workers")
    ->Arg(1)
    ->Arg(5)
    ->Arg(16)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One flow instance of N jobs, each awaiting the Done of the one before: N
// subscriptions in the instance's group, and one Done event per job. What an
// event costs to match shows whether it grows with the instance.
static void BM_SwitchboardOneInstanceOfManyJobs(benchmark::State& state) {
    char dir[] = "/tmp/wkbench.XXXXXX";
    if (mkdtemp(dir) == nullptr) {
        state.SkipWithError("no temporary directory");
        return;
    }
    const int jobs = static_cast<int>(state.range(0));
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_WORK_DIR", dir);
    cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "5");
    WKEventService::init();
    WKEventService* board = WKEventService::getEventService();
    Ref<WKSubscriber> controller(new InstanceCounter());
    for (int i = 0; i < jobs; ++i) {
        Ref<WKEventDef> awaited(
            new WKJobEventDef("1:flow:job" + std::to_string(i), WKJobEventDef::Done));
        if (board->subscribe(&WKJobEvent::runtimeClass, Ref<WKFilter>(new WKGenFilter(awaited)),
                             controller) == 0) {
            state.SkipWithError("subscribe failed");
        }
    }
    std::vector<Ref<WKEvent>> events;
    for (int i = 0; i < jobs; ++i) {
        events.push_back(new WKJobEvent("1:flow:job" + std::to_string(i), WKJobEventDef::Done));
    }
    g_delivered = 0;
    for (auto _ : state) {
        for (const Ref<WKEvent>& event : events) {
            board->publishEvent(event);
        }
        board->waitUntilQueueIsEmpty();
    }
    if (g_delivered.load() != static_cast<long>(state.iterations()) * jobs) {
        state.SkipWithError("events were lost");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * jobs);
    state.counters["us_per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * jobs,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    controller = nullptr;
    WKEventService::cleanup();
    std::string remove = std::string("rm -rf ") + dir;
    if (system(remove.c_str()) != 0) {
        state.SkipWithError("temporary directory left behind");
    }
}
BENCHMARK(BM_SwitchboardOneInstanceOfManyJobs)
    ->ArgName("jobs")
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
