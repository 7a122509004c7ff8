// Completing work by hand: a dependency of an item, and a job made Done by
// the events of a whole run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "batch/WKJobEventGenerator.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using insttest::thrownCode;

namespace {

using Type = WKJobEventDef::EventType;

// The batch system's job event generator with nothing to follow: what the
// completion asks of it are the proxy events a job event satisfies.
class QuietJobGenerator final : public WKJobEventGenerator {
  public:
    // The name "vyr" matches the default type of the fixture's job helper and the name it is
    // registered under, so events of those jobs find this generator.
    QuietJobGenerator() : WKJobEventGenerator("vyr") {}
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    void doPrepare() override {}
    void doCommit() override {}
    void doAbort() override {}
};

class Manual : public jobtest::JobEventTest {
  protected:
    // A completion by hand stores the instance: the real storage in the
    // test's work directory.
    Manual() {
        // Google Test builds a new fixture for each test, so the generator is registered and the
        // storage created anew each time. The destructor cleans the storage up again, which keeps
        // one test's instances from the next.
        WKEventGeneratorBase::registerEventGenerator("vyr", new QuietJobGenerator());
        WKFlowInstanceStorage::create();
    }
    ~Manual() override { WKFlowInstanceStorageBase::cleanup(); }

    Ref<WKJobInstance> job(const Ref<WKFlowInstance>& flow, const std::string& key,
                           const std::string& type = "vyr") {
        return addJob(flow, key, type);
    }

    // The job waits for the Done of the upstream job.
    static Ref<WKEventDef> awaitDone(const Ref<WKFlowInstance>& flow, const std::string& key,
                                     const std::string& upstream) {
        // The event definition placed in the job's list is the very one returned, so a test can
        // hand completeDependency exactly what the job waits for. The key is the short form of the
        // job map ("f:down") and upstream the full one ("12:f:up"). The job must have been added
        // before: its record is used without a check.
        Ref<WKJobEvent> event = new WKJobEvent(upstream, Type::Done, "vyr");
        WKJobInstanceInfo* record = flow->getJobMap()[key].get();
        // The whole list is replaced, so this Done becomes the job's single dependency, and
        // completing it is enough to start the job.
        record->m_pEvents = std::make_unique<WKEventStateList>();
        record->m_pEvents->push_back(WKEventState(event->getEventDef()));
        return event->getEventDef();
    }

    wktest::ScopedRecordingAgent m_agent{"vyr"};
    WKUser m_bob{"bob"};
};

}  // namespace

TEST_F(Manual, ADependencyCompletedByHandStartsTheItem) {
    Ref<WKFlowInstance> flow = running("12:f");
    job(flow, "f:up");
    job(flow, "f:down");
    Ref<WKEventDef> awaited = awaitDone(flow, "f:down", "12:f:up");

    // Nothing has run "f:up". The call marks the awaited event as received, and as the list holds
    // no other, "f:down" is submitted at once. The agent has seen that job alone, so the upstream
    // job is not started along with it.
    flow->completeDependency("12:f:down", awaited, m_bob);
    WKJobInstanceInfo* record = flow->getJobMap()["f:down"].get();
    EXPECT_TRUE(record->m_pEvents->front().m_received);
    EXPECT_EQ(m_agent->submitted(), (std::vector<std::string>{"12:f:down"}));
    std::vector<jobtest::Fields> all = records();
    ASSERT_FALSE(all.empty());
    // The user action is the first record written, ahead of those that the start of the item adds,
    // and it carries the acting user's name.
    EXPECT_EQ(all.front()[1], "bob");
    EXPECT_EQ(all.front()[3],
              "User action: Complete dependency " + awaited->toString() + " for item 12:f:down");
}

TEST_F(Manual, ADependencyIsCompletedOnlyInARunningInstanceAndForAKnownItem) {
    Ref<WKFlowInstance> flow = running("12:f");
    job(flow, "f:down");
    Ref<WKEventDef> awaited = awaitDone(flow, "f:down", "12:f:up");

    // In these states the refusal, code 2038, comes before the history is written, as the empty
    // records after the loop show. An unknown item in a running flow behaves differently: it is
    // refused with 2034 after its record has been written.
    for (int state : {WKFlowState::Waiting, WKFlowState::WaitSuspended, WKFlowState::Done,
                      WKFlowState::Exit, WKFlowState::Killed}) {
        flow->setState(state);
        EXPECT_EQ(thrownCode<WKEngineException>(
                      [&] { flow->completeDependency("12:f:down", awaited, m_bob); }),
                  2038)
            << state;
    }
    EXPECT_TRUE(records().empty());

    flow->setState(WKFlowState::Running);
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { flow->completeDependency("12:f:nothing", awaited, m_bob); }),
              2034);
    // The record is written before the item is looked for.
    EXPECT_EQ(actions("12:f"),
              (std::vector<std::string>{"User action: Complete dependency " + awaited->toString() +
                                        " for item 12:f:nothing"}));
    EXPECT_TRUE(
        m_log.has(8, "WKFlowInstanceController::completeDependency: Finished, item not found"));
}

TEST_F(Manual, AJobCompletedByHandIsDoneWithoutEndingTheFlow) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = job(flow, "f:a");
    Ref<WKJobInstance> b = job(flow, "f:b");
    a->setState(WKJobState::Exit);
    a->setStatusCode(4);
    b->setState(WKJobState::Done);
    flow->setState(WKFlowState::Exit);

    // This call takes the short key "f:a", whereas completeDependency takes the full "12:f:down".
    flow->setJobComplete("f:a", 2, m_bob);
    // The completion works through events of a made-up run. They are drained before the history
    // and the flow's state are read, so that a late event could not change either afterwards.
    drain("the completion's events");
    EXPECT_EQ(a->getState(), WKJobState::Done);
    // The status code 4 of the failed run is replaced by 0, in keeping with the state Done.
    EXPECT_EQ(a->getStatusCode(), 0);
    // The history shows a complete run below the user action: started, executed and finished, in
    // that order, although no job was submitted.
    EXPECT_EQ(actions("12:f:a"),
              (std::vector<std::string>{"User action: Complete job", "Started job", "Execute job",
                                        "Finished job"}));
    EXPECT_EQ(records().front()[1], "bob");
    // Every job is Done now, yet the made-up run does not end the flow.
    EXPECT_EQ(flow->getState(), WKFlowState::Exit);

    // A later real event of the instance is judged as usual again.
    flow->setState(WKFlowState::Running);
    // "f:b" is put back to Running and marked as submitted by hand, because no submission took
    // place. "f:a" is Done already, so the end of "f:b" is what ends the flow this time.
    b->setState(WKJobState::Running);
    flow->getJobMap()["f:b"]->m_submitted = true;
    runToEnd(flow, "12:f:b", 77);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
}

TEST_F(Manual, JobsThatCannotBeCompletedByHand) {
    Ref<WKFlowInstance> flow = running("12:f");
    job(flow, "f:done")->setState(WKJobState::Done);
    job(flow, "f:held")->hold();
    job(flow, "f:man", "manual");
    job(flow, "f:lnk", "link");
    // A job that is Done, one on hold and one that doesn't exist each have their own code. The
    // types manual and link share 2028.
    const std::pair<const char*, int> rows[] = {
        {"f:done", 2026}, {"f:held", 2031}, {"f:man", 2028}, {"f:lnk", 2028}, {"f:none", 2025}};
    for (const auto& row : rows) {
        EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->setJobComplete(row.first, 2, m_bob); }),
                  row.second)
            << row.first;
    }
    // Refused before anything changed.
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::setJobComplete: job <f:man> in flow <12> is "
                          "of type <manual>"));
}

TEST_F(Manual, AJobBelowIsCompletedInItsSubFlowOrElement) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    Ref<WKFlowArrayInstance> fa = addFlowArray(flow, "fa", 1, 2);
    flow->setMainFlowInstance(flow.get());
    // The sub-flow and the array's element 2 are both set to Running before a job inside them is
    // completed. The array was made with the indexes 1 to 2.
    sub->setState(WKFlowState::Running);
    Ref<WKJobInstance> inSub = job(sub, "f:s:x");
    Ref<WKJobInstance> inElement = job(fa->getElement(2), "f:fa(2):x");
    fa->getElement(2)->setState(WKFlowState::Running);

    // The path in the key picks the level: "f:s:x" goes through the sub-flow "s", and "f:fa(2):x"
    // through element 2 of the array. Both calls are made on the main flow, not on the instance
    // that holds the job.
    flow->setJobComplete("f:s:x", 2, m_bob);
    EXPECT_EQ(inSub->getState(), WKJobState::Done);
    flow->setJobComplete("f:fa(2):x", 2, m_bob);
    EXPECT_EQ(inElement->getState(), WKJobState::Done);
    // An index without an element: nothing happens, nothing is refused.
    flow->setJobComplete("f:fa(5):x", 2, m_bob);
    // A path through an item that doesn't exist is refused with 2025, the code of an unknown job,
    // unlike the missing index above, which passes silently.
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->setJobComplete("f:nope:x", 2, m_bob); }),
              2025);
}
