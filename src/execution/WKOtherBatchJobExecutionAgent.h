#pragma once

#include <condition_variable>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/Mutex.h"
#include "execution/WKJobExecutionAgent.h"

// The agent of one other batch system ("otherbatch." followed by the job's
// "BatchName"). A job leaves the daemon as a shell script made from the
// system's "submit.sh" template, with the job's name, command, environment
// and submission options set as shell variables at its top; the system's
// runner hands the script to the monitor program "eem.otherbatch". Kill,
// suspend and resume hand over the system's "control.sh" instead. The job's
// later states come back as status messages (the "otherbatch" generator).
//
// A submission is marked before it goes (WKVYRSubmissionMarks) and the mark
// stays until the job's New is taken: a submission found marked for the
// job's run, left by a crash or by an attempt whose answer was lost, is made
// as one that asks the system for the job by its name first, so that the job
// is submitted at most once. A mark an earlier run left is not this run's:
// the job is submitted.
class WKOtherBatchJobExecutionAgent final : public WKJobExecutionAgent {
  public:
    // The agent's result codes.
    static constexpr int kScriptNotCreated = 100;
    static constexpr int kCannotRun = 104;
    static constexpr int kScriptNotWritten = 113;
    static constexpr int kRetrySubmission = 115;
    static constexpr int kNoTempFile = 117;
    static constexpr int kPipeFailed = 120;
    static constexpr int kSuccess = 124;

    WKOtherBatchJobExecutionAgent(const std::string& agentName, const std::string& batchName);
    // Stops the thread of the taken jobs, when cleanup has not.
    ~WKOtherBatchJobExecutionAgent() override;

    // The one agent named "otherbatch" with no batch name, never started:
    // the runners read its submission retry exit values.
    static WKOtherBatchJobExecutionAgent* getAgent();

    // Loads the template, fixes the control script's path and makes the
    // worker pool.
    void initialize();
    // Reads "submit.sh" into the template: false, logged, when it cannot.
    bool loadSubmitScriptTemplate();
    // Writes the job's script from a fresh reading of the template: 124 with
    // its path, 104 no template or options, 117 no temporary file, 100 the
    // file cannot be made, 113 it cannot be written.
    int createSubmitScript(const Ref<WKJobInstance>& job, const std::string& command,
                           std::string& scriptPath);
    // Inserts the job's lines after the template's "#!/bin/sh" line (at its
    // top without one). Every value is single-quoted; an option whose
    // attribute is no shell name is left out. False when the job's system
    // has no configuration and the job gives no options of its own.
    bool setSubmissionOption(const Ref<WKJobInstance>& job, const std::string& command,
                             std::string& script);

    // The jobs of this system that the daemon took before it started (see
    // WKOtherBatchJobEventGenerator::getTakenJobs) are gathered before the
    // workers start, so that none of this run's own submissions is among
    // them, and handed to the monitor by a thread of their own: the
    // monitor follows each to its end. The system is asked again, after
    // its query interval, while it cannot be asked.
    int start() override;
    // Stops that thread, then the workers.
    void cleanup() override;

    bool submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                       const Ref<WKExternalExecutionBase>& runner) override;
    void controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) override;
    Ref<WKExternalExecutionBase> getExternalExecution() override;
    // The base's check of the job's user, and the same check of the user
    // the job asks to run as on the other system ("RunOnOtherBatchAs").
    bool checkJobAccess(const Ref<WKJobInstance>& job) override;
    // Never used: the runner does the work. 124.
    int _internalExecute(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment, const Ref<WKJobInstance>& job,
                         int operation, const std::string& scriptPath,
                         const std::string& outputPath, int& status, bool asRoot,
                         bool userIsRoot) override;
    // Operation 0 submits the command through a script, the others hand the
    // control script to the runner's queue.
    int _executeCommand(const std::string& user, const std::string& command,
                        const std::map<std::string, std::string>& environment,
                        const std::string& workingDir, const Ref<WKJobInstance>& job, int operation,
                        const Ref<WKExternalExecutionBase>& runner) override;

    const std::string& getBatchName() const { return m_batchName; }
    const std::string& getSubmitTemplate() const { return m_submitTemplate; }
    const std::string& getControlScript() const { return m_controlScript; }

  private:
    // _executeCommand's work; a submission with markedSince set asks the
    // system for a job of the name taken since then first (see
    // WKOtherBatchExternalExecution::runMarkedSubmission). sent tells
    // whether the request reached the monitor.
    int execute(const std::string& user, const std::string& command, const Ref<WKJobInstance>& job,
                int operation, const Ref<WKExternalExecutionBase>& runner, time_t markedSince,
                bool& sent);

    // The body of the thread that hands the taken jobs to the monitor.
    void followTakenJobs();
    // Ends that thread and waits for it.
    void stopFollowing();

    std::string m_batchName;
    std::string m_submitTemplate;
    std::string m_controlScript;
    // The taken jobs not yet handed over, the thread's stop request and its
    // wake, guarded by the lock.
    std::list<Ref<WKJobInstance>> m_takenJobs;
    bool m_followStop = false;
    Mutex m_followLock;
    std::condition_variable_any m_followChanged;
    std::unique_ptr<ThreadPool> m_followPool;
};
