#include "execution/WKVYRExecutionAgent.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "batch/WKVYRSubmissionMarks.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "execution/WKChildProcess.h"
#include "execution/WKVYRExternalExecution.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowUtils.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobNewHook.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKVYRExecutionAgent";
const char* const kExecute = "WKJobExecutionAgent::_executeCommand";

std::string executionTypeOf(const Ref<WKJobInstance>& job) {
    if (job == nullptr) {
        return std::string();
    }
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

std::string attributeOf(const Ref<WKJobInstance>& job, const char* name) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getAttribute(name) : std::string();
}

void removeBoth(const std::string& script, const std::string& output) {
    (void)unlink(script.c_str());
    (void)unlink(output.c_str());
}

// Whether the process has a child (Linux's list of a thread's children).
bool hasChild(pid_t pid) {
    std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                           "/children");
    std::string first;
    return static_cast<bool>(children >> first);
}

// Removes one pair of matching quote characters around the text.
void stripQuotePair(std::string& text, char quoteChar) {
    if (text.size() >= 2 && text.front() == quoteChar && text.back() == quoteChar) {
        text = text.substr(1, text.size() - 2);
    }
}

}  // namespace

std::string WKVYRExecutionAgent::controlCommandName(int action) {
    switch (action) {
        case KILL:
            return "vqkill";
        case SUSPEND:
            return "vqstop";
        case RESUME:
            return "vqresume";
        default:
            return std::string();
    }
}

WKVYRExecutionAgent::WKVYRExecutionAgent() : WKJobExecutionAgent() {
    initialize(true);
}

WKVYRExecutionAgent::WKVYRExecutionAgent(int numThreads, bool readCount)
    : WKJobExecutionAgent(numThreads) {
    initialize(readCount);
}

void WKVYRExecutionAgent::initialize(bool readCount) {
    static const char* const kFn = "WKVYRExecutionAgent::initialize";
    WKVYRSubmissionMarks::installHooks();
    if (readCount) {
        int count = 1;
        if (!WKSettings::QN_EXECUTION_AGENT_THREADS.read(count)) {
            count = 1;
        }
        m_numThreads = count;
    }
    m_numThreads = std::max(1, std::min(5, m_numThreads));
    logMessage(kSource, 7, "%s: m_numThreads = %d", kFn, m_numThreads);
    m_threadPool = std::make_unique<ThreadPool>(m_numThreads);

    if (WKSettings::QN_LOGON_RETRY.read(m_logonRetry)) {
        int delay = 10;
        m_logonRetryDelay = WKSettings::QN_LOGON_RETRY_DELAY.read(delay) ? std::max(0, delay) : 10;
    } else {
        m_logonRetry = 0;
        m_logonRetryDelay = 10;
    }
    if (!WKSettings::VYR_BINDIR.read(m_bindir)) {
        m_bindir.clear();
        logCatalogue(4, kFn, 26013, 4, {});
    }
    (void)WKSettings::QN_UNICODE_CMD_UPLUS.read(m_uncodeCmdUplus);
    logMessage(kSource, 7, "WKVYRExecutionAgent::WKVYRExecutionAgent: m_uncodeCmdUplus set to <%s>",
               m_uncodeCmdUplus ? "true" : "false");
}

Ref<WKExternalExecutionBase> WKVYRExecutionAgent::getExternalExecution() {
    if (m_externalExecution) {
        return WKVYRExternalExecution::createExternalExecution();
    }
    return Ref<WKExternalExecutionBase>();
}

bool WKVYRExecutionAgent::submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                                        const Ref<WKExternalExecutionBase>& runner) {
    Ref<WKExternalExecutionBase> own = runner;
    return _submitToVYR(job, requeue, killed, own);
}

bool WKVYRExecutionAgent::_submitToVYR(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                                       const Ref<WKExternalExecutionBase>& runner) {
    static const char* const kFn = "WKVYRExecutionAgent::_submitToVYR";
    const std::string name = job->getName();
    const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
    requeue = false;
    killed = false;

    // File variables of the job ("name=path" items) are the job's
    // variables before its texts are substituted.
    std::string files;
    (void)WKUtils::joinAssignments(files, attributeOf(job, "InputFiles"));
    (void)WKUtils::joinAssignments(files, attributeOf(job, "OutputFiles"));
    if (!files.empty()) {
        (void)WKVariableMgr::getVariableMgr()->addAndStoreVariables(name, files, WKUser());
    }

    static const char* const kWorkingDirContext = " in working directory.";
    std::string workingDir;
    const std::string given = attributeOf(job, "WorkingDirectory");
    const std::string flowGiven = attributeOf(job, "FlowWorkingDir");
    if (!given.empty()) {
        (void)substituteVariables(job, given, workingDir, kWorkingDirContext);
    } else if (!flowGiven.empty()) {
        (void)substituteVariables(job, flowGiven, workingDir, kWorkingDirContext);
    } else if (substituteVariables(job, "#{QN_FLOW_WORKING_DIR}", workingDir, kWorkingDirContext) <
               0) {
        workingDir.clear();
    } else {
        WKUtils::trim(workingDir);
        workingDir = defaultFolderOf(job, workingDir);
    }
    WKUtils::trim(workingDir);
    stripQuotePair(workingDir, '"');
    stripQuotePair(workingDir, '\'');

    std::string command;
    std::map<std::string, std::string> environment;
    if (!_buildCommand(user, command, job, environment)) {
        return false;
    }
    logMessage(kSource, 7, "WKVYRExecutionAgent::_submitToVYR: user: <%s>, command: <%s>.\n",
               user.c_str(), command.c_str());
    // The mark goes before the submission, so that a crash before the job's
    // New is recorded leaves it for the restart to find the job by.
    const std::string batchName = batchJobName(job);
    if (!batchName.empty()) {
        if (!markSubmission(job, batchName, user, command, workingDir, requeue)) {
            return !requeue;
        }
    } else {
        logJobHistory(job, user, "Start job", "Execute command=" + command);
    }
    job->setSubmissionCmd(command);
    job->setJobWorkDir(workingDir);

    int status = _executeCommand(user, command, environment, workingDir, job, 0, runner);
    for (int retry = 1; (status == 109 || status == 110) && retry <= m_logonRetry; ++retry) {
        std::this_thread::sleep_for(std::chrono::seconds(m_logonRetryDelay));
        WKI18NMsg notice(26280, 5);
        notice << retry;
        notice.log();
        // A retry runs the script itself, not through the external program.
        status = _executeCommand(user, command, environment, workingDir, job, 0,
                                 Ref<WKExternalExecutionBase>());
    }

    // A submission that may have reached the batch system (taken, timed out,
    // killed or left running as the daemon stops) keeps its mark until its
    // New comes.
    if (!batchName.empty() && status != 124 && status != 118 && status != 119 &&
        status != kLeftToRestart) {
        WKVYRSubmissionMarks::remove(name);
    }
    switch (status) {
        case 124:
            fault(name, 0);
            return true;
        case kLeftToRestart:
            // Back to the queue, which the stopped workers leave as it is:
            // the job waits in its instance for the restart.
            requeue = true;
            return false;
        case 114: {
            WKI18NMsg msg(26201, 3);
            msg << __LINE__ << "_executeCommand()" << status;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            requeue = true;
            return false;
        }
        case 118: {
            WKI18NMsg msg(26274, 3);
            msg << status;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            logJobHistory(job, user, "Exception",
                          "The job submission script has been running for too long. WKSRV will "
                          "kill this script or job.");
            return false;
        }
        case 119:
            killed = true;
            return false;
        default:
            break;
    }
    switch (classifyRunnerFailure(status)) {
        case RunnerFailure::CannotRun:
            raiseCannotRun(job);
            return false;
        case RunnerFailure::Resource: {
            WKI18NMsg msg(26201, 3);
            msg << __LINE__ << "_executeCommand()" << status;
            logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
            requeue = job->hasIndexList()
                          ? WKExecutionAgentBase::jobArrayStartFailedException(job, 3)
                          : WKExecutionAgentBase::startFailedException(job, 3);
            logJobHistory(job, user, "Exception", "StartFailed - Resource error");
            return false;
        }
        case RunnerFailure::None:
            break;
    }
    return false;
}

bool WKVYRExecutionAgent::markSubmission(const Ref<WKJobInstance>& job,
                                         const std::string& batchName, const std::string& user,
                                         const std::string& command, const std::string& workingDir,
                                         bool& requeue) {
    const std::string name = job->getName();
    WKVYRSubmissionMarks::Mark mark;
    const Earlier earlier = findEarlierSubmission(job, batchName, mark);
    // The records of this turn's steps so far. A turn after a restart makes
    // the steps of a submission again whose records the mark holds: those
    // are the submission's, and this turn's go.
    std::vector<WKHistoryRecord> held = takeHeldRecords();
    std::vector<std::string> lines = mark.records;
    const bool known = mark.heldRecords || (earlier == Earlier::kAdopted &&
                                            WKVYRSubmissionMarks::submittedRecords(name, lines));
    auto writeOnce = [&lines] {
        // The working folder's and the command's substitution can make the
        // same line in one second: each line stands as often as the mark
        // holds it, not once.
        std::vector<std::pair<std::string, int>> counted;
        for (const std::string& line : lines) {
            auto same = std::find_if(counted.begin(), counted.end(),
                                     [&line](const auto& entry) { return entry.first == line; });
            if (same != counted.end()) {
                ++same->second;
            } else {
                counted.emplace_back(line, 1);
            }
        }
        for (const auto& [line, copies] : counted) {
            // A line damaged on the disk is lost alone; the job goes on.
            try {
                WKHistoryLogBase::getHistoryLog()->logHistoryOnce(WKHistoryRecord(line), copies);
            } catch (const WKException& e) {
                e.log();
            }
        }
    };
    if (earlier == Earlier::kUnknown) {
        // The next turn makes the steps and their records again.
        requeue = true;
        return false;
    }
    if (earlier == Earlier::kAdopted) {
        job->setSubmissionCmd(command);
        job->setJobWorkDir(workingDir);
        if (known) {
            writeOnce();
        } else if (mark.leftOver) {
            // A mark of an older daemon, which wrote its records as it went.
            WKHistoryLogBase::getHistoryLog()->logHistoryRecords(held);
        }
        return false;
    }
    if (!known) {
        held.emplace_back(WKHistoryRecord::JOB, user, name, "Start job",
                          "Execute command=" + command);
        lines.clear();
        for (const WKHistoryRecord& record : held) {
            lines.push_back(record.toLogString());
        }
    }
    // The mark holds the records before the history does: a crash between
    // the two leaves them to the restart, which writes those missing.
    if (!WKVYRSubmissionMarks::write(name, batchName, command, workingDir, lines, job->getRun())) {
        requeue = true;
        return false;
    }
    if (known) {
        writeOnce();
    } else {
        // The steps' records go to the history together: one write.
        WKHistoryLogBase::getHistoryLog()->logHistoryRecords(held);
    }
    return true;
}

WKVYRExecutionAgent::Earlier WKVYRExecutionAgent::findEarlierSubmission(
    const Ref<WKJobInstance>& job, const std::string& batchName, WKVYRSubmissionMarks::Mark& mark) {
    static const char* const kFn = "WKVYRExecutionAgent::_submitToVYR";
    const std::string name = job->getName();
    // Read before the job's id: the mark goes only once the job holds the id
    // its New brought. Only a left-over mark of this run tells of an earlier
    // submission: one an earlier run left (its submission timed out or was
    // killed, and the daemon went down since) is that run's.
    if (!WKVYRSubmissionMarks::readOfRun(name, job->getRun(), mark) || !mark.leftOver) {
        mark = WKVYRSubmissionMarks::Mark();
    }
    const bool leftOver = mark.leftOver;
    // A submission queued again by the restart whose New has come meanwhile:
    // the batch system has had it since before the crash.
    if (job->getJobId() > 0) {
        logMessage(kSource, 5,
                   "%s: job <%s> holds batch job id <%d> from before the daemon restarted; it is "
                   "not submitted again",
                   kFn, batchName.c_str(), job->getJobId());
        return Earlier::kAdopted;
    }
    if (!leftOver) {
        return Earlier::kNone;
    }
    // A submit command the crashed daemon left running may still reach the
    // batch system; it is waited for as long as the daemon would have.
    if (WKVYRSubmissionMarks::submitterRuns(name) &&
        (m_submissionTimeout < 1 || time(nullptr) < mark.since + m_submissionTimeout)) {
        logMessage(kSource, 5,
                   "%s: the submission of job <%s> made before the daemon restarted still runs; "
                   "it is waited for",
                   kFn, batchName.c_str());
        return Earlier::kUnknown;
    }
    int64_t jobId = 0;
    switch (WKVYRSubmissionMarks::findBatchJob(mark.batchName, mark.since, job->getFormerJobIds(),
                                               jobId)) {
        case WKVYRSubmissionMarks::Found::kJob:
            logMessage(kSource, 5,
                       "%s: job <%s> was taken by the batch system as job <%lld> before the "
                       "daemon restarted; it is not submitted again",
                       kFn, batchName.c_str(), static_cast<long long>(jobId));
            return Earlier::kAdopted;
        case WKVYRSubmissionMarks::Found::kNone:
            logMessage(kSource, 5,
                       "%s: job <%s> was being submitted when the daemon stopped; the batch "
                       "system has no such job, so it is submitted",
                       kFn, batchName.c_str());
            return Earlier::kNone;
        case WKVYRSubmissionMarks::Found::kCannotAsk:
            break;
    }
    logMessage(kSource, 4,
               "%s: job <%s> may have been taken by the batch system before the daemon "
               "restarted; its submission waits until the batch system can be asked",
               kFn, batchName.c_str());
    return Earlier::kUnknown;
}

void WKVYRExecutionAgent::fault(const std::string& name, pid_t submitter) {
    const bool running = submitter > 0;
    if (WKVYRSubmissionMarks::faultDue(running)) {
        // The submit command the submitter runs has started (the submitter
        // has a child of its own), so that it outlives the daemon.
        for (int i = 0; running && i < 100 && !hasChild(submitter); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        logMessage(kSource, 3, "WKVYRExecutionAgent::_submitToVYR: killed %s submitting <%s>",
                   running ? "while" : "after", name.c_str());
        raise(SIGKILL);
    }
}

int WKVYRExecutionAgent::timeLimitOf(const Ref<WKJobInstance>& job, int operation) const {
    if (operation != 0 || job == nullptr) {
        return m_internalTimeout;
    }
    if (WKKinds::kindOf(executionTypeOf(job)) == WKKinds::Kind::kScript) {
        return std::max(0, m_submissionScriptTimeOut);
    }
    return m_submissionTimeout < 1 ? -1 : m_submissionTimeout;
}

int WKVYRExecutionAgent::_internalExecute(const std::vector<std::string>& command,
                                          const std::vector<std::string>& environment,
                                          const Ref<WKJobInstance>& job, int operation,
                                          const std::string& scriptPath,
                                          const std::string& outputPath, int& status, bool asRoot,
                                          bool userIsRoot) {
    static const char* const kFn = "WKVYRExecutionAgent::_internalExecute";
    const bool scriptSubmission =
        operation == 0 && WKKinds::kindOf(executionTypeOf(job)) == WKKinds::Kind::kScript;
    const int limit = timeLimitOf(job, operation);
    // As root the su line runs the script as the user, in the environment
    // of the user's account; otherwise the script runs as the daemon's user
    // (or root's own job as root), in the daemon's.
    const std::vector<std::string> argv =
        asRoot ? command : std::vector<std::string>{"/bin/sh", scriptPath};
    const bool marked = operation == 0 && job != nullptr && !batchJobName(job).empty();
    const long long startedFrom = marked ? WKVYRSubmissionMarks::startTicks() : -1;
    pid_t child = WKChildProcess::spawn(
        argv, asRoot || userIsRoot ? WKChildProcess::Root::kMust : WKChildProcess::Root::kNo, true,
        asRoot ? WKChildProcess::kExecFailureByCause : 127, environment);
    if (child < 0) {
        WKI18NMsg msg(26015, 3);
        msg << __LINE__ << "fork()";
        logMessage(kSource, 3, "%s: %s: %m", kFn, msg.getText().c_str());
        removeBoth(scriptPath, outputPath);
        return 101;
    }
    logMessage(kSource, 7, "%s: started pid: %d", kExecute, static_cast<int>(child));
    if (marked) {
        WKVYRSubmissionMarks::noteSubmitter(job->getName(), child, startedFrom);
        fault(job->getName(), child);
    }
    // A running submission of a script job can be found and killed by a
    // kill or stop request.
    if (scriptSubmission) {
        job->setSubmissionPid(static_cast<int>(child));
    }
    // A marked submission is not waited for once the daemon stops: its mark
    // and the note of its submitter tell the restart to wait for the command
    // and to ask the batch system for the job before it submits it again.
    const int waited = WKChildProcess::wait(child, limit, status, marked ? stopDescriptor() : -1);
    if (scriptSubmission) {
        job->clearSubmissionPid();
    }
    if (waited == WKChildProcess::kStopped) {
        logMessage(kSource, 5,
                   "%s: the daemon stops while the submission of job <%s> (pid %d) runs; it is "
                   "left to the restart",
                   kFn, job->getName().c_str(), static_cast<int>(child));
        return kLeftToRestart;
    }
    if (waited == WKChildProcess::kTimedOut) {
        if (operation == 0) {
            logMessage(kSource, 7, "%s: waitpid(%d) time out", kExecute, static_cast<int>(child));
        }
        removeBoth(scriptPath, outputPath);
        if (kill_r(child) != 0) {
            logMessage(kSource, 7, "%s: Failed to kill process %d", kExecute,
                       static_cast<int>(child));
        }
        WKChildProcess::reap(child);
        return 118;
    }
    if (waited == WKChildProcess::kFailed) {
        logMessage(kSource, 7, "%s: waitpid(%d) failed: %m", kExecute, static_cast<int>(child));
        removeBoth(scriptPath, outputPath);
        return 103;
    }
    return 124;
}

void WKVYRExecutionAgent::controlByName(const Ref<WKJobInstance>& job, int operation,
                                        const std::string& commandName) {
    static const char* const kFn = "WKVYRExecutionAgent::controlJobList()";
    const std::string name = job->getName();
    const std::string user = WKFlowUtils::getJobUserName(name, job->getOwner());
    const std::string command = commandName + " -J" + quote(name);
    const int status = _executeCommand(user, command, {}, "", Ref<WKJobInstance>(), operation,
                                       Ref<WKExternalExecutionBase>());
    const int pid = job->getSubmissionPid();
    if (status == 124 || WKKinds::kindOf(executionTypeOf(job)) != WKKinds::Kind::kScript ||
        (operation != KILL && operation != SUSPEND) || pid == -1) {
        return;
    }
    logMessage(kSource, 7,
               "%s: Job submission script (pid %d) is still running when doing %s. "
               "Kill it ... ",
               kFn, pid, commandName.c_str());
    if (status != 118 && kill_r(pid) != 0) {
        logMessage(kSource, 7, "%s: Failed to kill job submission script.", kFn);
    }
    job->clearSubmissionPid();
    if (operation == SUSPEND) {
        logMessage(kSource, 7, "%s: Requeue the job submission script", kFn);
        auto entry = std::make_unique<WKJobQueueEntry>();
        entry->m_jobInstance = job;
        entry->m_hold = true;
        {
            MutexGuard guard(m_queueMutex);
            m_jobQueue.push_back(std::move(entry));
        }
        logJobHistory(job, user, "Exception",
                      "The job submission script is still running, WKSRV will kill and requeue "
                      "this script or job.");
    } else {
        logJobHistory(job, user, "Exception",
                      "The job submission script is still running, WKSRV will kill this script "
                      "or job.");
    }
}

void WKVYRExecutionAgent::controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) {
    const std::string commandName = controlCommandName(operation);
    // Ids of each user, users in byte order: one command per user.
    std::map<std::string, std::vector<int>> idsOfUser;
    for (const Ref<WKJobInstance>& job : jobs) {
        const int id = job->getJobId();
        logMessage(kSource, 7,
                   "WKVYRExecutionAgent::controlJobList: name: <%s> id: <%d> was not found in the "
                   "queue...asking VYR to %s the job.",
                   job->getName().c_str(), id, commandName.c_str());
        if (id < 1) {
            controlByName(job, operation, commandName);
            continue;
        }
        idsOfUser[WKFlowUtils::getJobUserName(job->getName(), job->getOwner())].push_back(id);
    }
    for (const auto& entry : idsOfUser) {
        std::string command = commandName;
        for (int id : entry.second) {
            command += " " + std::to_string(id);
        }
        const int status = _executeCommand(entry.first, command, {}, "", Ref<WKJobInstance>(),
                                           operation, Ref<WKExternalExecutionBase>());
        if (status == 118) {
            WKHistoryLogBase::getHistoryLog()->logHistory(
                WKHistoryRecord(WKHistoryRecord::JOB, entry.first, "Current jobs", "Exception",
                                commandName + " job control script timed out."));
        }
    }
}
