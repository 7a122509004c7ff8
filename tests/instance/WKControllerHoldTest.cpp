// Hold and release of jobs and job arrays: which items may be held in which
// states, the way down into sub-flows and flow array elements, and when a
// release submits at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/WKException.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;
using wktest::RecordingAgent;

namespace {

using Type = WKJobEventDef::EventType;

// Fixture for tests that call holdJob and releaseJob on a flow and then read three things: the
// on-hold flag of the job, the user actions recorded for it, and the submissions that reached the
// agent.
class Hold : public jobtest::JobEventTest {
  protected:
    // Makes the job through addJob, then forces its state. The submitted flag of the record
    // follows from the state, so a job asked for as Running looks as if it had already been handed
    // over, while a Waiting one can still be submitted by a release.
    Ref<WKJobInstance> job(const Ref<WKFlowInstance>& flow, const std::string& key,
                           const std::string& type = "vyr", int state = WKJobState::Waiting) {
        Ref<WKJobInstance> made = addJob(flow, key, type);
        made->setState(state);
        flow->getJobMap()[key]->m_submitted = state != WKJobState::Waiting;
        return made;
    }

    // Builds the record by hand and puts it straight into the flow's job array map. The map owns
    // the record; the returned pointer is good for as long as that map entry stays in place.
    WKJobArrayInstanceInfo* array(const Ref<WKFlowInstance>& flow, const std::string& key,
                                  const std::string& type, int state) {
        // The key lacks the instance id, the full name has it: key "f:warr" in flow "12:f" gives
        // "12:f:warr", the name the tests use when they ask for its actions.
        std::string full = flow->getIdString() + ":" + key;
        Ref<WKJobInstance> whole = new WKJobInstance(makeJob(type, key), full);
        whole->setOwner("alice");
        whole->setState(state);
        auto record = std::make_unique<WKJobArrayInstanceInfo>(whole, nullptr, "And");
        record->m_submitted = state != WKJobState::Waiting;
        // Taken before the move below, after which the local pointer is empty.
        WKJobArrayInstanceInfo* raw = record.get();
        flow->getJobArrayMap()[key] = std::move(record);
        return raw;
    }

    // Awaited job events of the record: the first received when asked.
    static void awaits(const Ref<WKFlowInstance>& flow, const std::string& key,
                       const std::string& combine, bool firstReceived) {
        // The job must have been added with job() first, since its record is used here without a
        // check.
        WKJobInstanceInfo* record = flow->getJobMap()[key].get();
        record->m_CombineType = combine;
        record->m_pEvents = std::make_unique<WKEventStateList>();
        // Two awaited events, of which at most one is received: the list is empty on the first
        // pass only, so up2 stays outstanding. One of two is what tells "Or" (met) from "And" (not
        // met).
        for (const char* upstream : {"12:f:up1", "12:f:up2"}) {
            Ref<WKJobEvent> event = new WKJobEvent(upstream, Type::Done, "vyr");
            WKEventState state(event->getEventDef());
            if (firstReceived && record->m_pEvents->empty()) {
                state.m_received = true;
                state.m_event = Ref<WKEvent>(event);
            }
            record->m_pEvents->push_back(state);
        }
    }

    std::vector<std::string> submitted() const { return m_agent->submitted(); }

    // Stands in for the agent of type "vyr", the default type of job(), so that a submission
    // caused by a release shows up in submitted().
    wktest::ScopedRecordingAgent m_agent{"vyr"};
    WKUser m_bob{"bob"};
};

}  // namespace

// The rows run in order against one flow, and the order matters: "f:w" comes twice, and its last
// row expects 0 because the first row has already put it on hold.
TEST_F(Hold, WhatMayBeHeldAndWhen) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> waiting = job(flow, "f:w");
    job(flow, "f:run", "vyr", WKJobState::Running);
    job(flow, "f:man", "manual");
    job(flow, "f:lnk", "link");
    Ref<WKJobInstance> form = job(flow, "f:form", "submissionForm");
    array(flow, "f:arr", "vyr", WKJobState::Running);
    array(flow, "f:farr", "submissionForm", WKJobState::Waiting);
    WKJobArrayInstanceInfo* waitingArray = array(flow, "f:warr", "vyr", WKJobState::Waiting);

    struct Row {
        const char* name;
        bool jobArray;
        // One column serves for both outcomes, since the engine error expected here, 2054, cannot
        // be mistaken for an answer of 0 or 1.
        int answer;  // 0 or 1, or the engine error
        bool recorded;
    };
    // An item in the wrong state answers 0, an item of a type that cannot be held throws. The type
    // counts differently for arrays: a single submissionForm job can be held, an array of that
    // type is refused with 2054. A running job that answers 0 still gets its action recorded, a
    // running array does not.
    const Row rows[] = {
        {"f:w", false, 1, true},
        {"f:run", false, 0, true},
        {"f:man", false, 2054, false},
        {"f:lnk", false, 2054, false},
        {"f:form", false, 1, true},
        {"f:arr", true, 0, false},
        {"f:farr", true, 2054, false},
        {"f:warr", true, 1, true},
        // Held already: not in a state to be held again.
        {"f:w", false, 0, true},
    };
    for (const Row& row : rows) {
        // The number of actions is compared with the one before the call, not with a fixed number,
        // because "f:w" already has an entry when its second row runs.
        size_t before = actions(std::string("12:") + row.name).size();
        int answer = 0;
        int error = thrownCode<WKEngineException>([&] {
            answer =
                row.jobArray ? flow->holdJobArray(row.name, m_bob) : flow->holdJob(row.name, m_bob);
        });
        // thrownCode gives 0 when nothing was thrown, and then the returned answer is compared
        // instead.
        EXPECT_EQ(error != 0 ? error : answer, row.answer) << row.name;
        std::vector<std::string> after = actions(std::string("12:") + row.name);
        EXPECT_EQ(after.size(), before + (row.recorded ? 1 : 0)) << row.name;
        if (row.recorded) {
            EXPECT_EQ(after.back(), "User action: Hold job") << row.name;
        }
    }
    EXPECT_TRUE(waiting->isOnHold());
    EXPECT_TRUE(form->isOnHold());
    EXPECT_TRUE(waitingArray->m_jobInstance->isOnHold());
    // A name the flow does not know is an error of its own, not an answer of 0.
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->holdJob("f:nothing", m_bob); }), 2025);
    EXPECT_TRUE(m_log.has(7, "WKFlowInstanceController::holdJob: job f:run not in waiting state"));
}

// An indexed name such as "f:fa(2):x" addresses one element, the plain name "f:fa:x" all three.
// The parts build on each other: the holds and states left by one call are the start of the next.
TEST_F(Hold, ThroughAFlowArrayEveryElementOrTheOneNamed) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKFlowArrayInstance> fa = addFlowArray(flow, "fa", 1, 3);
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    flow->setMainFlowInstance(flow.get());
    std::vector<Ref<WKJobInstance>> jobs;
    for (int i = 1; i <= 3; ++i) {
        Ref<WKFlowInstance> element = fa->getElement(i);
        element->setState(WKFlowState::Running);
        // The vector counts from 0 and the elements from 1, so jobs[1] belongs to element 2.
        jobs.push_back(job(element, "f:fa(" + std::to_string(i) + "):x"));
    }
    Ref<WKJobInstance> inSub = job(sub, "f:s:x");

    // The index names one element only.
    EXPECT_EQ(flow->holdJob("f:fa(2):x", m_bob), 1);
    EXPECT_FALSE(jobs[0]->isOnHold());
    EXPECT_TRUE(jobs[1]->isOnHold());
    EXPECT_FALSE(jobs[2]->isOnHold());
    // An index without an element: nothing held, nobody refused.
    EXPECT_EQ(flow->holdJob("f:fa(7):x", m_bob), 1);

    // Without an index every element is asked; those that refuse are named.
    jobs[1]->release();
    // Elements 1 and 3 now have running jobs and must refuse; element 2, released just above, is
    // waiting again and can be held.
    jobs[0]->setState(WKJobState::Running);
    jobs[2]->setState(WKJobState::Running);
    // Declared outside the try so that the caught exception can be checked after it. If nothing is
    // thrown it keeps code 0, and the comparison with 2055 fails as well.
    WKEngineException refused(0, 0);
    try {
        flow->holdJob("f:fa:x", m_bob);
        ADD_FAILURE() << "no exception";
    } catch (const WKEngineException& e) {
        refused = e;
    }
    EXPECT_EQ(refused.getCode(), 2055);
    EXPECT_EQ(refused.getSeverity(), 4);
    // Fatal, because the next check reads the first parameter and there must be one.
    ASSERT_EQ(refused.getParameters().size(), 1u);
    EXPECT_EQ(refused.getParameters()[0], "1, 3");
    // The refusals of the others neither stop nor undo the hold on element 2: the exception
    // reports what failed after every element has been asked.
    EXPECT_TRUE(jobs[1]->isOnHold());

    // Releasing through the array: the elements whose job is not held refuse.
    try {
        // Only element 2 is on hold at this point, so the same two elements refuse, this time with
        // the code for a release.
        flow->releaseJob("f:fa:x", m_bob);
        ADD_FAILURE() << "no exception";
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2056);
        EXPECT_EQ(e.getParameters()[0], "1, 3");
    }
    EXPECT_FALSE(jobs[1]->isOnHold());

    // A sub-flow has the item: it answers.
    EXPECT_EQ(flow->holdJob("f:s:x", m_bob), 1);
    EXPECT_TRUE(inSub->isOnHold());
}

// Four waiting jobs cover the choices: no dependencies, "Or" with one of two events received,
// "And" with one of two received, and a job that is not on hold at all.
TEST_F(Hold, ReleaseSubmitsAtOnceWhenTheInstanceRunsAndTheDependenciesAreMet) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> free = job(flow, "f:free");
    Ref<WKJobInstance> orMet = job(flow, "f:or");
    awaits(flow, "f:or", "Or", true);
    Ref<WKJobInstance> andUnmet = job(flow, "f:and");
    awaits(flow, "f:and", "And", true);
    Ref<WKJobInstance> notHeld = job(flow, "f:nh");
    // "f:nh" is left out on purpose, so that its release further down finds nothing to release.
    for (const char* name : {"f:free", "f:or", "f:and"}) {
        ASSERT_EQ(flow->holdJob(name, m_bob), 1) << name;
    }

    EXPECT_EQ(flow->releaseJob("f:free", m_bob), 1);
    EXPECT_EQ(flow->releaseJob("f:or", m_bob), 1);
    // The answer tells that the hold was taken off, not that the job was submitted: "f:and"
    // answers 1 here and is still missing from the submissions below.
    EXPECT_EQ(flow->releaseJob("f:and", m_bob), 1);
    EXPECT_EQ(flow->releaseJob("f:nh", m_bob), 0);
    EXPECT_EQ(submitted(), (std::vector<std::string>{"12:f:free", "12:f:or"}));
    EXPECT_TRUE(flow->getJobMap()["f:free"]->m_submitted);
    EXPECT_TRUE(flow->getJobMap()["f:or"]->m_submitted);
    EXPECT_FALSE(flow->getJobMap()["f:and"]->m_submitted);
    EXPECT_FALSE(andUnmet->isOnHold());
    std::vector<std::string> freeActions = actions("12:f:free");
    // At least two, since a submission may add entries of its own after the hold and the release.
    ASSERT_GE(freeActions.size(), 2u);
    EXPECT_EQ(freeActions[0], "User action: Hold job");
    EXPECT_EQ(freeActions[1], "User action: Release job");
    EXPECT_TRUE(actions("12:f:nh").empty());
    EXPECT_TRUE(m_log.has(7, "WKFlowInstanceController::releaseJob: job f:nh not on hold"));
}

TEST_F(Hold, ReleaseOnlyClearsTheFlagWhereNothingMayStart) {
    // Waiting, WaitSuspended, and ended with a stopping end behaviour.
    struct Case {
        int state;
        const char* endBehaviour;
    };
    const Case cases[] = {{WKFlowState::Waiting, ""},
                          {WKFlowState::WaitSuspended, ""},
                          {WKFlowState::Exit, "FlowStop"},
                          {WKFlowState::Killed, "FlowStopKill"}};
    for (const Case& c : cases) {
        Ref<WKFlowInstance> flow = running("12:f", {{"EndBehaviour", c.endBehaviour}});
        Ref<WKJobInstance> held = job(flow, "f:a");
        job(flow, "f:b", "vyr", WKJobState::Exit);
        // Set on the job itself instead of through holdJob, so the case does not depend on what
        // the controller accepts. The flow gets its state afterwards, just before the release
        // under test.
        held->hold();
        flow->setState(c.state);
        EXPECT_EQ(flow->releaseJob("f:a", m_bob), 1) << c.state;
        EXPECT_FALSE(held->isOnHold()) << c.state;
        // The release worked, yet the record stays unsubmitted, so a later start can still pick
        // the job up.
        EXPECT_FALSE(flow->getJobMap()["f:a"]->m_submitted) << c.state;
    }
    // Checked once after the loop, as the agent collects over all four cases.
    EXPECT_TRUE(submitted().empty());

    // A Suspended instance still submits what is ready.
    Ref<WKFlowInstance> flow = running("12:g");
    // The agent is still empty here, so the list compared below can hold nothing but this one job.
    Ref<WKJobInstance> held = job(flow, "g:a");
    held->hold();
    flow->setState(WKFlowState::Suspended);
    EXPECT_EQ(flow->releaseJob("g:a", m_bob), 1);
    EXPECT_EQ(submitted(), (std::vector<std::string>{"12:g:a"}));
}
