#pragma once

#include <list>
#include <string>
#include <vector>

#include "batch/WKVYRSubmissionMarks.h"
#include "execution/WKJobExecutionAgent.h"

// The agent that submits jobs through the batch system's submit command and
// kills, stops and resumes them through its control commands, each run as
// the job's user inside a job script. The batch job carries the job
// instance's scoped name; its batch job id arrives later with the batch
// system's job events, never from the submit command's answer.
class WKVYRExecutionAgent : public WKJobExecutionAgent {
  public:
    // The command of a control action: "vqkill", "vqstop", "vqresume", or
    // empty for any other code.
    static std::string controlCommandName(int action);

    // The worker count from QN_EXECUTION_AGENT_THREADS.
    WKVYRExecutionAgent();
    // The given worker count, or QN_EXECUTION_AGENT_THREADS when readCount.
    WKVYRExecutionAgent(int numThreads, bool readCount);
    ~WKVYRExecutionAgent() override = default;

    bool submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                       const Ref<WKExternalExecutionBase>& runner) override;
    // Jobs with a batch job id are controlled by id, grouped per user, one
    // command per user; a job without one by its name.
    void controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) override;
    // A runner of its own per worker with QN_EXTERNAL_EXECUTION, else none.
    Ref<WKExternalExecutionBase> getExternalExecution() override;
    int _internalExecute(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment, const Ref<WKJobInstance>& job,
                         int operation, const std::string& scriptPath,
                         const std::string& outputPath, int& status, bool asRoot,
                         bool userIsRoot) override;
    // The command line of the job; the subclasses build it.
    bool _buildCommand(const std::string& user, std::string& command, const Ref<WKJobInstance>& job,
                       std::map<std::string, std::string>& environment) override = 0;

    // The name the job's batch job is submitted under, by which it can be
    // found again in the batch system; empty when the agent does not name
    // it (a script submits what it likes).
    virtual std::string batchJobName(const Ref<WKJobInstance>&) const { return std::string(); }

    const std::string& getBindir() const { return m_bindir; }
    int getLogonRetry() const { return m_logonRetry; }
    int getLogonRetryDelay() const { return m_logonRetryDelay; }

  protected:
    void initialize(bool readCount);
    // Submits one job: true when the batch system accepted it.
    bool _submitToVYR(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                      const Ref<WKExternalExecutionBase>& runner);

    std::string m_bindir;
    bool m_uncodeCmdUplus = false;
    int m_logonRetry = 0;
    int m_logonRetryDelay = 10;

  private:
    // What a submission does about one that an earlier run of the daemon
    // may have made (see WKVYRSubmissionMarks).
    enum class Earlier { kNone, kAdopted, kUnknown };
    // Looks for the batch job of an earlier run's submission whose mark was
    // left over: adopted when the batch system has it (the job is not
    // submitted again, its New comes from the event log), unknown while
    // the batch system cannot be asked.
    // The left-over mark it read, if any, is left in mark.
    Earlier findEarlierSubmission(const Ref<WKJobInstance>& job, const std::string& batchName,
                                  WKVYRSubmissionMarks::Mark& mark);
    // Marks the submission before it is made, with the records of its steps
    // (the worker's held ones and "Start job"), which then go to the
    // history; or, for one made before a restart, writes those of its
    // records that the history lacks. False when the job is not submitted
    // now: adopted (requeue false) or to be tried again (requeue true).
    bool markSubmission(const Ref<WKJobInstance>& job, const std::string& batchName,
                        const std::string& user, const std::string& command,
                        const std::string& workingDir, bool& requeue);
    bool holdsRecords(const Ref<WKJobInstance>& job) const override {
        return !batchJobName(job).empty();
    }
    // WK_FAULT_KILL_AFTER_SUBMIT: crash tests end the daemon right after the
    // batch system took the n-th submission, before the job's New is read
    // ("n", submitter 0), or once the n-th submit command (the submitter's
    // child) runs ("n running").
    void fault(const std::string& name, pid_t submitter);
    // The time limit of one execution: negative waits without limit.
    int timeLimitOf(const Ref<WKJobInstance>& job, int operation) const;
    // A job without a batch job id: controlled by name.
    void controlByName(const Ref<WKJobInstance>& job, int operation, const std::string& name);
};
