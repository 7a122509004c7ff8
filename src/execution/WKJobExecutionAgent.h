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
#include "common/WKHistoryRecord.h"
#include "event/WKNotSubmittedEvents.h"
#include "execution/WKJobQueueEntry.h"

class ThreadPool;
class WKEvent;
class WKExternalExecutionBase;
class WKJob;

// The base of every agent that runs jobs through scripts (the batch system,
// scripts, web forms, other batch systems, local jobs): its configuration,
// its first-in first-out job queue, its worker threads, the grouping of
// kill, suspend and resume requests, and what happens before a submission
// (variables, the access check) and after one that failed (the job ends with
// Exit and End events). The concrete agents supply the submission itself,
// the control of jobs that have left the queue, and their runner.
//
// Workers wait on the queue's condition: a submission, a change of hold,
// the stop request and cleanup wake them, so a queued job starts at once. An idle worker looks at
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
    static constexpr int kExitedStatus = WKNotSubmittedEvents::kExitedStatus;
    static constexpr int kSubmissionFailedExit = WKNotSubmittedEvents::kSubmissionFailedExit;
    static constexpr int kAccessRefusedExit = 126;
    // The runners' answer for a marked submission whose submit command still
    // runs when the daemon stops: the command goes on by itself, and its mark
    // leaves the job to the restart, which finds out what became of it.
    static constexpr int kLeftToRestart = 125;

    // One worker, or the given number (at least one).
    WKJobExecutionAgent();
    explicit WKJobExecutionAgent(int numThreads);
    // Stops workers that are still running; the queued entries go with it.
    ~WKJobExecutionAgent() override;

    // Asks the workers to stop, wakes them and waits until every one has
    // left its loop (each after its current job) and its thread has ended.
    void cleanup() override;
    // Asks the workers to stop and waits until every one has left its loop:
    // none takes another job from the queue, whose entries stay there (their
    // jobs wait in their instances, not yet submitted), and a marked
    // submission whose command still runs is left to it (see
    // kLeftToRestart); any other job a worker holds is finished first.
    void stopWork() override;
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

    // Writes the job's script and an empty output file (both made new, never
    // through an existing name): 0, 117 no temporary name, 100 the script
    // cannot be made, 113 it cannot be written. The job may be empty.
    virtual int createScript(const std::string& user, const std::string& command,
                             const std::map<std::string, std::string>& environment,
                             const std::string& workingDir, const Ref<WKJobInstance>& job,
                             std::string& scriptPath, std::string& outputPath);
    // createScript's work. With memoryFiles the two files are made in memory
    // instead (their paths name the daemon's descriptors, which only a child
    // running as root may open), and their descriptors are handed back there
    // for the caller to close once the child has ended.
    int writeScript(const std::string& user, const std::string& command,
                    const std::map<std::string, std::string>& environment,
                    const std::string& workingDir, const Ref<WKJobInstance>& job,
                    std::string& scriptPath, std::string& outputPath, int* memoryFiles);
    // Runs the command as the user inside a script: 124 when it ran and
    // succeeded, else a failure code (see checkReturnStatus and the agents).
    virtual int _executeCommand(const std::string& user, const std::string& command,
                                const std::map<std::string, std::string>& environment,
                                const std::string& workingDir, const Ref<WKJobInstance>& job,
                                int operation, const Ref<WKExternalExecutionBase>& runner);
    // Has the runner run the script as the user: 124 with the wait status,
    // or the runner's failure (101, 102, 120; the script is removed then).
    virtual int _externalExecute(const std::string& user, const std::string& command,
                                 const Ref<WKJobInstance>& job, int operation,
                                 const std::string& scriptPath, const std::string& outputPath,
                                 int& status, const Ref<WKExternalExecutionBase>& runner);
    // Runs the script in a child: with asRoot the argument vector (the su
    // line) as root, in the environment given (that of the job's account,
    // WKJobEnvironment), else the script itself in the daemon's. 124 with the
    // wait status, or a failure code.
    virtual int _internalExecute(const std::vector<std::string>& command,
                                 const std::vector<std::string>& environment,
                                 const Ref<WKJobInstance>& job, int operation,
                                 const std::string& scriptPath, const std::string& outputPath,
                                 int& status, bool asRoot, bool userIsRoot) = 0;
    // The output file's lines but its last into message: the last line's
    // number (the command's exit value), -1 for an empty or missing file.
    virtual int readMessage(const std::string& path, std::string& message);
    // Judges an exit value: 124 for 0, 115 when it is to be retried, 105
    // otherwise; 0 when the job array's flow instance is gone. A failure
    // leaves a "Submission failed" record with the error lines.
    virtual int checkReturnStatus(const std::string& user, const std::string& command,
                                  const Ref<WKJobInstance>& job, const std::string& message,
                                  int value);
    // Judges a wait status: a normal exit 0 gives 124; SIGKILL 119; another
    // signal 105; exit 255 114 when the batch system is down, else 115 or
    // 107; other exit codes 115 or 105 as checkReturnStatus.
    virtual int checkWaitStatus(const std::string& user, const std::string& command,
                                const Ref<WKJobInstance>& job, const std::string& message,
                                int status);
    // Leaves the history of an execution that did not end normally.
    virtual int appendHistory(const std::string& user, const std::string& command,
                              const Ref<WKJobInstance>& job, const std::string& outputPath,
                              int status);
    // The "export" lines of the job's metadata variables and variable files.
    virtual std::string _getEnvVarsCommands(const Ref<WKJobInstance>& job);
    virtual void _getVariableFilesCommands(std::string& text, const Ref<WKJobInstance>& job);
    // The text in single quotes, each single quote inside written '\''.
    virtual std::string quote(const std::string& text);
    // The text in double quotes with \, ", $ and ` escaped.
    static std::string doubleQuote(const std::string& text);
    // The script line that makes a folder (given quoted) with its parents:
    // mkdir runs only when the folder is missing, so that a folder the
    // daemon has already made costs the submission no process.
    static std::string makeFolderLine(const std::string& quotedDir);
    // Creates the missing directories of an absolute path for the job (as the
    // job's user when the daemon is root): false when off, refused or failed.
    bool createSubDir(const Ref<WKJobInstance>& job, const std::string& path);
    // The folder a job runs in when its flow names none: the default folder,
    // or, when that is the daemon's own that no other account may write (the
    // run folder's output/) and the job runs as another account, that
    // account's folder in it, made for it by the daemon. No account writes
    // where another account's job runs and names its files.
    static std::string defaultFolderOf(const Ref<WKJobInstance>& job, const std::string& folder);
    // A user name that may reach a script and su: letters, digits, ".", "_"
    // and "-", not beginning with "-", at most 32 characters.
    static bool isSafeUserName(const std::string& name);

    // Runs the command through /bin/sh -c and waits for it: its wait status,
    // -1 when it could not be started or waited for, 1 for an empty command.
    static int system_r(const std::string& command, bool asRoot);
    // The same in a process group of its own, killed with its group at the
    // time limit (-2). The pid is recorded on the job while it runs.
    static int system_r_timeout(const std::string& command, bool asRoot,
                                const Ref<WKJobInstance>& job, int seconds);
    // The same with an argument vector instead of a shell.
    static int system_r_timeout(const std::vector<std::string>& argv, bool asRoot,
                                const Ref<WKJobInstance>& job, int seconds);

    // The generator type of a job's events: its execution type, "vyr" for
    // "script" and "submissionForm".
    static std::string generatorTypeOf(const Ref<WKJobInstance>& job);

    int getNumThreads() const { return m_numThreads; }
    const std::vector<int>& getRetryExitValues() const { return m_retryExitValues; }
    int getNoticeThreshold() const { return m_noticeThreshold; }
    // The number of submissions waiting in the queue.
    int getQueueSize();

  protected:
    // What a runner's failure code says about a submission: a resource that
    // may come back (the job is requeued or retried), a job that can never
    // run as given (CannotRun), or neither.
    enum class RunnerFailure { None, Resource, CannotRun };
    static RunnerFailure classifyRunnerFailure(int code);
    // Reads the agent's settings from the configuration.
    void init();
    // Logs a catalogue message as "operation: text" at the level.
    static void logCatalogue(int level, const char* operation, int number, int severity,
                             const std::vector<std::string>& parameters);
    // Logs the exception being handled, in a catch block of a worker's:
    // 26009 with the text of a standard or a daemon exception, 26010 for
    // any other.
    static void logWorkerFailure();
    // Keeps the error text for the mail about failed work: false when the
    // job array's flow instance no longer exists.
    bool keepErrorForMail(const Ref<WKJobInstance>& job, const std::string& message);
    // The command of a local job with its own output and error files.
    std::string localJobCommand(const Ref<WKJobInstance>& job, const Ref<WKJob>& definition,
                                const std::string& command, const std::string& workingDir,
                                const std::string& capture);
    // The history record and log lines of a failed submission.
    void noteSubmissionFailure(const std::string& user, const std::string& command,
                               const Ref<WKJobInstance>& job, const std::string& logText, int value,
                               bool withMessage);
    // Ends the job: Exit and End events, published together once no snapshot
    // is in progress. A failure to publish is logged; the worker goes on.
    void publishNotSubmitted(const Ref<WKJobInstance>& job, bool accessOk);
    // A JOB history record about the job instance, by the user; held back
    // while the worker holds the job's records.
    static void logJobHistory(const Ref<WKJobInstance>& job, const std::string& user,
                              const std::string& action, const std::string& data);
    // The flow's user may not run the job as the user: the job's history
    // and its detail, which the client reads, say so in the same words.
    static void refuseRunAs(const Ref<WKJobInstance>& job, const std::string& flowUser,
                            const std::string& user);
    // Whether the records of the job's submission steps wait until the
    // submission is marked (see WKVYRExecutionAgent::_submitToVYR).
    virtual bool holdsRecords(const Ref<WKJobInstance>&) const { return false; }
    // The records held back on this worker, handed over (to be written or
    // dropped by the taker); the job's later records are not held. Records
    // not taken are written when the job's turn ends.
    static std::vector<WKHistoryRecord> takeHeldRecords();
    // Holds back the job's records on this worker while it lives, when
    // told to.
    class RecordHold {
      public:
        RecordHold(const std::string& name, bool hold);
        ~RecordHold();
        RecordHold(const RecordHold&) = delete;
        RecordHold& operator=(const RecordHold&) = delete;
    };

    // A kill took the job's submission out of the queue, or made the worker
    // that held it let it go unsubmitted: nothing of it runs from here on.
    // Called with no lock of the agent's held. A submission that runs as
    // several jobs (a local job array's elements) may have started some of
    // them: its agent stops those. Nothing here.
    virtual void killedUnsubmitted(const Ref<WKJobInstance>&) {}
    // Whether a kill was answered for the job while a worker submits it.
    [[nodiscard]] bool killAsked(const std::string& name);

    // Readable once the workers are asked to stop: a worker's wait for a
    // submit command that may be given up watches it (see kLeftToRestart).
    // -1 while the agent has not started.
    int stopDescriptor() const { return m_stopEvent; }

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
    // Carries out, in their order, the controls answered while the
    // submitted job was being submitted and while they are carried out.
    void carryOutControls(const Ref<WKJobInstance>& job);
    // Sleeps the seconds unless cleanup asks the workers to stop.
    void pause(int seconds);
    // Logs the queue size, and the notice when it is a multiple of the
    // threshold. Called under the queue lock.
    void noteQueueSize(const char* operation, const char* what);
    int control(const std::list<Ref<WKJobInstance>>& jobs, int operation);
    // buildJobList's work under the queue lock; the entries a kill took out
    // of the queue go to withdrawn.
    void markJobList(const std::list<Ref<WKJobInstance>>& jobs,
                     std::list<Ref<WKJobInstance>>& localJobs, int operation,
                     std::list<Ref<WKJobInstance>>& withdrawn);
    // The controls answered for a job while a worker submits it. The batch
    // system may not know the job yet, so a control by name finds nothing:
    // it is kept here, under the queue lock, and carried out by that worker
    // once the submission has ended (or the submission is withdrawn). While
    // the worker carries them out, the controls answered meanwhile go to it
    // rather than to the batch system, so that they reach the job in the
    // order they were answered.
    struct SubmissionControls {
        // The control still to be carried out (0 none): the net of those
        // answered since the worker last took one.
        int m_asked = 0;
        // The last control the worker took to carry out (0 none).
        int m_carried = 0;
        // The submission has ended; the worker carries the controls out.
        bool m_carrying = false;
    };
    // Of each job a worker submits, by name.
    std::map<std::string, SubmissionControls> m_inSubmission;
    // The control kept once the operation is answered too.
    static int combinedControl(const SubmissionControls& controls, int operation);
    // For the worker whose job was submitted: the next control to carry out,
    // taken under the queue lock; 0 once there is none, and the job leaves
    // the submitting ones then, in the same step.
    int nextControlToCarry(const std::string& name);
    // For the worker whose job was not submitted: the control asked during
    // the submission, the job leaving the submitting ones. An entry to
    // requeue goes back to the queue in the same step, held when a suspend
    // was asked, unless a kill was (it stays with the caller then): a
    // control answered meanwhile finds it there.
    int endUnsubmitted(const std::string& name, std::unique_ptr<WKJobQueueEntry>* requeue);
    // Lets go of what the batch side keeps of a killed job's submission
    // whose New has not been taken in; with whatever it holds, of one whose
    // instance may have ended before its New or its end came.
    static void letGoOfKilledSubmission(const Ref<WKJobInstance>& job, bool whatever = false);

    // The workers waiting for a submission: one is woken for each submission
    // (waking them all cost a wake of every idle worker per job, all but one
    // for nothing), all of them for a change of hold and for cleanup.
    std::condition_variable_any m_queueChanged;
    // Woken by cleanup's stop request and by each worker that leaves: the
    // pause after a requeue and cleanup's wait for the workers wait on it,
    // so that a submission's wake never goes to a thread that would not
    // take the submission.
    std::condition_variable_any m_workersChanged;
    // Workers inside executeJobs.
    int m_activeWorkers = 0;
    // An event descriptor of the started agent, signalled by the stop
    // request; made by start, closed by cleanup once the workers have ended.
    int m_stopEvent = -1;
};
