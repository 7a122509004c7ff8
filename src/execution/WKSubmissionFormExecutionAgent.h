#pragma once

#include <map>
#include <string>

#include "execution/WKVYRExecutionAgent.h"

// The agent of "submissionForm" jobs: running such a job submits a form of
// the web portal through the portal's command-line client, the job's
// attributes being the form's field values. It builds no batch command and
// runs no job script; it only shares the batch agent's queue and workers.
class WKSubmissionFormExecutionAgent final : public WKVYRExecutionAgent {
  public:
    // Workers from QN_SUBMISSION_FORM_EXEC_AGENT_THREADS: 1 to 5, else 2.
    WKSubmissionFormExecutionAgent();
    ~WKSubmissionFormExecutionAgent() override = default;

    // Submits the form named by the job for the job's owner: true when the
    // client took it. Never asks for a requeue.
    bool submitToAgent(const Ref<WKJobInstance>& job, bool& requeue, bool& killed,
                       const Ref<WKExternalExecutionBase>& runner) override;
    // Forms are not submitted through a command line: always false.
    bool _buildCommand(const std::string& user, std::string& command, const Ref<WKJobInstance>& job,
                       std::map<std::string, std::string>& environment) override;

    // The reason of a failed client run: the output after its first ":" (the
    // whole output without one), up to the first carriage return or line end.
    static std::string failureReason(const std::string& output);
};
