// The flow instance model: a new instance, its users, switches, criteria,
// states, marks and the ARM correlator.
#include "instance/WKFlowInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "common/Mutex.h"
#include "common/WKCfgMgr.h"
#include "event/WKJobEventDef.h"
#include "instance/WKFlowCompletionCriteria1.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "support/Watchdog.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;
using insttest::makeJob;

namespace {

// Adds nothing to InstanceTest. It only gives these tests their suite name, and m_log, read in the
// state test, is inherited.
class FlowInstance : public InstanceTest {};

// Builds a bare definition without jobs or sub-flows. Attributes are set before the flow is
// returned, so they are already there when an instance is constructed from it.
Ref<WKFlow> makeFlow(const std::string& name,
                     const std::map<std::string, std::string>& attributes = {}) {
    Ref<WKFlow> flow = new WKFlow(name);
    for (const auto& entry : attributes) {
        flow->setAttribute(entry.first, entry.second);
    }
    return flow;
}

}  // namespace

// Pins the starting values other code can rely on before a flow is named, owned or started: empty
// texts, zero id and status code, and four empty maps.
TEST_F(FlowInstance, ANewInstanceIsWaitingWithIdZeroAndItsController) {
    Ref<WKFlow> flow = makeFlow("alice:payroll");
    // The cast selects the base class's setName instead of one on WKFlow. The name stored this way
    // is what getFlowTag returns below, so the instance takes its tag from the definition object
    // it holds.
    static_cast<ObservableReferable&>(*flow).setName("alice:payroll%%%%%4");
    Ref<WKFlowInstance> instance = new WKFlowInstance(flow);
    EXPECT_EQ(instance->getState(), WKFlowState::Waiting);
    EXPECT_EQ(instance->getId(), 0);
    EXPECT_EQ(instance->getKind(), WKFlowInstance::kMain);
    EXPECT_TRUE(instance->isMainFlow());
    EXPECT_EQ(instance->getStatusCode(), 0);
    EXPECT_EQ(instance->getOwner(), "");
    EXPECT_EQ(instance->getUser().toString(), "");
    EXPECT_EQ(instance->getName(), "");
    EXPECT_EQ(instance->getFlow(), flow);
    EXPECT_EQ(instance->getFlowTag(), "alice:payroll%%%%%4");
    // Times: start and finish not set; the last update at epoch second 0.
    EXPECT_LE(instance->getStartTime().getTime(), 0);
    EXPECT_LE(instance->getFinishTime().getTime(), 0);
    EXPECT_EQ(instance->getLastUpdateTime().getTime(), 0);
    EXPECT_TRUE(instance->getJobMap().empty());
    EXPECT_TRUE(instance->getJobArrayMap().empty());
    EXPECT_TRUE(instance->getSubFlowMap().empty());
    EXPECT_TRUE(instance->getFlowArrayMap().empty());
    EXPECT_FALSE(instance->isChangeFlowOwner());
    EXPECT_EQ(instance->getTypeName(), "flow");
    Ref<WKFlowInstanceController> controller = instance->getController();
    ASSERT_NE(controller, nullptr);
    // The controller refers back to the very instance that handed it out, so either one can be
    // reached from the other.
    EXPECT_EQ(controller->getFlowInstance(), instance.get());
}

// The parameter has to be set before the instance is constructed. "y" turns the switch on, while
// an unrecognised word such as "maybe" leaves it off and raises no error.
TEST_F(FlowInstance, ChangeOwnerSettingIsReadAtConstruction) {
    WKCfgMgr::getCfgMgr()->setParam("QN_CHANGE_FLOW_OWNER", "y");
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    EXPECT_TRUE(instance->isChangeFlowOwner());
    WKCfgMgr::getCfgMgr()->setParam("QN_CHANGE_FLOW_OWNER", "maybe");
    Ref<WKFlowInstance> other = new WKFlowInstance(makeFlow("f"));
    EXPECT_FALSE(other->isChangeFlowOwner());
}

// hasUser speaks only of the instance's own user, so it stays false while getEffectiveUser already
// answers "carol" from the definition. Once a user is set on the instance, that one wins.
TEST_F(FlowInstance, TheEffectiveUserFallsBackToTheDefinitions) {
    Ref<WKFlow> flow = makeFlow("f");
    flow->setUser(WKUser("carol"));
    Ref<WKFlowInstance> instance = new WKFlowInstance(flow);
    EXPECT_FALSE(instance->hasUser());
    EXPECT_EQ(instance->getEffectiveUser().toString(), "carol");
    instance->setUser(WKUser("dave"));
    EXPECT_TRUE(instance->hasUser());
    EXPECT_EQ(instance->getEffectiveUser().toString(), "dave");
}

TEST_F(FlowInstance, IgnoreWaitingNeedsYesAndNoTerminalNode) {
    struct Case {
        const char* value;
        bool terminal;
        bool ignore;
    };
    // The value is compared with case: "Yes" switches the feature on, "yes" and the empty text do
    // not. A terminal node overrides it, so "Yes" together with a terminal node gives false.
    const Case cases[] = {
        {"Yes", false, true}, {"yes", false, false}, {"", false, false}, {"Yes", true, false}};
    for (const Case& c : cases) {
        Ref<WKFlowInstance> instance =
            new WKFlowInstance(makeFlow("f", {{"ExitConditionIgnoreWaitingActivities", c.value}}));
        instance->setHasTerminalNode(c.terminal);
        EXPECT_EQ(instance->isIgnoreWaitingActivities(), c.ignore) << c.value << c.terminal;
    }
}

// The kind of criteria is chosen when they are first asked for, then kept. Changing the terminal
// node mark therefore has no effect on the choice until resetCompletionCriteria drops the kept
// object and the next call chooses again.
TEST_F(FlowInstance, CriteriaAreMadeOnceUntilTheyAreReset) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    Ref<WKFlowCompletionCriteria> first = instance->getCompletionCriteria();
    EXPECT_NE(dynamic_cast<WKFlowCompletionCriteria1*>(first.get()), nullptr);
    EXPECT_EQ(instance->getCompletionCriteria(), first);
    instance->setHasTerminalNode(true);
    // Still the same object although the mark has changed, because nothing has been reset yet.
    EXPECT_EQ(instance->getCompletionCriteria(), first);
    instance->resetCompletionCriteria();
    Ref<WKFlowCompletionCriteria> second = instance->getCompletionCriteria();
    EXPECT_NE(dynamic_cast<WKTerminalNodeCompletionCriteria*>(second.get()), nullptr);
    // Whoever still judges by the old criteria keeps them.
    EXPECT_NE(dynamic_cast<WKFlowCompletionCriteria1*>(first.get()), nullptr);
}

// One thread keeps dropping the criteria while this one fetches and uses them. The Ref taken in
// each round holds its object alive even if a reset comes between the fetch and the check.
TEST_F(FlowInstance, CriteriaAreReadAndResetUnderTheLock) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    std::atomic<bool> stop{false};
    Watchdog watchdog("criteria reset");
    std::thread resetter([&] {
        for (int i = 0; i < 500; ++i) {
            instance->resetCompletionCriteria();
        }
        // Raised only after all 500 resets, so the checking loop overlaps the resets for as long
        // as they run.
        stop = true;
    });
    int checks = 0;
    // At least one check, however fast the resetter runs on a loaded host.
    while (checks == 0 || !stop.load()) {
        int exitCode = 0;
        // Every criteria object handed out stays whole while it is used.
        Ref<WKFlowCompletionCriteria> criteria = instance->getCompletionCriteria();
        // The flow has no items to wait for, so kDone is expected in every round, whichever
        // criteria object was handed out. EXPECT rather than ASSERT matters here: an early return
        // would destroy a thread that is still joinable, which terminates the process.
        EXPECT_EQ(criteria->check(instance.get(), exitCode, false),
                  WKFlowCompletionCriteria::kDone);
        ++checks;
    }
    // The thread uses the instance and the stop flag by reference, so it must end before they
    // leave scope.
    resetter.join();
    EXPECT_GT(checks, 0);
}

TEST_F(FlowInstance, FinishedAndSuspendedStates) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    // Set before the loop because the state log line starts with the instance's name.
    instance->setName("1:f");
    // Covers both edges of each range: 2 to 4 count as finished, 5 and 6 as suspended, and -1, 0,
    // 1 and 7 as neither.
    for (int state = -1; state <= 7; ++state) {
        instance->setState(state);
        EXPECT_EQ(instance->isFinished(), state >= 2 && state <= 4) << state;
        EXPECT_EQ(instance->isSuspended(), state == 5 || state == 6) << state;
    }
    EXPECT_TRUE(m_log.has(10, "WKFlowInstance::setState: 1:f <7>"));
}

TEST_F(FlowInstance, MarksAndTextsOfTheFlowManager) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    instance->setEndMailSent(true);
    instance->setStartMailSent(true);
    instance->setUnfinishedItem("12:f:j");
    instance->setFlowWorkDir("/data/f");
    instance->setInputData("in");
    instance->setOutputData("out");
    // Kept as one text and returned unchanged, not split into its assignments.
    instance->setUserVariables("A=1;B=2");
    EXPECT_TRUE(instance->isEndMailSent());
    EXPECT_TRUE(instance->isStartMailSent());
    EXPECT_EQ(instance->getUnfinishedItem(), "12:f:j");
    EXPECT_EQ(instance->getFlowWorkDir(), "/data/f");
    EXPECT_EQ(instance->getInputData(), "in");
    EXPECT_EQ(instance->getOutputData(), "out");
    EXPECT_EQ(instance->getUserVariables(), "A=1;B=2");
}

TEST_F(FlowInstance, TerminalNodesAreFoundInSubFlowsAtAnyDepth) {
    Ref<WKFlowInstance> top = new WKFlowInstance(makeFlow("f"));
    Ref<WKFlowInstance> middle = new WKFlowInstance(makeFlow("m"));
    Ref<WKFlowInstance> bottom = new WKFlowInstance(makeFlow("b"));
    // Builds a chain of three: top holds middle, middle holds bottom. The mark is set on bottom
    // alone, so top can only find it by descending through both maps.
    top->getSubFlowMap()["m"] = std::make_unique<WKSubFlowInstanceInfo>(middle, nullptr, "And");
    middle->getSubFlowMap()["b"] = std::make_unique<WKSubFlowInstanceInfo>(bottom, nullptr, "And");
    EXPECT_FALSE(top->hasAnyTerminalNode());
    bottom->setHasTerminalNode(true);
    EXPECT_TRUE(top->hasAnyTerminalNode());
    // A record made without arguments holds no instance. The search refuses it with code 2002
    // instead of passing over it.
    top->getSubFlowMap()["n"] = std::make_unique<WKSubFlowInstanceInfo>();
    // Cleared so that the search cannot answer true from the first branch before it comes to the
    // empty record.
    bottom->setHasTerminalNode(false);
    EXPECT_EQ(insttest::thrownCode<WKEngineException>([&] { top->hasAnyTerminalNode(); }), 2002);
}

TEST_F(FlowInstance, ACorrelatorWhoseLengthCannotBeReadIsKeptButNotUsed) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:j"), "1:f:j");
    instance->getJobMap()["f:j"] = std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
    unsigned char correlator[WKFlowInstance::kArmCorrelatorSize];
    // The first byte is zero, so the comparison below gives the length explicitly. A string built
    // from the pointer alone would end at once and compare as empty.
    for (int i = 0; i < WKFlowInstance::kArmCorrelatorSize; ++i) {
        correlator[i] = static_cast<unsigned char>(i);
    }
    // ARM is not switched on in this process: its length cannot be read.
    EXPECT_FALSE(instance->setArmCurrentCorrelator(correlator));
    // The instance keeps the full buffer even though the call returned false, but the job is not
    // given a correlator.
    EXPECT_EQ(instance->getArmCorrelator(),
              std::string(reinterpret_cast<const char*>(correlator), sizeof correlator));
    EXPECT_EQ(job->getEncodedArmCorrelator(), "");
    // The encoded form takes another path: it needs no length from ARM and is passed on to the
    // jobs in the map.
    instance->setEncodedArmCorrelator("AAEC");
    EXPECT_EQ(job->getEncodedArmCorrelator(), "AAEC");
}

TEST_F(FlowInstance, DeletingTheMapsLetsGoOfEveryRecord) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("f"));
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:j"), "1:f:j");
    auto events = std::make_unique<WKEventStateList>();
    Ref<WKEventDef> waited = new WKJobEventDef("1:f:k", 0);
    events->emplace_back(waited);
    instance->getJobMap()["f:j"] =
        std::make_unique<WKJobInstanceInfo>(job, std::move(events), "And");
    // Two holders: the local reference and the record in the map. After deleteMaps only the local
    // one is left. The awaited event definition, held through the record's event list, is released
    // the same way.
    EXPECT_EQ(job->getCount(), 2);
    instance->deleteMaps();
    EXPECT_TRUE(instance->getJobMap().empty());
    EXPECT_EQ(job->getCount(), 1);
    EXPECT_EQ(waited->getCount(), 1);
}

// A writer skips an instance whose change mark is what it was at its last
// write: every lock and unlock of the instance's, its controller's or a
// job's locks by anyone but a quiet reader, and every mark stored without a
// lock, must move it; a quiet reader's locking must not.
TEST_F(FlowInstance, EveryChangeMovesTheChangeMarkAndAQuietReaderLeavesIt) {
    Ref<WKFlowInstance> instance = new WKFlowInstance(makeFlow("alice:payroll"));
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "alice:payroll:a"), "12:a");
    instance->getJobMap()["alice:payroll:a"] =
        std::make_unique<WKJobInstanceInfo>(job, nullptr, "And");
    // Reads the mark as a writer would, with the controller locked. QuietReader must be in place
    // before the lock is taken, otherwise the reading itself would move the mark. The lambda also
    // checks that a mark is known and not zero.
    auto mark = [&instance] {
        Mutex::QuietReader quiet;
        instance->lockController();
        uint64_t value = 0;
        const bool known = instance->changeMark(value);
        instance->unlockController();
        EXPECT_TRUE(known);
        EXPECT_NE(value, 0U);
        return value;
    };
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"the job's state", [&] { job->setState(WKJobState::Done); }},
        {"the job's host", [&] { job->setExecHost("h1"); }},
        {"the instance's state", [&] { instance->setState(WKFlowState::Running); }},
        {"its status code", [&] { instance->setStatusCode(3); }},
        {"its complete flag", [&] { instance->setCompleteFlag(false); }},
        {"its recovering mark", [&] { instance->setRecovering(false); }},
        {"its draft mark", [&] { instance->setDraft(false); }},
        {"its name", [&] { instance->setName("12:alice:payroll"); }},
        {"the end mail mark", [&] { instance->setEndMailSent(true); }},
        {"a hold of the controller",
         [&] {
             instance->lockController();
             instance->unlockController();
         }},
    };
    for (const auto& change : changes) {
        // Two readings in a row must agree first, which shows that reading leaves the mark alone.
        // Only then does a difference after the change prove that the change moved it.
        const uint64_t before = mark();
        EXPECT_EQ(mark(), before) << change.first;
        change.second();
        EXPECT_NE(mark(), before) << change.first;
    }
    // A change made under the controller after a write that ran inside the
    // hold still shows once the hold ends.
    instance->lockController();
    // This locks the controller a second time on the same thread, so the test depends on that lock
    // being re-entrant.
    const uint64_t inside = mark();
    job->setStatusCode(4);
    instance->unlockController();
    EXPECT_NE(mark(), inside);

    // An instance with a sub-flow gives no mark at all: changeMark returns false. Callers must
    // look at the result before they use the value or skip a write because of it.
    Ref<WKFlowInstance> nested = new WKFlowInstance(makeFlow("alice:outer"));
    nested->getSubFlowMap()["alice:outer:s"] = std::make_unique<WKSubFlowInstanceInfo>(
        new WKFlowInstance(makeFlow("alice:inner")), nullptr, "And");
    uint64_t none = 0;
    EXPECT_FALSE(nested->changeMark(none));
}
