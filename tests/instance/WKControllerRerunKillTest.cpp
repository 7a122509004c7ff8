// A rerun point still running: killed for the rerun through its agent, reset,
// and the events of the replaced run that arrive afterwards dropped.
#include <gtest/gtest.h>

#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/JobEventTestSupport.h"

using wktest::RecordingAgent;
using wktest::ScopedRecordingAgent;
using Type = WKJobEventDef::EventType;

namespace {

class RerunKill : public jobtest::JobEventTest {
  protected:
    ScopedRecordingAgent m_vyr{"vyr"};
};

TEST_F(RerunKill, ARunningStartPointIsKilledResetAndItsLateEndDropped) {
    Ref<WKFlowInstance> flow = running("7:F");
    Ref<WKJobInstance> a = addJob(flow, "F:A");
    a->setState(WKJobState::Running);
    a->setJobId(55);
    flow->getJobMap().at("F:A")->m_submitted = true;
    flow->setJobAsRerunStartPoint("F:A", 2, WKUser("alice"), std::list<std::string>());

    EXPECT_TRUE(flow->resetExitElements(true));

    std::vector<RecordingAgent::Call> kills = m_vyr->calls(RecordingAgent::Kill);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].names, (std::vector<std::string>{"7:F:A"}));
    EXPECT_TRUE(a->isKilledForRerun());
    EXPECT_EQ(a->getState(), WKJobState::Waiting);
    EXPECT_EQ(a->getJobId(), 0);
    EXPECT_TRUE(flow->getJobMap().at("F:A")->m_toRun);

    // The killed run reports its end under its old batch job id.
    apply(flow, jobEvent("7:F:A", Type::Exit, 55, 130));
    apply(flow, jobEvent("7:F:A", Type::End, 55));
    EXPECT_EQ(a->getState(), WKJobState::Waiting);
    EXPECT_EQ(a->getStatusCode(), 0);
    EXPECT_GT(m_log.count("jobid mismatch, ignore job end event"), 0);
    EXPECT_FALSE(a->isKilledForRerun());
}

}  // namespace
