// Registration, readiness and the running of jobs: instances on the real
// switchboard hand their ready jobs to a recording agent, and the batch
// system's job events are published as its follower would.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "batch/WKVYRJobEventGenerator.h"
#include "common/ThreadPool.h"
#include "daemon/WKSnapshotService.h"
#include "daemon/WKSnapshotable.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobArrayEventGenerator.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/Poll.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/ControllerTestSupport.h"
#include "trigger/WKManualJobManager.h"

namespace {

using insttest::thrownCode;
using wktest::JobEventFeed;
using wktest::RecordingAgent;
using wktest::ScopedRecordingAgent;

// Every job event published: "name/type/exit status/generator type".
class JobEventLog final : public WKSubscriber {
  public:
    // One table shared by all instances; getRoutingTable() hands out its address. Its definition
    // has to follow the class, because its entries refer to a router built from
    // &JobEventLog::onJobEvent.
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "JobEventLog"; }
    // Turns an event into one line of text, so that a test can compare whole lists: exit status 1
    // on a type 6 event of 12:f:V becomes "12:f:V/6/1/vyr". The event's definition must be a
    // WKJobEventDef, which is where the name and the generator type come from.
    void onJobEvent(WKJobEvent* event) {
        auto* def = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
        // Events may be delivered on another thread while the test polls seen(), so the append and
        // the copy there share this lock.
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(def->getItemName() + "/" + std::to_string(def->getEventType()) + "/" +
                         std::to_string(event->getExitStatus()) + "/" + def->getGeneratorType());
    }
    // Returns a copy made under the lock, so the caller can sort or compare it while further
    // events are still being appended.
    std::vector<std::string> seen() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

  private:
    // Mutable because the const method seen() has to lock it too.
    mutable std::mutex m_lock;
    std::vector<std::string> m_seen;
};

WKEventRouter<JobEventLog, WKJobEvent> g_router(&JobEventLog::onJobEvent);
// The list of entries ends with a pair of null pointers; a new event class needs its own router
// and an entry before that pair.
const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
// Links the base subscriber's table with the entries above. Both are taken by address, so the
// order in which static objects are initialised across files does not matter here.
const WKEventRoutingTable JobEventLog::routingTable = {&WKSubscriber::routingTable, g_entries};

// A snapshot component whose prepare step waits until the test lets it go.
class HeldSnapshot final : public WKSnapshotable {
  public:
    std::string getName() const override { return "HeldSnapshot"; }
    void doPrepare() override {
        std::unique_lock<std::mutex> guard(m_lock);
        // The predicate makes the wait hold out against spurious wake-ups, and lets it return at
        // once when release() ran before the prepare step was reached.
        m_released.wait(guard, [this] { return m_free; });
    }
    void doCommit() override {}
    void doAbort() override {}
    // Sets the flag under the same lock the waiter uses, so the wake-up cannot be lost between its
    // check and its sleep. The flag is not taken back: once released, later prepare steps pass
    // straight through.
    void release() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_free = true;
        m_released.notify_all();
    }

  private:
    std::mutex m_lock;
    std::condition_variable m_released;
    bool m_free = false;
};

// The generator of manual jobs' events, as far as registrations go.
class ManualGenerator final : public WKJobEventGenerator {
  public:
    // The string is the generator type handed to the base class. It matches the key under which
    // the test registers this generator and the type of the manual job. The overrides do nothing,
    // since the tests ask only for the registrations kept by the base.
    ManualGenerator() : WKJobEventGenerator("manual") {}
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    std::string getName() const override { return "ManualGenerator"; }
    void doPrepare() override {}
    void doCommit() override {}
    void doAbort() override {}
};

// Fixture for the tests below. It sets up what a controller needs to submit a job: generators that
// count registrations, a thread pool, the snapshot service and an agent that records submissions
// for "vyr" instead of running them. Tests fill a flow with addJob(), trigger it with start(),
// inform() or runJob(), and then read the agent's list and the flags of the job records.
class RunJobs : public ctltest::ControllerTest {
  protected:
    // By the time this body runs, both members exist: m_batch from the initialiser list and
    // m_agent from its default initialiser. So the recording agent is in place before the pool and
    // the snapshot service start.
    RunJobs() : m_batch(new WKVYRJobEventGenerator()) {
        // The batch system's generator counts the controllers' registrations,
        // as its follower needs them.
        WKEventGeneratorBase::registerEventGenerator("vyr", m_batch);
        WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
        ThreadPool::initThreadPool(2);
        WKSnapshotService::init();
    }
    // The pool goes down while the snapshot service still exists, and both go before m_agent and
    // m_batch, since members are destroyed after this body. Work left in the pool may need any of
    // them.
    ~RunJobs() override {
        ThreadPool::cleanupThreadPool();
        WKSnapshotService::cleanup();
    }

    // Subscribes a log to job events without a filter, so events of any job and generator type
    // reach it. Call it before the action under test, as events published earlier are not
    // recorded. A positive id means that the subscription was accepted.
    Ref<JobEventLog> listen() {
        Ref<JobEventLog> log = new JobEventLog();
        EXPECT_GT(WKEventService::getEventService()->subscribe(
                      &WKJobEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(log)),
                  0);
        return log;
    }
    // Serves on both sides of a dependency: as the awaited definition in addJob() and, through
    // createEvent(), as the arriving event. Each call builds a new object, so the tests rely on
    // definitions being matched by content and not by address.
    static Ref<WKEventDef> done(const std::string& job) {
        return new WKJobEventDef(job, WKJobEventDef::Done, "vyr");
    }
    // A job waiting for the definitions under the combination.
    Ref<WKJobInstance> addJob(const Ref<WKFlowInstance>& flow, const std::string& key,
                              const std::vector<Ref<WKEventDef>>& awaited,
                              const std::string& combine = "And", const std::string& type = "vyr") {
        Ref<WKJobInstance> job = ControllerTest::addJob(flow, key, type);
        // The base helper has already put the record into the map under this key; here it is only
        // completed. The map owns the record, hence the plain pointer.
        WKJobInstanceInfo* record = flow->getJobMap()[key].get();
        record->m_CombineType = combine;
        // With nothing awaited the list stays unset instead of becoming an empty one. Such a job
        // counts as ready from the outset, and a later test checks that m_pEvents is null in this
        // case.
        if (!awaited.empty()) {
            record->m_pEvents = std::make_unique<WKEventStateList>();
            for (const Ref<WKEventDef>& definition : awaited) {
                record->m_pEvents->emplace_back(definition);
            }
        }
        return job;
    }
    // Uses at(), so a mistyped key throws instead of silently adding an empty record. The pointer
    // stays owned by the map and is valid as long as the entry is.
    static WKJobInstanceInfo* record(const Ref<WKFlowInstance>& flow, const std::string& key) {
        return flow->getJobMap().at(key).get();
    }
    // A fatal assertion needs a function returning void, and it leaves only this helper: after a
    // throwing start the test goes on, marked as failed.
    static void start(const Ref<WKFlowInstance>& flow) { ASSERT_NO_THROW(flow->start()); }
    // Hands an event straight to the flow's jobs, bypassing the event service. Since no event
    // processing takes the controller's lock on this path, the helper takes it itself and gives it
    // back on a throw too; otherwise a failed case would leave the flow locked.
    static void inform(const Ref<WKFlowInstance>& flow, const Ref<WKEvent>& event) {
        flow->lockController();
        try {
            flow->getController()->informKind(WKWorkItemInfo::Kind::kJob, event, true);
        } catch (...) {
            flow->unlockController();
            throw;
        }
        flow->unlockController();
    }

    // Kept so that tests can ask it for registrations. The reference has the base type, so they
    // cast it to WKJobEventGenerator first.
    Ref<WKEventGeneratorBase> m_batch;
    // Stands for the type "vyr", the default type of addJob(). Other types, such as "link", need a
    // recording agent of their own in the test.
    ScopedRecordingAgent m_agent{"vyr"};
};

TEST_F(RunJobs, AFlowRunsItsSecondJobWhenTheFirstIsDone) {
    // Items are informed before the job event's own handler in this mode; the
    // handler of job events comes with the job event processing.
    Ref<WKFlowInstance> flow =
        instance("12:f", WKFlowInstance::kMain, {{"EndBehaviour", "FlowContinueDelay"}});
    addJob(flow, "f:A", {});
    addJob(flow, "f:B", {done("12:f:A")});
    // Registration comes before the start, so that the generator already follows 12:f:A when its
    // events are published.
    flow->registerEvents(true);
    EXPECT_TRUE(static_cast<WKJobEventGenerator*>(m_batch.get())->isJobRegistered("12:f:A"));
    start(flow);
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:A"}));
    EXPECT_TRUE(record(flow, "f:A")->m_submitted);
    EXPECT_FALSE(record(flow, "f:B")->m_submitted);

    // The batch system runs A: only its Done makes B ready.
    JobEventFeed feed;
    EXPECT_EQ(feed.publishNew("12:f:A", 101), 1);
    EXPECT_EQ(feed.publishStart("12:f:A", 101), 1);
    drain("A runs");
    // New and Start have been processed, yet the count is still one: B waits for Done, and other
    // events of the same job do not satisfy it.
    EXPECT_EQ(m_agent->submitted().size(), 1u);
    EXPECT_GT(feed.publishDone("12:f:A", 101), 0);
    drain("A is done");
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:A", "12:f:B"}));
    EXPECT_TRUE(record(flow, "f:B")->m_submitted);
    // B can be reached by more than one event of A, so the message is counted: exactly one trigger
    // may have been sent.
    EXPECT_EQ(m_log.count("WKFlowInstanceController::informJob: event trigger sent for <12:f:B>"),
              1);
    // Submission does not reset the dependency; the state still shows that its event came.
    EXPECT_TRUE(record(flow, "f:B")->m_pEvents->front().m_received);
}

TEST_F(RunJobs, ReadinessByAndAndOr) {
    struct Case {
        const char* combine;
        std::vector<const char*> arrived;
        bool submitted;
    };
    // Both definitions, x and y, are awaited in all cases. With And, x alone leaves the job
    // waiting; with Or, y alone is enough. An event for 12:f:other matches neither and changes
    // nothing.
    const std::vector<Case> cases = {
        {"And", {}, false}, {"And", {"12:f:x"}, false}, {"And", {"12:f:x", "12:f:y"}, true},
        {"Or", {}, false},  {"Or", {"12:f:y"}, true},   {"And", {"12:f:other"}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new key and a new flow for each case, f:J1 to f:J6, keep events and flags of one case
        // out of the next. The agent is shared, so its list is cleared as well.
        std::string key = "f:J" + std::to_string(++n);
        Ref<WKFlowInstance> flow = instance("12:f");
        // The state is set directly instead of calling start(), which leaves the events sent below
        // as the only trigger.
        flow->setState(WKFlowState::Running);
        addJob(flow, key, {done("12:f:x"), done("12:f:y")}, c.combine);
        m_agent->clear();
        for (const char* item : c.arrived) {
            inform(flow, done(item)->createEvent());
        }
        EXPECT_EQ(record(flow, key)->m_submitted, c.submitted) << c.combine << " " << n;
        EXPECT_EQ(m_agent->submitted().size(), c.submitted ? 1u : 0u) << c.combine << " " << n;
    }
}

TEST_F(RunJobs, AnExpiredProxyEventIsAwaitedAnewAndARepeatableOneGivesUpItsSubscription) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    // Builds a repeatable definition: the two attributes set it apart from an ordinary Done
    // dependency, and the second gives the window in which a received event counts.
    auto proxy = [](const std::string& item) {
        Ref<WKEventDef> definition = done(item);
        definition->setAttribute("IsProxy", "Yes");
        definition->setAttribute("TimeDuration", "10");
        return definition;
    };
    auto* batch = static_cast<WKJobEventGenerator*>(m_batch.get());

    // Received an hour ago with a window of ten minutes: cleared, subscribed
    // and registered again, and not ready.
    WKEventStateList expired;
    expired.emplace_back(proxy("7:p:old"));
    Ref<WKEvent> old = expired.front().m_eventDef->createEvent();
    // The event is 3600 seconds old against a window of 600, so it has clearly expired, whatever
    // time the test itself takes.
    old->setTime(WKDateTime(time(nullptr) - 3600));
    expired.front().m_received = true;
    expired.front().m_event = old;
    // This is more than a query: on finding the expired event it changes the list, as the next
    // three checks show. Callers must expect the states to be different afterwards.
    EXPECT_FALSE(controller->isReadyToSubmit(&expired, "And"));
    EXPECT_FALSE(expired.front().m_received);
    EXPECT_GT(expired.front().m_subscriptionId, 0);
    EXPECT_EQ(batch->getRegistrationCount("7:p:old"), 1);

    // A repeatable event, once received, is unregistered and unsubscribed.
    WKEventStateList repeatable;
    repeatable.emplace_back(proxy("7:p:new"));
    controller->registerAndsubscribeEvent(repeatable.front());
    // Remembered now, because the subscription is given up inside updateDependency() and the id is
    // needed afterwards to show that the event service no longer knows it.
    int id = repeatable.front().m_subscriptionId;
    ASSERT_GT(id, 0);
    EXPECT_EQ(batch->getRegistrationCount("7:p:new"), 1);
    bool matched = false;
    bool updated = false;
    controller->updateDependency(&repeatable, repeatable.front().m_eventDef->createEvent(), matched,
                                 updated);
    EXPECT_TRUE(matched && updated);
    EXPECT_TRUE(repeatable.front().m_received);
    EXPECT_EQ(batch->getRegistrationCount("7:p:new"), 0);
    // False means that there was nothing left to unsubscribe, so the controller had already done
    // it.
    EXPECT_FALSE(WKEventService::getEventService()->unsubscribe(id));
    // Registered again, a received repeatable event is not subscribed anew.
    repeatable.front().m_subscriptionId = 0;
    controller->subscribeDependencyEvents(&repeatable);
    EXPECT_EQ(repeatable.front().m_subscriptionId, 0);
}

TEST_F(RunJobs, ARecoveringInstanceMarksItsReadyJobsAndStartSubmitsThem) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    flow->setStartTime(WKDateTime::now());
    addJob(flow, "f:A", {});
    addJob(flow, "f:B", {done("12:f:x")});
    addJob(flow, "f:C", {done("12:f:y")});
    flow->setRecovering(true);
    // While the instance is recovering, a satisfied dependency does not lead to a submission. The
    // job is marked in m_toRun, and start() picks the mark up later.
    inform(flow, done("12:f:x")->createEvent());
    EXPECT_TRUE(record(flow, "f:B")->m_toRun);
    EXPECT_FALSE(record(flow, "f:C")->m_toRun);
    EXPECT_TRUE(m_agent->submitted().empty());

    start(flow);
    EXPECT_FALSE(flow->isRecovering());
    // A goes because it awaits nothing, B because of its mark. C has neither reason and stays.
    // Submitting B also clears the mark, so that it cannot be run a second time from it.
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:A", "12:f:B"}));
    EXPECT_FALSE(record(flow, "f:B")->m_toRun);
    EXPECT_TRUE(record(flow, "f:B")->m_submitted);
    EXPECT_FALSE(record(flow, "f:C")->m_submitted);
}

TEST_F(RunJobs, AJobWithoutAgentEndsInExitWithItsRecord) {
    Ref<JobEventLog> log = listen();
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    // An other-batch job of a batch system that is not configured, and a
    // variable job while no agent stands for variables: each one's events
    // go to the generator its subscription listens to.
    Ref<WKJobInstance> other = new WKJobInstance(
        insttest::makeJob("otherbatch", "f:X", {{"BatchName", "nosuch"}}), "12:f:X");
    // Built by hand since addJob() offers no way to set the batch name. The null list means no
    // dependencies, so start() tries to run the job at once.
    flow->getJobMap()["f:X"] = std::make_unique<WKJobInstanceInfo>(other, nullptr, "And");
    addJob(flow, "f:V", {}, "And", "variable");
    start(flow);
    EXPECT_TRUE(m_agent->submitted().empty());
    EXPECT_FALSE(record(flow, "f:X")->m_submitted);
    EXPECT_FALSE(record(flow, "f:V")->m_submitted);
    // The events arrive asynchronously, hence the polling. Two jobs with two events each make
    // four.
    ASSERT_TRUE(eventually([&] { return log->seen().size() >= 4; }));
    std::vector<std::string> seen = log->seen();
    // The events of the two jobs may interleave in any order; sorting makes the comparison
    // independent of that.
    std::sort(seen.begin(), seen.end());
    // Both jobs end with the same pair of events, but under different generator types: the
    // variable job reports through vyr, the other-batch job through its own type.
    EXPECT_EQ(seen, std::vector<std::string>({"12:f:V/6/1/vyr", "12:f:V/7/0/vyr",
                                              "12:f:X/6/1/otherbatch", "12:f:X/7/0/otherbatch"}));
    // The expected text is built from the message catalogue, not written out. Its argument joins
    // the job's type and its batch name, here "otherbatch" and "nosuch".
    WKI18NMsg missing(26131, 3);
    missing << "otherbatch.nosuch";
    bool recorded = false;
    for (const auto& fields : historyRecords()) {
        // The size is checked first, because history records differ in length and field 4 is read.
        // Once a match is found the flag stays set through the remaining records.
        recorded = recorded || (fields.size() > 4 && fields[0] == "JOB" && fields[3] == "12:f:X" &&
                                fields[4] == missing.getText());
    }
    EXPECT_TRUE(recorded);
}

TEST_F(RunJobs, TheMissingAgentPathWaitsForASnapshotOffTheControllerLock) {
    Ref<JobEventLog> log = listen();
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    addJob(flow, "f:V", {}, "And", "variable");
    // Keeps the snapshot in its prepare step until release() is called, which gives the test a
    // snapshot that is in progress for as long as it needs.
    HeldSnapshot held;
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    std::thread snapshot([] { WKSnapshotService::getSnapshotService()->systemSnapshot(); });
    // Without this wait the run below might come before the snapshot has begun, and the test would
    // then prove nothing about the two together.
    ASSERT_TRUE(eventually([] { return WKSnapshotService::isSnapshotInProgress(); }));

    // The run is refused at once, and the controller is free meanwhile.
    EXPECT_EQ(
        thrownCode<WKCommonException>([&] { flow->runJob("f:V", flow, true, WKUser("alice")); }),
        2);
    bool free = false;
    // The lock is tried from a second thread, because that shows that nobody holds it, the thread
    // that called runJob() included. If the missing-agent path waited for the snapshot under the
    // lock, tryLock() would fail.
    std::thread other([&] {
        Ref<WKFlowInstanceController> controller = flow->getController();
        free = controller->tryLock();
        if (free) {
            controller->unlock();
        }
    });
    other.join();
    EXPECT_TRUE(free);
    EXPECT_FALSE(record(flow, "f:V")->m_submitted);
    // Must come before the join: the snapshot thread cannot finish while its prepare step is held.
    held.release();
    snapshot.join();
    ASSERT_TRUE(eventually([&] { return log->seen().size() >= 2; }));
    // With a single job the list is not sorted, so the order is checked too: type 6 comes before
    // type 7.
    EXPECT_EQ(log->seen(), std::vector<std::string>({"12:f:V/6/1/vyr", "12:f:V/7/0/vyr"}));
}

TEST_F(RunJobs, RunningAJobByNameAndItsRefusals) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    Ref<WKJobInstance> job = addJob(flow, "f:J", {done("12:f:never")});
    WKUser alice("alice");
    struct Case {
        const char* what;
        std::function<void()> setUp;
        int code;
    };
    // The order of the cases matters. Each setUp starts from what the former one left and first
    // undoes the earlier reason for refusal, so that the code checked belongs to the new reason
    // alone. For example, "submitted" puts the state back to Waiting before it sets the flag.
    const std::vector<Case> cases = {
        {"running", [&] { job->setState(WKJobState::Running); }, 2033},
        {"submitted",
         [&] {
             job->setState(WKJobState::Waiting);
             record(flow, "f:J")->m_submitted = true;
         },
         2033},
        {"killed with a batch job",
         [&] {
             record(flow, "f:J")->m_submitted = false;
             job->setState(WKJobState::Killed);
             // The batch job id belongs to the case: the job is killed but still has a job in the
             // batch system.
             job->setJobId(55);
         },
         2064},
        {"on hold",
         [&] {
             // Leaves Killed first; otherwise code 2064 could hide the refusal for the hold.
             job->setState(WKJobState::Exit);
             job->hold();
         },
         2031},
    };
    for (const Case& c : cases) {
        c.setUp();
        EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->runJob("f:J", flow, true, alice); }),
                  c.code)
            << c.what;
    }
    EXPECT_TRUE(m_agent->submitted().empty());

    // Released, it runs whatever its dependencies say.
    job->release();
    // The awaited event 12:f:never does not arrive in this test, so a run by name passes over the
    // dependencies. The result 1 stands for a job that was submitted.
    EXPECT_EQ(flow->runJob("f:J", flow, true, alice), 1);
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:J"}));
    EXPECT_TRUE(record(flow, "f:J")->m_submitted);
    // The job was in Exit; a submission by name puts it back to Waiting until the batch system
    // reports on it.
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    // An unknown name is found nowhere.
    EXPECT_EQ(flow->runJob("f:nosuch", flow, true, alice), 0);

    // In an instance loaded only for this run, the job is followed by its own
    // subscription, and nothing else of the instance starts meanwhile.
    Ref<WKFlowInstance> stored = instance("13:f");
    Ref<WKJobInstance> lone = addJob(stored, "f:L", {done("13:f:never")});
    lone->setState(WKJobState::Done);
    // With false as the third argument the result is no longer just a yes or no: it is the id of
    // the subscription that follows the job, the same number that appears in the log message
    // checked below.
    int id = stored->runJob("f:L", stored, false, alice);
    EXPECT_GT(id, 0);
    // This flag is what keeps the other jobs of the instance from starting; a later test sets it
    // by hand to show that effect.
    EXPECT_TRUE(stored->isManualRun());
    EXPECT_TRUE(m_log.count("WKFlowInstanceController::runJob: got subscription id = " +
                            std::to_string(id)) > 0);
}

TEST_F(RunJobs, AnAgentsAnswersDecideTheSubmittedFlag) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    addJob(flow, "f:A", {});
    addJob(flow, "f:B", {});
    addJob(flow, "f:C", {});
    // Answers are used up in the order of the submissions, so these three belong to A, B and C in
    // turn. The test depends on start() going through the jobs in the order of their names.
    m_agent->answerNext(RecordingAgent::Submit, RecordingAgent::kCannotQueue);
    m_agent->answerNext(RecordingAgent::Submit, RecordingAgent::kAgentFailed);
    m_agent->answerNext(RecordingAgent::Submit, 5);
    start(flow);
    EXPECT_EQ(m_agent->submitted().size(), 3u);
    EXPECT_FALSE(record(flow, "f:A")->m_submitted);
    EXPECT_FALSE(record(flow, "f:B")->m_submitted);
    // The two known refusals leave the job unsubmitted, so it can be tried again. An answer the
    // controller does not know, here 5, is logged and the job counts as submitted.
    EXPECT_TRUE(record(flow, "f:C")->m_submitted);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::submitToExecAgent: Exec Agent <vyr>, Return "
                          "code <5>, not handling, ignoring"));
}

TEST_F(RunJobs, ManualAndScriptJobsAreFollowedThroughTheirGenerators) {
    Ref<WKEventGeneratorBase> manual = new ManualGenerator();
    // Added for this test alone, before registerEvents(), which looks up the generator by the
    // job's type.
    WKEventGeneratorBase::registerEventGenerator("manual", manual);
    Ref<WKFlowInstance> flow = instance("12:f");
    addJob(flow, "f:M", {}, "And", "manual");
    addJob(flow, "f:S", {}, "And", "script");
    addJob(flow, "f:E", {});
    WKEventStateList* none = record(flow, "f:E")->m_pEvents.get();
    // Makes sure of the precondition for the "has NO Events" message: the job has no list at all.
    EXPECT_EQ(none, nullptr);
    flow->registerEvents(true);
    EXPECT_TRUE(static_cast<WKJobEventGenerator*>(manual.get())->isJobRegistered("12:f:M"));
    // Script jobs have no generator of their own here; their events are followed through the vyr
    // generator.
    EXPECT_TRUE(static_cast<WKJobEventGenerator*>(m_batch.get())->isJobRegistered("12:f:S"));
    // For a manual job, registration does more than follow its events: the job also becomes known
    // to the manual job manager.
    EXPECT_NE(WKManualJobManager::getManualJobManager()->getManualJob("12:f:M"), nullptr);
    EXPECT_TRUE(
        m_log.has(9, "WKFlowInstanceController::registerEventsForJobs: job <f:E> has NO Events"));
    // Every tracking definition is kept for the clean-up; unregistering an
    // item takes back its registrations only.
    EXPECT_EQ(flow->getRegisteredEvents().size(), 3u);
    flow->getController()->unregisterWorkItem("12:f:S");
    EXPECT_FALSE(static_cast<WKJobEventGenerator*>(m_batch.get())->isJobRegistered("12:f:S"));
    // An unknown name is passed over without an exception, and the registration of the manual job
    // is untouched by either call.
    flow->getController()->unregisterWorkItem("12:f:nosuch");
    EXPECT_TRUE(static_cast<WKJobEventGenerator*>(manual.get())->isJobRegistered("12:f:M"));
}

TEST_F(RunJobs, MatchingAnEventAgainstTheAwaitedOnes) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    struct Case {
        const char* awaited;
        const char* arrived;
        bool matched;
    };
    // A job run locally stands in for the batch job, not the other way round.
    const std::vector<Case> generators = {
        {"vyr", "vyr", true}, {"vyr", "local", true}, {"local", "vyr", false}};
    for (const Case& c : generators) {
        WKEventStateList events;
        events.emplace_back(new WKJobEventDef("12:f:a", WKJobEventDef::Done, c.awaited));
        // Both flags are results of updateDependency(): matched tells that some state waits for
        // the event, updated that at least one state took it. They start as false and are set
        // afresh for each call.
        bool matched = false;
        bool updated = false;
        Ref<WKEventDef> arrived = new WKJobEventDef("12:f:a", WKJobEventDef::Done, c.arrived);
        controller->updateDependency(&events, arrived->createEvent(), matched, updated);
        EXPECT_EQ(matched, c.matched) << c.awaited << "/" << c.arrived;
        EXPECT_EQ(updated, c.matched) << c.awaited << "/" << c.arrived;
        EXPECT_EQ(events.front().m_received, c.matched) << c.awaited << "/" << c.arrived;
    }

    // One event marks every state that waits for it; a state completed by
    // hand keeps its event.
    WKEventStateList events;
    events.emplace_back(done("12:f:a"));
    events.emplace_back(done("12:f:a"));
    events.emplace_back(done("12:f:b"));
    // Only creates the event, marked with the property CompletedManually. Putting it into the list
    // is left to the caller, as the next lines do.
    Ref<WKEvent> byHand = controller->createEventManually(&events, done("12:f:a"));
    EXPECT_EQ(byHand->getProperty("CompletedManually"), "Yes");
    events.front().m_received = true;
    events.front().m_event = byHand;
    bool matched = false;
    bool updated = false;
    Ref<WKEvent> real = done("12:f:a")->createEvent();
    controller->updateDependency(&events, real, matched, updated);
    EXPECT_TRUE(matched);
    EXPECT_TRUE(updated);
    auto it = events.begin();
    // The first state keeps the event set by hand although the real one matches it; the second
    // takes the real one; the third waits for 12:f:b and stays open.
    EXPECT_EQ(it->m_event, byHand);
    EXPECT_EQ((++it)->m_event, real);
    EXPECT_FALSE((++it)->m_received);
    // Only the hand-completed state waits for it now: matched, not updated.
    events.pop_back();
    events.pop_back();
    matched = updated = false;
    controller->updateDependency(&events, real, matched, updated);
    EXPECT_TRUE(matched);
    EXPECT_FALSE(updated);

    // A reference that stays unresolved is kept; no awaited event matches it.
    Ref<WKEventDef> unresolved = done("12:f:#{NOSUCH}");
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { controller->createEventManually(&events, unresolved); }),
              2036);
    // The refused call must not have altered the definition it was given.
    EXPECT_EQ(unresolved->getItemName(), "12:f:#{NOSUCH}");
}

TEST_F(RunJobs, OnlyTheFirstEqualRepeatableStateGivesUpItsSubscription) {
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKFlowInstanceController> controller = flow->getController();
    // Two separate but equal definitions are needed, so the lambda builds a new one on each call.
    auto proxy = [] {
        Ref<WKEventDef> definition = done("7:p:src");
        definition->setAttribute("IsProxy", "Yes");
        return definition;
    };
    WKEventStateList events;
    events.emplace_back(proxy());
    events.emplace_back(proxy());
    controller->subscribeDependencyEvents(&events);
    auto* batch = static_cast<WKJobEventGenerator*>(m_batch.get());
    // Registrations are counted, not merely noted: two states awaiting the same job give a count
    // of two, and the generator goes on following it until both are taken back.
    EXPECT_EQ(batch->getRegistrationCount("7:p:src"), 2);
    // An ordinary definition changes nothing.
    controller->dropRepeatableEvent(done("7:p:src"), &events);
    EXPECT_EQ(batch->getRegistrationCount("7:p:src"), 2);
    controller->dropRepeatableEvent(proxy(), &events);
    EXPECT_EQ(batch->getRegistrationCount("7:p:src"), 1);
    // Tells the two states apart: the subscription of the first is already gone, while that of the
    // second still exists and can be removed here.
    EXPECT_FALSE(WKEventService::getEventService()->unsubscribe(events.front().m_subscriptionId));
    EXPECT_TRUE(WKEventService::getEventService()->unsubscribe(events.back().m_subscriptionId));
}

TEST_F(RunJobs, WhetherAReadyJobMayStartInItsInstance) {
    // Link and alarm jobs need agents of their own. Without them a job might stay unsubmitted for
    // lack of an agent and not because of the rule being tested.
    ScopedRecordingAgent links("link");
    ScopedRecordingAgent alarms("alarm");
    struct Case {
        int state;
        const char* endBehaviour;
        const char* type;
        bool aloneRun;
        bool onHold;
        bool starts;
    };
    // A running instance starts its jobs, and a finished one does so under FlowContinue. Under
    // FlowStop or FlowStopKill a finished instance still starts links and alarms but no batch
    // jobs. A waiting instance starts nothing, nor does one run for a single job, not even a link.
    // A job on hold stays where it is.
    const std::vector<Case> cases = {
        {WKFlowState::Running, "FlowStop", "vyr", false, false, true},
        {WKFlowState::Done, "FlowContinue", "vyr", false, false, true},
        {WKFlowState::Exit, "FlowStop", "vyr", false, false, false},
        {WKFlowState::Killed, "FlowStopKill", "vyr", false, false, false},
        {WKFlowState::Done, "FlowStop", "link", false, false, true},
        {WKFlowState::Exit, "FlowStopKill", "alarm", false, false, true},
        {WKFlowState::Waiting, "FlowContinue", "vyr", false, false, false},
        {WKFlowState::Running, "FlowContinue", "link", true, false, false},
        {WKFlowState::Running, "FlowContinue", "vyr", false, true, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string key = "f:J" + std::to_string(++n);
        Ref<WKFlowInstance> flow =
            instance("12:f", WKFlowInstance::kMain, {{"EndBehaviour", c.endBehaviour}});
        flow->setState(c.state);
        // Set directly to imitate an instance loaded for the run of one job, as runJob() with
        // false leaves it.
        flow->setManualRun(c.aloneRun);
        Ref<WKJobInstance> job = addJob(flow, key, {done("12:f:x")}, "And", c.type);
        job->setOnHold(c.onHold);
        // The one dependency is satisfied in all cases, so whether the job is submitted depends
        // only on the row's state, behaviour, type and flags.
        inform(flow, done("12:f:x")->createEvent());
        EXPECT_EQ(record(flow, key)->m_submitted, c.starts) << n;
    }
}

TEST_F(RunJobs, CompletingADependencyByHand) {
    // A completion by hand is stored at once.
    WKFlowInstanceStorage::create();
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    addJob(flow, "f:free", {});
    addJob(flow, "f:gone", {done("12:f:x")});
    record(flow, "f:gone")->m_submitted = true;
    Ref<WKJobInstance> waiting = addJob(flow, "f:wait", {done("12:f:x"), done("12:f:y")}, "Or");
    // Stored beforehand, so that the completion by hand has an entry in the storage to update.
    ASSERT_TRUE(WKFlowInstanceStorageBase::getFlowInstanceStorage()->addFlowInstance(flow));
    Ref<WKFlowInstanceController> controller = flow->getController();
    auto complete = [&](const std::string& key, const Ref<WKEventDef>& definition) {
        flow->lockController();
        try {
            // A null event together with a definition is what makes this a completion by hand; the
            // controller then creates the event itself. The lock is held around the call and
            // released on a throw, which the three refusals below depend on.
            controller->informItem(Ref<WKEvent>(), definition, record(flow, key), flow, true);
        } catch (...) {
            flow->unlockController();
            throw;
        }
        flow->unlockController();
    };
    // Three refusals: a job that awaits nothing has no dependency to complete (2036), a submitted
    // job is past waiting (2035), and a definition the job does not await is not found (2036).
    EXPECT_EQ(thrownCode<WKEngineException>([&] { complete("f:free", done("12:f:x")); }), 2036);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { complete("f:gone", done("12:f:x")); }), 2035);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { complete("f:wait", done("12:f:z")); }), 2036);
    complete("f:wait", done("12:f:y"));
    // The job waits for x or y, so completing y alone makes it ready, and it is submitted within
    // the same call.
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:wait"}));
    // The last state is the one for y, in the order in which addJob() received the definitions.
    const WKEventState& byHand = record(flow, "f:wait")->m_pEvents->back();
    ASSERT_TRUE(byHand.m_received);
    EXPECT_EQ(byHand.m_event->getProperty("CompletedManually"), "Yes");
    EXPECT_TRUE(m_log.has(8, "WKFlowInstanceStorage::_addOrUpdateFlowInstance(): 12"));
    EXPECT_EQ(m_log.count("WKFlowInstanceController::storeInstance: <12:f> not stored"), 0);
    WKFlowInstanceStorageBase::cleanup();
}

TEST_F(RunJobs, StartLeavesHeldPendingAndFinishedWorkAlone) {
    ScopedRecordingAgent links("link");
    Ref<WKFlowInstance> flow =
        instance("12:f", WKFlowInstance::kMain, {{"EndBehaviour", "FlowStop"}});
    // An ended instance with FlowStop: start() does submit the link but not the batch job. The
    // held job stays out in any case.
    flow->setState(WKFlowState::Exit);
    addJob(flow, "f:batch", {});
    addJob(flow, "f:link", {}, "And", "link");
    Ref<WKJobInstance> held = addJob(flow, "f:held", {});
    held->hold();
    start(flow);
    EXPECT_TRUE(m_agent->submitted().empty());
    EXPECT_EQ(links->submitted(), std::vector<std::string>({"12:f:link"}));

    Ref<WKFlowInstance> running = instance("13:f");
    running->setState(WKFlowState::Running);
    addJob(running, "f:held", {})->hold();
    // A job with a pending rerun is left to that rerun; start() must not submit it as well.
    addJob(running, "f:rerun", {})->setRerunPending(true);
    addJob(running, "f:sent", {});
    record(running, "f:sent")->m_submitted = true;
    addJob(running, "f:late", {done("13:f:x")});
    addJob(running, "f:go", {});
    start(running);
    // Of five jobs one is left over. The others are on hold, pending a rerun, already submitted or
    // still waiting for 13:f:x.
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"13:f:go"}));
}

TEST_F(RunJobs, AnExceptionHandlersRerunOfAJob) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    Ref<WKJobInstance> job = addJob(flow, "f:J", {done("12:f:never")});
    job->setState(WKJobState::Killed);
    // This overload takes the job itself. For a killed job it returns without an exception and
    // without a change, unlike the run by name, which refuses with a code.
    flow->runJob(job);
    EXPECT_TRUE(m_agent->submitted().empty());
    EXPECT_EQ(job->getState(), WKJobState::Killed);

    job->setState(WKJobState::Exit);
    job->hold();
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->runJob(job); }), 2031);
    job->release();

    // In a suspended instance the request is not dropped: the job's state changes to
    // WaitSuspended, and nothing goes to the agent.
    flow->setState(WKFlowState::Suspended);
    flow->runJob(job);
    EXPECT_EQ(job->getState(), WKJobState::WaitSuspended);
    EXPECT_TRUE(m_agent->submitted().empty());

    flow->setState(WKFlowState::Running);
    // The pending mark would keep start() away from the job; here the rerun it stands for takes
    // place, and submitting the job clears it.
    job->setRerunPending(true);
    flow->runJob(job);
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:J"}));
    EXPECT_TRUE(record(flow, "f:J")->m_submitted);
    EXPECT_FALSE(job->isRerunPending());
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
}

TEST_F(RunJobs, AfterANewDefinitionReadyJobsGoAndOthersWaitAgain) {
    ScopedRecordingAgent links("link");
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    addJob(flow, "f:ready", {});
    addJob(flow, "f:sent", {});
    record(flow, "f:sent")->m_submitted = true;
    Ref<WKJobInstance> back = addJob(flow, "f:back", {done("12:f:x")});
    // Submitted and running, but its dependency on 12:f:x is not satisfied. Under the new
    // definition it has to wait again, so the flag is cleared and the state goes back to Waiting.
    record(flow, "f:back")->m_submitted = true;
    back->setState(WKJobState::Running);
    addJob(flow, "f:link", {}, "And", "link");
    flow->getController()->submitReadyJobs();
    // f:sent is ready too but already submitted, so it is not sent twice. The link is ready as
    // well, yet this call leaves it alone even though an agent for links exists.
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:ready"}));
    EXPECT_TRUE(links->submitted().empty());
    EXPECT_FALSE(record(flow, "f:back")->m_submitted);
    EXPECT_EQ(back->getState(), WKJobState::Waiting);
}

TEST_F(RunJobs, ARecoveringInstanceWithItsRerunFlagDoesNotFollowItsJobs) {
    Ref<WKFlowInstance> flow = instance("12:f");
    addJob(flow, "f:J", {done("12:f:x")});
    flow->setRecovering(true);
    // The combination counts: the instance is recovering and its controller has the rerun flag.
    // Both are set before registerEvents(), which decides by them whether to follow the jobs.
    flow->getController()->setRerun(true);
    flow->registerEvents(true);
    auto* batch = static_cast<WKJobEventGenerator*>(m_batch.get());
    EXPECT_FALSE(batch->isJobRegistered("12:f:J"));
    // Its dependencies are awaited all the same.
    EXPECT_TRUE(batch->isJobRegistered("12:f:x"));
    EXPECT_GT(record(flow, "f:J")->m_pEvents->front().m_subscriptionId, 0);
}

TEST_F(RunJobs, FreshEventListsForTheSameDefinitions) {
    WKEventStateList events;
    events.emplace_back(done("12:f:a"));
    events.front().m_received = true;
    events.front().m_subscriptionId = 9;
    // Makes a new list from an old one: the definitions are shared, as the pointer comparison
    // shows, while the received flag and the subscription id start from nothing. The old list is
    // not changed.
    WKEventStateListPtr fresh = WKFlowInstanceController::buildEventList(&events);
    ASSERT_EQ(fresh->size(), 1u);
    EXPECT_EQ(fresh->front().m_eventDef, events.front().m_eventDef);
    EXPECT_FALSE(fresh->front().m_received);
    EXPECT_EQ(fresh->front().m_subscriptionId, 0);
    EXPECT_TRUE(WKFlowInstanceController::buildEventList(nullptr)->empty());
    // A state without a definition cannot be carried over, and the call throws instead of leaving
    // it out. A null list, by contrast, gives an empty one.
    events.emplace_back();
    EXPECT_EQ(
        thrownCode<WKCommonException>([&] { WKFlowInstanceController::buildEventList(&events); }),
        2);
    // The list is moved into the call, so fresh must not be used afterwards.
    WKFlowInstanceController::deleteEventList(std::move(fresh));
}

TEST_F(RunJobs, AJobTakesTheHostOfItsHostDependentJobWithoutWaitingForTheTopLock) {
    Ref<WKFlowInstance> top = instance("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(top, "S");
    // The top is its own main flow; the search for the host starts from there.
    top->setMainFlowInstance(top.get());
    top->setState(WKFlowState::Running);
    sub->setState(WKFlowState::Running);
    ControllerTest::addJob(top, "f:H")->setExecHost("hostA");
    Ref<WKJobInstance> job = new WKJobInstance(
        insttest::makeJob("vyr", "f:S:J", {{"HostDependent", "f:H"}}), "12:f:S:J");
    sub->getJobMap()["f:S:J"] = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
    WKUser alice("alice");

    // While another thread holds the top of the tree, the job goes without
    // a host rather than waiting against the lock order.
    std::mutex lock;
    std::condition_variable changed;
    bool holding = false;
    // Within this test the name hides the fixture's done(), so definitions cannot be built with
    // that helper here.
    bool done = false;
    std::thread holder([&] {
        Ref<WKFlowInstanceController> controller = top->getController();
        // Locked by a thread of its own, so that the top is held by someone other than the thread
        // that calls runJob(). It is given back only after done is set.
        controller->lock();
        {
            std::unique_lock<std::mutex> guard(lock);
            holding = true;
            changed.notify_all();
            changed.wait(guard, [&] { return done; });
        }
        controller->unlock();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        // The run must not begin before the other thread really holds the top; otherwise the host
        // would be found and the first half would fail at random.
        changed.wait(guard, [&] { return holding; });
    }
    // Returns although the top is still locked. If the controller waited for that lock here, the
    // test would hang, since the lock is released only after this line.
    EXPECT_EQ(sub->runJob("f:S:J", top, true, alice), 1);
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_EQ(job->getExecHost(), "");
    EXPECT_TRUE(m_log.has(
        7, "WKFlowInstanceController::submitToExecAgent: could not find HostDependent job f:H"));

    // With the top free, the host is found through the tree.
    job->setState(WKJobState::Done);
    // A job marked as submitted is refused, so the flag and the state are reset before it is run a
    // second time.
    sub->getJobMap()["f:S:J"]->m_submitted = false;
    EXPECT_EQ(sub->runJob("f:S:J", top, true, alice), 1);
    EXPECT_EQ(job->getExecHost(), "hostA");
    std::vector<RecordingAgent::Call> calls = m_agent->calls(RecordingAgent::Submit);
    ASSERT_EQ(calls.size(), 2u);
    // The recorded calls keep the host of each submission: none for the first, hostA for the
    // second. The job itself shows only the latest value.
    EXPECT_EQ(calls[0].execHosts[0], "");
    EXPECT_EQ(calls[1].execHosts[0], "hostA");
}

TEST_F(RunJobs, WithTheAgentPlayingTheBatchSystemAChainRunsToItsEnd) {
    Ref<WKFlowInstance> flow =
        instance("12:f", WKFlowInstance::kMain, {{"EndBehaviour", "FlowContinueDelay"}});
    addJob(flow, "f:A", {});
    addJob(flow, "f:B", {done("12:f:A")});
    addJob(flow, "f:C", {done("12:f:B")});
    flow->registerEvents(true);
    // From here on the agent publishes the job events itself, so each Done makes the next job
    // ready without a feed. It has to be set before start(), which submits A.
    m_agent->setAutoRun(true);
    start(flow);
    // Three submissions mean that C was sent, not that it is done; the drain then lets the
    // remaining events pass before the comparison.
    ASSERT_TRUE(eventually([&] { return m_agent->submitted().size() >= 3; }));
    drain("the chain");
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:A", "12:f:B", "12:f:C"}));
}

TEST_F(RunJobs, AJobArrayStartedAgainAfterAFailedSubmissionSubmitsOnlyWhatWasNotTaken) {
    Ref<WKFlowInstance> flow = instance("12:f");
    flow->setState(WKFlowState::Running);
    flow->setMainFlowInstance(flow.get());
    Ref<WKJob> job = insttest::makeJob("vyr", "f:arr", {{"UserName", "alice"}});
    flow->getFlow()->addJobArray(job, "[1-2,5-6]", WKEventDefList(), "And");
    Ref<WKJobInstance> array = new WKJobInstance(job, "12:f:arr");
    array->setOwner("alice");
    auto events = std::make_unique<WKEventStateList>();
    events->emplace_back(done("12:f:x"));
    // A reference to the map's slot, which operator[] has just created empty; the next statement
    // fills it.
    auto& made = flow->getJobArrayMap()["f:arr"];
    made = std::make_unique<WKJobArrayInstanceInfo>(array, std::move(events), "And");
    WKJobArrayInstanceInfo* record = made.get();
    // Its elements and one submission per range, as building the array's
    // list leaves them; a list built before is kept.
    record->m_indexText = "[1-2,5-6]";
    for (int index : {1, 2, 5, 6}) {
        // The bare operator[] is enough to create an element with default values for each of the
        // indexes 1, 2, 5 and 6.
        record->m_mElements[index];
    }
    for (const char* range : {"[1-2:1]", "[5-6:1]"}) {
        Ref<WKJobInstance> submission = new WKJobInstance(
            job, "12:f:arr%" + std::to_string(record->m_rangeJobInstances.size() + 1));
        // The suffix is the number of submissions so far plus one, giving 12:f:arr%1 for [1-2:1]
        // and 12:f:arr%2 for [5-6:1]. The names differ, so the agent's list tells the ranges
        // apart.
        submission->setIndexList(range);
        record->m_rangeJobInstances.push_back(submission);
    }
    // Offers the array the event it waits for, under the controller's lock. It is called twice,
    // and the second call finds the dependency already satisfied.
    auto offer = [&] {
        flow->lockController();
        flow->getController()->informKind(WKWorkItemInfo::Kind::kJobArray,
                                          done("12:f:x")->createEvent(), true);
        flow->unlockController();
    };
    // The first range is taken, the second cannot be queued.
    m_agent->answerNext(RecordingAgent::Submit, RecordingAgent::kAccepted);
    m_agent->answerNext(RecordingAgent::Submit, RecordingAgent::kCannotQueue);
    offer();
    ASSERT_EQ(record->m_rangeJobInstances.size(), 2u);
    // One range was taken, but the array counts as submitted only when all of its ranges are, so
    // it can be offered again.
    EXPECT_FALSE(record->m_submitted);
    std::string first = record->m_rangeJobInstances.front()->getName();
    std::string second = record->m_rangeJobInstances.back()->getName();
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({first, second}));
    // Offered again, only the range not taken goes to the agent.
    offer();
    EXPECT_TRUE(record->m_submitted);
    // The first name appears once and the second twice: the accepted range keeps its own mark and
    // is skipped on the second attempt.
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({first, second, second}));
}

TEST_F(RunJobs, ARunByNameFindsItsJobInASubFlowOrAFlowArrayElement) {
    Ref<WKFlowInstance> top = instance("12:f");
    top->setState(WKFlowState::Running);
    Ref<WKFlowInstance> sub = addSubFlow(top, "S");
    sub->setState(WKFlowState::Running);
    // An array with the elements 1 and 2; the job is put into the second, so the search has to go
    // past the first.
    Ref<WKFlowArrayInstance> array = addFlowArray(top, "FA", 1, 2);
    Ref<WKFlowInstance> second = array->getElement(2);
    second->setState(WKFlowState::Running);
    addJob(second, "f:FA(2):J", {done("12:f:never")});
    top->setMainFlowInstance(top.get());
    WKUser alice("alice");

    EXPECT_EQ(top->runJob("f:FA(2):J", top, true, alice), 1);
    EXPECT_EQ(m_agent->submitted(), std::vector<std::string>({"12:f:FA(2):J"}));
    // The sub-flow S is there to make the search fail in it before the flow arrays are tried; this
    // message is the trace of that step.
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowInstanceController::runJob: for not find job in any of the "
                          "subflows"));
    // Loaded only for this run: the element's subscription id comes back up.
    record(second, "f:FA(2):J")->m_submitted = false;
    // Clears what the first run left behind. A submitted job would be refused, and the second run
    // is meant to get as far as the subscription.
    second->getJobMap()["f:FA(2):J"]->m_jobInstance->setState(WKJobState::Done);
    int id = top->runJob("f:FA(2):J", top, false, alice);
    EXPECT_GT(id, 0);
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowInstanceController::runJob: successfully submitted job with "
                          "subscribtion id <" +
                              std::to_string(id) + ">"));
    // The flag is set on the element that holds the job, although the run was requested at the
    // top.
    EXPECT_TRUE(second->isManualRun());
    EXPECT_EQ(top->runJob("f:nowhere", top, true, alice), 0);
}

}  // namespace
