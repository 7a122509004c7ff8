// The job execution agent base: its settings, its queue and workers, the
// grouping of kill, suspend and resume, and the end of a job that was not
// submitted; then what a submission goes through first: variables, the access
// check and CannotRun, each with its history record.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <string>
#include <vector>

#include "AgentTestSupport.h"
#include "common/WKCfgMgr.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobEvent.h"
#include "event/WKJobExceptionEvent.h"
#include "exception/WKJobArrayExceptionEventGenerator.h"
#include "exception/WKJobExceptionEventGenerator.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "manager/WKFlowManager.h"
#include "security/WKAccessMask.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"
#include "storage/WKFlowInstanceStorage.h"
#include "support/Poll.h"
#include "support/instance/ControllerTestSupport.h"

using agenttest::EventRecorder;
using agenttest::TestAgent;

namespace {

using Strings = std::vector<std::string>;

class Agent : public ctltest::ControllerTest {
  protected:
    // One switchboard worker: the recorder sees the events in their order.
    Agent() : ControllerTest(1), m_events(new EventRecorder()) {
        WKSnapshotService::init();
        WKEventGeneratorBase::registerEventGenerator("job_except",
                                                     new WKJobExceptionEventGenerator());
        WKExecutionAgentBase::setExceptionRaiser("job_except",
                                                 WKJobExceptionEventGenerator::raiser());
        WKEventGeneratorBase::registerEventGenerator("jobarray_except",
                                                     new WKJobArrayExceptionEventGenerator());
        WKExecutionAgentBase::setExceptionRaiser("jobarray_except",
                                                 WKJobArrayExceptionEventGenerator::raiser());
        WKEventService* switchboard = WKEventService::getEventService();
        for (const WKRuntimeClass* kind :
             {&WKJobEvent::runtimeClass, &WKJobExceptionEvent::runtimeClass,
              &WKJobArrayExceptionEvent::runtimeClass}) {
            EXPECT_GT(switchboard->subscribe(kind, Ref<WKFilter>(), Ref<WKSubscriber>(m_events)),
                      0);
        }
    }
    ~Agent() override { WKSnapshotService::cleanup(); }

    static Ref<WKJobInstance> job(const std::string& name, const std::string& type = "vyr",
                                  const std::string& owner = "alice",
                                  const std::string& indexList = "") {
        Ref<WKJobInstance> made =
            new WKJobInstance(insttest::makeJob(type, name.substr(name.find(':') + 1)), name);
        made->setOwner(owner);
        made->setIndexList(indexList);
        return made;
    }

    // The history records about the job: "action|data|user".
    Strings recordsOf(const std::string& name) const {
        Strings found;
        for (const auto& fields : historyRecords()) {
            if (fields.size() >= 6 && fields[3] == name) {
                found.push_back(fields[4] + "|" + fields[5] + "|" + fields[1]);
            }
        }
        return found;
    }

    Ref<EventRecorder> m_events;
};

// The flow manager over the work directory's instance storage, where the
// access check finds flow instances.
class FlowManagerScope {
  public:
    FlowManagerScope() {
        WKPeriodicManager::init();
        WKFlowManager::init();
        WKFlowInstanceStorage::create();
    }
    ~FlowManagerScope() {
        WKFlowInstanceStorageBase::cleanup();
        WKFlowManager::cleanup();
        WKPeriodicManager::destroy();
    }
    void add(long id, const std::string& user) {
        Ref<WKFlowInstance> instance = new WKFlowInstance(new WKFlow("u:f"));
        instance->setId(id);
        instance->setName(std::to_string(id) + ":u:f");
        instance->setUser(WKUser(user));
        ASSERT_TRUE(WKFlowManager::getTaskweaveManager()->addToList(id, instance));
    }
};

}  // namespace

TEST_F(Agent, SettingsOfSubmissionRetriesAndNotices) {
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    const char* const kBoth = "QN_JOB_SUBMISSION_RETRY and QN_VQSUB_RETRY_EXIT_VALUES are both";
    const char* const kAlone = "QN_JOB_SUBMISSION_RETRY is set without";
    {
        TestAgent plain;
        EXPECT_TRUE(plain.getRetryExitValues().empty());
        EXPECT_EQ(plain.getNoticeThreshold(), 100);
    }
    // The keys cannot be taken back, so the cases build on each other.
    struct Case {
        const char* retry;
        const char* list;
        const char* threshold;
        std::vector<int> values;
        int threshold100s;
        int both;
        int alone;
    };
    const Case cases[] = {
        {"true", nullptr, "0", {255, -1, 1, 127, 128}, 100, 0, 1},
        {"true", "1, 2,0", "-5", {1, 2}, 100, 1, 1},
        {"false", "1, 2,0", "7", {1, 2}, 7, 1, 1},
        {"false", "1,2,0", "7", {1, 2}, 7, 1, 1},
        {"y", "-1 300", "7", {-1, 300}, 7, 2, 1},
    };
    for (const Case& c : cases) {
        cfg->setParam("QN_JOB_SUBMISSION_RETRY", c.retry);
        if (c.list != nullptr) {
            cfg->setParam("QN_VQSUB_RETRY_EXIT_VALUES", c.list);
        }
        cfg->setParam("QN_JOB_SUBMIT_NOTICE_THRESHOLD", c.threshold);
        TestAgent agent;
        EXPECT_EQ(agent.getRetryExitValues(), c.values) << c.retry << " " << c.list;
        EXPECT_EQ(agent.getNoticeThreshold(), c.threshold100s) << c.threshold;
        EXPECT_EQ(m_log.count(kBoth), c.both) << c.retry << " " << c.list;
        EXPECT_EQ(m_log.count(kAlone), c.alone) << c.retry;
    }
    EXPECT_TRUE(m_log.has(9, "WKJobExecutionAgent::init: retryNum = 1, 2,0"));
    // The defaults again for the tests that follow in this process.
    cfg->setParam("QN_JOB_SUBMISSION_RETRY", "false");
    cfg->setParam("QN_VQSUB_RETRY_EXIT_VALUES", "");
    cfg->setParam("QN_JOB_SUBMIT_NOTICE_THRESHOLD", "100");
}

TEST_F(Agent, AKilledQueuedJobIsNeverSubmitted) {
    TestAgent agent;
    ASSERT_EQ(agent.submitJob(job("12:u:f:a")), 0);
    ASSERT_EQ(agent.submitJob(job("12:u:f:b")), 0);
    // Found in the queue: removed, and the control gets nothing of it.
    EXPECT_EQ(agent.killJobs({job("12:u:f:a")}), 0);
    EXPECT_EQ(agent.killJobs({job("12:u:f:gone")}), 0);
    EXPECT_EQ(agent.controls(), (Strings{"1", "1 12:u:f:gone"}));
    EXPECT_EQ(agent.getQueueSize(), 1);
    EXPECT_TRUE(
        m_log.has(7, "WKJobExecutionAgent::buildJobList(): 12:u:f:a was found in the queue;"));
    ASSERT_EQ(agent.start(), 0);
    ASSERT_TRUE(agent.waitForSubmissions(1));
    agent.cleanup();
    EXPECT_EQ(agent.submitted(), (Strings{"12:u:f:b"}));
}

TEST_F(Agent, ASuspendedQueuedJobWaitsUntilResumed) {
    TestAgent agent;
    ASSERT_EQ(agent.submitJob(job("12:u:f:a")), 0);
    ASSERT_EQ(agent.submitJob(job("12:u:f:b")), 0);
    EXPECT_EQ(agent.suspendJobs({job("12:u:f:a")}), 0);
    ASSERT_EQ(agent.start(), 0);
    ASSERT_TRUE(agent.waitForSubmissions(1));
    EXPECT_EQ(agent.submitted(), (Strings{"12:u:f:b"}));
    // Still queued, on hold.
    EXPECT_EQ(agent.getQueueSize(), 1);
    EXPECT_EQ(agent.resumeJobs({job("12:u:f:a")}), 0);
    ASSERT_TRUE(agent.waitForSubmissions(2));
    EXPECT_EQ(agent.submitted(), (Strings{"12:u:f:b", "12:u:f:a"}));
    EXPECT_EQ(agent.controls(), (Strings{"2", "3"}));
    EXPECT_EQ(agent.getQueueSize(), 0);
}

TEST_F(Agent, ControlsAnsweredAroundASubmissionReachTheJobInTheirOrder) {
    using Op = WKJobExecutionAgent::Operation;
    struct Case {
        const char* name;
        // Answered while the job is being submitted, then while the control
        // kept for the submission's end is carried out.
        std::vector<Op> during;
        std::vector<Op> whileKeptRuns;
        // The controls of the job that reach the batch system, in order.
        Strings controls;
    };
    const Case cases[] = {
        {"suspend then resume during it", {Op::SUSPEND, Op::RESUME}, {}, {"2", "3"}},
        {"suspend then kill during it", {Op::SUSPEND, Op::KILL}, {}, {"2", "1", "1"}},
        // The second suspend is the one kept already: the worker sends it.
        {"suspend twice during it", {Op::SUSPEND, Op::SUSPEND}, {}, {"2", "2"}},
        {"resume while the kept suspend runs", {Op::SUSPEND}, {Op::RESUME}, {"2", "2", "3"}},
        {"kill while the kept suspend runs", {Op::SUSPEND}, {Op::KILL}, {"2", "2", "1"}},
        {"resume and suspend while the kept suspend runs",
         {Op::SUSPEND},
         {Op::RESUME, Op::SUSPEND},
         {"2", "2"}},
        {"resume, suspend and resume while the kept suspend runs",
         {Op::SUSPEND},
         {Op::RESUME, Op::SUSPEND, Op::RESUME},
         {"2", "2", "3"}},
        {"kill and resume while the kept suspend runs",
         {Op::SUSPEND},
         {Op::KILL, Op::RESUME},
         {"2", "2", "1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ref<WKJobInstance> a = job("12:u:f:a");
        auto control = [&](TestAgent& agent, Op op) {
            const std::list<Ref<WKJobInstance>> jobs{a};
            EXPECT_EQ(op == Op::KILL      ? agent.killJobs(jobs)
                      : op == Op::SUSPEND ? agent.suspendJobs(jobs)
                                          : agent.resumeJobs(jobs),
                      0);
        };
        TestAgent agent;
        agent.gate("12:u:f:a");
        ASSERT_EQ(agent.start(), 0);
        ASSERT_EQ(agent.submitJob(a), 0);
        ASSERT_TRUE(agent.waitForSubmissions(1));
        for (Op op : c.during) {
            control(agent, op);
        }
        if (!c.whileKeptRuns.empty()) {
            agent.holdControl(c.during.size() + 1);
        }
        agent.open();
        if (!c.whileKeptRuns.empty()) {
            ASSERT_TRUE(agent.waitForControlCalls(c.during.size() + 1));
            for (Op op : c.whileKeptRuns) {
                control(agent, op);
            }
            agent.releaseControl();
        }
        // The worker carries out what it kept before it leaves.
        agent.cleanup();
        Strings reached;
        // Calls with no job are those whose jobs the worker took.
        for (const std::string& line : agent.controls()) {
            if (line.size() > 1) {
                EXPECT_EQ(line.substr(1), " 12:u:f:a");
                reached.push_back(line.substr(0, 1));
            }
        }
        EXPECT_EQ(reached, c.controls);
    }
}

TEST_F(Agent, ARequeuedJobGoesBehindTheJobsQueuedMeanwhile) {
    TestAgent agent;
    agent.plan("12:u:f:a", {TestAgent::kRequeue});
    agent.gate("12:u:f:a");
    ASSERT_EQ(agent.start(), 0);
    ASSERT_EQ(agent.submitJob(job("12:u:f:a")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(1));
    ASSERT_EQ(agent.submitJob(job("12:u:f:b")), 0);
    agent.open();
    ASSERT_TRUE(agent.waitForSubmissions(3));
    EXPECT_EQ(agent.submitted(), (Strings{"12:u:f:a", "12:u:f:b", "12:u:f:a"}));
    EXPECT_TRUE(m_log.has(7, "WKJobExecutAgent::executeJobs: requeing 12:u:f:a"));
    // A submission that was killed while it ran just ends.
    agent.plan("12:u:f:c", {TestAgent::kKilled});
    ASSERT_EQ(agent.submitJob(job("12:u:f:c")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(4));
    agent.cleanup();
    EXPECT_TRUE(m_log.has(
        7, "WKJobExecutionAgent::executeJobs: job submission scrip is killed while running."));
    EXPECT_TRUE(m_events.get()->of("12:u:f:c").empty());
}

// Each submission wakes one waiting worker, and a worker pausing after a
// requeue does not wait among them: the jobs queued during the pause are
// taken at once by the other workers, not after their idle wait of four
// seconds, and cleanup cuts a pause of five seconds short. Each step within
// three seconds (a loaded machine stretches the whole run past that).
TEST_F(Agent, JobsQueuedWhileAWorkerPausesAreTakenAtOnceAndCleanupEndsThePause) {
    using Clock = std::chrono::steady_clock;
    TestAgent agent(3);
    agent.plan("12:u:f:a", {TestAgent::kRequeue});
    agent.plan("12:u:f:f", {TestAgent::kRequeue});
    ASSERT_EQ(agent.start(), 0);
    ASSERT_EQ(agent.submitJob(job("12:u:f:a")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(1));
    // Back in the queue, unannounced, before the next job comes: one wake
    // then finds two entries (unless a worker woken for the first took it).
    ASSERT_TRUE(
        eventually([&] { return agent.getQueueSize() == 1 || agent.submitted().size() == 2; }));
    auto since = [](Clock::time_point start) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    };
    // One at a time: each wake must reach a worker that takes the job.
    size_t count = 1;
    for (const char* name : {"12:u:f:b", "12:u:f:c", "12:u:f:d", "12:u:f:e"}) {
        const auto queued = Clock::now();
        ASSERT_EQ(agent.submitJob(job(name)), 0);
        // The requeued job is taken again along with the first of them.
        count += count == 1 ? 2 : 1;
        ASSERT_TRUE(agent.waitForSubmissions(count)) << name;
        EXPECT_LT(since(queued), 3000) << name;
    }
    Strings submitted = agent.submitted();
    std::sort(submitted.begin() + 1, submitted.end());
    EXPECT_EQ(submitted,
              (Strings{"12:u:f:a", "12:u:f:a", "12:u:f:b", "12:u:f:c", "12:u:f:d", "12:u:f:e"}));
    // A second worker pauses now; cleanup does not wait either pause out.
    ASSERT_EQ(agent.submitJob(job("12:u:f:f")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(7));
    const auto cleanup = Clock::now();
    agent.cleanup();
    EXPECT_LT(since(cleanup), 3000);
}

TEST_F(Agent, AJobQueuedBehindARequeuedOneDoesNotWaitForItsSubmission) {
    using Clock = std::chrono::steady_clock;
    TestAgent agent(3);
    agent.plan("12:u:f:a", {TestAgent::kRequeue});
    ASSERT_EQ(agent.start(), 0);
    ASSERT_EQ(agent.submitJob(job("12:u:f:a")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(1));
    ASSERT_TRUE(
        eventually([&] { return agent.getQueueSize() == 1 || agent.submitted().size() == 2; }));
    // The requeued job's next submission hangs: the job queued behind it goes
    // to the third worker, not after that submission or an idle turn.
    agent.gate("12:u:f:a");
    const auto queued = Clock::now();
    ASSERT_EQ(agent.submitJob(job("12:u:f:b")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(3));
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - queued).count(),
              3000);
    Strings submitted = agent.submitted();
    std::sort(submitted.begin(), submitted.end());
    EXPECT_EQ(submitted, (Strings{"12:u:f:a", "12:u:f:a", "12:u:f:b"}));
    agent.open();
    agent.cleanup();
}

TEST_F(Agent, AJobThatIsNotSubmittedEndsWithExitAndEnd) {
    FlowManagerScope flows;
    TestAgent agent;
    agent.plan("12:u:f:failed", {TestAgent::kFailed});
    agent.plan("12:u:f:script", {TestAgent::kFailed});
    agent.plan("12:u:f:array%1", {TestAgent::kFailed});
    agent.plan("12:u:f:zero%1", {TestAgent::kFailed});
    agent.plan("12:u:f:broken", {TestAgent::kThrows});
    struct Case {
        Ref<WKJobInstance> job;
        Strings events;
    };
    const Case cases[] = {
        {job("12:u:f:failed"), {"Exit 1 idx 0 gen vyr", "End gen vyr"}},
        // The owner's reference cannot be checked: no flow instance 12.
        {job("12:u:f:refused", "vyr", "#{RUNAS}"), {"Exit 126 idx 0 gen vyr", "End gen vyr"}},
        {job("12:u:f:script", "script"), {"Exit 1 idx 0 gen vyr", "End gen vyr"}},
        {job("12:u:f:array%1", "vyr", "alice", "[1-5:2,8]"),
         {"Exit 1 idx 1 gen vyr", "Exit 1 idx 3 gen vyr", "Exit 1 idx 5 gen vyr",
          "Exit 1 idx 8 gen vyr", "End gen vyr"}},
        // A step of 0 is refused, never walked: the list still ends.
        {job("12:u:f:zero%1", "vyr", "alice", "[1-5:0]"), {"End gen vyr"}},
        // A failure inside the submission ends that job; the worker goes on.
        {job("12:u:f:broken"), {"Exit 1 idx 0 gen vyr", "End gen vyr"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(agent.submitJob(c.job), 0);
    }
    ASSERT_EQ(agent.submitJob(job("12:u:f:after")), 0);
    ASSERT_EQ(agent.start(), 0);
    ASSERT_TRUE(agent.waitForSubmissions(6));
    for (const Case& c : cases) {
        const std::string name = c.job->getName();
        ASSERT_TRUE(m_events.get()->waitFor(name, c.events.size())) << name;
        drain("the ends");
        EXPECT_EQ(m_events.get()->of(name), c.events) << name;
    }
    // The refused job never reached the agent's submission.
    EXPECT_EQ(agent.submitted(), (Strings{"12:u:f:failed", "12:u:f:script", "12:u:f:array%1",
                                          "12:u:f:zero%1", "12:u:f:broken", "12:u:f:after"}));
    EXPECT_EQ(m_log.count("The flow instance 12 cannot be found."), 1);
    EXPECT_EQ(m_log.count("Work was cut short by an exception: broken submission"), 1);
    // The events of an element list are published together.
    EXPECT_EQ(m_log.count("WKJobExecutionAgent::executeJobs: Waiting for system snapshot."), 6);
}

TEST_F(Agent, TheHundredthQueuedJobIsNoted) {
    const char* const kNotice = "100 job submissions are waiting in the execution agent's queue.";
    TestAgent agent;
    for (int i = 1; i < 100; ++i) {
        ASSERT_EQ(agent.submitJob(job("12:u:f:j" + std::to_string(i))), 0);
    }
    EXPECT_EQ(m_log.count(kNotice), 0);
    ASSERT_EQ(agent.submitJob(job("12:u:f:j100")), 0);
    EXPECT_TRUE(m_log.has(5, "WKJobExecutionAgent::submitJob: " + std::string(kNotice)));
    // And once more when a worker takes a job while a hundred wait.
    ASSERT_EQ(agent.start(), 0);
    ASSERT_TRUE(agent.waitForSubmissions(100));
    agent.cleanup();
    EXPECT_TRUE(m_log.has(5, "WKJobExecutionAgent::executeJobs: " + std::string(kNotice)));
    EXPECT_EQ(m_log.count(kNotice), 2);
}

TEST_F(Agent, CleanupCountsEveryWorkerOutAndJoinsIt) {
    const int before = threadCount();
    TestAgent agent(3);
    ASSERT_EQ(agent.start(), 0);
    EXPECT_EQ(threadCount(), before + 3);
    ASSERT_EQ(agent.submitJob(job("12:u:f:a")), 0);
    ASSERT_TRUE(agent.waitForSubmissions(1));
    agent.cleanup();
    // A joined thread may show a moment longer.
    EXPECT_TRUE(eventually([&] { return threadCount() == before; }));
    EXPECT_TRUE(m_log.has(8, "WKJobExecutionAgent::cleanup(): Finished..."));
    // Queued after the end: it stays queued.
    ASSERT_EQ(agent.submitJob(job("12:u:f:b")), 0);
    EXPECT_EQ(agent.getQueueSize(), 1);
}

TEST_F(Agent, SubstitutionsLeaveTheirRecords) {
    setVariable("12:u:f", "x", "1");
    TestAgent agent;
    struct Case {
        const char* name;
        const char* input;
        int result;
        const char* output;
        Strings records;
    };
    const Case cases[] = {
        {"12:u:f:plain", "echo hi", -1, "echo hi", {}},
        {"12:u:f:missing",
         "echo #{a} #{b}",
         -1,
         "echo #{a} #{b}",
         {"Variable substitution|Unable to replace #{a},#{b} in command line.|alice"}},
        {"12:u:f:dir", "#{QN_FLOW_WORKING_DIR}", -1, "#{QN_FLOW_WORKING_DIR}", {}},
        {"12:u:f:set",
         "echo #{x}",
         0,
         "echo 1",
         {"Variable substitution|Replaced echo #{x} with echo 1|alice"}},
    };
    for (const Case& c : cases) {
        std::string output;
        EXPECT_EQ(agent.substituteVariables(job(c.name), c.input, output, " in command line."),
                  c.result)
            << c.input;
        EXPECT_EQ(output, c.output);
        EXPECT_EQ(recordsOf(c.name), c.records) << c.input;
    }
}

TEST_F(Agent, TheFlowsUserMustBeAllowedToRunTheJobAsItsUser) {
    FlowManagerScope flows;
    flows.add(12, "alice");
    WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    WKAdminMgr::init();
    setVariable("12:u:f", "RUNAS", "bob");
    setVariable("12:u:f", "SELF", "alice");
    TestAgent agent;

    // A plain name was checked when the flow was submitted.
    EXPECT_TRUE(agent.checkJobAccess(job("12:u:f:plain", "vyr", "bob")));
    EXPECT_TRUE(recordsOf("12:u:f:plain").empty());
    EXPECT_TRUE(agent.checkJobAccess(job("12:u:f:self", "vyr", "#{SELF}")));
    EXPECT_EQ(recordsOf("12:u:f:self"),
              (Strings{"Variable substitution|Replaced #{SELF} with alice|alice"}));

    Ref<WKJobInstance> other = job("12:u:f:other", "vyr", "#{RUNAS}");
    EXPECT_FALSE(agent.checkJobAccess(other));
    EXPECT_EQ(m_log.count("The user alice may not run the job 12:u:f:other as the user bob."), 1);
    EXPECT_EQ(recordsOf("12:u:f:other"),
              (Strings{"Variable substitution|Replaced #{RUNAS} with bob|bob",
                       "Exception|User <alice> does not have permission to run this job as user "
                       "<bob>|bob"}));
    // The client reads the same reason in the job's detail.
    EXPECT_EQ(other->getDetail(),
              "User <alice> does not have permission to run this job as user <bob>");

    // No user at all: the job cannot run.
    EXPECT_FALSE(agent.checkJobAccess(job("12:u:f:nobody", "vyr", "")));
    // The history file writes an empty user as one blank.
    EXPECT_EQ(recordsOf("12:u:f:nobody"),
              (Strings{"Exception|CannotRun - no username specified| "}));
    ASSERT_TRUE(m_events.get()->waitFor("12:u:f:nobody", 1));
    EXPECT_EQ(m_events.get()->of("12:u:f:nobody"), (Strings{"CannotRun"}));
    WKAdminMgr::cleanup();
}

TEST_F(Agent, AnEmptyCommandLineCannotRun) {
    TestAgent agent;
    std::map<std::string, std::string> environment;
    std::string command;
    Ref<WKJobInstance> given = job("12:u:f:given");
    given->getJob()->setAttribute("JobCmdLine", "echo hi");
    EXPECT_TRUE(agent._buildCommand("alice", command, given, environment));
    EXPECT_EQ(command, "echo hi");

    EXPECT_FALSE(agent._buildCommand("alice", command, job("12:u:f:empty"), environment));
    EXPECT_EQ(recordsOf("12:u:f:empty"),
              (Strings{"Exception|CannotRun - no command line specified|alice"}));
    // An element list's CannotRun is its job array's.
    EXPECT_FALSE(agent._buildCommand("alice", command,
                                     job("12:u:f:arr%2", "vyr", "alice", "[1-2:1]"), environment));
    ASSERT_TRUE(m_events.get()->waitFor("12:u:f:empty", 1));
    EXPECT_EQ(m_events.get()->of("12:u:f:empty"), (Strings{"CannotRun"}));
    ASSERT_TRUE(m_events.get()->waitFor("12:u:f:arr", 1));
    EXPECT_EQ(m_events.get()->of("12:u:f:arr"), (Strings{"CannotRun"}));
}

TEST(AgentSplit, RunsOfSeparatorsGiveNoPieceButTheLastPieceAlwaysCounts) {
    TestAgent agent;
    struct Case {
        const char* text;
        Strings pieces;
    };
    const Case cases[] = {
        {"a,,b,", {"kept", "a", "b", ""}},
        {"a,b", {"kept", "a", "b"}},
        {",a", {"kept", "a"}},
        {"", {"kept", ""}},
    };
    for (const Case& c : cases) {
        // The list is not emptied first.
        std::list<std::string> pieces{"kept"};
        EXPECT_EQ(agent.split(c.text, ',', pieces), static_cast<int>(c.pieces.size())) << c.text;
        EXPECT_EQ(Strings(pieces.begin(), pieces.end()), c.pieces) << c.text;
    }
}

TEST_F(Agent, FailedStartsAreCountedAgainstTheRetryLimit) {
    WKCfgMgr::getCfgMgr()->setParam("QN_START_RETRY", "2");
    // A job, then an element list whose exceptions are its job array's; each
    // counted under its own name.
    struct Case {
        const char* job;
        const char* indexList;
        const char* raisedOn;
        bool (*startFailed)(const Ref<WKJobInstance>&, int);
    };
    const Case cases[] = {
        {"12:u:f:j", "", "12:u:f:j", &WKExecutionAgentBase::startFailedException},
        {"12:u:f:arr%1", "[1-3]", "12:u:f:arr",
         &WKExecutionAgentBase::jobArrayStartFailedException},
    };
    for (const Case& c : cases) {
        Ref<WKJobInstance> failing = job(c.job, "vyr", "alice", c.indexList);
        // Below the limit the start may be tried again.
        EXPECT_TRUE(c.startFailed(failing, 0)) << c.job;
        ASSERT_TRUE(m_events.get()->waitFor(c.raisedOn, 1));
        // The failure that reaches it gives the job up; later ones stay quiet.
        EXPECT_FALSE(c.startFailed(failing, 0)) << c.job;
        EXPECT_FALSE(c.startFailed(failing, 0)) << c.job;
        ASSERT_TRUE(m_events.get()->waitFor(c.raisedOn, 3));
        drain("the exceptions");
        EXPECT_EQ(m_events.get()->of(c.raisedOn),
                  (Strings{"StartFailed", "CannotRun", "StartFailed"}))
            << c.job;
    }
    WKCfgMgr::getCfgMgr()->setParam("QN_START_RETRY", "20");
}
