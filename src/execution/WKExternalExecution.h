#pragma once

#include <string>

#include "common/Ref.h"
#include "execution/WKExternalExecutionBase.h"

// The local runner: the one runner of the process through which commands run
// as another user when their caller asks for external execution
// (QN_EXTERNAL_EXECUTION). Requests from several threads go to its program
// "wqeexec" strictly one after the other.
class WKExternalExecution final : public WKExternalExecutionBase {
  public:
    // The runner, made on the first call; it lives until the process ends.
    static Ref<WKExternalExecutionBase> getExternalExecution();

    ~WKExternalExecution() override;

    using WKExternalExecutionBase::runCommand;
    // Runs the command as the user: the command's exit code when it exited,
    // its wait status when a signal ended it; 101, 103 or 120 when the
    // program failed. The output is left as it was when the command wrote
    // none.
    int runCommand(const std::string& command, std::string& output, int timeOut, int maxOutput,
                   const std::string& user) override;

  private:
    WKExternalExecution() : WKExternalExecutionBase("wqeexec") {}
};
