// Killing an instance and its work items: which jobs go to which agent and in
// what order, what they become, the records and the end of the instance, the
// agents' answers, items found by name in sub-flows, a flow that stops its
// remaining work when it ends, and a killed job array's elements that had
// not started, also at a start after a stop.
#include <gtest/gtest.h>

#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"
#include "support/Poll.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using insttest::makeJob;
using insttest::thrownCode;
using jobtest::Fields;
using wktest::RecordingAgent;
using wktest::ScopedRecordingAgent;
using Type = WKJobEventDef::EventType;

namespace {

class Kill : public jobtest::JobEventTest {
  protected:
    // A job in the given state; submitted as its agent had it.
    Ref<WKJobInstance> job(const Ref<WKFlowInstance>& flow, const std::string& key,
                           const std::string& type, int state, bool submitted, int jobId = 0) {
        Ref<WKJobInstance> made = addJob(flow, key, type);
        made->setState(state);
        made->setJobId(jobId);
        flow->getJobMap()[key]->m_submitted = submitted;
        return made;
    }
    static std::vector<std::string> names(const RecordingAgent& agent) {
        std::vector<std::string> all;
        for (const RecordingAgent::Call& call : agent.calls(RecordingAgent::Kill)) {
            std::string joined;
            for (const std::string& name : call.names) {
                joined += (joined.empty() ? "" : " ") + name;
            }
            all.push_back(joined);
        }
        return all;
    }
    // "user/action" of the records under the key, in order.
    std::vector<std::string> byUser(const std::string& key) const {
        std::vector<std::string> found;
        for (const Fields& r : records()) {
            if (r[2] == key) {
                found.push_back(r[1] + "/" + r[3]);
            }
        }
        return found;
    }

    // A local job array "f:arr" of one submission "12:f:arr%1" whose
    // elements 1, 2, ... are in the states given, its events followed.
    WKJobArrayInstanceInfo* localArray(const Ref<WKFlowInstance>& flow,
                                       const std::vector<int>& states, int arrayState) {
        const std::string list = "[1-" + std::to_string(states.size()) + "]";
        Ref<WKJob> definition = makeJob("local", "f:arr", {{"IndexList", list}});
        Ref<WKJobInstance> array = new WKJobInstance(definition, "12:f:arr");
        array->setOwner("alice");
        array->setState(arrayState);
        auto record = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
        record->m_submitted = true;
        for (size_t n = 0; n < states.size(); ++n) {
            record->m_mElements[static_cast<int>(n) + 1].m_state = states[n];
        }
        Ref<WKJobInstance> submission = new WKJobInstance(definition, "12:f:arr%1");
        submission->setIndexList(list);
        submission->setOwner("alice");
        record->m_rangeJobInstances.push_back(submission);
        WKJobArrayInstanceInfo* raw = record.get();
        flow->getJobArrayMap()["f:arr"] = std::move(record);
        (void)flow->getController()->subscribeJobArrayEvents("12:f:arr");
        return raw;
    }
    static std::vector<int> elementStates(const WKJobArrayInstanceInfo& record) {
        std::vector<int> states;
        for (const auto& element : record.m_mElements) {
            states.push_back(element.second.m_state);
        }
        return states;
    }

    ScopedRecordingAgent m_vyr{"vyr"};
    ScopedRecordingAgent m_script{"script"};
    ScopedRecordingAgent m_local{"local"};
};

}  // namespace

TEST_F(Kill, TheInstanceKillHandsRunningWorkToEachAgentOnceInNameOrder) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Running, true, 11);
    Ref<WKJobInstance> b = job(flow, "f:b", "script", WKJobState::Running, true, 12);
    Ref<WKJobInstance> c = job(flow, "f:c", "vyr", WKJobState::Waiting, true);
    Ref<WKJobInstance> never = job(flow, "f:d", "vyr", WKJobState::Waiting, false);
    Ref<WKJobInstance> held = job(flow, "f:e", "vyr", WKJobState::Running, true, 14);
    held->hold();
    Ref<WKJobInstance> done = job(flow, "f:g", "vyr", WKJobState::Done, true, 15);
    Ref<WKJobInstance> local = job(flow, "f:l", "local", WKJobState::Running, true, 16);

    flow->kill(WKUser("bob"), false);

    // One call per agent, the jobs of each in key order.
    EXPECT_EQ(names(*m_vyr), (std::vector<std::string>{"12:f:a 12:f:c"}));
    EXPECT_EQ(names(*m_script), (std::vector<std::string>{"12:f:b"}));
    EXPECT_EQ(names(*m_local), (std::vector<std::string>{"12:f:l"}));
    // Their "Kill job" records show the agents' order: local, script, vyr.
    std::vector<std::string> killed;
    for (const Fields& r : records()) {
        if (r[3] == "Kill job") {
            killed.push_back(r[2]);
        }
    }
    EXPECT_EQ(killed, (std::vector<std::string>{"12:f:l", "12:f:b", "12:f:a", "12:f:c"}));
    for (const Ref<WKJobInstance>& j : {a, b, c}) {
        EXPECT_EQ(j->getState(), WKJobState::Killed) << j->getName();
        EXPECT_EQ(j->getStatusCode(), 1) << j->getName();
    }
    // A local job reports its own end; held, unsubmitted and ended jobs are
    // left alone.
    EXPECT_EQ(local->getState(), WKJobState::Running);
    EXPECT_EQ(never->getState(), WKJobState::Waiting);
    EXPECT_EQ(held->getState(), WKJobState::Running);
    EXPECT_EQ(done->getState(), WKJobState::Done);

    EXPECT_EQ(flow->getState(), WKFlowState::Killed);
    EXPECT_EQ(flow->getStatusCode(), 1);
    EXPECT_EQ(byUser("12:f"), (std::vector<std::string>{"bob/Kill flow", "alice/Finished flow"}));
    EXPECT_EQ(dataOf("12:f", "Finished flow").rfind("State=Killed|Status=1|", 0), 0u);
}

TEST_F(Kill, AFinishedInstanceKeepsItsEndWhileItsItemsAreStopped) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Running, true, 11);
    flow->setState(WKFlowState::Done);
    flow->kill(WKUser("bob"), false);
    EXPECT_EQ(a->getState(), WKJobState::Killed);
    EXPECT_EQ(flow->getState(), WKFlowState::Done);
    EXPECT_EQ(byUser("12:f"), (std::vector<std::string>{"bob/Kill flow"}));
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstanceController::kill: try to kill a finished instance, "
                          "return"));
}

TEST_F(Kill, AnInstanceKilledBeforeItsStartStartsNothing) {
    // The start of a triggered instance comes on another thread than the
    // answer to its trigger: a kill answered in between finds no job handed
    // over, and the start must not hand one over after it.
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed before its start" : "started");
        const std::string name = killed ? "13:f" : "12:f";
        Ref<WKFlowInstance> flow = running(name);
        flow->setState(WKFlowState::Waiting);
        Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Waiting, false);
        if (killed) {
            flow->kill(WKUser("bob"), false);
        }
        const size_t before = m_vyr->calls(RecordingAgent::Submit).size();
        start(flow);
        EXPECT_EQ(m_vyr->calls(RecordingAgent::Submit).size(), before + (killed ? 0 : 1));
        EXPECT_EQ(flow->getState(), killed ? WKFlowState::Killed : WKFlowState::Running);
        if (killed) {
            EXPECT_EQ(a->getState(), WKJobState::Waiting);
        }
    }
}

TEST_F(Kill, OneJobByNameHereOrInASubFlow) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> waiting = job(flow, "f:w", "vyr", WKJobState::Waiting, true);
    Ref<WKFlowInstance> sub = addSubFlow(flow, "s");
    flow->setMainFlowInstance(flow.get());
    Ref<WKJobInstance> inner = job(sub, "f:s:x", "vyr", WKJobState::Running, true, 21);
    WKUser bob("bob");

    EXPECT_FALSE(flow->killJob("f:w", bob));
    EXPECT_EQ(waiting->getState(), WKJobState::Waiting);
    EXPECT_TRUE(records().empty());

    EXPECT_TRUE(flow->killJob("f:s:x", bob));
    EXPECT_EQ(inner->getState(), WKJobState::Killed);
    EXPECT_EQ(byUser("12:f:s:x"),
              (std::vector<std::string>{"bob/User action: Kill job", "alice/Kill job"}));
    EXPECT_FALSE(flow->killJob("f:none", bob));

    // A Waiting sub-flow is not killed by name; the instance kill passes it
    // over too.
    EXPECT_FALSE(flow->killSubflow("f:s", bob));
    sub->setState(WKFlowState::Running);
    EXPECT_TRUE(flow->killSubflow("f:s", bob));
    EXPECT_EQ(sub->getState(), WKFlowState::Killed);
    EXPECT_EQ(byUser("12:f:s").front(), "bob/User action: Kill subflow");
    // Killed already: not again.
    EXPECT_FALSE(flow->killSubflow("f:s", bob));
}

TEST_F(Kill, TheAgentsAnswers) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Running, true, 11);
    Ref<WKJobInstance> b = job(flow, "f:b", "script", WKJobState::Running, true, 12);
    WKUser bob("bob");
    m_vyr->answerNext(RecordingAgent::Kill, RecordingAgent::kCannotQueue);
    EXPECT_EQ(thrownCode<WKCommonException>([&] { flow->killJob("f:a", bob); }), 1);
    m_vyr->answerNext(RecordingAgent::Kill, RecordingAgent::kAgentFailed);
    EXPECT_EQ(thrownCode<WKEngineException>([&] { flow->killJob("f:a", bob); }), 2004);
    EXPECT_EQ(a->getState(), WKJobState::Running);
    // Any other answer is noted and the job is killed all the same.
    m_vyr->answerNext(RecordingAgent::Kill, 5);
    EXPECT_TRUE(flow->killJob("f:a", bob));
    EXPECT_EQ(a->getState(), WKJobState::Killed);
    EXPECT_TRUE(m_log.has(7,
                          "WKFlowInstanceController::killJobHelper: Exec Agent <vyr>, Return "
                          "code <5>, not handling, ignoring"));

    // No agent for a job: it is reported and left as it is; the others are
    // still killed.
    Ref<WKJobInstance> orphan = job(flow, "f:o", "kymos", WKJobState::Running, true, 13);
    flow->kill(bob, false);
    EXPECT_EQ(orphan->getState(), WKJobState::Running);
    EXPECT_EQ(b->getState(), WKJobState::Killed);
    EXPECT_EQ(flow->getState(), WKFlowState::Killed);
    EXPECT_GT(m_log.count("No execution agent is registered under the name kymos"), 0);
}

TEST_F(Kill, AJobArrayGoesToItsAgentApartFromThePlainJobs) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKJobInstance> a = job(flow, "f:a", "vyr", WKJobState::Running, true, 11);
    Ref<WKJobInstance> array =
        new WKJobInstance(makeJob("vyr", "f:arr", {{"IndexList", "[1-2]"}}), "12:f:arr");
    array->setOwner("alice");
    array->setState(WKJobState::Running);
    auto record = std::make_unique<WKJobArrayInstanceInfo>(array, nullptr, "And");
    record->m_submitted = true;
    record->m_mElements[1].m_state = WKJobState::Done;
    record->m_mElements[2].m_state = WKJobState::Running;
    Ref<WKJobInstance> submission =
        new WKJobInstance(makeJob("vyr", "f:arr", {{"IndexList", "[1-2]"}}), "12:f:arr%1");
    submission->setIndexList("[1-2]");
    submission->setOwner("alice");
    submission->setState(WKJobState::Running);
    record->m_rangeJobInstances.push_back(submission);
    WKJobArrayInstanceInfo* raw = record.get();
    flow->getJobArrayMap()["f:arr"] = std::move(record);

    flow->kill(WKUser("bob"), false);
    EXPECT_EQ(names(*m_vyr), (std::vector<std::string>{"12:f:a", "12:f:arr%1"}));
    EXPECT_EQ(array->getState(), WKJobState::Killed);
    EXPECT_EQ(submission->getState(), WKJobState::Killed);
    EXPECT_EQ(raw->m_mElements[1].m_state, WKJobState::Done);
    EXPECT_EQ(raw->m_mElements[2].m_state, WKJobState::Killed);
    EXPECT_EQ(byUser("12:f:arr"), (std::vector<std::string>{"bob/User action: Kill job array"}));
    EXPECT_EQ(byUser("12:f:arr%1"), (std::vector<std::string>{"alice/Kill job"}));
    EXPECT_EQ(a->getState(), WKJobState::Killed);
}

TEST_F(Kill, FlowStopKillStopsTheRestAfterTheEnd) {
    Ref<WKFlowInstance> flow = running("12:f", {{"EndBehaviour", "FlowStopKill"}});
    addJob(flow, "f:a");
    Ref<WKJobInstance> b = addJob(flow, "f:b");
    apply(flow, jobEvent("12:f:b", Type::New, 32));
    apply(flow, jobEvent("12:f:a", Type::New, 31));
    apply(flow, jobEvent("12:f:a", Type::Exit, 31, 3));

    EXPECT_EQ(flow->getState(), WKFlowState::Exit);
    EXPECT_EQ(flow->getStatusCode(), 3);
    EXPECT_EQ(b->getState(), WKJobState::Killed);
    EXPECT_EQ(names(*m_vyr), (std::vector<std::string>{"12:f:b"}));
    std::vector<std::string> order;
    for (const Fields& r : records()) {
        if (r[2] == "12:f" || r[3] == "Kill job") {
            order.push_back(r[1] + "/" + r[3]);
        }
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"alice/Finished flow",
                                        "SYSTEM/Flow stopped. Kill all running work items in flow",
                                        "alice/Kill job"}));
}

TEST_F(Kill, FlowArraysAreKilledThroughTheirOwnInstances) {
    Ref<WKFlowInstance> flow = running("12:f");
    Ref<WKFlowArrayInstance> array = addFlowArray(flow, "fa", 1, 2);
    flow->setMainFlowInstance(flow.get());
    Ref<WKFlowInstance> element = array->getElement(1);
    Ref<WKJobInstance> inner = job(element, "f:fa(1):x", "vyr", WKJobState::Running, true, 41);
    WKUser bob("bob");

    // Waiting: neither the kill by name nor the instance kill touches it.
    EXPECT_FALSE(flow->killFlowArray("f:fa", bob));
    array->setState(WKFlowState::Running);
    element->setState(WKFlowState::Running);
    EXPECT_TRUE(flow->killFlowArray("f:fa", bob));
    EXPECT_EQ(array->getState(), WKFlowState::Killed);
    EXPECT_EQ(element->getState(), WKFlowState::Killed);
    EXPECT_EQ(inner->getState(), WKJobState::Killed);
    EXPECT_EQ(names(*m_vyr), (std::vector<std::string>{"12:f:fa(1):x"}));
    EXPECT_EQ(byUser("12:f:fa").front(), "bob/User action: Kill flow array");
    // Killed already: not again.
    EXPECT_FALSE(flow->killFlowArray("f:fa", bob));
}

// A job array killed while some of its elements run and others have not
// started (or wait again): the running ones are Killed until their ends are
// reported, the others end Exit with status 0 at once, since nothing would
// report an end of them; the array ends Exit once the last running element
// has ended.
TEST_F(Kill, AKilledArraysElementsThatHadNotStartedEndAtOnce) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = localArray(
        flow, {WKJobState::Done, WKJobState::Running, 0, WKJobState::Waiting}, WKJobState::Running);
    const Ref<WKJobInstance> array = record->m_jobInstance;
    EXPECT_TRUE(flow->killJobArray("f:arr", WKUser("bob")));
    EXPECT_EQ(names(*m_local), (std::vector<std::string>{"12:f:arr%1"}));
    EXPECT_EQ(elementStates(*record), (std::vector<int>{WKJobState::Done, WKJobState::Killed,
                                                        WKJobState::Exit, WKJobState::Exit}));
    EXPECT_EQ(record->m_mElements[3].m_exitCode, 0);
    EXPECT_EQ(array->getState(), WKJobState::Killed);

    apply(flow, jobEvent("12:f:arr%1", Type::Exit, 41, 137, 2, 0, "local"));
    EXPECT_TRUE(eventually([&] { return array->getState() == WKJobState::Exit; }))
        << array->getState();
    EXPECT_EQ(array->getStatusCode(), 137);
}

// With none of its elements running (its submission still waited in the
// agent's queue) a killed array ends at once: no element's end is to come.
TEST_F(Kill, AKilledArrayWithNoElementRunningEndsAtOnce) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record = localArray(flow, {0, 0, 0}, WKJobState::Waiting);
    const Ref<WKJobInstance> array = record->m_jobInstance;
    EXPECT_TRUE(flow->killJobArray("f:arr", WKUser("bob")));
    EXPECT_EQ(elementStates(*record), std::vector<int>(3, WKJobState::Exit));
    EXPECT_TRUE(eventually([&] { return array->getState() == WKJobState::Exit; }))
        << array->getState();
    EXPECT_EQ(array->getStatusCode(), 0);
}

// A start after a stop, of an instance read back from its file, kills again
// an array killed before the stop whose running elements have not reported
// their ends (the stop may have come before the kill reached them), and ends
// the elements it stored as not started. A start of an instance that was not
// read back leaves it alone.
TEST_F(Kill, AStartAfterAStopKillsAgainAKilledArrayWhoseElementsStillRun) {
    Ref<WKFlowInstance> flow = running("12:f");
    WKJobArrayInstanceInfo* record =
        localArray(flow, {WKJobState::Killed, 0, WKJobState::Done}, WKJobState::Killed);
    start(flow);
    EXPECT_TRUE(names(*m_local).empty());
    EXPECT_EQ(record->m_mElements[2].m_state, 0);

    flow->setRecovering(true);
    start(flow);
    EXPECT_EQ(names(*m_local), (std::vector<std::string>{"12:f:arr%1"}));
    EXPECT_EQ(elementStates(*record),
              (std::vector<int>{WKJobState::Killed, WKJobState::Exit, WKJobState::Done}));
    EXPECT_EQ(record->m_jobInstance->getState(), WKJobState::Killed);
}
