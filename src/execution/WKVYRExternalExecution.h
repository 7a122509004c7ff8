#pragma once

#include <string>

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

// A batch-host runner: each worker of the batch execution agent gets one of
// its own when QN_EXTERNAL_EXECUTION is set, and runs its job scripts through
// its "wqeexec". A runner serves one worker thread only, so it takes no lock
// for its exchanges.
class WKVYRExternalExecution final : public WKExternalExecutionBase {
  public:
    // A new runner on every call.
    static Ref<WKExternalExecutionBase> createExternalExecution();

    WKVYRExternalExecution() : WKExternalExecutionBase("wqeexec") {}
    ~WKVYRExternalExecution() override;

    using WKExternalExecutionBase::runCommand;
    // Runs the part of the command before its first ":" (a job script's
    // path; what follows names a second file of the caller's) as the user:
    // the command's wait status as the program reports it, or 101, 103 or
    // 120. The job's name and the operation are not sent.
    int runCommand(const std::string& command, std::string& output, int timeOut, int maxOutput,
                   const std::string& jobName, const std::string& user, int operation) override;
};
