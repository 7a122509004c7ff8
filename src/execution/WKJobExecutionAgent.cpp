#include "execution/WKJobExecutionAgent.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <exception>
#include <new>
#include <utility>

#include "batchlib/events/jobStatus.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/WKXMLUtils.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKNotSubmittedEvents.h"
#include "execution/WKExternalExecutionBase.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobNewHook.h"
#include "security/WKUser.h"

XERCES_CPP_NAMESPACE_USE

namespace {

const char* const kSource = "WKJobExecutionAgent";
const char* const kWorker = "WKJobExecutionAgent::executeJobs";

// An idle worker looks at its runner this often.
constexpr int kIdleSeconds = 4;
// A submission put back while it still runs is tried again after this pause.
constexpr int kRequeueSeconds = 5;

// The exit values after which a submission is tried again when
// QN_JOB_SUBMISSION_RETRY is set.
const int kDefaultRetryExitValues[] = {255, -1, 1, 127, 128};

// Adds the events of exit conditions that a job's failure satisfies (its Fail
// definitions), when the generator of that type follows job events. A type
// without generator has no exit conditions to offer: the job still ends.
}  // namespace

void WKJobExecutionAgent::logCatalogue(int level, const char* operation, int number, int severity,
                                       const std::vector<std::string>& parameters) {
    WKI18NMsg msg(number, severity);
    for (const std::string& parameter : parameters) {
        msg << parameter;
    }
    logMessage(kSource, level, "%s: %s", operation, msg.getText().c_str());
}

void WKJobExecutionAgent::logWorkerFailure() {
    try {
        throw;
    } catch (const std::exception& e) {
        logCatalogue(3, kWorker, 26009, 3, {e.what()});
    } catch (const WKException& e) {
        logCatalogue(3, kWorker, 26009, 3, {e.getText()});
    } catch (...) {
        logCatalogue(3, kWorker, 26010, 3, {});
    }
}

WKJobExecutionAgent::WKJobExecutionAgent() : WKJobExecutionAgent(1) {}

WKJobExecutionAgent::WKJobExecutionAgent(int numThreads)
    : m_numThreads(numThreads > 0 ? numThreads : 1) {
    init();
}

WKJobExecutionAgent::~WKJobExecutionAgent() {
    // The registry cleans an agent up before deleting it; this only catches
    // a worker still running, so that none outlives the agent.
    WKJobExecutionAgent::cleanup();
    MutexGuard guard(m_queueMutex);
    m_jobQueue.clear();
}

void WKJobExecutionAgent::init() {
    static const char* const kFn = "WKJobExecutionAgent::init";
    int ntries = 30;
    (void)WKSettings::QN_VYQ_NTRIES.read(ntries);
    m_ntriesText = std::to_string(ntries);

    bool retry = false;
    (void)WKSettings::QN_JOB_SUBMISSION_RETRY.read(retry);
    if (retry) {
        m_retryExitValues.assign(std::begin(kDefaultRetryExitValues),
                                 std::end(kDefaultRetryExitValues));
        logMessage(kSource, 7, "%s: QN_JOB_SUBMISSION_RETRY is true", kFn);
    }
    std::string retryText;
    if (WKSettings::QN_VQSUB_RETRY_EXIT_VALUES.read(retryText)) {
        if (retry) {
            logCatalogue(4, kFn, 26356, 4,
                         {"QN_JOB_SUBMISSION_RETRY", "QN_VQSUB_RETRY_EXIT_VALUES"});
        }
        // The explicit list replaces the default one; 0 cannot be listed.
        m_retryExitValues.clear();
        logMessage(kSource, 9, "%s: retryNum = %s", kFn, retryText.c_str());
        std::list<std::string> tokens;
        WKStringTokenizer::split(retryText, tokens, ", ");
        for (const std::string& token : tokens) {
            int value = atoi(token.c_str());
            logMessage(kSource, 9, "%s: value = %d", kFn, value);
            if (value != 0) {
                m_retryExitValues.push_back(value);
            }
        }
    } else if (retry) {
        logCatalogue(5, kFn, 26355, 5, {"QN_JOB_SUBMISSION_RETRY", "QN_VQSUB_RETRY_EXIT_VALUES"});
    }

    int threshold = 0;
    if (WKSettings::QN_JOB_SUBMIT_NOTICE_THRESHOLD.read(threshold) && threshold > 0) {
        m_noticeThreshold = threshold;
    }
    (void)WKSettings::QN_EXTERNAL_EXECUTION.read(m_externalExecution);
    int seconds = 0;
    if (WKSettings::QN_JOB_SUBMISSION_SCRIPT_TIME_OUT.read(seconds) && seconds >= 0) {
        m_submissionScriptTimeOut = seconds;
    }
    if (WKSettings::QN_JOB_SUBMISSION_TIMEOUT.read(seconds) && seconds >= 0) {
        m_submissionTimeout = seconds;
    }
    (void)WKSettings::QN_CREATE_WORKING_DIR.read(m_createWorkingDir);
}

int WKJobExecutionAgent::start() {
    {
        MutexGuard guard(m_queueMutex);
        m_stopRequested = false;
        // Made before the workers start, closed once they have ended; a
        // stop request of before is taken back.
        if (m_stopEvent < 0) {
            m_stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        } else {
            uint64_t signalled = 0;
            if (read(m_stopEvent, &signalled, sizeof signalled) < 0) {
                // None was signalled.
            }
        }
    }
    if (m_threadPool == nullptr) {
        m_threadPool = std::make_unique<ThreadPool>(m_numThreads);
    }
    for (int i = 0; i < m_numThreads; ++i) {
        m_threadPool->addTask(makeThreadInfo(this, &WKJobExecutionAgent::executeJobs));
    }
    return 0;
}

void WKJobExecutionAgent::stopWork() {
    MutexGuard guard(m_queueMutex);
    if (!m_stopRequested) {
        m_stopRequested = true;
        logMessage(kSource, 7, "WKJobExecutionAgent::stopWork: %d job submissions stay queued",
                   static_cast<int>(m_jobQueue.size()));
    }
    m_queueChanged.notify_all();
    m_workersChanged.notify_all();
    if (m_stopEvent >= 0) {
        const uint64_t one = 1;
        while (write(m_stopEvent, &one, sizeof one) < 0 && errno == EINTR) {
        }
    }
    // Each worker leaves after its current job, or gives up the wait for a
    // marked submission's command.
    while (m_activeWorkers > 0) {
        m_workersChanged.wait(m_queueMutex);
    }
}

void WKJobExecutionAgent::cleanup() {
    logMessage(kSource, 8, "WKJobExecutionAgent::cleanup(): Entered...");
    WKJobExecutionAgent::stopWork();
    // The pool's end joins the threads; a worker task that had not begun
    // finds the stop request and leaves at once.
    if (m_threadPool != nullptr) {
        m_threadPool->shutdown();
        m_threadPool.reset();
    }
    MutexGuard guard(m_queueMutex);
    if (m_stopEvent >= 0) {
        close(m_stopEvent);
        m_stopEvent = -1;
    }
    logMessage(kSource, 8, "WKJobExecutionAgent::cleanup(): Finished...");
}

Ref<WKJob> WKJobExecutionAgent::parseJobDef(DOMElement* element) {
    std::string type = WKXMLUtils::getAttribute(element, "ExecutionType");
    logMessage(kSource, 8, "WKJobExecutionAgent::parseJobDef: ExecutionType: %s", type.c_str());
    Ref<WKJob> job = new WKJob(type);
    job->fromXMLElement(element);
    return job;
}

void WKJobExecutionAgent::noteQueueSize(const char* operation, const char* what) {
    const int size = static_cast<int>(m_jobQueue.size());
    logMessage(kSource, 8, "%s: %s %d", operation, what, size);
    if (size > 0 && size % m_noticeThreshold == 0) {
        WKI18NMsg msg(26264, 5);
        msg << size;
        logMessage(kSource, 5, "%s: %s", operation, msg.getText().c_str());
    }
}

int WKJobExecutionAgent::submitJob(const Ref<WKJobInstance>& job) {
    static const char* const kFn = "WKJobExecutionAgent::submitJob";
    logMessage(kSource, 8, "%s: Entered", kFn);
    std::unique_ptr<WKJobQueueEntry> entry(new (std::nothrow) WKJobQueueEntry());
    if (entry == nullptr) {
        logCatalogue(4, kFn, 1, 4, {});
        return kOutOfMemory;
    }
    entry->m_jobInstance = job;
    MutexGuard guard(m_queueMutex);
    m_jobQueue.push_back(std::move(entry));
    noteQueueSize(kFn, "Finished. Job queue size");
    // Only workers waiting for a submission wait here: one takes it.
    m_queueChanged.notify_one();
    return kQueued;
}

int WKJobExecutionAgent::getQueueSize() {
    MutexGuard guard(m_queueMutex);
    return static_cast<int>(m_jobQueue.size());
}

int WKJobExecutionAgent::control(const std::list<Ref<WKJobInstance>>& jobs, int operation) {
    std::list<Ref<WKJobInstance>> localJobs;
    buildJobList(jobs, localJobs, operation);
    controlJobList(localJobs, operation);
    if (operation == KILL) {
        for (const Ref<WKJobInstance>& job : localJobs) {
            bool submitting = false;
            {
                MutexGuard guard(m_queueMutex);
                submitting = m_inSubmission.count(job->getName()) != 0;
            }
            // One still being submitted lets go once its submission ends.
            if (!submitting) {
                letGoOfKilledSubmission(job);
            }
        }
    }
    return 0;
}

void WKJobExecutionAgent::letGoOfKilledSubmission(const Ref<WKJobInstance>& job, bool whatever) {
    // Killed by name before its New was taken in: its instance may leave
    // before the New comes, and nothing would take in the submission's mark
    // then, nor let a later run of the job submit afresh instead of adopting
    // the killed batch job.
    if (!whatever && job->getJobId() >= 1) {
        return;
    }
    const std::string name = job->getName();
    if (jobNewTakenHook()) {
        jobNewTakenHook()(name);
    }
    if (jobRunEndedHook()) {
        jobRunEndedHook()(name);
    }
}

int WKJobExecutionAgent::killJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    logMessage(kSource, 8, "WKJobExecutionAgent::killJobs: Entered ...");
    control(jobs, KILL);
    logMessage(kSource, 8, "WKJobExecutionAgent::killJobs: Finished ...");
    return 0;
}

int WKJobExecutionAgent::suspendJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    logMessage(kSource, 8, "WKJobExecutionAgent::suspendJobs: Entered ... ");
    control(jobs, SUSPEND);
    logMessage(kSource, 8, "WKJobExecutionAgent::suspendJobs: Finished ... ");
    return 0;
}

int WKJobExecutionAgent::resumeJobs(const std::list<Ref<WKJobInstance>>& jobs) {
    logMessage(kSource, 8, "WKJobExecutionAgent::resumeJobs: Entered ... ");
    control(jobs, RESUME);
    logMessage(kSource, 8, "WKJobExecutionAgent::resumeJob: Finished ...");
    return 0;
}

void WKJobExecutionAgent::buildJobList(const std::list<Ref<WKJobInstance>>& jobs,
                                       std::list<Ref<WKJobInstance>>& localJobs, int operation) {
    std::list<Ref<WKJobInstance>> withdrawn;
    {
        MutexGuard guard(m_queueMutex);
        markJobList(jobs, localJobs, operation, withdrawn);
    }
    for (const Ref<WKJobInstance>& job : withdrawn) {
        killedUnsubmitted(job);
    }
}

void WKJobExecutionAgent::markJobList(const std::list<Ref<WKJobInstance>>& jobs,
                                      std::list<Ref<WKJobInstance>>& localJobs, int operation,
                                      std::list<Ref<WKJobInstance>>& withdrawn) {
    static const char* const kFn = "WKJobExecutionAgent::buildJobList()";
    bool holdChanged = false;
    for (const Ref<WKJobInstance>& job : jobs) {
        const std::string name = job->getName();
        auto it = m_jobQueue.begin();
        for (; it != m_jobQueue.end(); ++it) {
            const Ref<WKJobInstance>& queued = (*it)->m_jobInstance;
            if (queued != nullptr && queued->getName() == name) {
                break;
            }
        }
        if (it == m_jobQueue.end()) {
            auto submitting = m_inSubmission.find(name);
            if (submitting != m_inSubmission.end()) {
                SubmissionControls& controls = submitting->second;
                const int kept = controls.m_asked;
                controls.m_asked = combinedControl(controls, operation);
                if (controls.m_carrying) {
                    // Sent now it could overtake the control the worker is
                    // carrying out: the worker sends it after that one.
                    logMessage(kSource, 7,
                               "%s: %s was submitted; control %d goes after those its worker "
                               "carries out",
                               kFn, name.c_str(), controls.m_asked);
                    continue;
                }
                if (kept != 0 && controls.m_asked == kept) {
                    // The same control went to the batch system when it was
                    // first answered, and the worker sends it at the end.
                    logMessage(kSource, 7, "%s: %s is being submitted; control %d kept already",
                               kFn, name.c_str(), kept);
                    continue;
                }
                logMessage(kSource, 7, "%s: %s is being submitted; control %d kept for its end",
                           kFn, name.c_str(), controls.m_asked);
            }
            logMessage(kSource, 7, "%s: %s was not found in the queue; put into local job list.",
                       kFn, name.c_str());
            localJobs.push_back(job);
            continue;
        }
        logMessage(kSource, 7, "%s: %s was found in the queue;", kFn, name.c_str());
        if (operation == SUSPEND) {
            (*it)->m_hold = true;
        } else if (operation == RESUME) {
            (*it)->m_hold = false;
            holdChanged = true;
        } else if (operation == KILL) {
            m_jobQueue.erase(it);
            withdrawn.push_back(job);
        }
    }
    if (holdChanged) {
        m_queueChanged.notify_all();
    }
}

bool WKJobExecutionAgent::killAsked(const std::string& name) {
    MutexGuard guard(m_queueMutex);
    auto found = m_inSubmission.find(name);
    return found != m_inSubmission.end() && found->second.m_asked == KILL;
}

std::unique_ptr<WKJobQueueEntry> WKJobExecutionAgent::takeEntry(bool& idle) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(kIdleSeconds);
    MutexGuard guard(m_queueMutex);
    for (;;) {
        if (m_stopRequested) {
            return nullptr;
        }
        // A held submission keeps its place; the ones behind it go first.
        for (auto it = m_jobQueue.begin(); it != m_jobQueue.end(); ++it) {
            if (!(*it)->m_hold) {
                noteQueueSize(kWorker, "Job queue size");
                std::unique_ptr<WKJobQueueEntry> entry = std::move(*it);
                it = m_jobQueue.erase(it);
                if (entry->m_jobInstance != nullptr) {
                    m_inSubmission[entry->m_jobInstance->getName()] = SubmissionControls();
                }
                // A requeued submission comes back unannounced, so one wake can
                // find two entries: the one left must not wait for this worker.
                if (std::any_of(
                        it, m_jobQueue.end(),
                        [](const std::unique_ptr<WKJobQueueEntry>& e) { return !e->m_hold; })) {
                    m_queueChanged.notify_one();
                }
                return entry;
            }
        }
        if (m_queueChanged.wait_until(m_queueMutex, deadline) == std::cv_status::timeout) {
            idle = true;
            return nullptr;
        }
    }
}

void WKJobExecutionAgent::pause(int seconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    MutexGuard guard(m_queueMutex);
    while (!m_stopRequested &&
           m_workersChanged.wait_until(m_queueMutex, deadline) != std::cv_status::timeout) {
    }
}

void WKJobExecutionAgent::executeJobs() {
    {
        MutexGuard guard(m_queueMutex);
        ++m_activeWorkers;
    }
    try {
        Ref<WKExternalExecutionBase> runner = getExternalExecution();
        if (runner != nullptr) {
            runner->startup();
        }
        for (;;) {
            bool idle = false;
            std::unique_ptr<WKJobQueueEntry> entry = takeEntry(idle);
            if (entry != nullptr) {
                handleEntry(std::move(entry), runner);
                continue;
            }
            if (!idle) {
                break;
            }
            // Restarts the runner's program when it has died meanwhile.
            if (runner != nullptr) {
                runner->startup();
            }
        }
    } catch (...) {
        logWorkerFailure();
    }
    MutexGuard guard(m_queueMutex);
    --m_activeWorkers;
    m_workersChanged.notify_all();
}

int WKJobExecutionAgent::combinedControl(const SubmissionControls& controls, int operation) {
    // After a kill nothing is left to do, and a kill outlasts everything.
    if (controls.m_carried == KILL) {
        return 0;
    }
    if (controls.m_asked == KILL || operation == KILL) {
        return KILL;
    }
    // Against the batch job as the worker's last control leaves it: only a
    // suspend stops it. While the submission runs the controls also go to
    // the batch system as they are answered, so a resume then takes back a
    // suspend kept for the submission's end.
    const bool stopped = controls.m_carried == SUSPEND;
    if (operation == SUSPEND) {
        return stopped ? 0 : SUSPEND;
    }
    if (operation == RESUME) {
        return stopped ? RESUME : 0;
    }
    return controls.m_asked;
}

int WKJobExecutionAgent::nextControlToCarry(const std::string& name) {
    MutexGuard guard(m_queueMutex);
    auto found = m_inSubmission.find(name);
    if (found == m_inSubmission.end()) {
        return 0;
    }
    SubmissionControls& controls = found->second;
    controls.m_carrying = true;
    const int asked = controls.m_asked;
    controls.m_asked = 0;
    if (asked == 0) {
        // From here on a control goes to the batch system as it is answered.
        m_inSubmission.erase(found);
        return 0;
    }
    controls.m_carried = asked;
    return asked;
}

int WKJobExecutionAgent::endUnsubmitted(const std::string& name,
                                        std::unique_ptr<WKJobQueueEntry>* requeue) {
    MutexGuard guard(m_queueMutex);
    int asked = 0;
    auto found = m_inSubmission.find(name);
    if (found != m_inSubmission.end()) {
        asked = found->second.m_asked;
        m_inSubmission.erase(found);
    }
    if (requeue != nullptr && *requeue != nullptr && asked != KILL) {
        (*requeue)->m_hold = (*requeue)->m_hold || asked == SUSPEND;
        // Not announced: the pause after a requeue is the point of it.
        m_jobQueue.push_back(std::move(*requeue));
    }
    return asked;
}

void WKJobExecutionAgent::handleEntry(std::unique_ptr<WKJobQueueEntry> entry,
                                      const Ref<WKExternalExecutionBase>& runner) {
    const Ref<WKJobInstance> job = entry->m_jobInstance;
    const std::string name = job->getName();
    logMessage(kSource, 7, "%s: submitting <%s>.", kWorker, name.c_str());
    bool accessOk = true;
    bool submitted = false;
    bool requeue = false;
    bool killed = false;
    // Killed or suspended between its leaving the queue and here: the
    // submission is withdrawn, or waits held for the resume, as in the queue.
    bool asked = false;
    {
        MutexGuard guard(m_queueMutex);
        auto found = m_inSubmission.find(name);
        asked = found != m_inSubmission.end() && found->second.m_asked != 0;
    }
    if (asked) {
        if (endUnsubmitted(name, &entry) == KILL) {
            logMessage(kSource, 7, "%s: %s was killed before its submission; withdrawn", kWorker,
                       name.c_str());
            killedUnsubmitted(job);
        } else {
            logMessage(kSource, 7, "%s: %s was suspended before its submission; held", kWorker,
                       name.c_str());
        }
        return;
    }
    // A failure with one job ends that job; the worker goes on with the next.
    try {
        // The job's account is looked up once for all the steps of its
        // submission (its folders, its files, its script and su), not by
        // each of them: every look-up reads the account files anew.
        const WKUser::AccountLookupMemo accounts;
        const RecordHold hold(name, holdsRecords(job));
        Ref<WKJob> definition = job->getJob();
        const std::string type = definition != nullptr ? definition->getExecutionType() : "";
        if (WKKinds::has(type, WKKinds::kAccessChecked)) {
            accessOk = checkJobAccess(job);
        }
        if (accessOk) {
            submitted = submitToAgent(job, requeue, killed, runner);
        }
    } catch (...) {
        logWorkerFailure();
        submitted = requeue = killed = false;
    }
    if (submitted) {
        logMessage(kSource, 7, "%s: %s submitted succesfully.", kWorker, name.c_str());
        carryOutControls(job);
        return;
    }
    if (killed) {
        (void)endUnsubmitted(name, nullptr);
        logMessage(kSource, 7, "%s: job submission scrip is killed while running.", kWorker);
        return;
    }
    if (requeue) {
        if (endUnsubmitted(name, &entry) == KILL) {
            logMessage(kSource, 7, "%s: %s was killed during its submission; not requeued", kWorker,
                       name.c_str());
            killedUnsubmitted(job);
            return;
        }
        logMessage(kSource, 7, "WKJobExecutAgent::executeJobs: requeing %s", name.c_str());
        pause(kRequeueSeconds);
        return;
    }
    (void)endUnsubmitted(name, nullptr);
    logMessage(kSource, 7, "%s: %s was not submitted successfully...treating as EXIT", kWorker,
               name.c_str());
    entry.reset();
    publishNotSubmitted(job, accessOk);
}

void WKJobExecutionAgent::carryOutControls(const Ref<WKJobInstance>& job) {
    const std::string name = job->getName();
    // The controls answered while the job was being submitted reach it now
    // that the batch system knows it, one after the other in the order they
    // were answered, and so do those answered while these are carried out.
    for (int control = nextControlToCarry(name); control != 0; control = nextControlToCarry(name)) {
        logMessage(kSource, 7, "%s: %s gets the control %d asked during its submission", kWorker,
                   name.c_str(), control);
        try {
            controlJobList({job}, control);
        } catch (...) {
            logWorkerFailure();
        }
        if (control == KILL) {
            // Its instance was killed while the submission ran and may have
            // ended already: nothing would take in the job's New or its end,
            // and the submission's mark would stay for good.
            letGoOfKilledSubmission(job, true);
        }
    }
}

std::string WKJobExecutionAgent::generatorTypeOf(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    std::string type = definition != nullptr ? definition->getExecutionType() : std::string();
    if (WKKinds::has(type, WKKinds::kBatchSubmitted)) {
        return WKKinds::kVyr;
    }
    return type;
}

void WKJobExecutionAgent::publishNotSubmitted(const Ref<WKJobInstance>& job, bool accessOk) {
    std::list<Ref<WKEvent>> events;
    try {
        WKNotSubmittedEvents::append(job->getName(), job->getIndexList(), generatorTypeOf(job),
                                     accessOk ? kSubmissionFailedExit : kAccessRefusedExit, kWorker,
                                     events);
        logMessage(kSource, 8, "%s: Waiting for system snapshot.", kWorker);
        WKSnapshotService::getSnapshotService()->waitForSnapshot();
        WKEventService::getEventService()->publish(events);
    } catch (...) {
        logWorkerFailure();
    }
}
