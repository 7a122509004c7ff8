// How fast instances run and what they cost: the start of a flow of 500
// independent jobs until every job is with its execution agent; in a chain of
// 100 jobs, the time from a job's Done event to the next job's submission; and
// the resident memory of an active job instance. The engine runs with its
// real switchboard, controllers, history log and generators; the execution
// agent is the tests' recording agent, and the batch system's job events are
// published as its follower would.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "BenchEngine.h"
#include "common/Ref.h"
#include "common/WKException.h"
#include "event/WKEventService.h"
#include "event/WKJobEventDef.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"

namespace {

using Clock = std::chrono::steady_clock;

using wkbench::BenchEngine;

std::string jobKey(int index) {
    char text[16];
    std::snprintf(text, sizeof text, "run:j%04d", index);
    return text;
}

// An instance of jobs j0000 onwards; in a chain each job waits for the Done
// of the one before it, else they all start at once.
Ref<WKFlowInstance> makeInstance(int id, int jobs, bool chain) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(new WKFlow("run"));
    std::string name = std::to_string(id) + ":run";
    instance->setId(id);
    instance->setName(name);
    instance->setOwner("alice");
    instance->setMainFlowInstance(instance.get());
    for (int i = 0; i < jobs; ++i) {
        std::string key = jobKey(i);
        Ref<WKJob> job = new WKJob("vyr");
        job->setName(key);
        Ref<WKJobInstance> run = new WKJobInstance(job, std::to_string(id) + ":" + key);
        run->setOwner("alice");
        WKEventStateListPtr events;
        if (chain && i > 0) {
            events = std::make_unique<WKEventStateList>();
            events->emplace_back(Ref<WKEventDef>(
                new WKJobEventDef(std::to_string(id) + ":" + jobKey(i - 1), WKJobEventDef::Done)));
        }
        instance->getJobMap()[key] =
            std::make_unique<WKJobInstanceInfo>(run, std::move(events), "And");
    }
    instance->registerEvents(true);
    return instance;
}

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

// From start() until the agent holds all 500 jobs.
static void BM_StartFlowOf500Jobs(benchmark::State& state) {
    BenchEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    constexpr int kJobs = 500;
    int id = 1;
    for (auto _ : state) {
        Ref<WKFlowInstance> instance = makeInstance(id++, kJobs, false);
        engine.agent().clear();
        Clock::time_point begin = Clock::now();
        instance->start();
        if (!engine.agent().waitForCalls(wktest::RecordingAgent::Submit, kJobs)) {
            state.SkipWithError("not every job was submitted");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        instance->cleanup(true);
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
    }
}
BENCHMARK(BM_StartFlowOf500Jobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// In a chain of 100 jobs, from the publication of a job's Done event to the
// submission of the next job; the median of the 99 steps is reported.
static void BM_ChainDoneToNextSubmission(benchmark::State& state) {
    BenchEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    constexpr int kJobs = 100;
    wktest::JobEventFeed feed;
    WKEventService* board = WKEventService::getEventService();
    std::vector<double> steps;
    int id = 1;
    for (auto _ : state) {
        Ref<WKFlowInstance> instance = makeInstance(id, kJobs, true);
        engine.agent().clear();
        instance->start();
        double total = 0;
        for (int i = 0; i + 1 < kJobs; ++i) {
            std::string name = std::to_string(id) + ":" + jobKey(i);
            int jobId = id * 1000 + i;
            feed.publishNew(name, jobId);
            feed.publishStart(name, jobId);
            board->waitUntilQueueIsEmpty();
            Clock::time_point begin = Clock::now();
            feed.publishDone(name, jobId);
            if (!engine.agent().waitForCalls(wktest::RecordingAgent::Submit,
                                             static_cast<size_t>(i) + 2)) {
                state.SkipWithError("the chain stopped");
                return;
            }
            double step = std::chrono::duration<double>(Clock::now() - begin).count();
            steps.push_back(step);
            total += step;
        }
        state.SetIterationTime(total);
        instance->cleanup(true);
        board->waitUntilQueueIsEmpty();
        ++id;
    }
    std::sort(steps.begin(), steps.end());
    if (!steps.empty()) {
        state.counters["median_step_us"] = steps[steps.size() / 2] * 1e6;
        state.counters["p90_step_us"] = steps[steps.size() * 9 / 10] * 1e6;
    }
}
BENCHMARK(BM_ChainDoneToNextSubmission)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// Resident memory per job instance of running instances: 200 started
// instances of 50 jobs each, their first jobs running.
static void BM_ResidentMemoryPerActiveJob(benchmark::State& state) {
    BenchEngine engine;
    if (!engine.ready()) {
        state.SkipWithError("no work directory");
        return;
    }
    constexpr int kInstances = 200;
    constexpr int kJobs = 50;
    wktest::JobEventFeed feed;
    for (auto _ : state) {
        long before = residentBytes();
        std::vector<Ref<WKFlowInstance>> instances;
        for (int i = 0; i < kInstances; ++i) {
            Ref<WKFlowInstance> instance = makeInstance(i + 1, kJobs, true);
            instance->start();
            std::string first = std::to_string(i + 1) + ":" + jobKey(0);
            feed.publishNew(first, i + 1);
            feed.publishStart(first, i + 1);
            instances.push_back(instance);
        }
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        long after = residentBytes();
        state.counters["bytes_per_job"] =
            static_cast<double>(after - before) / (kInstances * kJobs);
        for (const Ref<WKFlowInstance>& instance : instances) {
            instance->cleanup(true);
        }
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
    }
}
BENCHMARK(BM_ResidentMemoryPerActiveJob)->Iterations(1)->Unit(benchmark::kMillisecond);
