// The index that offers an event only to the work items that can wait for it:
// on the fixtures, every item it leaves out is one a walk over all items would
// have left as it was; and an item the records get anew (an update, a rerun,
// a recovery) is found by the next event it waits for.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowEventDef.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEvent.h"
#include "flow/WKFlow.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKWorkItemIndex.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/ConstructionTestSupport.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

using Kind = WKWorkItemInfo::Kind;
using Item = WKWorkItemIndex::Item;

// The instance and every sub-flow and flow array element below it.
void collectInstances(const Ref<WKFlowInstance>& instance, std::vector<Ref<WKFlowInstance>>& out) {
    out.push_back(instance);
    for (auto& entry : instance->getSubFlowMap()) {
        collectInstances(entry.second->m_flowInstance, out);
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        WKFlowArrayInstance& array = *entry.second->m_flowArrayInstance;
        if (!array.hasElements()) {
            continue;
        }
        for (int64_t index = array.getFirstIndex(); index >= 1 && index <= array.getLastIndex();
             ++index) {
            if (Ref<WKFlowInstance> element = array.getElement(index)) {
                collectInstances(element, out);
            }
        }
    }
}

// What can arrive at the instances of the tree: the events of every awaited
// definition, and the job, job array, flow and flow array events of every
// item, from the generators that publish them and from a local run.
std::vector<Ref<WKEvent>> arrivals(const std::vector<Ref<WKFlowInstance>>& tree) {
    std::vector<Ref<WKEvent>> events;
    for (const Ref<WKFlowInstance>& instance : tree) {
        WKFlowInstanceController::walkItems(*instance, [&](Kind kind, WKWorkItemInfo* record) {
            if (record->m_pEvents != nullptr) {
                for (const WKEventState& state : *record->m_pEvents) {
                    Ref<WKEvent> event = state.m_eventDef->clone()->createEvent();
                    if (event != nullptr && event->getEventDef() != nullptr) {
                        events.push_back(event);
                    }
                }
            }
            const std::string name = record->itemName();
            for (int type : {WKJobEventDef::Done, WKJobEventDef::Exit, WKJobEventDef::Start}) {
                for (const char* generator : {"vyr", "local", "link", "manual", "script"}) {
                    events.push_back(
                        Ref<WKEventDef>(new WKJobEventDef(name, type, generator))->createEvent());
                }
            }
            for (int type : {0, 1, 3}) {
                Ref<WKEventDef> definition;
                if (kind == Kind::kJobArray) {
                    definition = new WKJobArrayEventDef(name, type);
                } else if (kind == Kind::kSubFlow) {
                    definition = new WKFlowEventDef(name, type);
                } else if (kind == Kind::kFlowArray) {
                    definition = new WKFlowArrayEventDef(name, type);
                } else {
                    continue;
                }
                events.push_back(definition->createEvent());
            }
        });
    }
    return events;
}

// Whether a look at the item could change anything: one of its awaited
// events equals the arrived one (the batch system's job stands in for a
// local run of it), or one is repeatable, whose lapse a look re-arms.
bool lookWouldAct(const WKWorkItemInfo& record, const WKEventDef& arrived) {
    if (record.m_pEvents == nullptr) {
        return false;
    }
    for (const WKEventState& state : *record.m_pEvents) {
        const WKEventDef& awaited = *state.m_eventDef;
        if (awaited.isRepeatable()) {
            return true;
        }
        std::string awaitedType = awaited.getGeneratorType();
        std::string arrivedType = arrived.getGeneratorType();
        bool sameGenerator =
            awaitedType == arrivedType || (awaitedType == "vyr" && arrivedType == "local");
        if (sameGenerator && arrived.equals(&awaited)) {
            return true;
        }
    }
    return false;
}

// The flow fixtures the proof runs on: every one that this harness builds
// into an instance. Left out: the reader's seeds that are no flow at all
// (not XML, empty, a cycle of sub-flows), and the nightly, payroll and
// deep-elements flows, whose construction this harness cannot complete
// (it stops with WKCommonException 2).
const char* const kIndexFixtures[] = {
    "ledger.xml",
    "fuzz/deep-sub-flows.xml",
    "fuzz/flow-array-0.xml",
    "fuzz/flow-array-1.xml",
    "fuzz/flow-array-2.xml",
    "fuzz/flow-array-3.xml",
    "fuzz/huge-attributes.xml",
    "fuzz/index-list-0.xml",
    "fuzz/index-list-1.xml",
    "fuzz/index-list-2.xml",
    "fuzz/index-list-3.xml",
    "fuzz/index-list-4.xml",
    "fuzz/index-list-5.xml",
    "fuzz/index-list-6.xml",
    "fuzz/many-events.xml",
};

class WorkItemIndex : public insttest::ConstructionTest {
  protected:
    ctltest::EngineServices m_services;
};

TEST_F(WorkItemIndex, OnTheFixturesWhatTheIndexLeavesOutAWalkWouldLeaveAlone) {
    int instanceId = 12;
    size_t offered = 0;
    size_t acting = 0;
    // The ledger waits on jobs, job arrays, a manual job, sub-flows, a flow
    // array, exceptions and another user's job (a proxy, repeatable); the
    // others add flow arrays, index lists, many events and deep nesting.
    for (const char* fixture : kIndexFixtures) {
        std::vector<Ref<WKFlowInstance>> tree;
        collectInstances(build(saveFixture(fixture), instanceId++), tree);
        const std::vector<Ref<WKEvent>> events = arrivals(tree);
        for (const Ref<WKFlowInstance>& instance : tree) {
            WKWorkItemIndex index;
            for (const Ref<WKEvent>& event : events) {
                const WKEventDef& arrived = *event->getEventDef();
                std::vector<Item> reached;
                if (!index.itemsFor(*instance, &arrived, reached)) {
                    // Offered to every item by a walk.
                    continue;
                }
                // In the order of the walk, each item once.
                EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end()));
                EXPECT_EQ(std::set<Item>(reached.begin(), reached.end()).size(), reached.size());
                offered += reached.size();
                WKFlowInstanceController::walkItems(
                    *instance, [&](Kind kind, WKWorkItemInfo* record) {
                        ASSERT_NE(record, nullptr);
                        const std::string key = [&] {
                            for (auto& entry : instance->getJobMap()) {
                                if (entry.second.get() == record)
                                    return entry.first;
                            }
                            for (auto& entry : instance->getJobArrayMap()) {
                                if (entry.second.get() == record)
                                    return entry.first;
                            }
                            for (auto& entry : instance->getSubFlowMap()) {
                                if (entry.second.get() == record)
                                    return entry.first;
                            }
                            for (auto& entry : instance->getFlowArrayMap()) {
                                if (entry.second.get() == record)
                                    return entry.first;
                            }
                            return std::string();
                        }();
                        const bool inIndex =
                            std::binary_search(reached.begin(), reached.end(), Item(kind, key));
                        const bool acts = lookWouldAct(*record, arrived);
                        acting += acts ? 1 : 0;
                        EXPECT_TRUE(inIndex || !acts)
                            << fixture << ": " << key << " left out of " << arrived.toString();
                    });
            }
        }
    }
    // The fixtures do exercise both sides.
    EXPECT_GT(acting, 0u);
    EXPECT_GT(offered, acting / 2);
}

// The paths that give the records new items or new awaited events, with the
// ledger of the fixtures where a definition is needed.
class IndexPaths : public insttest::ConstructionTest {
  protected:
    IndexPaths() {
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    }

    // The event offered as the switchboard offers it, through the index.
    static void offer(const Ref<WKFlowInstance>& instance, const Ref<WKEventDef>& definition) {
        instance->lockController();
        instance->getController()->informItems(definition->createEvent(), false);
        instance->unlockController();
    }
    static Ref<WKEventDef> done(const std::string& job) {
        return new WKJobEventDef(job, WKJobEventDef::Done, "vyr");
    }
    static bool received(WKWorkItemInfo* record) {
        return record != nullptr && record->m_pEvents != nullptr &&
               record->m_pEvents->front().m_received;
    }
    static WKWorkItemInfo* postings(const Ref<WKFlowInstance>& ledger) {
        return ledger->getJobArrayMap().at("alice:ledger:post").get();
    }

    ctltest::EngineServices m_services;
};

TEST_F(IndexPaths, AfterARerunTheNewRecordsAreFound) {
    Ref<WKFlowInstance> ledger = build(saveFixture("ledger.xml"), 12);
    ledger->setMainFlowInstance(ledger.get());
    ledger->registerEvents(true);
    // The index is built, then the rerun throws every record away.
    offer(ledger, done("12:alice:ledger:nothing"));
    WKWorkItemInfo* before = postings(ledger);
    ledger->getController()->reset();
    WKWorkItemInfo* after = postings(ledger);
    ASSERT_NE(after, before);
    EXPECT_FALSE(received(after));

    offer(ledger, done("12:alice:ledger:open"));
    EXPECT_TRUE(received(after));
}

TEST_F(IndexPaths, AfterARerunInPlaceTheItemsAreFoundAgain) {
    Ref<WKFlowInstance> ledger = build(saveFixture("ledger.xml"), 12);
    ledger->setMainFlowInstance(ledger.get());
    ledger->registerEvents(true);
    offer(ledger, done("12:alice:ledger:open"));
    ASSERT_TRUE(received(postings(ledger)));
    // The rerun keeps the records and forgets what they received.
    ledger->getController()->resetForRerun();
    EXPECT_FALSE(received(postings(ledger)));

    offer(ledger, done("12:alice:ledger:open"));
    EXPECT_TRUE(received(postings(ledger)));
}

TEST_F(IndexPaths, AfterARerunFromTheFailedItemsTheirDependentsAreFoundAgain) {
    Ref<WKFlowInstance> ledger = build(saveFixture("ledger.xml"), 12);
    ledger->setMainFlowInstance(ledger.get());
    ledger->registerEvents(true);
    offer(ledger, done("12:alice:ledger:open"));
    ASSERT_TRUE(received(postings(ledger)));
    // The opening failed: its rerun resets what waits for it downstream.
    ledger->getJobMap().at("alice:ledger:open")->m_jobInstance->setState(WKJobState::Exit);
    ASSERT_TRUE(ledger->getController()->resetExitElements(false));
    EXPECT_FALSE(received(postings(ledger)));

    offer(ledger, done("12:alice:ledger:open"));
    EXPECT_TRUE(received(postings(ledger)));
}

TEST_F(IndexPaths, AfterARecoveryTheReadRecordsAreFound) {
    Ref<WKFlow> flow = saveFixture("ledger.xml");
    {
        WKArchive out(m_work.file("12.dat"), WKArchive::WRITE);
        out << build(flow, 12);
        out.close();
    }
    WKFlowPtrCacheManager::reset();
    WKFlowPtrCacheManager::getFlowPtrCacheManager()->recover();
    Ref<WKFlowInstance> read;
    {
        WKArchive in(m_work.file("12.dat"), WKArchive::READ);
        in >> read;
        in.close();
    }
    ASSERT_NE(read, nullptr);
    read->recover(false);
    offer(read, done("12:alice:ledger:open"));
    EXPECT_TRUE(received(postings(read)));
}

// A running instance and a changed definition merged into it: a job
// replaced by another that waits for something else, and a kept job whose
// awaited events change, with the number of records the same.
class IndexUpdate : public ctltest::ControllerTest {
  protected:
    IndexUpdate() : m_batch(new insttest::ParsingGenerator("vyr")) {
        WKEventGeneratorBase::registerEventGenerator("vyr", m_batch);
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        m_running = instance("7:F");
        m_running->setFlow(storeFlow("alice:F%%%%%1", new WKFlow("alice:F")));
        m_running->setState(WKFlowState::Running);
        m_running->setMainFlowInstance(m_running.get());
        m_fresh = instance("7:F");
    }

    void job(const Ref<WKFlowInstance>& owner, const std::string& key,
             const std::vector<std::string>& after) {
        Ref<WKJobInstance> made = new WKJobInstance(insttest::makeJob("vyr", key), "7:" + key);
        made->setOwner("alice");
        auto events = std::make_unique<WKEventStateList>();
        for (const std::string& item : after) {
            events->emplace_back(new WKJobEventDef("7:" + item, WKJobEventDef::Done, "vyr"));
        }
        owner->getJobMap()[key] = std::make_unique<WKJobInstanceInfo>(
            made, after.empty() ? nullptr : std::move(events), "And");
    }
    void offer(const std::string& item) {
        Ref<WKEventDef> definition = new WKJobEventDef("7:" + item, WKJobEventDef::Done, "vyr");
        m_running->lockController();
        m_running->getController()->informItems(definition->createEvent(), false);
        m_running->unlockController();
    }
    bool receivedBy(const std::string& key, const std::string& item) {
        const WKJobInstanceInfo& record = *m_running->getJobMap().at(key);
        for (const WKEventState& state : *record.m_pEvents) {
            if (state.m_eventDef->getItemName() == "7:" + item) {
                return state.m_received;
            }
        }
        return false;
    }

    Ref<insttest::ParsingGenerator> m_batch;
    Ref<WKFlowInstance> m_running;
    Ref<WKFlowInstance> m_fresh;
    wktest::ScopedRecordingAgent m_agent{"vyr"};
};

TEST_F(IndexUpdate, AfterAnUpdateNewItemsAndNewAwaitedEventsAreFound) {
    job(m_running, "F:A", {"F:X"});
    job(m_running, "F:K", {"F:X"});
    m_running->registerEvents(true);
    // The index is built on the old records.
    offer("F:NOTHING");

    job(m_fresh, "F:A", {"F:X", "F:Z"});
    job(m_fresh, "F:N", {"F:Y"});
    EXPECT_TRUE(m_running->updateDefinition(m_fresh->getFlow(), m_fresh));
    ASSERT_EQ(m_running->getJobMap().size(), 2u);

    offer("F:Y");
    EXPECT_TRUE(receivedBy("F:N", "F:Y"));
    offer("F:Z");
    EXPECT_TRUE(receivedBy("F:A", "F:Z"));
}

}  // namespace
