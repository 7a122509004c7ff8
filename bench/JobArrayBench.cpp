// How a job array's size weighs on its run: from the start of an instance
// holding one job array of N elements until its one submission is with the
// execution agent, then from the first of the N element Done events until
// the array is Done and the instance has ended. The array's event generator
// looks at every element on each element event, so both sizes are shown.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "BenchEngine.h"
#include "common/Ref.h"
#include "event/WKEventService.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"

namespace {

using Clock = std::chrono::steady_clock;

// Instance id of "run" holding the job array "run:arr" of [1-elements].
Ref<WKFlowInstance> makeArrayInstance(int id, int elements) {
    Ref<WKFlow> flow = new WKFlow("run");
    Ref<WKJob> job = new WKJob("vyr");
    job->setName("run:arr");
    job->setAttribute("UserName", "alice");
    flow->addJobArray(job, "[1-" + std::to_string(elements) + "]", WKEventDefList(), "And");
    Ref<WKFlowInstance> instance = new WKFlowInstance(flow);
    instance->setId(id);
    instance->setName(std::to_string(id) + ":run");
    instance->setOwner("alice");
    instance->setMainFlowInstance(instance.get());
    Ref<WKJobInstance> array = new WKJobInstance(job, std::to_string(id) + ":run:arr");
    array->setOwner("alice");
    instance->getJobArrayMap()["run:arr"] =
        std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
    instance->registerEvents(true);
    return instance;
}

bool waitForEnd(const Ref<WKFlowInstance>& instance) {
    Clock::time_point deadline = Clock::now() + std::chrono::minutes(10);
    while (Clock::now() < deadline) {
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        if (instance->getState() == WKFlowState::Done) {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

}  // namespace

static void BM_JobArrayStartToSubmissionAndDoneToEnd(benchmark::State& state) {
    wkbench::BenchEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    const int elements = static_cast<int>(state.range(0));
    wktest::JobEventFeed feed;
    WKEventService* board = WKEventService::getEventService();
    double submitSeconds = 0;
    double endSeconds = 0;
    int id = 1;
    for (auto _ : state) {
        Ref<WKFlowInstance> instance = makeArrayInstance(id, elements);
        engine.agent().clear();
        Clock::time_point begin = Clock::now();
        instance->start();
        if (!engine.agent().waitForCalls(wktest::RecordingAgent::Submit, 1)) {
            state.SkipWithError("the array was not submitted");
            return;
        }
        double submitted = std::chrono::duration<double>(Clock::now() - begin).count();
        wktest::RecordingAgent::Call call =
            engine.agent().calls(wktest::RecordingAgent::Submit).front();
        if (call.indexLists.front() != "[1-" + std::to_string(elements) + ":1]") {
            state.SkipWithError("the array went out in more than one range");
            return;
        }
        const std::string submission = call.names.front();
        const int jobId = 1000 + id;
        // The elements run before the clock for their ends starts.
        for (int index = 1; index <= elements; ++index) {
            feed.publishNew(submission, jobId, index);
            feed.publishStart(submission, jobId, index);
        }
        board->waitUntilQueueIsEmpty();
        Clock::time_point ends = Clock::now();
        for (int index = 1; index <= elements; ++index) {
            feed.publishDone(submission, jobId, index);
        }
        if (!waitForEnd(instance)) {
            state.SkipWithError("the instance did not end Done");
            return;
        }
        double ended = std::chrono::duration<double>(Clock::now() - ends).count();
        submitSeconds += submitted;
        endSeconds += ended;
        state.SetIterationTime(submitted + ended);
        instance->cleanup(true);
        board->waitUntilQueueIsEmpty();
        ++id;
    }
    if (state.iterations() > 0) {
        state.counters["start_to_submit_ms"] = submitSeconds * 1e3 / state.iterations();
        state.counters["dones_to_end_ms"] = endSeconds * 1e3 / state.iterations();
        state.counters["us_per_done"] = endSeconds * 1e6 / state.iterations() / elements;
    }
}
BENCHMARK(BM_JobArrayStartToSubmissionAndDoneToEnd)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
