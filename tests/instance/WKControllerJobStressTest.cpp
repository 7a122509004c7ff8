// Many instances of a chain of three jobs run to their ends at once: the
// batch system's job events come from four threads through the real
// switchboard while the recording agent takes the submissions; every instance
// must end Done with each record once, under the lock order check, with 5 and
// 16 switchboard workers. The ThreadSanitizer build runs it too. And writers
// of the instances' files race the job events that replace what a dependant
// received.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstanceInfo.h"
#include "storage/WKFlowInstanceStorage.h"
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

namespace {

// Instances of a pair: "b" waits for the Done of "a".
class StoreRace : public jobtest::JobEventTest {
  protected:
    StoreRace() : JobEventTest(5) { WKFlowInstanceStorage::create(); }
    ~StoreRace() override { WKFlowInstanceStorageBase::cleanup(); }

    Ref<WKFlowInstance> pair(int id) {
        Ref<WKFlowInstance> flow = instance(std::to_string(id) + ":pair");
        flow->setMainFlowInstance(flow.get());
        addJob(flow, "pair:a");
        addJob(flow, "pair:b");
        auto events = std::make_unique<WKEventStateList>();
        events->emplace_back(Ref<WKEventDef>(
            new WKJobEventDef(std::to_string(id) + ":pair:a", WKJobEventDef::Done)));
        flow->getJobMap()["pair:b"]->m_pEvents = std::move(events);
        return flow;
    }
    bool submitted(const std::string& name) const {
        return eventually([&] {
            for (const std::string& seen : m_agent->submitted()) {
                if (seen == name) {
                    return true;
                }
            }
            return false;
        });
    }

    ScopedRecordingAgent m_agent{"vyr"};
};

}  // namespace

// Each Done of "a" that arrives again replaces the event b's state holds and
// frees the one before, while two writers read the instances into their
// files: no writer may read an event that is being replaced or freed. The
// AddressSanitizer and ThreadSanitizer builds both run it.
TEST_F(StoreRace, WritesOfInstancesRacingTheirEventUpdatesReadNoFreedEvent) {
    Watchdog watchdog("instance writes racing job events", 600);
    constexpr int kPairs = 6;
    constexpr int kRounds = 600;
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    std::vector<Ref<WKFlowInstance>> flows;
    for (int i = 0; i < kPairs; ++i) {
        Ref<WKFlowInstance> flow = pair(300 + i);
        flow->registerEvents(true);
        start(flow);
        ASSERT_TRUE(storage->addFlowInstance(flow));
        flows.push_back(flow);
    }
    JobEventFeed feed;
    for (int i = 0; i < kPairs; ++i) {
        const std::string a = std::to_string(300 + i) + ":pair:a";
        ASSERT_TRUE(submitted(a)) << a;
        feed.publishRun(a, 3000 + i);
        ASSERT_TRUE(submitted(std::to_string(300 + i) + ":pair:b"));
    }

    std::atomic<bool> writing{true};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < 2; ++n) {
        threads.emplace_back([&] {
            while (writing) {
                for (const Ref<WKFlowInstance>& flow : flows) {
                    try {
                        if (!storage->updateFlowInstance(flow)) {
                            ++failures;
                        }
                    } catch (const WKException&) {
                        ++failures;
                    }
                }
            }
        });
    }
    std::vector<std::thread> publishers;
    for (int t = 0; t < 2; ++t) {
        publishers.emplace_back([&, t] {
            JobEventFeed again;
            for (int round = 0; round < kRounds; ++round) {
                for (int i = t; i < kPairs; i += 2) {
                    again.publishDone(std::to_string(300 + i) + ":pair:a", 3000 + i);
                }
            }
        });
    }
    for (std::thread& publisher : publishers) {
        publisher.join();
    }
    drain("the repeated ends");
    writing = false;
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);

    // Both jobs of every pair end Done, and so does the pair.
    for (int i = 0; i < kPairs; ++i) {
        feed.publishRun(std::to_string(300 + i) + ":pair:b", 4000 + i);
    }
    for (const Ref<WKFlowInstance>& flow : flows) {
        ASSERT_TRUE(eventually([&] { return flow->getState() == WKFlowState::Done; }))
            << flow->getName() << " state " << flow->getState();
        for (const char* job : {"pair:a", "pair:b"}) {
            EXPECT_EQ(flow->getJobMap().at(job)->m_jobInstance->getState(), WKJobState::Done)
                << flow->getName() << " " << job;
        }
    }
    drain("the end events");
    for (const Ref<WKFlowInstance>& flow : flows) {
        flow->cleanup(true);
    }
}
