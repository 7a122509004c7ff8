// How soon an idle execution agent starts a job it is handed: the time from
// submitJob to the agent's submission of the job, for one job and for a burst
// of jobs handed at once (until the last of them is submitted).
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/WKCfgMgr.h"
#include "execution/WKExternalExecutionBase.h"
#include "execution/WKJobExecutionAgent.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"

namespace {

using Clock = std::chrono::steady_clock;

// Counts the submissions it is asked for and submits every one.
class CountingAgent final : public WKJobExecutionAgent {
  public:
    CountingAgent() { m_name = "vyr"; }
    ~CountingAgent() override { cleanup(); }

    bool submitToAgent(const Ref<WKJobInstance>&, bool&, bool&,
                       const Ref<WKExternalExecutionBase>&) override {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
        m_changed.notify_all();
        return true;
    }
    void controlJobList(const std::list<Ref<WKJobInstance>>&, int) override {}
    Ref<WKExternalExecutionBase> getExternalExecution() override {
        return Ref<WKExternalExecutionBase>();
    }
    int _internalExecute(const std::vector<std::string>&, const std::vector<std::string>&,
                         const Ref<WKJobInstance>&, int, const std::string&, const std::string&,
                         int&, bool, bool) override {
        return 103;
    }

    void waitFor(long count) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait(guard, [&] { return m_count >= count; });
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    long m_count = 0;
};

}  // namespace

static void BM_IdleAgentStartsAHandedJob(benchmark::State& state) {
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", "LOG_WARNING");
    const long burst = state.range(0);
    CountingAgent agent;
    (void)agent.start();
    std::vector<Ref<WKJobInstance>> jobs;
    for (long i = 0; i < burst; ++i) {
        Ref<WKJobInstance> job = new WKJobInstance(new WKJob("vyr"), "1:u:f:j" + std::to_string(i));
        job->setOwner("alice");
        jobs.push_back(job);
    }
    long handed = 0;
    for (auto _ : state) {
        // The worker is idle again: waiting on the queue, not between jobs.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const auto begin = Clock::now();
        for (const Ref<WKJobInstance>& job : jobs) {
            (void)agent.submitJob(job);
        }
        handed += burst;
        agent.waitFor(handed);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
    }
    state.SetItemsProcessed(handed);
}
BENCHMARK(BM_IdleAgentStartsAHandedJob)->Arg(1)->Arg(100)->UseManualTime();
