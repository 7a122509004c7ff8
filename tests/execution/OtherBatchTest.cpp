// Jobs of other batch systems: the script made from the system's submit.sh
// template, the command the runner receives, the job events the monitor's
// states become, the submissions through the stand-in monitor program
// "eem.otherbatch" (accepted, refused and retried), and the user a job asks
// to run as on the other system.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AgentTestSupport.h"
#include "batch/WKVYRSubmissionMarks.h"
#include "common/Mutex.h"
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
#include "execution/WKEemMessage.h"
#include "execution/WKOtherBatchConf.h"
#include "execution/WKOtherBatchExternalExecution.h"
#include "execution/WKOtherBatchJobEventGenerator.h"
#include "execution/WKOtherBatchJobExecutionAgent.h"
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

namespace {

using Strings = std::vector<std::string>;

// The batch follower's place, which keeps the proxies.
class PlainJobGenerator final : public WKJobEventGenerator {
  public:
    PlainJobGenerator() : WKJobEventGenerator("vyr") {}
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    void doPrepare() override {}
    void doCommit() override {}
    void doAbort() override {}
};

// A runner that keeps what it was handed: the command line and the text of
// the script it names, read before the agent removes it. Queued requests reach
// it on the runner's own thread while the test reads, so both sides lock.
class RecordingRunner final : public WKExternalExecutionBase {
  public:
    RecordingRunner() : WKExternalExecutionBase("none") {}
    ~RecordingRunner() override { stopQueueThread(); }
    int runCommand(const std::string& command, std::string&, int, int, const std::string& jobName,
                   const std::string& user, int operation) override {
        std::ifstream in(command.substr(0, command.find(' ')));
        std::stringstream text;
        text << in.rdbuf();
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.push_back(command + " | " + jobName + " | " + user + " | " +
                             std::to_string(operation));
        m_scripts.push_back(text.str());
        return 124;
    }
    using WKExternalExecutionBase::runCommand;
    Strings commands() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_commands;
    }
    Strings scripts() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_scripts;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(m_lock);
        m_commands.clear();
        m_scripts.clear();
    }

  private:
    mutable std::mutex m_lock;
    Strings m_commands;
    Strings m_scripts;
};

WKEemMessage status(int state, int exitStatus = 0,
                    const std::map<std::string, std::string>& properties = {},
                    const std::string& name = "12:u:f:a") {
    WKEemMessage message;
    message.type = WKEemMessage::MESSAGE_STATUS_UPDATE;
    message.response = WKEemMessage::RESPONSE_OK;
    message.jobInfo.jobName = name;
    message.jobInfo.jobid = 7;
    message.jobInfo.state = state;
    message.jobInfo.exitStatus = exitStatus;
    message.jobInfo.properties = properties;
    return message;
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// What /bin/sh prints running the script.
std::string runShell(const std::string& path) {
    std::string output;
    FILE* pipe = popen(("/bin/sh '" + path + "'").c_str(), "r");
    if (pipe == nullptr) {
        return "<no shell>";
    }
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    (void)pclose(pipe);
    return output;
}

class OtherBatch : public ctltest::ControllerTest {
  protected:
    OtherBatch() : ControllerTest(1), m_events(new EventRecorder()) {
        WKSnapshotService::init();
        WKEventGeneratorBase::registerEventGenerator("job_except",
                                                     new WKJobExceptionEventGenerator());
        WKExecutionAgentBase::setExceptionRaiser("job_except",
                                                 WKJobExceptionEventGenerator::raiser());
        WKEventGeneratorBase::registerEventGenerator("jobarray_except",
                                                     new WKJobArrayExceptionEventGenerator());
        WKExecutionAgentBase::setExceptionRaiser("jobarray_except",
                                                 WKJobArrayExceptionEventGenerator::raiser());
        WKEventGeneratorBase::registerEventGenerator("vyr", new PlainJobGenerator());
        m_generator = new WKOtherBatchJobEventGenerator();
        WKEventGeneratorBase::registerEventGenerator("otherbatch", m_generator);
        WKEventService* switchboard = WKEventService::getEventService();
        for (const WKRuntimeClass* kind :
             {&WKJobEvent::runtimeClass, &WKJobExceptionEvent::runtimeClass,
              &WKJobArrayExceptionEvent::runtimeClass}) {
            EXPECT_GT(switchboard->subscribe(kind, Ref<WKFilter>(), Ref<WKSubscriber>(m_events)),
                      0);
        }
        WKPeriodicManager::init();
        WKFlowManager::init();
        WKFlowInstanceStorage::create();
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        cfg->setParam("QN_ENVDIR", m_work.file("env"));
        cfg->setParam("QN_HOST", "hostA");
        cfg->setParam("QN_SERVERDIR", WK_SIM_BIN_DIR);
        std::filesystem::create_directories(m_work.file("tmp"));
        // The stand-in VYR batch system's templates, as a test fixture.
        makeSystem("vyrsim", {});
        WKExecutionAgentBase::setOtherBatchAgentLookup(
            [] { return WKOtherBatchJobExecutionAgent::getAgent(); });
    }
    ~OtherBatch() override {
        WKOtherBatchExternalExecution::cleanup();
        WKOtherBatchConf::cleanup();
        (void)WKFlowManager::getTaskweaveManager()->removeFromList(12);
        WKFlowInstanceStorageBase::cleanup();
        WKFlowManager::cleanup();
        WKPeriodicManager::destroy();
        WKSnapshotService::cleanup();
    }

    // The folder of a system: the fixture's files, with some replaced.
    void makeSystem(const std::string& name, const std::map<std::string, std::string>& files) {
        namespace fs = std::filesystem;
        const fs::path dir = m_work.file("env") + "/other_batch/" + name;
        fs::create_directories(dir);
        fs::copy(std::string(WK_SOURCE_DIR) + "/tests/fixtures/otherbatch/vyrsim", dir,
                 fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        for (const auto& file : files) {
            std::ofstream(dir / file.first) << file.second;
        }
        WKOtherBatchConf::cleanup();
        WKOtherBatchConf::load();
    }

    // A running flow instance 12 of the user's (alice's) with the job "12:u:f:a".
    Ref<WKJobInstance> otherJob(const std::map<std::string, std::string>& attributes = {},
                                const std::string& user = "alice") {
        Ref<WKFlowInstance> flow = instance("12:u:f");
        flow->setUser(WKUser(user));
        flow->setOwner(user);
        Ref<WKJobInstance> job = addJob(flow, "u:f:a", "otherbatch");
        job->getJob()->setAttribute("BatchName", "vyrsim");
        job->setOwner(user);
        for (const auto& entry : attributes) {
            job->getJob()->setAttribute(entry.first, entry.second);
        }
        (void)WKFlowManager::getTaskweaveManager()->removeFromList(12);
        EXPECT_TRUE(WKFlowManager::getTaskweaveManager()->addToList(12, flow));
        return job;
    }

    // The history records about the job: "action|data".
    Strings recordsOf(const std::string& name) const {
        Strings found;
        for (const auto& fields : historyRecords()) {
            if (fields.size() >= 6 && fields[3] == name) {
                found.push_back(fields[4] + "|" + fields[5]);
            }
        }
        return found;
    }

    Ref<EventRecorder> m_events;
    Ref<WKOtherBatchJobEventGenerator> m_generator;
};

}  // namespace

TEST_F(OtherBatch, TheScriptSetsTheJobsValuesQuotedBelowTheShellLine) {
    const std::string body =
        "printf '%s|%s|%s|%s\\n' \"$QN_EE_SUBMISSION_JOB_NAME\" "
        "\"$QN_EE_SUBMISSION_JOB_COMMAND\" \"$QN_EE_SUBMISSION_JOB_ENV_VARS\" \"$QUEUE\"\n";
    // A command and values that a shell would take apart if they were not
    // single-quoted.
    const std::string command = "echo 'it'\"s\" $HOME `id`; touch /tmp/never";
    Ref<WKJobInstance> job = otherJob({{"QUEUE", "night's \"q\""}, {"JobEnvVars", "A=1;B=$x"}});
    const std::string values = "12:u:f:a|" + command + "|A=1;B=$x|night's \"q\"\n";
    struct Case {
        std::string templateText;
        size_t linesAt;  // where the inserted lines begin
    };
    const Case cases[] = {
        {"#!/bin/sh\n# first\n" + body, 10},
        // No "#!/bin/sh": the lines go to the very top.
        {"# no shell line\n" + body, 0},
        {"#!/bin/bash\n" + body, 0},
    };
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    for (const Case& c : cases) {
        makeSystem("vyrsim", {{"submit.sh", c.templateText}});
        std::string path;
        ASSERT_EQ(agent.createSubmitScript(job, command, path), 124) << c.templateText;
        const std::string script = readText(path);
        EXPECT_EQ(script.substr(c.linesAt, 27), "QN_EE_SUBMISSION_JOB_NAME='") << script;
        EXPECT_NE(script.find("QN_EE_SUBMISSION_JOB_COMMAND='echo '\\''it'\\''\"s\" $HOME "),
                  std::string::npos)
            << script;
        EXPECT_EQ(runShell(path), values) << script;
        EXPECT_FALSE(std::filesystem::exists("/tmp/never"));
        std::remove(path.c_str());
    }
    // A "#!/bin/sh" line without its newline: the lines go to the top.
    makeSystem("vyrsim", {{"submit.sh", "#!/bin/sh"}});
    std::string path;
    ASSERT_EQ(agent.createSubmitScript(job, "true", path), 124);
    EXPECT_EQ(readText(path).rfind("QN_EE_SUBMISSION_JOB_NAME='12:u:f:a'\n", 0), 0u);
    std::remove(path.c_str());
}

TEST_F(OtherBatch, OptionsComeFromTheJobOrTheSystemAndOnlyAsShellNames) {
    makeSystem("vyrsim", {{"submit.sh", "#!/bin/sh\n"}});
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    struct Case {
        std::map<std::string, std::string> attributes;
        std::string lines;  // the option lines after the command line
    };
    const Case cases[] = {
        // The system's option; an empty attribute adds no line.
        {{{"QUEUE", "night"}}, "QUEUE='night'\n"},
        {{{"QUEUE", ""}}, ""},
        // The job's own options replace the system's entirely.
        {{{"QUEUE", "night"}, {"SubmitOptions", "\"-n\" NPROC 0;"}, {"NPROC", "4"}}, "NPROC='4'\n"},
        // An attribute that is no shell name never reaches the script.
        {{{"SubmitOptions", "\"-x\" X;touch 1;\"-n\" NPROC 0;"}, {"X;touch", "1"}, {"NPROC", "2"}},
         "NPROC='2'\n"},
    };
    for (const Case& c : cases) {
        Ref<WKJobInstance> job = otherJob(c.attributes);
        std::string script = "#!/bin/sh\n";
        ASSERT_TRUE(agent.setSubmissionOption(job, "run", script));
        EXPECT_EQ(script,
                  "#!/bin/sh\nQN_EE_SUBMISSION_JOB_NAME='12:u:f:a'\n"
                  "QN_EE_SUBMISSION_JOB_COMMAND='run'\n" +
                      c.lines);
    }
    // No options of its own and a system nobody configured: cannot run.
    Ref<WKJobInstance> lost = otherJob({{"BatchName", "nowhere"}});
    std::string script;
    EXPECT_FALSE(agent.setSubmissionOption(lost, "run", script));
}

TEST_F(OtherBatch, CopyCmdBeforeSubmitHandsTheCommandFileOverAndNamesItsCopy) {
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    agent.initialize();
    Ref<RecordingRunner> runner(new RecordingRunner());
    struct Case {
        const char* copy;
        const char* command;
        const char* written;
        const char* local;
    };
    const Case cases[] = {
        {"yes", "/home/u/run.sh -v 2", "12:u:f:a.hostA.cmd -v 2", " /home/u/run.sh"},
        {"yes", "/home/u/run.sh", "12:u:f:a.hostA.cmd ", " /home/u/run.sh"},
        {"Yes", "/home/u/run.sh -v 2", "/home/u/run.sh -v 2", ""},
        {"", "/home/u/run.sh -v 2", "/home/u/run.sh -v 2", ""},
    };
    for (const Case& c : cases) {
        Ref<WKJobInstance> job = otherJob({{"CopyCmdBeforeSubmit", c.copy}});
        runner->clear();
        ASSERT_EQ(agent._executeCommand("alice", c.command, {}, "", job, 0,
                                        Ref<WKExternalExecutionBase>(runner.get())),
                  124);
        const Strings commands = runner->commands();
        const Strings scripts = runner->scripts();
        ASSERT_EQ(commands.size(), 1u);
        const std::string& line = commands[0];
        const std::string path = line.substr(0, line.find(' '));
        EXPECT_EQ(line.substr(path.size()), std::string(c.local) + " | 12:u:f:a | alice | 0")
            << c.copy;
        EXPECT_NE(
            scripts[0].find(std::string("QN_EE_SUBMISSION_JOB_COMMAND='") + c.written + "'\n"),
            std::string::npos)
            << scripts[0];
        // The script is gone once the runner has it.
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
    // Control requests hand over the system's control.sh, queued.
    Ref<WKJobInstance> job = otherJob();
    EXPECT_EQ(agent._executeCommand("alice", "", {}, "", job, 1,
                                    Ref<WKExternalExecutionBase>(runner.get())),
              124);
    EXPECT_TRUE(eventually([&] { return runner->commands().size() == 2; }));
    EXPECT_EQ(runner->commands().back(), agent.getControlScript() + " | 12:u:f:a | alice | 1");
    EXPECT_EQ(agent.getControlScript(), m_work.file("env") + "/other_batch/vyrsim/control.sh");
}

TEST_F(OtherBatch, TheMonitorsStatesBecomeJobEvents) {
    Ref<WKJobInstance> job = otherJob();
    m_generator->processEemStatusMsg(status(WKEemJobInfo::PEND));
    m_generator->processEemStatusMsg(
        status(WKEemJobInfo::RUNNING, 0, {{"ExecHost", "nodeB"}, {"Detail", "on nodeB"}}));
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 2));
    EXPECT_EQ(job->getDetail(), "on nodeB");
    // Suspended and running again: no second Start, two records.
    m_generator->processEemStatusMsg(status(WKEemJobInfo::SUSPENDED));
    EXPECT_EQ(job->getState(), WKJobState::RunSuspended);
    m_generator->processEemStatusMsg(status(WKEemJobInfo::RUNNING));
    EXPECT_EQ(job->getState(), WKJobState::Running);
    // States the monitor never sends for a job publish nothing.
    m_generator->processEemStatusMsg(status(WKEemJobInfo::ENDS));
    m_generator->processEemStatusMsg(status(WKEemJobInfo::EXIT, 256));
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 4));
    drain("the job's events");
    EXPECT_EQ(m_events->of("12:u:f:a"),
              (Strings{"New gen otherbatch", "Start gen otherbatch host nodeB",
                       "Exit 1 idx 0 gen otherbatch", "End gen otherbatch"}));
    EXPECT_EQ(recordsOf("12:u:f:a"), (Strings{"Suspend job|12:u:f:a", "Resume job|12:u:f:a"}));
    EXPECT_EQ(m_log.count("Unknow Status 6 for job 12:u:f:a"), 1);

    struct Case {
        int waitStatus;
        std::string codes;
        std::string end;
    };
    const Case cases[] = {
        {0, "", "Done gen otherbatch"},
        {3 << 8, "3", "Done gen otherbatch"},
        // A signal: the status itself is the exit code.
        {9, "", "Exit 9 idx 0 gen otherbatch"},
    };
    for (const Case& c : cases) {
        Ref<WKJobInstance> ended = otherJob({{"NonZeroSuccessExitCodes", c.codes}});
        const size_t before = m_events->of("12:u:f:a").size();
        m_generator->processEemStatusMsg(status(WKEemJobInfo::DONE, c.waitStatus));
        ASSERT_TRUE(m_events->waitFor("12:u:f:a", before + 2));
        const Strings seen = m_events->of("12:u:f:a");
        EXPECT_EQ(Strings(seen.begin() + before, seen.end()),
                  (Strings{c.end, "End gen otherbatch"}));
    }
    // A job the daemon does not know: nothing.
    m_generator->processEemStatusMsg(status(WKEemJobInfo::PEND, 0, {}, "99:u:f:a"));
    EXPECT_GE(m_log.count("99:u:f:a"), 1);
}

TEST_F(OtherBatch, ASubmissionThroughTheMonitorGivesNewAndARefusalWithARetryValueIsRequeued) {
    WKCfgMgr::getCfgMgr()->setParam("QN_VQSUB_RETRY_EXIT_VALUES", "1");
    // The stand-in monitor runs the script; its job id comes back as PEND.
    makeSystem("vyrsim", {{"submit.sh", "#!/bin/sh\necho \"Job <41> is submitted\"\n"}});
    makeSystem("refusing", {{"submit.sh", "#!/bin/sh\necho refused >&2\nexit 1\n"}});
    for (const char* name : {"vyrsim", "refusing"}) {
        WKOtherBatchExternalExecution::registerExternalExecution(
            std::string("otherbatch.") + name, new WKOtherBatchExternalExecution(name));
    }
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    agent.initialize();
    Ref<WKJobInstance> job = otherJob({{"JobCmdLine", "echo hi"}}, "root");
    bool requeue = true;
    bool killed = true;
    EXPECT_TRUE(agent.submitToAgent(job, requeue, killed, agent.getExternalExecution()));
    EXPECT_FALSE(requeue || killed);
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 1));
    EXPECT_EQ(m_events->of("12:u:f:a"), (Strings{"New gen otherbatch"}));

    WKOtherBatchJobExecutionAgent refusing("otherbatch.refusing", "refusing");
    refusing.initialize();
    Ref<WKJobInstance> refused =
        otherJob({{"JobCmdLine", "echo hi"}, {"BatchName", "refusing"}}, "root");
    EXPECT_FALSE(refusing.submitToAgent(refused, requeue, killed, refusing.getExternalExecution()));
    EXPECT_TRUE(requeue);
    EXPECT_FALSE(killed);
    // Through the worker: requeued, so neither ended nor CannotRun.
    ASSERT_EQ(refusing.submitJob(refused), 0);
    ASSERT_EQ(refusing.start(), 0);
    EXPECT_TRUE(eventually([&] { return m_log.count("requeing 12:u:f:a") >= 1; }));
    refusing.cleanup();
    drain("the refusal");
    EXPECT_EQ(m_events->of("12:u:f:a"), (Strings{"New gen otherbatch"}));
}

TEST_F(OtherBatch, ARefusalWithoutARetryValueCannotRun) {
    // The same list as above: the runners read it from the one agent named
    // "otherbatch", made once per process.
    WKCfgMgr::getCfgMgr()->setParam("QN_VQSUB_RETRY_EXIT_VALUES", "1");
    makeSystem("vyrsim", {{"submit.sh", "#!/bin/sh\nexit 2\n"}});
    WKOtherBatchExternalExecution::registerExternalExecution(
        "otherbatch.vyrsim", new WKOtherBatchExternalExecution("vyrsim"));
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    agent.initialize();
    Ref<WKJobInstance> job = otherJob({{"JobCmdLine", "echo hi"}}, "root");
    bool requeue = true;
    bool killed = true;
    EXPECT_FALSE(agent.submitToAgent(job, requeue, killed, agent.getExternalExecution()));
    EXPECT_FALSE(requeue || killed);
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 1));
    EXPECT_EQ(m_events->of("12:u:f:a"), (Strings{"CannotRun"}));
}

TEST_F(OtherBatch, TheUserToRunAsOnTheOtherSystemIsCheckedAsABatchJobsUser) {
    WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
    WKAccessMask::initGranted();
    WKAccessMask::initDenied();
    WKAdminMgr::init();
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    agent.initialize();
    EXPECT_TRUE(agent.checkJobAccess(otherJob({{"RunOnOtherBatchAs", "alice"}})));
    Ref<WKJobInstance> job = otherJob({{"RunOnOtherBatchAs", "bob"}});
    ASSERT_EQ(agent.submitJob(job), 0);
    ASSERT_EQ(agent.start(), 0);
    ASSERT_TRUE(m_events->waitFor("12:u:f:a", 2));
    drain("the refusal");
    EXPECT_EQ(m_events->of("12:u:f:a"),
              (Strings{"Exit 126 idx 0 gen otherbatch", "End gen otherbatch"}));
    EXPECT_EQ(recordsOf("12:u:f:a"),
              (Strings{"Exception|User <alice> does not have permission to run this job as user "
                       "<bob>"}));
    EXPECT_EQ(job->getDetail(),
              "User <alice> does not have permission to run this job as user <bob>");
    agent.cleanup();
    WKAdminMgr::cleanup();
}

// Control runs while the caller holds the jobs' flow controller: it asks no
// flow manager (whose lock ranks above a controller's) and names the user each
// job runs as.
TEST_F(OtherBatch, ControlReachesEveryJobAsItsUserWithoutTheFlowManager) {
    Ref<RecordingRunner> runner(new RecordingRunner());
    WKOtherBatchExternalExecution::registerExternalExecution(
        "otherbatch.vyrsim", Ref<WKExternalExecutionBase>(runner.get()));
    WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
    agent.initialize();
    Ref<WKJobInstance> first = otherJob();
    Ref<WKJobInstance> other(
        new WKJobInstance(insttest::makeJob("otherbatch", "u:f:b"), "13:u:f:b"));
    other->setOwner("bob");
    Ref<WKJobInstance> last(
        new WKJobInstance(insttest::makeJob("otherbatch", "u:f:c"), "12:u:f:c"));
    last->setOwner("alice");
    {
        // Held as a flow controller's lock is while it kills its jobs.
        Mutex controller(LockRank::kController);
        MutexGuard guard(controller);
        agent.controlJobList({first, other, last}, WKJobExecutionAgent::KILL);
    }
    ASSERT_TRUE(eventually([&] { return runner->commands().size() == 3; }));
    EXPECT_EQ(runner->commands(), (Strings{agent.getControlScript() + " | 12:u:f:a | alice | 1",
                                           agent.getControlScript() + " | 13:u:f:b | bob | 1",
                                           agent.getControlScript() + " | 12:u:f:c | alice | 1"}));
    WKOtherBatchExternalExecution::cleanup();
}

// A submission found marked (its earlier attempt may have reached the
// system) has the monitor look the job up by its name first: a job found is
// followed and not submitted again; none found, or a query.sh without the
// look-up, submits; a look-up that fails requeues the job and keeps the mark.
TEST_F(OtherBatch, AMarkedSubmissionIsLookedUpByNameBeforeTheScriptRuns) {
    struct Case {
        const char* name;
        // What query.sh -n answers, as shell commands.
        const char* lookUp;
        bool submitted;
        bool requeued;
    };
    const Case cases[] = {
        {"found", "echo '57 DONE 0 -'; echo '58 PEND 0 -'; echo END", false, false},
        {"none", "echo END", true, false},
        {"old template", "true", true, false},
        {"cannot ask", "echo 'no answer' >&2; exit 1", false, true},
    };
    const std::string submitted = m_work.file("submitted");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(submitted);
        makeSystem("vyrsim",
                   {{"submit.sh", "#!/bin/sh\ntouch " + submitted + "\necho 'Job <41>'\n"},
                    {"query.sh", "#!/bin/sh\n[ \"$1\" = -n ] && [ \"$2\" = 12:u:f:a ] || exit 9\n" +
                                     std::string(c.lookUp) + "\n"}});
        WKOtherBatchExternalExecution::registerExternalExecution(
            "otherbatch.vyrsim", new WKOtherBatchExternalExecution("vyrsim"));
        WKOtherBatchJobExecutionAgent agent("otherbatch.vyrsim", "vyrsim");
        agent.initialize();
        Ref<WKJobInstance> job = otherJob({{"JobCmdLine", "echo hi"}}, "root");
        ASSERT_TRUE(WKVYRSubmissionMarks::write("12:u:f:a", "12:u:f:a", "echo hi", ""));
        const size_t seen = m_events->of("12:u:f:a").size();
        bool requeue = false;
        bool killed = false;
        EXPECT_EQ(agent.submitToAgent(job, requeue, killed, agent.getExternalExecution()),
                  !c.requeued);
        EXPECT_EQ(requeue, c.requeued);
        EXPECT_EQ(std::filesystem::exists(submitted), c.submitted);
        if (c.requeued) {
            WKVYRSubmissionMarks::Mark mark;
            EXPECT_TRUE(WKVYRSubmissionMarks::read("12:u:f:a", mark));
        } else {
            ASSERT_TRUE(m_events->waitFor("12:u:f:a", seen + 1));
            EXPECT_EQ(m_events->of("12:u:f:a").back(), "New gen otherbatch");
        }
        WKVYRSubmissionMarks::remove("12:u:f:a");
        WKOtherBatchExternalExecution::cleanup();
        drain(c.name);
    }
}

// A job the system took before the daemon started is handed to the monitor,
// which looks it up by its name: the job catches up with the state found
// there (with the start it missed first), ends Exit with an "Exception"
// record when the system no longer knows it, and is asked for again later
// while the system cannot be asked.
TEST_F(OtherBatch, AJobTakenBeforeTheStartCatchesUpWithItsStateOnTheSystem) {
    using Follow = WKOtherBatchExternalExecution::Follow;
    struct Case {
        const char* name;
        // What query.sh -n answers, as shell commands.
        const char* lookUp;
        // The daemon had the job's start (its execution host) before.
        bool started;
        Follow follow;
        Strings events;
        Strings records;
    };
    const Case cases[] = {
        {"pending still", "echo '7 PEND 0 -'; echo END", false, Follow::kFollowed, {}, {}},
        {"started meanwhile",
         "echo '7 RUNNING 0 nodeB'; echo END",
         false,
         Follow::kFollowed,
         {"Start gen otherbatch host nodeB"},
         {}},
        {"running as known", "echo '7 RUNNING 0 nodeB'; echo END", true, Follow::kFollowed, {}, {}},
        {"suspended meanwhile",
         "echo '7 SUSPENDED 0 nodeB'; echo END",
         true,
         Follow::kFollowed,
         {},
         {"Suspend job|12:u:f:a"}},
        {"ended unseen",
         "echo '6 DONE 0 -'; echo '7 EXIT 768 -'; echo END",
         false,
         Follow::kFollowed,
         {"Start gen otherbatch", "Exit 3 idx 0 gen otherbatch", "End gen otherbatch"},
         {}},
        {"ended after its start",
         "echo '7 DONE 0 -'; echo END",
         true,
         Follow::kFollowed,
         {"Done gen otherbatch", "End gen otherbatch"},
         {}},
        {"forgotten",
         "echo '6 DONE 0 -'; echo END",
         true,
         Follow::kFollowed,
         {"Exit 128 idx 0 gen otherbatch", "End gen otherbatch"},
         {"Exception|Unable to track job status - the batch system vyrsim no longer knows job 7"}},
        {"cannot ask", "echo 'no answer' >&2; exit 1", true, Follow::kLater, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeSystem("vyrsim", {{"query.sh",
                               "#!/bin/sh\n[ \"$1\" = -n ] && [ \"$2\" = 12:u:f:a ] && "
                               "[ \"$3\" = 0 ] || exit 9\n" +
                                   std::string(c.lookUp) + "\n"}});
        Ref<WKOtherBatchExternalExecution> runner(new WKOtherBatchExternalExecution("vyrsim"));
        Ref<WKJobInstance> job = otherJob({}, "root");
        job->setState(WKJobState::Running);
        job->setJobId(7);
        if (c.started) {
            job->setExecHost("nodeB");
        }
        const size_t seen = m_events->of("12:u:f:a").size();
        const size_t recorded = recordsOf("12:u:f:a").size();
        EXPECT_EQ(runner->followJob("12:u:f:a", "root", 7, c.started ? "RUNNING" : "PEND"),
                  c.follow);
        if (!c.events.empty()) {
            ASSERT_TRUE(m_events->waitFor("12:u:f:a", seen + c.events.size()));
        }
        drain(c.name);
        const Strings events = m_events->of("12:u:f:a");
        EXPECT_EQ(Strings(events.begin() + static_cast<long>(seen), events.end()), c.events);
        const Strings records = recordsOf("12:u:f:a");
        EXPECT_EQ(Strings(records.begin() + static_cast<long>(recorded), records.end()), c.records);
    }
}
