// Many instances of a chain of three jobs run to their ends at once: the
// batch system's job events come from four threads through the real
// switchboard while the recording agent takes the submissions; every instance
// must end Done with each record once, under the lock order check, with 5 and
// 16 switchboard workers. The ThreadSanitizer build runs it too.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "event/WKJobEventDef.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/Poll.h"
#include "support/Watchdog.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using jobtest::Fields;
using wktest::JobEventFeed;
using wktest::RecordingAgent;
using wktest::ScopedRecordingAgent;

namespace {

constexpr int kInstances = 200;
constexpr int kThreads = 4;
const char* const kStages[] = {"a", "b", "c"};

class JobStress : public jobtest::JobEventTest, public ::testing::WithParamInterface<int> {
  protected:
    JobStress() : JobEventTest(GetParam()) {}

    // A chain a -> b -> c: each job waits for the Done of the one before.
    Ref<WKFlowInstance> chain(int id) {
        Ref<WKFlowInstance> flow = instance(std::to_string(id) + ":chain");
        flow->setMainFlowInstance(flow.get());
        std::string previous;
        for (const char* stage : kStages) {
            std::string key = std::string("chain:") + stage;
            addJob(flow, key);
            if (!previous.empty()) {
                auto events = std::make_unique<WKEventStateList>();
                events->emplace_back(Ref<WKEventDef>(
                    new WKJobEventDef(std::to_string(id) + ":" + previous, WKJobEventDef::Done)));
                flow->getJobMap()[key]->m_pEvents = std::move(events);
            }
            previous = key;
        }
        return flow;
    }

    ScopedRecordingAgent m_agent{"vyr"};
};

}  // namespace

TEST_P(JobStress, ManyInstancesRunToTheirEndsFromConcurrentJobEvents) {
    Watchdog watchdog("concurrent job events", 600);
    std::vector<Ref<WKFlowInstance>> flows;
    for (int i = 0; i < kInstances; ++i) {
        Ref<WKFlowInstance> flow = chain(100 + i);
        flow->registerEvents(true);
        start(flow);
        flows.push_back(flow);
    }

    // Each thread plays the batch system for its share of the instances,
    // stage by stage: once the agent has a job, its New, Start and Done go out.
    std::atomic<int> failures{0};
    auto play = [&](int thread) {
        JobEventFeed feed;
        for (const char* stage : kStages) {
            for (int i = thread; i < kInstances; i += kThreads) {
                std::string name = std::to_string(100 + i) + ":chain:" + stage;
                bool submitted = eventually([&] {
                    for (const std::string& seen : m_agent->submitted()) {
                        if (seen == name) {
                            return true;
                        }
                    }
                    return false;
                });
                if (!submitted) {
                    ++failures;
                    return;
                }
                int jobId = (100 + i) * 10 + (stage[0] - 'a');
                feed.publishRun(name, jobId);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(play, t);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_EQ(failures.load(), 0);
    for (const Ref<WKFlowInstance>& flow : flows) {
        ASSERT_TRUE(eventually([&] { return flow->getState() == WKFlowState::Done; }))
            << flow->getName() << " state " << flow->getState();
        EXPECT_EQ(flow->getStatusCode(), 0) << flow->getName();
    }
    drain("the end events");

    // Every record once, in the order of each job's life.
    std::map<std::string, std::vector<std::string>> byKey;
    for (const Fields& r : records()) {
        byKey[r[2]].push_back(r[3]);
    }
    const std::vector<std::string> jobLife = {"Start job", "Started job", "Execute job",
                                              "Finished job"};
    for (int i = 0; i < kInstances; ++i) {
        std::string name = std::to_string(100 + i) + ":chain";
        for (const char* stage : kStages) {
            EXPECT_EQ(byKey[name + ":" + stage], jobLife) << name << ":" << stage;
        }
        std::vector<std::string> flowRecords = byKey[name];
        EXPECT_EQ(std::count(flowRecords.begin(), flowRecords.end(), "Finished flow"), 1) << name;
    }
    EXPECT_EQ(m_agent->submitted().size(), static_cast<size_t>(kInstances * 3));
    for (const Ref<WKFlowInstance>& flow : flows) {
        flow->cleanup(true);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, JobStress, ::testing::Values(5, 16));
