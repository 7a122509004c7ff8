#pragma once

#include <ctime>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

class WKEemMessage;

// The runner of one other batch system: its execution monitor program
// "eem.otherbatch", started with the batch name as its only argument. Each
// submission or control request is one packet to the program and one reply;
// a submission's reply is the job's first status. Start-up makes one runner
// per configured system and registers it under "otherbatch." followed by
// the system's name.
class WKOtherBatchExternalExecution final : public WKExternalExecutionBase {
  public:
    explicit WKOtherBatchExternalExecution(const std::string& batchName);
    ~WKOtherBatchExternalExecution() override { stopQueueThread(); }

    // Enters the runner under the registry name, replacing one registered before.
    static void registerExternalExecution(const std::string& key,
                                          const Ref<WKExternalExecutionBase>& runner);
    // The runner of that registry name, or an empty Ref.
    static Ref<WKExternalExecutionBase> getExternalExecution(const std::string& key);
    // Appends every registered runner in the order of their names: the size
    // of the list.
    static int getAllExternalExecutions(std::list<Ref<WKExternalExecutionBase>>& runners);
    // Forgets every runner (shutdown; tests register several times).
    static void cleanup();

    // The command line is the script path, then optionally a blank and the
    // job's own command file for the monitor to copy. 124 accepted; 104 the
    // system's settings are incomplete, the program cannot start or the
    // submission was refused; 115 refused with an exit code that is one of
    // the submission retry exit values; 120 the pipe failed.
    int runCommand(const std::string& command, std::string& output, int timeOut, int maxOutput,
                   const std::string& jobName, const std::string& user, int operation) override;
    using WKExternalExecutionBase::runCommand;
    // A submission as runCommand's, of a job whose submission mark was left
    // from an attempt whose end is not known (a crash, a broken pipe): the
    // monitor first asks the system's query.sh for a job of the name taken
    // at or after the mark's time, and follows that job, whose id the New
    // carries, instead of running the script. 115 also while the system
    // cannot be asked.
    int runMarkedSubmission(const std::string& command, const std::string& jobName,
                            const std::string& user, time_t markedSince);

    // What followJob made of a job.
    enum class Follow {
        // The monitor follows it, or it has caught up with its end.
        kFollowed,
        // The system cannot be asked now, or the monitor is not reachable:
        // to be tried again.
        kLater,
        // The monitor refused it without a reason it gives for this request
        // (a monitor that follows no job taken before it started).
        kRefused,
    };
    // Hands the monitor a job that the system took before this daemon
    // started (its New was taken, its end not): the monitor looks it up by
    // its name through the system's query.sh and follows it from there;
    // the job catches up with the state found, or ends Exit when the system
    // no longer knows it. The known state ("PEND", "RUNNING" or
    // "SUSPENDED") is the one the monitor assumes when the system cannot
    // look jobs up by name.
    Follow followJob(const std::string& jobName, const std::string& user, int jobId,
                     const std::string& knownState);
    // A job to hand over as followJob does.
    struct Taken {
        std::string jobName;
        std::string user;
        int jobId = 0;
        std::string knownState;
    };
    // Hands the monitor all the jobs at once: the requests go out together
    // and the answers come back in their order, so that the monitor can
    // look them up side by side instead of one after the other. What
    // followJob makes of each, in the jobs' order.
    std::vector<Follow> followJobs(const std::vector<Taken>& jobs);

    const std::string& getBatchName() const { return m_batchName; }

  protected:
    std::vector<std::string> execArguments(const std::string& path) const override;
    // QN_ENVDIR (the batch folders), QN_PORT (the sensing port is one above)
    // and QN_HOST: the daemon may have them from its command line only.
    std::vector<std::string> execEnvironment() const override;

  private:
    int exchange(const std::string& command, const std::string& jobName, const std::string& user,
                 int operation, const std::map<std::string, std::string>& properties);
    // One request and its reply, the monitor started first when it does not
    // run: 0, or 104 (settings incomplete, no program) or 120 (no exchange).
    int request(const std::string& command, const std::string& jobName, const std::string& user,
                int operation, const std::map<std::string, std::string>& properties,
                WKEemMessage& reply);
    // The monitor running, started when it does not: 0, 104 or 120 as request.
    int connectMonitor(const char* operation);
    // The request that hands the monitor a job to follow.
    static WKEemMessage followRequest(const Taken& job);
    // What a follow request's answer makes of the job.
    Follow followed(const Taken& job, const WKEemMessage& reply);

    std::string m_batchName;
};
