// The test stand-ins of the engine: the recording execution agent and the
// batch system's job events.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "batch/WKVYRJobEventGenerator.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "support/Poll.h"
#include "support/engine/JobEventFeed.h"
#include "support/engine/RecordingAgent.h"
#include "support/instance/ControllerTestSupport.h"

namespace {

using wktest::JobEventFeed;
using wktest::RecordingAgent;
using wktest::ScopedRecordingAgent;

// A global subscriber of job events: "name/type/exit status" per event.
class JobEventLog final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "JobEventLog"; }
    // The type is stored as its number. In the lists expected below, 1 is New, 2 Start, 0 Done, 6
    // Exit and 7 End, so an Exit of "12:f:a" with status 3 reads "12:f:a/6/3".
    void onJobEvent(WKJobEvent* event) {
        auto* def = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(def->getItemName() + "/" + std::to_string(def->getEventType()) + "/" +
                         std::to_string(event->getExitStatus()));
    }
    // Returns a copy made under the lock, so a test can poll it while events arrive on another
    // thread.
    std::vector<std::string> seen() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

  private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_seen;
};

WKEventRouter<JobEventLog, WKJobEvent> g_router(&JobEventLog::onJobEvent);
// The null pair marks the end of the table and has to stay last.
const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
const WKEventRoutingTable JobEventLog::routingTable = {&WKSubscriber::routingTable, g_entries};

class TestStandIns : public ctltest::ControllerTest {
  protected:
    // Call this before anything is published that the test wants to find in the log.
    Ref<JobEventLog> listen() {
        Ref<JobEventLog> log = new JobEventLog();
        EXPECT_GT(WKEventService::getEventService()->subscribe(
                      &WKJobEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(log)),
                  0);
        return log;
    }
};

// Checks one-time and standing answers, the record of calls and the log file against the same
// short run of calls.
TEST_F(TestStandIns, TheAgentRecordsEveryCallAndAnswersAsProgrammed) {
    ScopedRecordingAgent agent("vyr");
    std::string logFile = m_work.path() + "/agent.log";
    agent->setLogFile(logFile);
    ASSERT_EQ(WKExecutionAgentBase::getExecutionAgent("vyr"), agent.get());
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    Ref<WKJobInstance> b = addJob(flow, "f:b");
    // Holds for one call only: the submission of a gets this answer, and that of b falls back to
    // kAccepted.
    agent->answerNext(RecordingAgent::Submit, RecordingAgent::kCannotQueue);
    agent->setAnswer(RecordingAgent::Kill, RecordingAgent::kAgentFailed);
    EXPECT_EQ(agent->submitJob(a), RecordingAgent::kCannotQueue);
    EXPECT_EQ(agent->submitJob(b), RecordingAgent::kAccepted);
    // A standing answer stays until it is changed, so it applies to the third submission, which
    // returns 7.
    agent->setAnswer(RecordingAgent::Submit, 7);
    EXPECT_EQ(agent->submitJob(a), 7);
    // Two jobs in one kill make one recorded call with two names, and one line in the log file.
    EXPECT_EQ(agent->killJobs({a, b}), RecordingAgent::kAgentFailed);
    EXPECT_EQ(agent->suspendJobs({a}), 0);
    EXPECT_EQ(agent->resumeJobs({b}), 0);

    // Refused submissions are recorded as well: a appears twice although neither of its
    // submissions was accepted.
    EXPECT_EQ(agent->submitted(), (std::vector<std::string>{"12:f:a", "12:f:b", "12:f:a"}));
    std::vector<RecordingAgent::Call> kills = agent->calls(RecordingAgent::Kill);
    ASSERT_EQ(kills.size(), 1u);
    EXPECT_EQ(kills[0].names, (std::vector<std::string>{"12:f:a", "12:f:b"}));
    EXPECT_EQ(kills[0].answer, RecordingAgent::kAgentFailed);
    EXPECT_TRUE(agent->waitForCalls(RecordingAgent::Resume, 1));

    // The agent is still alive here, so each line must have reached the file by the time its call
    // returned.
    std::ifstream in(logFile);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"submit 12:f:a", "submit 12:f:b", "submit 12:f:a",
                                        "kill 12:f:a 12:f:b", "suspend 12:f:a", "resume 12:f:b"}));
}

// The refused submission comes first, so events wrongly played for it would show up as extra
// entries in the log.
TEST_F(TestStandIns, AutoRunPlaysTheBatchSystemOnItsOwnThread) {
    Ref<JobEventLog> log = listen();
    ScopedRecordingAgent agent("vyr");
    // Switched on before the first submission, so that the accepted one is played through to its
    // End.
    agent->setAutoRun(true);
    Ref<WKFlowInstance> flow = instance("12:f");
    Ref<WKJobInstance> a = addJob(flow, "f:a");
    agent->answerNext(RecordingAgent::Submit, RecordingAgent::kAgentFailed);
    EXPECT_EQ(agent->submitJob(a), RecordingAgent::kAgentFailed);
    EXPECT_EQ(agent->submitJob(a), 0);
    // Only the accepted submission runs: New, Start, Done and End.
    ASSERT_TRUE(eventually([&] { return log->seen().size() >= 4; }));
    // The wait above is met by four or more entries; this comparison also fails when there are too
    // many.
    EXPECT_EQ(log->seen(),
              (std::vector<std::string>{"12:f:a/1/0", "12:f:a/2/0", "12:f:a/0/0", "12:f:a/7/0"}));
}

TEST_F(TestStandIns, TheFeedGoesTheFollowersWay) {
    // The batch system's generator: events only for registered jobs, the
    // exit conditions' events after the Exit, the End last.
    Ref<WKEventGeneratorBase> batch(new WKVYRJobEventGenerator());
    WKEventGeneratorBase::registerEventGenerator("vyr", batch);
    Ref<JobEventLog> log = listen();
    JobEventFeed feed;
    // Nothing is registered for the job yet, so the Exit yields 0 events and leaves no trace in
    // the log.
    EXPECT_EQ(feed.publishExit("12:f:a", 5, 3), 0);
    batch->registerEvent(new WKJobEventDef("12:f:a", WKJobEventDef::All, "vyr"));
    // This condition holds only for exit status 3, the status published below.
    batch->registerEvent(new WKJobEventDef("12:f:a", "==", "3", WKJobEventDef::Exit, "vyr"));
    // Only the registration for All matches a New, hence 1.
    EXPECT_EQ(feed.publishNew("12:f:a", 5), 1);
    // Three events: the Exit for All, the Exit for the condition (3 == 3), and the End. With the
    // New that makes the four entries checked below.
    EXPECT_EQ(feed.publishExit("12:f:a", 5, 3), 3);
    // The log is read once, without polling, so the events have to be handled before that.
    drain("feed");
    std::vector<std::string> seen = log->seen();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "12:f:a/1/0");
    // This entry and the next look alike because the log text leaves out the exit condition; the
    // test can't tell which of the two came first.
    EXPECT_EQ(seen[1], "12:f:a/6/3");
    EXPECT_EQ(seen[2], "12:f:a/6/3");
    EXPECT_EQ(seen[3], "12:f:a/7/0");
}

}  // namespace
