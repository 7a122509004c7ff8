// How soon a line appended to the batch event log reaches a subscriber of the
// switchboard as a job event: the follower waits on its watch of the log's
// folder with the poll set to an hour, so only the watch can wake it. Each
// iteration appends one whole JOB_NEW line of a job a flow waits for and
// waits for its New event; the median and the 99th percentile of the
// latencies are reported as counters (milliseconds). The argument is the
// number of records already in the log when the follower recovers.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "batch/WKVYRClusterInfoMgr.h"
#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKCfgMgr.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKSubscriber.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "manager/WKFlowManager.h"
#include "support/records/JobLines.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the job events delivered to it.
class Arrivals final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "Arrivals"; }

    void onJob(WKJobEvent*) {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    void waitFor(long count) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_count >= count; });
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_count = 0;
};

WKEventRouter<Arrivals, WKJobEvent> g_jobRouter(&Arrivals::onJob);
const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_jobRouter},
                                         {nullptr, nullptr}};
const WKEventRoutingTable Arrivals::routingTable = {&WKSubscriber::routingTable, g_entries};

class NoStoredInstances final : public WKFlowInstanceStorageBase {
  public:
    bool addFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool updateFlowInstance(const Ref<WKFlowInstance>&) override { return true; }
    bool removeFlowInstance(int) override { return true; }
    void getFlowInstance(int, Ref<WKFlowInstance>& instance) override {
        instance = Ref<WKFlowInstance>();
    }
    void getAllInstanceIds(std::vector<int>& ids) override { ids.push_back(12); }
    void getAllActiveInstanceIds(std::vector<int>& ids) override { ids.push_back(12); }
    void getAllFinishedInstanceIds(std::vector<int>&) override {}
};

void BM_AppendToPublish(benchmark::State& state) {
    char pattern[] = "/tmp/wkfollowbench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no work directory");
        return;
    }
    std::string dir = pattern;
    std::string logDir = dir + "/share/c1/logdir/";
    std::filesystem::create_directories(logDir);
    std::filesystem::create_directories(dir + "/conf");
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    cfg->setParam("QN_WORK_DIR", dir);
    cfg->setParam("VYR_CONFDIR", dir + "/conf");
    cfg->setParam("VYQ_SHAREDIR", dir + "/share");
    cfg->setParam("QN_VYR_EVENT_POLL", "3600");
    cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
    WKVYRClusterInfoMgr::Readers readers;
    readers.readShared = [](const std::string&, std::vector<std::string>& clusters) {
        clusters.push_back("c1");
        return true;
    };
    readers.readCluster = [](const std::string&, WKVYRClusterInfoMgr::ClusterFile& cluster) {
        cluster.name = "c1";
        cluster.hosts.push_back("here");
        return true;
    };
    readers.localHost = [] { return std::string("here"); };
    WKVYRClusterInfoMgr::createInstance(readers);
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    WKSnapshotService::init();
    WKEventService::init();
    Ref<Arrivals> arrivals = new Arrivals();
    if (WKEventService::getEventService()->subscribe(&WKJobEvent::runtimeClass, Ref<WKFilter>(),
                                                     Ref<WKSubscriber>(arrivals)) == 0) {
        state.SkipWithError("no subscription");
    }
    WKPeriodicManager::init();
    WKFlowManager::init();
    WKFlowInstanceStorageBase::registerFlowInstanceStorage(new NoStoredInstances());
    WKVariableMgr::init();
    Ref<WKFlowInstance> instance = new WKFlowInstance(new WKFlow("alice:f"));
    instance->setId(12);
    instance->setName("12:alice:f");
    (void)WKFlowManager::getTaskweaveManager()->addToList(12, instance);
    {
        // The log as the follower finds it at recovery: the argument's number
        // of records of a job nobody waits for, read before the figures.
        FILE* live = fopen((logDir + "vyq.events").c_str(), "w");
        fputs("#10      \n", live);
        std::string other = wktest::newLine(9, "12:alice:f:Z");
        for (int64_t i = 0; i < state.range(0); ++i) {
            fwrite(other.data(), 1, other.size(), live);
        }
        fclose(live);
        WKVYRJobEventGenerator follower;
        follower.registerEvent(new WKJobEventDef("12:alice:f:A", WKJobEventDef::New, "vyr"));
        follower.recover();
        follower.startup();
        std::string line = wktest::newLine(7, "12:alice:f:A");
        FILE* out = fopen((logDir + "vyq.events").c_str(), "a");
        std::vector<double> latencies;
        long delivered = 0;
        for (auto _ : state) {
            Clock::time_point start = Clock::now();
            // One write of the whole line, as the batch system appends it.
            fwrite(line.data(), 1, line.size(), out);
            fflush(out);
            arrivals->waitFor(++delivered);
            latencies.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        }
        fclose(out);
        std::sort(latencies.begin(), latencies.end());
        if (!latencies.empty()) {
            state.counters["median_ms"] = latencies[latencies.size() / 2];
            state.counters["p99_ms"] = latencies[(latencies.size() * 99) / 100];
        }
        follower.cleanup();
    }
    WKVariableMgr::cleanup();
    WKFlowInstanceStorageBase::cleanup();
    WKFlowManager::cleanup();
    WKPeriodicManager::destroy();
    WKEventService::cleanup();
    WKSnapshotService::cleanup();
    WKVYRClusterInfoMgr::cleanup();
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_AppendToPublish)->Arg(0)->Arg(20000)->Iterations(500)->Unit(benchmark::kMillisecond);

}  // namespace
