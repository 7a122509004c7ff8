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

#include "BenchEngine.h"
#include "common/Ref.h"
#include "common/WKException.h"
#include "event/WKEventService.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/engine/RecordingAgent.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    wkbench::BenchEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    // The agent plays the batch system: every job it takes runs to its end.
    engine.agent().setAutoRun(true);
    const int jobs = static_cast<int>(state.range(0));
    const size_t expected = chain ? static_cast<size_t>(jobs) : static_cast<size_t>(jobs + 1) / 2;
    int id = 1;
    for (auto _ : state) {
        Ref<WKFlowInstance> instance = endedInstance(id++, jobs, chain);
        engine.agent().clear();
        Clock::time_point begin = Clock::now();
        try {
            instance->rerunActiveFlowInstance("", false);
        } catch (const WKEngineException&) {
            state.SkipWithError("the rerun was refused");
            break;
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
