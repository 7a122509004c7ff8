// Rerun start points, the flowing branches of a rerun, the overlap search
// and the rerun permission, the rerun reset of exited items and the rerun
// flag, on hand-made instances whose item states the tests set directly.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/WKCfgMgr.h"
#include "event/WKFlowArrayEventGenerator.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventGenerator.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"
#include "support/engine/RecordingAgent.h"
#include "support/event/EventTestSupport.h"
#include "support/instance/ConstructionTestSupport.h"
#include "support/instance/ControllerTestSupport.h"

using insttest::thrownCode;
using wktest::RecordingAgent;

namespace {

using Strings = std::list<std::string>;

// The fixture holds one flow instance, 7:F. Item states, awaited events and submitted marks are
// written straight into its records, so a test starts from the exact situation it names without
// running anything. The rerun parameter lives in the shared configuration manager rather than in
// the fixture, so a value left at "true" would reach the next test.
class Rerun : public ctltest::ControllerTest {
  protected:
    Rerun() {
        m_flow = instance("7:F");
        WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_RERUN_FROM_PENDING_JOBS", "false");
    }
    // The destructor also runs after a failed ASSERT or an exception in the test body, so a test
    // that switched the parameter to "true" cannot pass it on.
    ~Rerun() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_RERUN_FROM_PENDING_JOBS", "false");
    }

    // Job key of flow F with the given state, waiting for the Done events of
    // the items named (keys of F), every one already received.
    Ref<WKJobInstance> job(const std::string& key, int state,
                           const std::vector<std::string>& after = {}) {
        Ref<WKJobInstance> made = addJob(m_flow, key);
        made->setState(state);
        // With no items named, the record keeps the event list addJob gave it. received()
        // dereferences that list, so ask it about jobs made with a non-empty `after`.
        if (!after.empty()) {
            auto events = std::make_unique<WKEventStateList>();
            for (const std::string& item : after) {
                // The event name carries the instance id ("7:F:A") while the keys of the job map
                // do not ("F:A"). received() adds the same "7:" prefix before comparing.
                WKEventState received(new eventtest::TestJobDef("7:" + item, "Done"));
                received.m_received = true;
                events->push_back(received);
                // A dependency is recorded on both sides: the waiting job lists the event, and the
                // definition notes that `key` depends on `item`. The item need not exist yet,
                // which lets the cycle test name F:B before creating it.
                m_flow->getFlow()->addDependedItem(item, key, "Job");
            }
            record(key).m_pEvents = std::move(events);
        }
        return made;
    }
    // at() throws std::out_of_range for a key that was not added, so a mistyped key ends the test
    // instead of creating an empty record.
    WKJobInstanceInfo& record(const std::string& key) { return *m_flow->getJobMap().at(key); }
    bool received(const std::string& key, const std::string& on) {
        for (const WKEventState& state : *record(key).m_pEvents) {
            if (state.m_eventDef->getItemName() == "7:" + on) {
                return state.m_received;
            }
        }
        // The returned false would satisfy an EXPECT_FALSE at the caller, so the failure is
        // reported here to keep a missing dependency from looking like a cleared one.
        ADD_FAILURE() << key << " does not wait for " << on;
        return false;
    }
    // A job array R of flow F with elements 1 to 5 in the given states.
    WKJobArrayInstanceInfo& jobArray(const std::vector<int>& states) {
        // The array as a whole is put in Exit whatever its elements hold. The index list is fixed
        // at 1 to 5, so callers pass five states.
        Ref<WKJobInstance> array = new WKJobInstance(insttest::makeJob("vyr", "F:R"), "7:F:R");
        array->setIndexList("[1-5]");
        array->setOwner("alice");
        array->setState(WKJobState::Exit);
        auto made = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
        for (size_t i = 0; i < states.size(); ++i) {
            // Element numbers start at 1, so states[0] belongs to element 1: {9, 7, 7, 7, 7} gives
            // element 1 state 9 and elements 2 to 5 state 7.
            made->m_mElements[static_cast<int>(i) + 1].m_state = states[i];
        }
        // A non-zero usage acts as a marker: a reset brings it to 0, so finding 12 afterwards
        // shows that the record was left alone.
        made->m_cpuUsage = 12;
        // Moving the unique_ptr into the map does not move the record it points to, so a reference
        // taken before the move stays valid until the map entry is replaced or erased.
        WKJobArrayInstanceInfo& kept = *made;
        m_flow->getJobArrayMap()["F:R"] = std::move(made);
        return kept;
    }
    // Position of the first log line holding the text; npos when none.
    size_t logAt(const std::string& text) const { return m_log.text().find(text); }
    // Joins the fourth and fifth field of each history record with a space, the form the tests
    // compare against. Records with fewer than five fields are skipped, as indexing them would
    // read past the end.
    std::vector<std::string> actions() const {
        std::vector<std::string> seen;
        for (const auto& fields : historyRecords()) {
            if (fields.size() > 4) {
                seen.push_back(fields[3] + " " + fields[4]);
            }
        }
        return seen;
    }
    static std::vector<std::string> parameters(const WKException& e) {
        return {e.getParameters().begin(), e.getParameters().end()};
    }

    Ref<WKFlowInstance> m_flow;
    WKUser m_user{"alice"};
};

TEST_F(Rerun, AChainIsResetFromItsEndBackToTheExitedJob) {
    // Only A has exited. B and C are Done and get reset because they wait, directly or through B,
    // for A's event.
    job("F:A", WKJobState::Exit);
    job("F:B", WKJobState::Done, {"F:A"});
    job("F:C", WKJobState::Done, {"F:B"});
    // The marks are set by hand so that the reset has something to clear; otherwise the
    // EXPECT_FALSE on m_submitted could hold without any work done.
    record("F:B").m_submitted = true;
    record("F:C").m_submitted = true;
    record("F:A").m_jobInstance->setJobId(41);

    EXPECT_TRUE(m_flow->resetExitElements(false));

    for (const char* key : {"F:A", "F:B", "F:C"}) {
        EXPECT_EQ(record(key).m_jobInstance->getState(), WKJobState::Waiting) << key;
        EXPECT_FALSE(record(key).m_submitted) << key;
    }
    EXPECT_EQ(record("F:A").m_jobInstance->getJobId(), 0);
    EXPECT_FALSE(received("F:B", "F:A"));
    EXPECT_FALSE(received("F:C", "F:B"));
    // B's dependency is seen first, then C's; C is reset before B, B before A.
    size_t bLine = logAt("7:F:B depends on 7:F:A");
    size_t cLine = logAt("7:F:C depends on 7:F:B");
    size_t cReset = logAt("resetFlowingBranch: reset job 7:F:C");
    size_t bReset = logAt("resetFlowingBranch: reset job 7:F:B");
    size_t aReset = logAt("resetExitElements: reset job 7:F:A.");
    // logAt gives npos, the largest size_t, for a missing line. In the chain of comparisons below
    // a missing earlier line fails the step where it stands on the left, but a missing last line
    // would pass as "greater", so it is checked separately.
    ASSERT_NE(aReset, std::string::npos);
    EXPECT_LT(bLine, cLine);
    EXPECT_LT(cLine, cReset);
    EXPECT_LT(cReset, bReset);
    EXPECT_LT(bReset, aReset);
    // The restart hands only A to its agent; B and C wait for their
    // predecessors.
    wktest::ScopedRecordingAgent agent("vyr");
    Ref<WKFlowInstanceController> c = m_flow->getController();
    // The test calls startItems directly and so takes the controller's lock itself, releasing it
    // before the agent's record is read.
    c->lock();
    c->startItems(WKWorkItemInfo::Kind::kJob);
    c->unlock();
    EXPECT_EQ(agent->submitted(), (std::vector<std::string>{"7:F:A"}));
}

TEST_F(Rerun, ADiamondMakesItsJoinWaitForBothReruns) {
    job("F:A", WKJobState::Exit);
    job("F:B", WKJobState::Done, {"F:A"});
    job("F:C", WKJobState::Done, {"F:A"});
    job("F:D", WKJobState::Done, {"F:B", "F:C"});

    EXPECT_TRUE(m_flow->resetExitElements(false));

    // D is reached along A-B-D and A-C-D but is reset once. One failed branch is logged, and the
    // call as a whole still returns true.
    EXPECT_EQ(m_log.count("resetFlowingBranch: reset job 7:F:D"), 1);
    EXPECT_EQ(m_log.count("resetFlowingBranch: resetFlowingBranch() Failed."), 1);
    EXPECT_FALSE(received("F:D", "F:B"));
    // D must not start before C has run again.
    EXPECT_FALSE(received("F:D", "F:C"));
    EXPECT_EQ(record("F:D").m_jobInstance->getState(), WKJobState::Waiting);
}

// Two separate branches, A to B and X to Y, with the exit in the second. Done jobs that do not
// depend on X keep their state and their received events.
TEST_F(Rerun, OnlyTheBranchOfTheRerunPointIsTouched) {
    job("F:A", WKJobState::Done);
    job("F:B", WKJobState::Done, {"F:A"});
    job("F:X", WKJobState::Exit);
    job("F:Y", WKJobState::Done, {"F:X"});

    EXPECT_TRUE(m_flow->resetExitElements(false));

    EXPECT_EQ(record("F:A").m_jobInstance->getState(), WKJobState::Done);
    EXPECT_EQ(record("F:B").m_jobInstance->getState(), WKJobState::Done);
    EXPECT_TRUE(received("F:B", "F:A"));
    EXPECT_EQ(record("F:Y").m_jobInstance->getState(), WKJobState::Waiting);
    EXPECT_FALSE(received("F:Y", "F:X"));
}

TEST_F(Rerun, AStartPointRunsWithoutWaitingAndLosesItsMark) {
    Ref<WKJobInstance> a = job("F:A", WKJobState::Done);
    Ref<WKJobInstance> b = job("F:B", WKJobState::Done, {"F:A"});
    // B itself is the start point, although A, which it waits for, is Done and not marked. The
    // walk goes forward from the mark and does not touch what lies before it.
    b->setStartingPoint();

    // With start points only, an exited job elsewhere stays as it is.
    job("F:X", WKJobState::Exit);
    EXPECT_TRUE(m_flow->resetExitElements(true));

    // m_toRun lets B start although its awaited events may not be received; without it a start
    // point in mid-flow would depend on predecessors that are not run again.
    EXPECT_TRUE(record("F:B").m_toRun);
    EXPECT_FALSE(b->isStartingPoint());
    EXPECT_EQ(b->getState(), WKJobState::Waiting);
    EXPECT_EQ(a->getState(), WKJobState::Done);
    EXPECT_EQ(record("F:X").m_jobInstance->getState(), WKJobState::Exit);
}

TEST_F(Rerun, OverlapsBlockTheRerun) {
    job("F:A", WKJobState::Exit);
    // B waits for A and is still running. Rerunning A would reset B in the middle of its run,
    // which is the overlap the search looks for.
    Ref<WKJobInstance> b = job("F:B", WKJobState::Running, {"F:A"});
    Ref<WKJobInstance> c = job("F:C", WKJobState::Done, {"F:B"});
    std::string blocking;

    EXPECT_FALSE(m_flow->canRerun(false, blocking));
    EXPECT_EQ(blocking, "7:F:B");
    EXPECT_GT(m_log.count("canRerun: Job 7:F:A has overlappath."), 0);
    try {
        m_flow->rerunActiveFlowInstance("", false);
        ADD_FAILURE() << "rerun allowed";
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2058);
        // The exception carries the instance id first and then the full name of the blocking job,
        // the same name canRerun writes to its second argument.
        EXPECT_EQ(parameters(e), (std::vector<std::string>{"7", "7:F:B"}));
    }
    // Nothing was changed.
    EXPECT_EQ(record("F:A").m_jobInstance->getState(), WKJobState::Exit);
    EXPECT_FALSE(m_flow->anyRerunSet());

    // Waiting and already handed to its agent: an overlap as well.
    b->setState(WKJobState::Waiting);
    record("F:B").m_submitted = true;
    // Both this case and the one before expect B's name, so without clearing the string the
    // comparison could pass on the value left by the earlier call.
    blocking.clear();
    EXPECT_FALSE(m_flow->canRerun(false, blocking));
    EXPECT_EQ(blocking, "7:F:B");

    // Waiting and not submitted: the search goes on behind it.
    record("F:B").m_submitted = false;
    c->setState(WKJobState::Running);
    blocking.clear();
    EXPECT_FALSE(m_flow->canRerun(false, blocking));
    // The walk goes from A (Exit) to B (Waiting, not submitted), which does not block, and on to C
    // (Running), which does. So the name reported is C's, two steps behind the exited job.
    EXPECT_EQ(blocking, "7:F:C");
    c->setState(WKJobState::Done);
    EXPECT_TRUE(m_flow->canRerun(false, blocking));

    // With start points only, the unmarked exited A is not looked at.
    c->setState(WKJobState::Running);
    EXPECT_TRUE(m_flow->canRerun(true, blocking));
}

TEST_F(Rerun, ACycleEndsTheWalks) {
    // A waits for B and B for A, so following the dependants leads round in a circle. Both walks
    // need their memory of visited jobs to end, and a job met again counts neither as an overlap
    // nor as a reason to fail.
    job("F:A", WKJobState::Exit, {"F:B"});
    job("F:B", WKJobState::Done, {"F:A"});
    std::string blocking;

    EXPECT_TRUE(m_flow->canRerun(false, blocking));
    EXPECT_GT(m_log.count("has already checked."), 0);
    EXPECT_TRUE(m_flow->resetExitElements(false));
    EXPECT_GT(m_log.count("is already reset"), 0);
    EXPECT_EQ(record("F:B").m_jobInstance->getState(), WKJobState::Waiting);
}

TEST_F(Rerun, OverlapsInsideSubFlowsBlockTheParent) {
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    Ref<WKJobInstance> a = addJob(sub, "F:S:A");
    a->setState(WKJobState::Exit);
    Ref<WKJobInstance> b = addJob(sub, "F:S:B");
    b->setState(WKJobState::Running);
    // The dependency is built by hand because job() writes to the records of 7:F, not to those of
    // a sub-flow. No depended item is added to the sub-flow's definition here; the awaited event
    // in B's record is enough for the search to find it.
    WKEventState state(new eventtest::TestJobDef("7:F:S:A", "Done"));
    state.m_received = true;
    // The constructor arguments in parentheses mean one copy of `state`, so the list holds a
    // single awaited event.
    sub->getJobMap().at("F:S:B")->m_pEvents = std::make_unique<WKEventStateList>(1, state);
    std::string blocking;

    EXPECT_FALSE(m_flow->canRerun(false, blocking));
    EXPECT_EQ(blocking, "7:F:S:B");
    EXPECT_GT(m_log.count("canRerun: Cannot rerun in subflow 7:F:S"), 0);
}

TEST_F(Rerun, NothingToRerunIsRefusedByTheKindOfRerun) {
    job("F:A", WKJobState::Done);
    job("F:X", WKJobState::Exit);
    for (const char* pending : {"false", "true"}) {
        WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_RERUN_FROM_PENDING_JOBS", pending);
        // The log grows through the whole test, so each pass compares with the count taken just
        // before it instead of with a fixed number.
        int before = m_log.count("7:F has nothing to rerun.");
        // With true as the second argument the rerun looks for start points. None is marked, so it
        // is refused with 2059 under either setting of the parameter, even though X has exited.
        EXPECT_EQ(thrownCode<WKEngineException>([&] { m_flow->rerunActiveFlowInstance("", true); }),
                  2059)
            << pending;
        EXPECT_EQ(m_log.count("7:F has nothing to rerun."), before + 1) << pending;
    }
    EXPECT_EQ(record("F:X").m_jobInstance->getState(), WKJobState::Exit);

    // With X Done there is no exited item left either, so a rerun that is not limited to start
    // points finds nothing and is refused with the other code, 2060.
    record("F:X").m_jobInstance->setState(WKJobState::Done);
    WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_RERUN_FROM_PENDING_JOBS", "false");
    m_flow->setCompleteFlag(true);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { m_flow->rerunActiveFlowInstance("", false); }),
              2060);
    // The refusal leaves the complete flag set, in contrast to the accepted case below, which
    // clears it.
    EXPECT_TRUE(m_flow->getCompleteFlag());

    // Configured to rerun from pending items: nothing refused, nothing
    // logged, and the main flow is no longer complete.
    WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_RERUN_FROM_PENDING_JOBS", "true");
    int before = m_log.count("7:F has nothing to rerun.");
    EXPECT_FALSE(m_flow->resetExitElements(false));
    EXPECT_EQ(m_log.count("7:F has nothing to rerun."), before);
    EXPECT_FALSE(m_flow->getCompleteFlag());
}

TEST_F(Rerun, WithPendingItemsConfiguredTheRerunRestartsFromThem) {
    WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    wktest::ScopedRecordingAgent agent("vyr");
    job("F:A", WKJobState::Done);
    // P is Waiting and has not run, while A is Done. The rerun submits P and leaves A out, which
    // the single name in the agent's list shows.
    job("F:P", WKJobState::Waiting);
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    m_flow->setMainFlowInstance(m_flow.get());
    m_flow->setState(WKFlowState::Done);
    m_flow->setEndMailSent(true);
    WKCfgMgr::getCfgMgr()->setParam("QN_FLOW_RERUN_FROM_PENDING_JOBS", "true");

    // The first argument is a NAME=value assignment. It ends up among the variables of instance
    // 7:F, where LABEL is read back as "again".
    m_flow->rerunActiveFlowInstance("LABEL=again", false);

    EXPECT_EQ(agent->submitted(), (std::vector<std::string>{"7:F:P"}));
    EXPECT_EQ(m_flow->getState(), WKFlowState::Running);
    EXPECT_FALSE(m_flow->isEndMailSent());
    EXPECT_EQ(WKVariableMgr::getVariableMgr()->getVariableValues("7:F")["LABEL"], "again");
    // Set over the tree for the restart, and cleared on every way out.
    EXPECT_GT(m_log.count("setRerunRecursively: set 7:F:S to rerun: true"), 0);
    EXPECT_FALSE(m_flow->anyRerunSet());
    EXPECT_FALSE(sub->getController()->rerunSet());
}

TEST_F(Rerun, JobArrayStartPointsRerunOnlyWhatTheyChoose) {
    // Run-exited elements with none in Exit: left alone, and said why.
    WKJobArrayInstanceInfo& array = jobArray({7, 7, 7, 7, 7});
    // The array is not marked with setStartingPoint anywhere in this test. Choosing its run-exited
    // elements, or setting indexes as further down, is enough for a rerun from start points to
    // take it up.
    array.m_jobInstance->setRunExitedElements(true);
    // The call returns true although nothing was reset; the refusal shows in the history and in
    // the unchanged state. The choice made for the array is cleared too, so it does not carry over
    // to a later rerun.
    EXPECT_TRUE(m_flow->resetExitElements(true));
    EXPECT_EQ(array.m_jobInstance->getState(), WKJobState::Exit);
    EXPECT_FALSE(array.m_jobInstance->isStartingPoint());
    EXPECT_FALSE(array.m_jobInstance->getRunExitedElements());
    EXPECT_EQ(array.m_cpuUsage, 12);
    auto seen = actions();
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        "7:F:R Failed to start job array: no failed elements found"),
              seen.end());

    // User indexes 7, 3, 3, 99 over elements 1 to 5 keep 3 alone.
    array.m_jobInstance->setUserSpecifiedJobArrayIndex({7, 3, 3, 99});
    EXPECT_TRUE(m_flow->resetExitElements(true));
    EXPECT_GT(m_log.count("which will be re-run are : 3 \n"), 0);
    EXPECT_EQ(array.m_mElements.at(3).m_state, 0);
    EXPECT_EQ(array.m_mElements.at(2).m_state, 7);
    EXPECT_EQ(array.m_jobInstance->getState(), WKJobState::Waiting);
    EXPECT_TRUE(array.m_toSubmit);
    EXPECT_EQ(array.m_mElements.size(), 5u);

    // 99 alone selects nothing: not reset, and said why.
    array.m_jobInstance->setState(WKJobState::Exit);
    array.m_toSubmit = false;
    array.m_jobInstance->setUserSpecifiedJobArrayIndex({99});
    EXPECT_TRUE(m_flow->resetExitElements(true));
    EXPECT_EQ(array.m_jobInstance->getState(), WKJobState::Exit);
    EXPECT_FALSE(array.m_jobInstance->isStartingPoint());
    EXPECT_TRUE(array.m_jobInstance->getUserSpecifiedJobArrayIndex().empty());
    seen = actions();
    EXPECT_NE(std::find(seen.begin(), seen.end(),
                        "7:F:R Failed to start job array: invalid index specified"),
              seen.end());
}

TEST_F(Rerun, AnExitedJobArrayRerunsWhole) {
    WKJobArrayInstanceInfo& array = jobArray({7, 9, 7, 9, 7});
    EXPECT_TRUE(m_flow->resetExitElements(false));
    EXPECT_EQ(array.m_jobInstance->getState(), WKJobState::Waiting);
    for (const auto& element : array.m_mElements) {
        EXPECT_EQ(element.second.m_state, 0) << element.first;
    }
    EXPECT_EQ(array.m_cpuUsage, 0);
    // A whole-array rerun leaves m_toSubmit false, unlike the rerun of chosen indexes above, which
    // sets it.
    EXPECT_FALSE(array.m_toSubmit);
}

TEST_F(Rerun, MarkingAJobChecksItsState) {
    Ref<WKJobInstance> running = job("F:J", WKJobState::Running);
    m_flow->setJobAsRerunStartPoint("F:J", 2, m_user, Strings());
    EXPECT_TRUE(running->isStartingPoint());

    // Running is accepted as a start point but Suspended is refused. The third parameter of the
    // exception is the number of the state that caused the refusal.
    Ref<WKJobInstance> suspended = job("F:K", WKJobState::Suspended);
    try {
        m_flow->setJobAsRerunStartPoint("F:K", 2, m_user, Strings());
        ADD_FAILURE() << "marked in state 2";
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2048);
        EXPECT_EQ(parameters(e).at(2), "2");
    }
    EXPECT_FALSE(suspended->isStartingPoint());

    // Refusals, each leaving the job unmarked.
    Ref<WKJobInstance> held = job("F:H", WKJobState::Done);
    // The held job and the link are both Done, a state that can be marked, so their refusals come
    // from the hold and from the kind of job. F:NONE is not in the flow at all.
    held->hold();
    Ref<WKJobInstance> link = addJob(m_flow, "F:L", "link");
    link->setState(WKJobState::Done);
    const std::vector<std::pair<std::string, int>> refused = {
        {"F:H", 2031}, {"F:L", 2046}, {"F:NONE", 2025}};
    for (const auto& entry : refused) {
        EXPECT_EQ(thrownCode<WKEngineException>(
                      [&] { m_flow->setJobAsRerunStartPoint(entry.first, 2, m_user, Strings()); }),
                  entry.second)
            << entry.first;
    }
    EXPECT_FALSE(held->isStartingPoint());

    // Clearing a mark that is not set still writes the record.
    m_flow->unsetJobAsRerunStartPoint("F:J", 2, m_user);
    m_flow->unsetJobAsRerunStartPoint("F:J", 2, m_user);
    EXPECT_FALSE(running->isStartingPoint());
    // J was marked once and unmarked twice. The second unmarking logs that there was no mark but
    // still writes its history record, hence one log line, one "Set" and two "Unset".
    EXPECT_EQ(m_log.count("is not a start point"), 1);
    auto seen = actions();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "7:F:J Set as starting point to rerun flow -"),
              1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "7:F:J Unset as starting point to rerun flow -"),
              2);
}

TEST_F(Rerun, MarkingAJobArrayChecksItsElementsAndIndexes) {
    WKJobArrayInstanceInfo& array = jobArray({9, 7, 7, 7, 7});
    const Ref<WKJobInstance>& job = array.m_jobInstance;
    EXPECT_EQ(thrownCode<WKEngineException>([&] {
                  // Index 6 is outside the array's 1 to 5. Neither this refusal nor the next may
                  // leave a mark behind, which the single check after both of them covers.
                  m_flow->setJobArrayAsRerunStartPoint("F:R", 2, m_user, false, {6}, Strings());
              }),
              2075);
    job->setState(WKJobState::Done);
    EXPECT_EQ(thrownCode<WKEngineException>([&] {
                  m_flow->setJobArrayAsRerunStartPoint("F:R", 2, m_user, true, {}, Strings());
              }),
              2073);
    EXPECT_FALSE(job->isStartingPoint());
    m_flow->setJobArrayAsRerunStartPoint("F:R", 2, m_user, false, {2, 4}, Strings());
    EXPECT_TRUE(job->isStartingPoint());
    EXPECT_EQ(job->getUserSpecifiedJobArrayIndex(), (std::vector<int>{2, 4}));
    // Unmarking drops the stored indexes along with the mark. Left in place, {2, 4} could steer a
    // later rerun of the array.
    m_flow->unsetJobArrayAsRerunStartPoint("F:R", 2, m_user);
    EXPECT_FALSE(job->isStartingPoint());
    EXPECT_TRUE(job->getUserSpecifiedJobArrayIndex().empty());
}

// Adds a flow array A with elements 1 to 4, the even ones in Exit and the odd ones Done, each
// holding one job J. The jobs are all Done, so a choice of failed elements can follow only from
// the state of the element flows.
class RerunFlowArray : public Rerun {
  protected:
    RerunFlowArray() {
        m_array = addFlowArray(m_flow, "A", 1, 4);
        for (int i = 1; i <= 4; ++i) {
            Ref<WKFlowInstance> element = m_array->getElement(i);
            element->setState(i % 2 == 0 ? WKFlowState::Exit : WKFlowState::Done);
            addJob(element, key(i))->setState(WKJobState::Done);
        }
    }
    // The element number stands in parentheses inside the path: key(3) is "F:A(3):J". The path
    // "F:A:J" names the job without choosing an element.
    static std::string key(int i) { return "F:A(" + std::to_string(i) + "):J"; }
    Ref<WKJobInstance> element(int i) {
        return m_array->getElement(i)->getJobMap().at(key(i))->m_jobInstance;
    }
    std::vector<int> marked() {
        std::vector<int> seen;
        for (int i = 1; i <= 4; ++i) {
            if (element(i)->isStartingPoint()) {
                seen.push_back(i);
            }
        }
        return seen;
    }

    Ref<WKFlowArrayInstance> m_array;
};

TEST_F(RerunFlowArray, TheElementListChoosesTheElements) {
    const std::vector<std::pair<Strings, std::vector<int>>> cases = {
        {{"ALL"}, {1, 2, 3, 4}}, {{"FAILED"}, {2, 4}}, {{"2", "4"}, {2, 4}}, {{"3"}, {3}}};
    for (const auto& entry : cases) {
        m_flow->setJobAsRerunStartPoint("F:A:J", 2, m_user, entry.first);
        EXPECT_EQ(marked(), entry.second) << entry.first.front();
        // Marks add up between calls, so they are cleared after each case. Otherwise {"3"}, coming
        // after {"2", "4"}, would give {2, 3, 4}.
        m_flow->unsetAllRerunStartPoints(m_user);
        EXPECT_TRUE(marked().empty());
    }
    // Without a list the path must name the element.
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { m_flow->setJobAsRerunStartPoint("F:A:J", 2, m_user, Strings()); }),
              2002);
    m_flow->setJobAsRerunStartPoint("F:A(3):J", 2, m_user, Strings());
    EXPECT_EQ(marked(), (std::vector<int>{3}));
    // Clearing through one element clears them all; the path must name an
    // element that holds the job.
    m_flow->setJobAsRerunStartPoint("F:A:J", 2, m_user, {"ALL"});
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { m_flow->unsetJobAsRerunStartPoint("F:A:J", 2, m_user); }),
              2025);
    m_flow->unsetJobAsRerunStartPoint("F:A(3):J", 2, m_user);
    EXPECT_TRUE(marked().empty());
    // A flow array the instance lacks.
    EXPECT_EQ(thrownCode<WKEngineException>(
                  [&] { m_flow->setJobAsRerunStartPoint("F:Q:J", 2, m_user, {"ALL"}); }),
              2025);
}

TEST_F(RerunFlowArray, AFailureInOneElementClearsTheEarlierOnes) {
    // The elements are taken in rising order: 1 and 2 are marked, 3 refuses with 2048 because its
    // job is Suspended, and the marks on 1 and 2 are then taken back. The caller sees either every
    // chosen element marked or none.
    element(3)->setState(WKJobState::Suspended);
    try {
        m_flow->setJobAsRerunStartPoint("F:A:J", 2, m_user, {"ALL"});
        ADD_FAILURE() << "marked";
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2048);
    }
    EXPECT_TRUE(marked().empty());
    EXPECT_GT(m_log.count("Failed to set starting point for job \"F:A:J\" "), 0);
    EXPECT_EQ(m_log.count("unset starting point for job \"F:A(1):J\" "), 1);
    EXPECT_EQ(m_log.count("unset starting point for job \"F:A(2):J\" "), 1);
}

TEST_F(Rerun, StartPointsInSubFlowsAreReachedByTheirPath) {
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    Ref<WKJobInstance> inner = addJob(sub, "F:S:J");
    inner->setState(WKJobState::Exit);
    // The call goes to the top flow with the path through S, and hasStartingPoint on the top flow
    // sees the mark inside the sub-flow.
    m_flow->setJobAsRerunStartPoint("F:S:J", 2, m_user, Strings());
    EXPECT_TRUE(inner->isStartingPoint());
    EXPECT_TRUE(m_flow->hasStartingPoint());
    m_flow->unsetAllRerunStartPoints(m_user);
    EXPECT_FALSE(inner->isStartingPoint());
}

TEST_F(Rerun, SubFlowsInExitGoBackToWaiting) {
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    sub->setState(WKFlowState::Exit);
    // S has exited but holds no start point, so a rerun limited to start points has nothing to do:
    // it returns false and leaves S in Exit. The unrestricted call below resets it.
    EXPECT_FALSE(m_flow->resetExitElements(true));
    EXPECT_EQ(sub->getState(), WKFlowState::Exit);
    EXPECT_TRUE(m_flow->resetExitElements(false));
    EXPECT_EQ(sub->getState(), WKFlowState::Waiting);
}

TEST_F(Rerun, TheRerunFlagCoversTheSubFlows) {
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    Ref<WKFlowInstance> inner = addSubFlow(sub, "T");
    EXPECT_FALSE(m_flow->anyRerunSet());
    // The flag is set two levels down, on T alone, and the question is put to the top flow, so
    // anyRerunSet has to search the whole tree.
    inner->getController()->setRerun(true);
    EXPECT_TRUE(m_flow->anyRerunSet());
    m_flow->setRerunRecursively(true);
    EXPECT_TRUE(sub->getController()->rerunSet());
    m_flow->setRerunRecursively(false);
    EXPECT_FALSE(m_flow->anyRerunSet());
}

TEST_F(Rerun, RerunOfAKilledInstanceChangesNothing) {
    m_flow->setState(WKFlowState::Killed);
    Ref<WKJobInstance> a = job("F:A", WKJobState::Killed);
    m_flow->getController()->setRerun(true);
    m_flow->rerun();
    EXPECT_EQ(m_flow->getState(), WKFlowState::Killed);
    EXPECT_EQ(a->getState(), WKJobState::Killed);
    EXPECT_EQ(m_flow->getIterationCounter(), 0);
    // The exception handler's mark does not outlive the rerun.
    EXPECT_FALSE(m_flow->anyRerunSet());
}

TEST_F(Rerun, RerunOfASuspendedInstanceKeepsItSuspendedAndCountsTheRun) {
    // The rebuilt instance registers its events again.
    WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    m_flow->setState(WKFlowState::Suspended);
    m_flow->setStatusCode(2);
    // The rerun raises the counter from 4 to 5 and writes the same number to the instance's
    // QN_ITERATION_COUNTER variable; the two must stay equal.
    m_flow->setIterationCounter(4);
    m_flow->getController()->setRerun(true);

    m_flow->rerun();

    EXPECT_EQ(m_flow->getState(), WKFlowState::Suspended);
    EXPECT_EQ(m_flow->getStatusCode(), 0);
    EXPECT_EQ(m_flow->getIterationCounter(), 5);
    EXPECT_EQ(WKVariableMgr::getVariableMgr()->getVariableValues("7:F")["QN_ITERATION_COUNTER"],
              "5");
    EXPECT_FALSE(m_flow->anyRerunSet());
    // Suspended, the start announced nothing.
    EXPECT_EQ(m_log.count("Start flow"), 0);
}

// A rerun of the whole instance makes its jobs anew: they count their runs
// on from the ones they replace, as a job reset in place does, so that what
// an earlier run left behind (a submission's mark) is not the new run's.
TEST_F(Rerun, TheJobsARerunMakesAnewCountTheirRunsOn) {
    WKEventGeneratorBase::registerEventGenerator("flow", new WKFlowEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    // The rebuild makes its jobs from the definition, while job() adds to the instance's map.
    // Without this line the rerun would have no F:A to make.
    m_flow->getFlow()->addJob(insttest::makeJob("vyr", "F:A"));
    Ref<WKJobInstance> before = job("F:A", WKJobState::Exit);
    // This reset and the rerun are the two steps behind the expected run number 2. A new job that
    // started its count afresh would not reach it.
    before->reset();
    before->setState(WKJobState::Exit);
    // Suspended, the rebuilt instance submits nothing.
    m_flow->setState(WKFlowState::Suspended);
    m_flow->getController()->setRerun(true);

    m_flow->rerun();

    const Ref<WKJobInstance> after = record("F:A").m_jobInstance;
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after.get(), before.get());
    EXPECT_EQ(after->getRun(), 2);
}

TEST_F(Rerun, ResetForRerunPutsEverythingBackInPlace) {
    job("F:A", WKJobState::Done);
    job("F:B", WKJobState::Exit, {"F:A"});
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    addJob(sub, "F:S:J")->setState(WKJobState::Done);
    sub->setState(WKFlowState::Done);
    m_flow->setState(WKFlowState::Exit);
    m_flow->setStatusCode(3);

    // Unlike resetExitElements, this call does not choose by state: A, which is Done and follows
    // no exited job, goes back to Waiting as well, and so does the Done job inside the sub-flow.
    m_flow->resetForRerun();

    EXPECT_EQ(m_flow->getState(), WKFlowState::Waiting);
    EXPECT_EQ(m_flow->getStatusCode(), 0);
    EXPECT_EQ(record("F:A").m_jobInstance->getState(), WKJobState::Waiting);
    EXPECT_FALSE(received("F:B", "F:A"));
    EXPECT_EQ(sub->getState(), WKFlowState::Waiting);
    EXPECT_EQ(sub->getJobMap().at("F:S:J")->m_jobInstance->getState(), WKJobState::Waiting);
}

TEST_F(Rerun, AJobHasAnExecutionHostOnlyWhenOneIsRecorded) {
    Ref<WKJobInstance> a = job("F:A", WKJobState::Running);
    EXPECT_FALSE(m_flow->jobHasExecHost("F:A"));
    a->setExecHost("node1");
    EXPECT_TRUE(m_flow->jobHasExecHost("F:A"));
    // An unknown job gives false, the same answer as a job without a host, and no exception.
    EXPECT_FALSE(m_flow->jobHasExecHost("F:NONE"));

    // The batch follower asks with a job's full batch name, the instance id
    // first, for a job of the instance or of one of its sub-flows.
    Ref<WKFlowInstance> sub = addSubFlow(m_flow, "S");
    Ref<WKJobInstance> j = addJob(sub, "F:S:J");
    j->setExecHost("node2");
    const struct {
        const char* name;
        bool hasHost;
    } cases[] = {{"7:F:A", true},
                 {"7:F:S:J", true},
                 {"7:F:NONE", false},
                 {"7:F:S:NONE", false},
                 {"8:F:A", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(m_flow->jobHasExecHost(c.name), c.hasHost) << c.name;
    }
    // An empty host name counts as no host, so clearing the name is enough to withdraw it.
    j->setExecHost("");
    EXPECT_FALSE(m_flow->jobHasExecHost("7:F:S:J"));
}

}  // namespace

namespace {

// A running instance of a stored definition and an instance of a changed
// definition to merge into it.
class Update : public ctltest::ControllerTest {
  protected:
    Update() : m_dependencies(new insttest::ParsingGenerator("dep")) {
        // The events job() builds below carry the type "dep", which leads them to this generator.
        // The fixture keeps its own reference so that a test can read which names are registered.
        WKEventGeneratorBase::registerEventGenerator("dep", m_dependencies);
        m_running = instance("7:F");
        m_running->setFlow(storeFlow("alice:F%%%%%1", new WKFlow("alice:F")));
        m_running->setState(WKFlowState::Running);
        m_running->setMainFlowInstance(m_running.get());
        // The new instance has the same id as the running one, so item keys and event names match
        // between the two and can be paired by the update.
        m_fresh = instance("7:F");
    }

    // A job of the instance waiting for the Done events of the items.
    WKJobInstanceInfo& job(const Ref<WKFlowInstance>& owner, const std::string& key, int state,
                           const std::vector<std::string>& after = {},
                           const std::map<std::string, std::string>& attributes = {}) {
        // Unlike the helper of the same name above, the awaited events here start as not received
        // and no depended item is added to the definition. A test sets what it needs on the
        // returned record.
        Ref<WKJobInstance> made =
            new WKJobInstance(insttest::makeJob("vyr", key, attributes), "7:" + key);
        made->setOwner("alice");
        made->setState(state);
        auto events = std::make_unique<WKEventStateList>();
        for (const std::string& item : after) {
            events->emplace_back(new eventtest::TestJobDef("7:" + item, "Done", "dep"));
        }
        // A job that waits for nothing gets a null event list, not an empty one, so code that
        // reads m_pEvents has to allow for null.
        auto record = std::make_unique<WKJobInstanceInfo>(
            made, after.empty() ? nullptr : std::move(events), "And");
        WKJobInstanceInfo& kept = *record;
        owner->getJobMap()[key] = std::move(record);
        return kept;
    }
    // In these tests the result is true when items are adopted or replaced and false when jobs are
    // merely kept with changed settings.
    bool update() { return m_running->updateDefinition(m_fresh->getFlow(), m_fresh); }

    Ref<insttest::ParsingGenerator> m_dependencies;
    Ref<WKFlowInstance> m_running;
    Ref<WKFlowInstance> m_fresh;
};

TEST_F(Update, AKeptJobKeepsItsRunAndTakesTheNewAwaitedEvents) {
    // As read back from storage: the run's submitted mark is not kept.
    WKJobInstanceInfo& kept = job(m_running, "F:J", WKJobState::Done, {"F:A", "F:OLD"});
    for (WKEventState& state : *kept.m_pEvents) {
        state.m_received = true;
    }
    // The old list {A, OLD} meets the new list {A, NEW}. A is in both and keeps its received mark,
    // OLD goes, and NEW comes in as not received with a subscription of its own.
    job(m_fresh, "F:J", WKJobState::Waiting, {"F:A", "F:NEW"}, {{"Queue", "night"}});
    Ref<WKJob> newDefinition = m_fresh->getJobMap().at("F:J")->m_jobInstance->getJob();

    EXPECT_FALSE(update());

    EXPECT_EQ(kept.m_jobInstance->getState(), WKJobState::Done);
    EXPECT_EQ(kept.m_jobInstance->getJob(), newDefinition);
    ASSERT_EQ(kept.m_pEvents->size(), 2u);
    EXPECT_EQ(kept.m_pEvents->front().m_eventDef->getItemName(), "7:F:A");
    EXPECT_TRUE(kept.m_pEvents->front().m_received);
    EXPECT_EQ(kept.m_pEvents->back().m_eventDef->getItemName(), "7:F:NEW");
    EXPECT_FALSE(kept.m_pEvents->back().m_received);
    EXPECT_GT(kept.m_pEvents->back().m_subscriptionId, 0);
    // The new event is registered with its generator, the dropped one no
    // longer.
    std::vector<std::string> registered = m_dependencies->registeredNames();
    EXPECT_NE(std::find(registered.begin(), registered.end(), "7:F:NEW"), registered.end());
    EXPECT_EQ(std::find(registered.begin(), registered.end(), "7:F:OLD"), registered.end());
    EXPECT_EQ(m_running->getFlow(), m_fresh->getFlow());
}

TEST_F(Update, TheHoldFollowsTheNewDefinition) {
    job(m_running, "F:H", WKJobState::Waiting).m_jobInstance->hold();
    job(m_running, "F:K", WKJobState::Waiting).m_jobInstance->hold();
    job(m_running, "F:L", WKJobState::Waiting);
    // H is held and the new definition says "No", so it is released. K is held and its definition
    // says nothing, so it stays held. L is free and its definition says "Yes", so it becomes held.
    job(m_fresh, "F:H", WKJobState::Waiting, {"F:X"}, {{"OnHoldForTest", "No"}});
    job(m_fresh, "F:K", WKJobState::Waiting, {"F:X"});
    job(m_fresh, "F:L", WKJobState::Waiting, {"F:X"}, {{"OnHold", "Yes"}});

    EXPECT_FALSE(update());

    EXPECT_FALSE(m_running->getJobMap().at("F:H")->m_jobInstance->isOnHold());
    EXPECT_TRUE(m_running->getJobMap().at("F:K")->m_jobInstance->isOnHold());
    EXPECT_TRUE(m_running->getJobMap().at("F:L")->m_jobInstance->isOnHold());
}

TEST_F(Update, ANewJobIsAdoptedAndSubscribed) {
    job(m_running, "F:J", WKJobState::Done);
    job(m_fresh, "F:J", WKJobState::Waiting);
    job(m_fresh, "F:N", WKJobState::Waiting, {"F:J"});

    EXPECT_TRUE(update());

    ASSERT_EQ(m_running->getJobMap().count("F:N"), 1u);
    WKJobInstanceInfo& adopted = *m_running->getJobMap().at("F:N");
    ASSERT_NE(adopted.m_pEvents, nullptr);
    // J is already Done when N is adopted, yet N's event starts as not received; adoption alone
    // does not mark it.
    EXPECT_FALSE(adopted.m_pEvents->front().m_received);
    EXPECT_GT(adopted.m_pEvents->front().m_subscriptionId, 0);
}

TEST_F(Update, ADefinitionThatCannotBeCopiedChangesNothing) {
    WKJobInstanceInfo& kept = job(m_running, "F:J", WKJobState::Done, {"F:A"});
    job(m_fresh, "F:J", WKJobState::Waiting, {"F:A"});
    // An event state without a definition cannot be copied, which makes the update throw. The
    // checks below require that the running instance still has its old definition, not marked
    // deleted, and its one awaited event, so copying must succeed before anything is replaced.
    m_fresh->getJobMap().at("F:J")->m_pEvents->emplace_back(Ref<WKEventDef>());
    Ref<WKFlow> old = m_running->getFlow();

    EXPECT_EQ(thrownCode<WKCommonException>([&] { update(); }), 2);

    EXPECT_EQ(m_running->getFlow(), old);
    EXPECT_FALSE(old->isDeleted());
    EXPECT_EQ(kept.m_pEvents->size(), 1u);
}

TEST_F(Update, RemovedAndChangedItemsGoAndTheirReplacementsComeAnew) {
    WKEventGeneratorBase::registerEventGenerator("jobarray", new WKJobArrayEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("flowarray", new WKFlowArrayEventGenerator());
    wktest::ScopedRecordingAgent agent("vyr");
    WKJobInstanceInfo& removed = job(m_running, "F:K", WKJobState::Running);
    removed.m_submitted = true;
    removed.m_jobInstance->setJobId(9);
    // A job array whose index list changed, and a flow array whose range did.
    auto array = [](const Ref<WKFlowInstance>& owner, const std::string& list) {
        Ref<WKJobInstance> made = new WKJobInstance(insttest::makeJob("vyr", "F:R"), "7:F:R");
        made->setIndexList(list);
        made->setOwner("alice");
        auto record = std::make_unique<WKJobArrayInstanceInfo>(made, nullptr, "And");
        // Both the old and the new record get 12, so the 0 expected after the update cannot have
        // been taken over from either of them.
        record->m_cpuUsage = 12;
        owner->getJobArrayMap()["F:R"] = std::move(record);
    };
    array(m_running, "[1-5]");
    array(m_fresh, "[1-3]");
    addFlowArray(m_running, "A", 1, 4);
    Ref<WKFlowArrayInstance> narrower = addFlowArray(m_fresh, "A", 1, 2);
    // Taken before the update, so that afterwards the running instance can be shown to hold this
    // very object and not a copy or the old one.
    Ref<WKJobInstance> newArray = m_fresh->getJobArrayMap().at("F:R")->m_jobInstance;

    EXPECT_TRUE(update());

    // The removed running job was killed and is gone.
    std::vector<RecordingAgent::Call> kills = agent->calls(RecordingAgent::Kill);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].names, (std::vector<std::string>{"7:F:K"}));
    EXPECT_EQ(m_running->getJobMap().count("F:K"), 0u);
    // The job array was replaced by the new one, with nothing counted yet.
    const WKJobArrayInstanceInfo& replaced = *m_running->getJobArrayMap().at("F:R");
    EXPECT_EQ(replaced.m_jobInstance, newArray);
    EXPECT_EQ(replaced.m_cpuUsage, 0);
    // The flow array was adopted anew with its new range.
    EXPECT_EQ(m_running->getFlowArrayMap().at("F:A")->m_flowArrayInstance, narrower);
}

TEST_F(Update, NoInstanceNoUpdate) {
    // A null instance gives false without an exception, even though a valid definition is passed
    // along with it.
    EXPECT_FALSE(m_running->updateDefinition(m_fresh->getFlow(), Ref<WKFlowInstance>()));
}

}  // namespace
