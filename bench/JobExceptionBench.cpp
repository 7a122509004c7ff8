// Jobs watched for Overrun by the job exception generator: the cost of
// arming a timer at each New, the time from the timers' minute to the last
// Overrun delivered, and the internal calendars left once every job has
// ended (the aim is none). The timers' calendar side is the tests' stand-in
// until the calendar subsystem serves them.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "BenchEngine.h"
#include "common/WKDateTime.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEvent.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "exception/WKTimer.h"
#include "flow/WKEventGeneratorBase.h"
#include "support/engine/TimerCalendars.h"

namespace {

using Clock = std::chrono::steady_clock;

// Raised in onException and read by the benchmark's waiting loop, hence atomic. It is set back to
// zero in each round before the first time event goes in.
std::atomic<long> g_overruns{0};

class OverrunCounter final : public WKSubscriber {
  public:
    // Only declared here: the table's entries need g_router, and g_router needs the complete class
    // for its member pointer, so the definition follows further down.
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    void onException(WKJobExceptionEvent*) { ++g_overruns; }
};

// Ties the event class to onException. The entry list built from it ends with a pair of null
// pointers, which must stay last.
WKEventRouter<OverrunCounter, WKJobExceptionEvent> g_router(&OverrunCounter::onException);
const WKEventRoutingEntry g_entries[] = {{&WKJobExceptionEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};

// 1 June 2026 12:00:30 UTC.
constexpr time_t kStart = 1780315230;

// Hands one job event straight to the generator on the calling thread, without going through the
// event service, so the arming clock measures the generator's own work. The event carries a given
// time instead of the present one, which keeps the timers' minutes the same on every run.
void show(WKJobExceptionEventGenerator& generator, const std::string& job, int type, time_t when) {
    Ref<WKEvent> event(new WKJobEvent(job, type, "vyr"));
    event->setTime(WKDateTime(when));
    (void)generator.passedFilter(event);
}

}  // namespace

const WKEventRoutingTable OverrunCounter::routingTable = {&WKSubscriber::routingTable, g_entries};

// Each round registers its watches, arms them with New events, fires the timers by hand, waits for
// the Overruns, then reruns the jobs to count leftover calendars. Only arming and firing are
// timed.
static void BM_JobOverrunTimers(benchmark::State& state) {
    wkbench::BenchEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    const int jobs = static_cast<int>(state.range(0));
    auto calendars = std::make_shared<wktest::TimerCalendars>();
    WKTimer::init();
    // This setting is static in WKTimer and outlives the function, so it is taken back at the end.
    WKTimer::setCalendars(calendars);
    WKEventGeneratorBase::registerEventGenerator(WKTimer::kTimeEventType,
                                                 new wktest::TimeEventGenerator());
    Ref<WKJobExceptionEventGenerator> generator(new WKJobExceptionEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("job_except", generator);
    WKEventService* board = WKEventService::getEventService();
    (void)board->subscribe(&WKJobExceptionEvent::runtimeClass, Ref<WKFilter>(),
                           Ref<WKSubscriber>(new OverrunCounter()));
    double armSeconds = 0;
    double fireSeconds = 0;
    double leftAfterEnds = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        std::vector<std::string> names;
        for (int i = 0; i < jobs; ++i) {
            // The round number makes the names new each time, such as "2:u:f:j0", so no job of an
            // earlier round is watched again.
            names.push_back(std::to_string(round) + ":u:f:j" + std::to_string(i));
            generator->registerEvent(generator->parseEvent("Overrun," + names.back() + ",10"));
        }
        calendars->forgetMade();
        Clock::time_point begin = Clock::now();
        for (const std::string& name : names) {
            show(*generator, name, WKJobEventDef::New, kStart);
        }
        const double armed = std::chrono::duration<double>(Clock::now() - begin).count();
        // A New at 12:00:30 with a limit of 10 minutes runs over at 12:10:30, so the timers are
        // looked up under the next full minute, 12:11.
        const std::vector<Ref<WKEventDef>> timers = calendars->timers(":12:11%15");
        g_overruns = 0;
        begin = Clock::now();
        for (const Ref<WKEventDef>& timer : timers) {
            Ref<WKEvent> event = timer->createEvent();
            // 630 seconds after 12:00:30 is 12:11:00, the very minute the timers were looked up
            // by.
            event->setTime(WKDateTime(kStart + 630));
            generator->timeEventArrived(event, 900);
        }
        // Overruns may still be on their way after the last timeEventArrived returns. The loop
        // counts jobs and not timers, so it holds even if several jobs share one timer.
        while (g_overruns.load() < jobs) {
            std::this_thread::yield();
        }
        const double fired = std::chrono::duration<double>(Clock::now() - begin).count();
        // A rerun of every job that ends before its limit: nothing of its
        // timer may stay behind.
        for (const std::string& name : names) {
            // New at 12:12:10 and End at 12:13:10: one minute of running, well inside the limit of
            // 10.
            show(*generator, name, WKJobEventDef::New, kStart + 700);
            show(*generator, name, WKJobEventDef::End, kStart + 760);
        }
        // Counted before unregisterJob, so the figure shows what the End events left behind and
        // not what unregistering clears.
        leftAfterEnds += static_cast<double>(calendars->held().size());
        for (const std::string& name : names) {
            generator->unregisterJob(name);
        }
        // Empties the queue so that no late event of this round is counted in the next.
        board->waitUntilQueueIsEmpty();
        armSeconds += armed;
        fireSeconds += fired;
        state.SetIterationTime(armed + fired);
    }
    if (state.iterations() > 0) {
        const double n = static_cast<double>(state.iterations());
        // With 1,000 jobs, 3 rounds and 0.03 seconds of arming in total, this gives 10
        // microseconds per New.
        state.counters["arm_us_per_new"] = armSeconds * 1e6 / n / jobs;
        state.counters["minute_to_last_overrun_ms"] = fireSeconds * 1e3 / n;
        state.counters["calendars_left_after_ends"] = leftAfterEnds / n;
    }
    WKTimer::setCalendars(nullptr);
}
BENCHMARK(BM_JobOverrunTimers)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
