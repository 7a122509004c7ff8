#pragma once

#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "execution/WKJobExecutionAgent.h"

// The agent of jobs of execution type "local": they run on the daemon's own
// host under the execution monitor program "eem.local", which the local
// runner feeds. The agent keeps to QN_LOCAL_JOBS_LIMIT (a job that finds
// the limit reached is requeued), ends jobs at once when local jobs are
// disabled (the limit 0), prepares the working directory and hands the job
// script to the monitor. The job's states come back through the local job
// generator. One worker, so submissions run one at a time in queue order.
//
// The running local jobs are counted in WKLocalRunningJobs, which is locked:
// the worker, the sensing listener and recovery change it at once.
class WKLocalJobExecutionAgent : public WKJobExecutionAgent {
  public:
    // Reads the time-out and makes the agent once, and the folder of the
    // status files when it is missing.
    static void init();
    // init, then the agent (none once it has been deleted).
    static WKLocalJobExecutionAgent* getInstance();
    // QN_LOCAL_EXECUTION_TIMEOUT as read by init: 0 when not configured.
    static int getLocalExecutionTimeout();
    // Reads QN_LOCAL_EXECUTION_TIMEOUT into the process-wide value.
    static void readTimeoutValueFromConfig();

    explicit WKLocalJobExecutionAgent(int timeout);
    ~WKLocalJobExecutionAgent() override;

    int getLocalJobsLimit() const { return m_localJobsLimit; }
    int getRunningJobCount() const;
    void addRunningJob(const std::string& name);
    void removeRunningJob(const std::string& name);

    // Ends the job (local jobs disabled), requeues it (limit reached), or
    // hands it to the monitor: true when the job was handled or handed on.
    bool submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                       const Ref<WKExternalExecutionBase>& runner) override;
    // Queues a kill (1), suspend (2) or resume (3) per named job on the
    // runner; an empty entry or name is passed over, and one job's failure
    // does not keep the request from the others.
    void controlJobList(const std::list<Ref<WKJobInstance>>& jobs, int operation) override;
    // The monitor keeps the job's output: nothing to read, 124.
    int readMessage(const std::string& path, std::string& message) override;
    // The process-wide local runner.
    Ref<WKExternalExecutionBase> getExternalExecution() override;
    // A job array's submission killed before all its elements ran: the
    // elements it handed to the monitor are killed there.
    void killedUnsubmitted(const Ref<WKJobInstance>& job) override;
    // Local jobs always go through the runner: 124, nothing done.
    int _internalExecute(const std::vector<std::string>& command,
                         const std::vector<std::string>& environment, const Ref<WKJobInstance>& job,
                         int operation, const std::string& scriptPath,
                         const std::string& outputPath, int& status, bool asRoot,
                         bool userIsRoot) override;
    int _executeCommand(const std::string& user, const std::string& command,
                        const std::map<std::string, std::string>& environment,
                        const std::string& workingDir, const Ref<WKJobInstance>& job, int operation,
                        const Ref<WKExternalExecutionBase>& runner) override;
    // 0 and 124 (the runner's success) give 124, anything else 105 after
    // message 26222.
    int checkReturnStatus(const std::string& user, const std::string& command,
                          const Ref<WKJobInstance>& job, const std::string& message,
                          int status) override;
    // The runner answers with its result code, not a wait status: it is
    // judged as checkReturnStatus judges it.
    int checkWaitStatus(const std::string& user, const std::string& command,
                        const Ref<WKJobInstance>& job, const std::string& message,
                        int status) override;

  private:
    // The job's working directory, "%t" and "%u" resolved and made when
    // QN_CREATE_WORKING_DIR is on; empty when it cannot be resolved.
    std::string prepareWorkingDir(const Ref<WKJobInstance>& job);
    // New, then Exit, its exit conditions and End, and the "Warning" record.
    void endDisabledJob(const Ref<WKJobInstance>& job, const std::string& user);
    // Whether the limit of local jobs is reached: the job is to be queued
    // again, with one "Exception" record however often it waits.
    bool waitsForPlace(const Ref<WKJobInstance>& job, const std::string& user, bool& requeue);
    // Hands the command to the monitor as the job (or element) of that
    // name: 124 when it runs, else the runner's code, the job uncounted.
    int handToMonitor(const std::string& name, const std::string& user, const std::string& command,
                      const std::map<std::string, std::string>& environment,
                      const std::string& workingDir, const Ref<WKJobInstance>& job,
                      const Ref<WKExternalExecutionBase>& runner);
    // False, after what a code the runner answered asks (a requeue for want
    // of resources, or the job's CannotRun).
    bool failedToHand(const Ref<WKJobInstance>& job, int code, bool& requeue);
    // A job array's submission: each element not yet handed runs as a local
    // job of its own, as far as the limit lets; the rest wait for the next
    // turn (requeue). Once every element runs the submission's New follows,
    // so that a daemon stopped before leaves it to be handed again, the
    // elements that had started passed over. A kill answered meanwhile
    // ends the handing (killed): the elements handed are killed, no other
    // is handed.
    bool submitElements(const Ref<WKJobInstance>& job, const std::string& user,
                        const std::string& command,
                        const std::map<std::string, std::string>& environment,
                        const std::string& workingDir, bool& requeue, bool& killed,
                        const Ref<WKExternalExecutionBase>& runner);
    // The elements of the submission handed in this run of the daemon, and
    // their forgetting. The key is the submission's name and run.
    static std::string handedKey(const Ref<WKJobInstance>& job);
    std::set<int>& handedOf(const std::string& key);
    void forgetHanded(const std::string& key);

    int m_localJobsLimit = 1;
    // The elements of each submission handed to the monitor in this run of
    // the daemon, by the submission's name and run. A submission's set is
    // changed only by whoever holds the submission: the one worker that
    // hands its elements, or the kill that took it out of the queue. The
    // lock guards the map itself, which both change at once.
    std::map<std::string, std::set<int>> m_handed;
    std::mutex m_handedLock;
};
