#pragma once

#include <list>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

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

    const std::string& getBatchName() const { return m_batchName; }

  protected:
    std::vector<std::string> execArguments(const std::string& path) const override;
    // QN_ENVDIR (the batch folders), QN_PORT (the sensing port is one above)
    // and QN_HOST: the daemon may have them from its command line only.
    std::vector<std::string> execEnvironment() const override;

  private:
    std::string m_batchName;
};
