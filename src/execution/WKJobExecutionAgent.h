#pragma once

#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKExecutionAgentBase.h"
#include "execution/WKJobQueueEntry.h"

class ThreadPool;
class WKEvent;
class WKExternalExecutionBase;

// The base of every agent that runs jobs through scripts (the batch system,
// scripts, web forms, other batch systems, local jobs): its configuration,
// its first-in first-out job queue, its worker threads, the grouping of
// kill, suspend and resume requests, and what happens before a submission
// (variables, the access check) and after one that failed (the job ends with
// Exit and End events). The concrete agents supply the submission itself,
// the control of jobs that have left the queue, and their runner.
//
// Workers wait on the queue's condition: a submission, a change of hold and
// cleanup wake them, so a queued job starts at once. An idle worker looks at
// its runner every 4 seconds, which restarts a runner's program that died.
// No queue lock is held while a job is submitted, a worker waits or events
// are published.
//
// An agent is cleaned up (cleanup) before it is deleted; the registry's
// cleanupAll does both.
class WKJobExecutionAgent : public WKExecutionAgentBase {
  public:
    // submitJob's answers.
    static constexpr int kQueued = 0;
    static constexpr int kOutOfMemory = 1;
    // The job-control operations.
    enum Operation : int { KILL = 1, SUSPEND = 2, RESUME = 3 };
    // The batch system's status word of an exited job, and the exit status
    // of a job whose submission failed or whose user may not run it.
    static constexpr int kExitedStatus = 32;
    static constexpr int kSubmissionFailedExit = 1;
    static constexpr int kAccessRefusedExit = 126;

    // One worker, or the given number (at least one).
    WKJobExecutionAgent();
    explicit WKJobExecutionAgent(int numThreads);
    // Stops workers that are still running; the queued entries go with it.
    ~WKJobExecutionAgent() override;

    // Asks the workers to stop, wakes them and waits until every one has
    // left its loop (each after its current job) and its thread has ended.
    void cleanup() override;
    // Hands the worker tasks to the agent's pool: 0. WKCommonException 1
    // when a task cannot be made.
    int start() override;
    // The job of the element's "ExecutionType", with its template data and
    // one attribute per other child element (its "Value").
    Ref<WKJob> parseJobDef(xercesc::DOMElement* element) override;
    // Queues the job at the tail and wakes a worker: 0, or 1 when no entry
    // can be made.
    int submitJob(const Ref<WKJobInstance>& job) override;
    // Jobs still queued are removed (kill) or held and released (suspend,
    // resume) in the queue; the others go to controlJobList, which is
    // called even with an empty list. Always 0.
    int killJobs(const std::list<Ref<WKJobInstance>>& jobs) override;
    int suspendJobs(const std::list<Ref<WKJobInstance>>& jobs) override;
    int resumeJobs(const std::list<Ref<WKJobInstance>>& jobs) override;

    // The body of every worker.
    virtual void executeJobs();
    // Submits the job: true when it was. Otherwise requeue asks for another
    // try later (the entry goes to the tail, behind jobs queued meanwhile),
    // killed says the submission was killed while it ran; with neither the
    // job ends with Exit and End. The runner may be empty.
    virtual bool submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                               const Ref<WKExternalExecutionBase>& runner) = 0;
    // The job's "JobCmdLine" with its variables substituted. An empty one
    // leaves an "Exception" record, raises CannotRun and gives false. The
    // environment is for the agents whose command builders fill it.
    virtual bool _buildCommand(const std::string& user, std::string& command,
                               const Ref<WKJobInstance>& job,
                               std::map<std::string, std::string>& environment);
    // Separates the listed jobs whose submission still waits in the queue,
    // which the operation changes there, from those that have left it, which
    // are appended to the local list.
    virtual void buildJobList(const std::list<Ref<WKJobInstance>>& jobs,
                              std::list<Ref<WKJobInstance>>& localJobs, int operation);
    // Kills, suspends or resumes jobs that have left the queue.
    virtual void controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) = 0;
    // The runner this agent's workers use, or none.
    virtual Ref<WKExternalExecutionBase> getExternalExecution() = 0;
    // Appends the non-empty pieces between separators and, after the last
    // character, the current piece even when empty: the list's size.
    virtual int split(const std::string& text, char separator, std::list<std::string>& pieces);
    // Substitutes the job's variables into output, which starts as a copy of
    // the input: 0 when the output differs from the input, else -1. Every
    // replacement and every failure leaves a history record naming the
    // place (context, such as " in command line.").
    virtual int substituteVariables(const Ref<WKJobInstance>& job, const std::string& input,
                                    std::string& output, const std::string& context);
    // Publishes the CannotRun exception of the job, or of its job array.
    virtual void raiseCannotRun(const Ref<WKJobInstance>& job);
    // Whether the user who owns the job's flow instance may run the job as
    // the job's user. An owner written as a plain name was checked when the
    // flow was submitted and passes.
    virtual bool checkJobAccess(const Ref<WKJobInstance>& job);

    // The events that end a job that was not submitted, appended to the
    // list: Exit (status 32, the exit status) and End, or for a job array's
    // element list an Exit for every index of every range and one End. Exit conditions that the
    // failure satisfies (Fail definitions) follow a plain job's Exit. Operation names the caller in
    // the log.
    static void appendNotSubmittedEvents(const Ref<WKJobInstance>& job,
                                         const std::string& generatorType, int exitStatus,
                                         const char* operation, std::list<Ref<WKEvent>>& events);
    // The generator type of a job's events: its execution type, "vyr" for
    // "script" and "submissionForm".
    static std::string generatorTypeOf(const Ref<WKJobInstance>& job);

    int getNumThreads() const { return m_numThreads; }
    const std::vector<int>& getRetryExitValues() const { return m_retryExitValues; }
    int getNoticeThreshold() const { return m_noticeThreshold; }
    // The number of submissions waiting in the queue.
    int getQueueSize();

  protected:
    // Reads the agent's settings from the configuration.
    void init();
    // Ends the job: Exit and End events, published together once no snapshot
    // is in progress. A failure to publish is logged; the worker goes on.
    void publishNotSubmitted(const Ref<WKJobInstance>& job, bool accessOk);
    // A JOB history record about the job instance, by the user.
    static void logJobHistory(const Ref<WKJobInstance>& job, const std::string& user,
                              const std::string& action, const std::string& data);

    bool m_stopRequested = false;
    std::unique_ptr<ThreadPool> m_threadPool;
    int m_numThreads = 1;
    bool m_externalExecution = false;
    std::list<std::unique_ptr<WKJobQueueEntry>> m_jobQueue;
    Mutex m_queueMutex;
    int m_noticeThreshold = 100;
    std::vector<int> m_retryExitValues;
    std::string m_ntriesText;
    int m_submissionTimeout = 300;
    int m_submissionScriptTimeOut = 300;
    const int m_internalTimeout = 180;
    bool m_createWorkingDir = true;

  private:
    // Takes the first entry not on hold, waiting at most the idle time for
    // one; none when the wait ran out (idle is set then) or stop was asked.
    std::unique_ptr<WKJobQueueEntry> takeEntry(bool& idle);
    // Submits one taken entry and sees to its outcome.
    void handleEntry(std::unique_ptr<WKJobQueueEntry> entry,
                     const Ref<WKExternalExecutionBase>& runner);
    // Sleeps the seconds unless cleanup asks the workers to stop.
    void pause(int seconds);
    // Logs the queue size, and the notice when it is a multiple of the
    // threshold. Called under the queue lock.
    void noteQueueSize(const char* operation, const char* what);
    int control(const std::list<Ref<WKJobInstance>>& jobs, int operation);

    // Woken by a submission, a change of hold and cleanup.
    std::condition_variable_any m_queueChanged;
    // Workers inside executeJobs.
    int m_activeWorkers = 0;
};
