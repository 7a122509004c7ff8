#pragma once

#include <map>
#include <string>

#include "execution/WKVYRExecutionAgent.h"

// The agent of jobs of execution type "script": the job's own command line
// runs as the job's user on the daemon's host, inside the batch agent's job
// script, without the batch system. Everything but the command line is the
// batch agent's.
class WKScriptExecutionAgent : public WKVYRExecutionAgent {
  public:
    WKScriptExecutionAgent();
    ~WKScriptExecutionAgent() override = default;

    // The job's "JobCmdLine", substituted, run by a shell of its own so that
    // the line runs as written, quotes and all. The job's name (and an array
    // element's index list) reach the job as QN_JOB_NAME and QN_INDEX_LIST.
    // An empty line leaves an "Exception" record, raises CannotRun and gives
    // false.
    bool _buildCommand(const std::string& user, std::string& command, const Ref<WKJobInstance>& job,
                       std::map<std::string, std::string>& environment) override;
};
