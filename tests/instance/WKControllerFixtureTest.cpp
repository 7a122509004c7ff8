// The controller of instances built from a fixture document as the flow
// manager builds them: the start of a Waiting instance, and work items found
// by qualified name in its sub-flows and flow array elements, and a whole run
// with the daemon's generators and agents playing the batch system. The
// switchboard runs with its workers and the lock order check fails any test
// that breaks it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "batch/WKVYRJobEventGenerator.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKExecutionAgentBase.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "exception/WKFlowArrayExceptionEventGenerator.h"
#include "exception/WKFlowArrayExceptionHandlerManager.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobArrayExceptionHandlerManager.h"
#include "execution/WKNullEventGenerator.h"
#include "execution/WKNullExecutionAgent.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/Poll.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/ConstructionTestSupport.h"
#include "support/instance/ControllerTestSupport.h"
#include "trigger/WKManualJobManager.h"

using insttest::thrownCode;

namespace {

// The ledger close of the fixtures as instance 12, "12:alice:ledger".
class FixtureController : public insttest::ConstructionTest {
  protected:
    FixtureController() {
        m_instance = build(saveFixture("ledger.xml"), 12);
        m_instance->setMainFlowInstance(m_instance.get());
        // Built with the generators that read the fixture's exception texts;
        // run with the daemon's flow exception generator.
        WKEventGeneratorBase::registerEventGenerator("flow_except",
                                                     new WKFlowExceptionEventGenerator());
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    }

    // The elements 1 to 3 of the branch reconciliations, as the flow array
    // makes them when it starts.
    void makeReconcileElements() {
        Ref<WKFlowArrayInstance> array =
            m_instance->getFlowArrayMap().at("alice:ledger:reconcile")->m_flowArrayInstance;
        std::vector<Ref<WKFlowInstance>> elements;
        for (int index = 1; index <= 3; ++index) {
            Ref<WKFlowInstance> element = WKFlowInstance::create(array->getFlow());
            element->setId(12);
            element->setOwner("alice");
            element->setName("12:alice:ledger:reconcile(" + std::to_string(index) + ")");
            element->setArrayElement(static_cast<unsigned int>(index));
            element->setNestingDepth(1);
            element->initialize(true, false, "");
            elements.push_back(element);
        }
        array->setElements(1, 3, elements);
    }

    void runTheWholeLedger();

    ctltest::LockOrderCheck m_lockOrder;
    ctltest::EngineServices m_engine;
    Ref<WKFlowInstance> m_instance;
};

// For a run of a whole instance: the pool and snapshot service that
// submissions need, and the fixture's agents put back when the test's own
// agents are gone, for the registry to clean up.
class RunServices {
  public:
    RunServices() {
        ThreadPool::initThreadPool(2);
        WKSnapshotService::init();
        for (const char* type : {"vyr", "script", "manual", "link"}) {
            m_agents[type] = WKExecutionAgentBase::getExecutionAgent(type);
        }
    }
    ~RunServices() {
        for (const auto& entry : m_agents) {
            WKExecutionAgentBase::registerExecutionAgent(entry.first, entry.second);
        }
        ThreadPool::cleanupThreadPool();
        WKSnapshotService::cleanup();
    }
    RunServices(const RunServices&) = delete;
    RunServices& operator=(const RunServices&) = delete;

  private:
    std::map<std::string, WKExecutionAgentBase*> m_agents;
};

}  // namespace

TEST_F(FixtureController, StartAnnouncesAWaitingInstanceOnce) {
    Ref<ctltest::FlowEventRecorder> recorder = new ctltest::FlowEventRecorder();
    ASSERT_GT(WKEventService::getEventService()->subscribe(
                  &WKFlowEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(recorder)),
              0);
    ASSERT_EQ(m_instance->getState(), WKFlowState::Waiting);
    m_instance->setRecovering(true);

    // Recovering, and every item waits for its events: only the instance
    // itself starts.
    m_instance->start();
    ctltest::drain("the announcement of the start");
    EXPECT_EQ(recorder->received(), std::vector<std::string>({"12:alice:ledger/8"}));
    EXPECT_EQ(m_instance->getState(), WKFlowState::Running);
    EXPECT_FALSE(m_instance->isRecovering());
    time_t started = m_instance->getStartTime().getTime();
    EXPECT_GT(started, 0);
    std::vector<std::string> startRecords;
    for (const std::string& line : ctltest::historyLines(m_work.path())) {
        if (line.find("\"Start flow\"") != std::string::npos) {
            startRecords.push_back(line);
        }
    }
    ASSERT_EQ(startRecords.size(), 1u);
    EXPECT_NE(startRecords[0].find("\"FLOW\" \"alice\" "), std::string::npos);
    EXPECT_NE(startRecords[0].find("\"12:alice:ledger\" \"Start flow\" \"|Version=1.0"),
              std::string::npos);

    // Running already: nothing more is announced or recorded, and the start
    // time stays.
    m_instance->start();
    ctltest::drain("a second start");
    EXPECT_EQ(recorder->received().size(), 1u);
    EXPECT_EQ(m_instance->getStartTime().getTime(), started);
    int records = 0;
    for (const std::string& line : ctltest::historyLines(m_work.path())) {
        records += line.find("\"Start flow\"") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(records, 1);

    // A sub-flow suspended while waiting does not start at all.
    Ref<WKFlowInstance> report =
        m_instance->getSubFlowMap().at("alice:ledger:report")->m_flowInstance;
    report->setState(WKFlowState::WaitSuspended);
    report->start();
    ctltest::drain("a start while suspended");
    EXPECT_EQ(report->getState(), WKFlowState::WaitSuspended);
    EXPECT_EQ(recorder->received().size(), 1u);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::start: called start on subflow "
                          "<12:alice:ledger:report> while waiting suspended"));
}

TEST_F(FixtureController, ItemsOfSubFlowsAndFlowArrayElementsAreFoundByName) {
    makeReconcileElements();
    Ref<WKFlowInstance> report =
        m_instance->getSubFlowMap().at("alice:ledger:report")->m_flowInstance;
    // A job of the sub-flow: the record of the sub-flow's own map.
    WKJobInstanceInfo* summary =
        m_instance->findJobInfoByNameRecursive("12:alice:ledger:report:summary");
    EXPECT_EQ(summary, report->getJobMap().at("alice:ledger:report:summary").get());
    // A sub-flow of the sub-flow, and its job.
    Ref<WKFlowInstance> charts =
        m_instance->findSubFlowByNameRecursive("12:alice:ledger:report:charts");
    ASSERT_NE(charts, nullptr);
    EXPECT_EQ(m_instance->findJobInfoByNameRecursive("12:alice:ledger:report:charts:plot"),
              charts->getJobMap().at("alice:ledger:report:charts:plot").get());
    // A job of the third element of the flow array.
    Ref<WKFlowInstance> third = m_instance->getFlowArrayMap()
                                    .at("alice:ledger:reconcile")
                                    ->m_flowArrayInstance->getElement(3);
    EXPECT_EQ(m_instance->findSubFlowByNameRecursive("12:alice:ledger:reconcile(3)"), third);
    WKJobInstanceInfo* match =
        m_instance->findJobInfoByNameRecursive("12:alice:ledger:reconcile(3):match");
    ASSERT_NE(match, nullptr);
    EXPECT_EQ(match->m_jobInstance, third->getJobMap().begin()->second->m_jobInstance);
    EXPECT_EQ(m_instance->findFlowArrayInfoByName("12:alice:ledger:reconcile"),
              m_instance->getFlowArrayMap().at("alice:ledger:reconcile").get());

    // Unknown names give none, each with the line that says why.
    EXPECT_EQ(m_instance->findJobInfoByNameRecursive("12:alice:ledger:report:none"), nullptr);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: not in "
                          "element, job alice:ledger:report:none not found"));
    EXPECT_EQ(m_instance->findJobInfoByNameRecursive("12:alice:ledger:audit:summary"), nullptr);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::findJobInfoByNameRecursive: parent flow "
                          "12:alice:ledger:audit not found"));
    EXPECT_EQ(m_instance->findJobInfoByNameRecursive("12:alice:ledger:reconcile(4):match"),
              nullptr);
    EXPECT_EQ(m_instance->findSubFlowByNameRecursive("13:alice:ledger:report"), nullptr);
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstanceController::findSubFlowByNameRecursive: not found: "
                          "<13:alice:ledger:report> does not start with <12:alice:ledger>"));
}

TEST_F(FixtureController, RegistrationFollowsEveryItemThroughItsGenerator) {
    // Job arrays are followed by the job array generator itself.
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    m_instance->registerEvents(true);
    auto has = [](const std::vector<std::string>& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    std::vector<std::string> batch = generator("vyr").registeredNames();
    // The jobs of the instance and of its sub-flows at every depth, a script
    // job among them.
    EXPECT_TRUE(has(batch, "12:alice:ledger:open"));
    EXPECT_TRUE(has(batch, "12:alice:ledger:report:summary"));
    EXPECT_TRUE(has(batch, "12:alice:ledger:report:charts:plot"));
    EXPECT_TRUE(has(generator("manual").registeredNames(), "12:alice:ledger:approve"));
    EXPECT_NE(WKManualJobManager::getManualJobManager()->getManualJob("12:alice:ledger:approve"),
              nullptr);
    std::vector<std::string> flows = generator("flow").registeredNames();
    EXPECT_TRUE(has(flows, "12:alice:ledger:report"));
    EXPECT_TRUE(has(flows, "12:alice:ledger:report:charts"));
    EXPECT_TRUE(has(generator("flowarray").registeredNames(), "12:alice:ledger:reconcile"));
    std::vector<std::string> tracked;
    for (const Ref<WKEventDef>& definition : m_instance->getRegisteredEvents()) {
        tracked.push_back(definition->getItemName());
    }
    EXPECT_TRUE(has(tracked, "12:alice:ledger:post"));
    // Every awaited event of the top level's jobs has its subscription.
    for (const auto& entry : m_instance->getJobMap()) {
        if (entry.second->m_pEvents == nullptr) {
            continue;
        }
        for (const WKEventState& state : *entry.second->m_pEvents) {
            EXPECT_GT(state.m_subscriptionId, 0) << entry.first;
        }
    }
}

// With the generators the daemon registers, each dependency generator asking
// the exception generator of its kind, and agents that play the batch
// system, the whole ledger runs: every item ends Done.
void FixtureController::runTheWholeLedger() {
    Ref<WKFlowExceptionEventGenerator> flowExcept(new WKFlowExceptionEventGenerator());
    flowExcept->addEventFilter(WKFlowExceptionHandlerManager::getInstance());
    WKEventGeneratorBase::registerEventGenerator("flow_except", flowExcept);
    Ref<WKEventGeneratorBase> flow(new WKFlowEventGenerator());
    flow->addEventFilter(flowExcept.get());
    WKEventGeneratorBase::registerEventGenerator("flow", flow);
    Ref<WKFlowArrayExceptionEventGenerator> flowArrayExcept(
        new WKFlowArrayExceptionEventGenerator());
    flowArrayExcept->addEventFilter(WKFlowArrayExceptionHandlerManager::getInstance());
    WKEventGeneratorBase::registerEventGenerator("flowarray_except", flowArrayExcept);
    Ref<WKEventGeneratorBase> flowArray(new WKFlowArrayEventGenerator());
    flowArray->addEventFilter(flowArrayExcept.get());
    WKEventGeneratorBase::registerEventGenerator("flowarray", flowArray);
    WKEventGeneratorBase::registerEventGenerator("link", new WKNullEventGenerator());
    Ref<WKEventGeneratorBase> batch(new WKVYRJobEventGenerator());
    for (const char* type : {"vyr", "script"}) {
        WKEventGeneratorBase::registerEventGenerator(type, batch);
    }
    Ref<WKJobArrayExceptionEventGenerator> arrayExcept(new WKJobArrayExceptionEventGenerator());
    arrayExcept->addEventFilter(WKJobArrayExceptionHandlerManager::getInstance());
    WKEventGeneratorBase::registerEventGenerator("jobarray_except", arrayExcept);
    Ref<WKEventGeneratorBase> jobArray(new WKJobArrayEventGenerator());
    jobArray->addEventFilter(arrayExcept.get());
    WKEventGeneratorBase::registerEventGenerator("jobarray", jobArray);
    // Proxies are followed once the generator has started, as in the daemon.
    batch->startup();
    RunServices services;
    {
        wktest::ScopedRecordingAgent agent("vyr");
        wktest::ScopedRecordingAgent script("script");
        wktest::ScopedRecordingAgent manual("manual");
        // Link jobs end at once, as with the daemon's own agent for them.
        WKNullExecutionAgent links;
        WKExecutionAgentBase::registerExecutionAgent("link", &links);
        for (wktest::RecordingAgent* each : {agent.get(), script.get()}) {
            each->setAutoRun(true);
        }
        m_instance->registerEvents(true);
        m_instance->start();
        // The other user's feed the opening waits for, then the approval a
        // user gives once the postings are done.
        wktest::JobEventFeed feed;
        feed.publishRun("7:bob:feed:load", 500);
        ASSERT_TRUE(eventually([&] { return !manual->submitted().empty(); }))
            << "submitted: " << agent->submitted().size();
        wktest::JobEventFeed approvals;
        approvals.generatorType = "manual";
        approvals.publishRun("12:alice:ledger:approve", 501);

        ASSERT_TRUE(eventually([&] { return m_instance->getState() == WKFlowState::Done; }))
            << "state " << m_instance->getState();
        // The array of postings, the report and the flow array ended Done.
        EXPECT_EQ(m_instance->getJobArrayMap().at("alice:ledger:post")->m_jobInstance->getState(),
                  WKJobState::Done);
        EXPECT_EQ(m_instance->getSubFlowMap().at("alice:ledger:report")->m_flowInstance->getState(),
                  WKFlowState::Done);
        ctltest::drain("the end of the ledger");
        // Every element of the flow array ran its job and ended Done.
        Ref<WKFlowArrayInstance> reconcile =
            m_instance->getFlowArrayMap().at("alice:ledger:reconcile")->m_flowArrayInstance;
        std::vector<std::string> submitted = agent->submitted();
        for (int index = 1; index <= 3; ++index) {
            std::string element = "12:alice:ledger:reconcile(" + std::to_string(index) + ")";
            EXPECT_NE(std::find(submitted.begin(), submitted.end(), element + ":match"),
                      submitted.end())
                << element;
            ASSERT_NE(reconcile->getElement(index), nullptr) << element;
            EXPECT_EQ(reconcile->getElement(index)->getState(), WKFlowState::Done) << element;
        }
        EXPECT_EQ(reconcile->getState(), WKFlowState::Done);
        m_instance->cleanup(true);
        ctltest::drain("the clean-up");
    }
}

TEST_F(FixtureController, WithTheDaemonsGeneratorsTheWholeLedgerRunsAndEndsDone) {
    runTheWholeLedger();
}

// Writers of the instance's file racing the events of its run (the postings
// array's element and completion events replacing what its dependants
// received): every file they put in place reads back whole, and the last one
// holds the ended run. The ThreadSanitizer build runs it too.
TEST_F(FixtureController, WritesOfTheInstanceRacingItsEventsStoreWholeFiles) {
    WKFlowInstanceStorage::create();
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    ASSERT_TRUE(storage->addFlowInstance(m_instance));
    std::atomic<bool> running{true};
    std::atomic<int> failures{0};
    std::vector<std::thread> writers;
    for (int n = 0; n < 2; ++n) {
        writers.emplace_back([&] {
            while (running) {
                try {
                    if (!storage->updateFlowInstance(m_instance)) {
                        ++failures;
                    }
                } catch (const WKException&) {
                    ++failures;
                }
            }
        });
    }
    runTheWholeLedger();
    running = false;
    for (std::thread& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(storage->updateFlowInstance(m_instance));
    Ref<WKFlowInstance> stored;
    storage->getFlowInstance(12, stored);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->getJobArrayMap().at("alice:ledger:post")->m_jobInstance->getState(),
              WKJobState::Done);
    std::string kept;
    EXPECT_FALSE(storage->isLost(12, kept));
    WKFlowInstanceStorageBase::cleanup();
}
