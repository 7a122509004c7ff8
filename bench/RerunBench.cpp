// What the rerun of an active instance costs: rerunActiveFlowInstance of an
// instance of N jobs until every job it reruns has reached the execution
// agent. Two shapes: a chain whose first job exited (the whole chain is reset
// and the jobs reach the agent one after the other as the agent plays each
// to its end), and a fan-out of N independent jobs of which half exited
// (those are reset and reach the agent at the restart). The engine runs with
// its real switchboard, controllers, history log and generators; the agent
// is the tests' recording agent.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "common/Ref.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKUpdateManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventGeneratorBase.h"
#include "event/WKEventService.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEventDef.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKJobExceptionHandlerManager.h"
#include "execution/WKNullEventGenerator.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "history/WKHistoryLog.h"
#include "history/WKHistoryRecord.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/engine/RecordingAgent.h"
#include "trigger/WKVariableMgr.h"

namespace {

using Clock = std::chrono::steady_clock;

// The engine's services for one benchmark, in a work directory of its own.
class RerunEngine {
  public:
    RerunEngine() {
        char pattern[] = "/tmp/wkrerunbench.XXXXXX";
        if (mkdtemp(pattern) != nullptr) {
            m_dir = pattern;
        }
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_WORK_DIR", m_dir);
        cfg->setParam("QN_LOGDIR", m_dir);
        cfg->setParam("QN_EVENTSWITCH_THREAD_COUNT", "5");
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
        WKEventService::init();
        WKHistoryRecord::initCategoryNames();
        WKHistoryLog::init();
        WKUpdateManager::init();
        WKJobExceptionHandlerManager::init();
        WKFlowExceptionHandlerManager::init();
        WKVariableMgr::init();
        WKEventGeneratorBase::registerEventGenerator("vyr", new WKNullEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("flow_except",
                                                     new WKFlowExceptionEventGenerator());
        m_agent = std::make_unique<wktest::ScopedRecordingAgent>("vyr");
        (*m_agent)->setAutoRun(true);
    }
    ~RerunEngine() {
        m_agent.reset();
        WKEventService::cleanup();
        WKEventGeneratorBase::cleanupAll();
        WKFlowExceptionHandlerManager::cleanup();
        WKJobExceptionHandlerManager::cleanup();
        WKUpdateManager::cleanup();
        WKHistoryLogBase::cleanup();
        WKVariableMgr::cleanup();
        if (!m_dir.empty()) {
            std::string remove = "rm -rf " + m_dir;
            if (system(remove.c_str()) != 0) {
                perror("removing the benchmark's work directory");
            }
        }
    }
    RerunEngine(const RerunEngine&) = delete;
    RerunEngine& operator=(const RerunEngine&) = delete;

    bool ready() const { return !m_dir.empty(); }
    wktest::RecordingAgent& agent() const { return **m_agent; }

  private:
    std::string m_dir;
    std::unique_ptr<wktest::ScopedRecordingAgent> m_agent;
};

std::string jobKey(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "rr:j%04d", index);
    return text;
}

// An ended instance of N jobs. In a chain each job waits for the Done of the
// one before it (received), the first exited and the others Done; in a
// fan-out the jobs are independent and every other one exited.
Ref<WKFlowInstance> endedInstance(int id, int jobs, bool chain) {
    Ref<WKFlow> flow = new WKFlow("rr");
    Ref<WKFlowInstance> instance = new WKFlowInstance(flow);
    instance->setId(id);
    instance->setName(std::to_string(id) + ":rr");
    instance->setOwner("alice");
    instance->setMainFlowInstance(instance.get());
    for (int i = 0; i < jobs; ++i) {
        std::string key = jobKey(i);
        Ref<WKJob> job = new WKJob("vyr");
        job->setName(key);
        Ref<WKJobInstance> run = new WKJobInstance(job, std::to_string(id) + ":" + key);
        run->setOwner("alice");
        bool exited = chain ? i == 0 : i % 2 == 0;
        run->setState(exited ? WKJobState::Exit : WKJobState::Done);
        WKEventStateListPtr events;
        if (chain && i > 0) {
            events = std::make_unique<WKEventStateList>();
            events->emplace_back(Ref<WKEventDef>(
                new WKJobEventDef(std::to_string(id) + ":" + jobKey(i - 1), WKJobEventDef::Done)));
            events->back().m_received = true;
            flow->addDependedItem(jobKey(i - 1), key, "Job");
        }
        instance->getJobMap()[key] =
            std::make_unique<WKJobInstanceInfo>(run, std::move(events), "And");
        instance->getJobMap()[key]->m_submitted = true;
    }
    instance->registerEvents(true);
    instance->setState(WKFlowState::Exit);
    return instance;
}

void rerunUntilSubmitted(benchmark::State& state, bool chain) {
    RerunEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    const int jobs = static_cast<int>(state.range(0));
    const size_t expected = chain ? static_cast<size_t>(jobs) : static_cast<size_t>(jobs + 1) / 2;
    int id = 1;
    for (auto _ : state) {
        Ref<WKFlowInstance> instance = endedInstance(id++, jobs, chain);
        engine.agent().clear();
        Clock::time_point begin = Clock::now();
        try {
            instance->rerunActiveFlowInstance("", false);
        } catch (const WKEngineException& e) {
            // Where the start of job arrays is not built the start stops
            // there, after its jobs: nothing else is missed here.
            if (e.getCode() != 2090) {
                state.SkipWithError("the rerun was refused");
                break;
            }
        }
        if (!engine.agent().waitForCalls(wktest::RecordingAgent::Submit, expected, 600)) {
            state.SkipWithError("not every rerun job reached the agent");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        instance->cleanup(true);
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
    }
}

}  // namespace

static void BM_RerunChain(benchmark::State& state) {
    rerunUntilSubmitted(state, true);
}
BENCHMARK(BM_RerunChain)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

static void BM_RerunFanOutHalfExited(benchmark::State& state) {
    rerunUntilSubmitted(state, false);
}
BENCHMARK(BM_RerunFanOutHalfExited)
    ->Arg(100)
    ->Arg(300)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
