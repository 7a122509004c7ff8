#pragma once

#include <string>
#include <vector>

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

// The runner of local jobs: the execution monitor program "eem.local". One
// per process, made on first use and kept until the process ends. Each
// submission, kill, suspend or resume is one packet of the local codec and
// one reply; the reply to a submission goes to the local job generator.
class WKLocalExternalExecution final : public WKExternalExecutionBase {
  public:
    static Ref<WKExternalExecutionBase> getLocalExternalExecution();

    ~WKLocalExternalExecution() override { stopQueueThread(); }

    // Operation 0 submits the command line as the user under the job's name,
    // 1 kills, 2 suspends, 3 resumes the job of that name: 124 when the
    // program took the request (a control request whatever it answered),
    // 104 when it refused the submission, 120 when it cannot be started or
    // the exchange failed. The output, time-out and output limit are unused.
    int runCommand(const std::string& command, std::string& output, int timeOut, int maxOutput,
                   const std::string& jobName, const std::string& user, int operation) override;
    using WKExternalExecutionBase::runCommand;

  protected:
    // The monitor reports on QN_PORT + 1 and keeps its status files under
    // QN_WORK_DIR: both reach it in its environment.
    std::vector<std::string> execEnvironment() const override;

  private:
    WKLocalExternalExecution();
};
