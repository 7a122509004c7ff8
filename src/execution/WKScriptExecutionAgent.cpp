#include "execution/WKScriptExecutionAgent.h"

#include "common/logMessage.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"

WKScriptExecutionAgent::WKScriptExecutionAgent() : WKVYRExecutionAgent(1, true) {
    logMessage("WKScriptExecutionAgent", 7,
               "WKScriptExecutionAgent::WKScriptExecutionAgent: submission script time out %d",
               m_submissionScriptTimeOut);
}

bool WKScriptExecutionAgent::_buildCommand(const std::string& user, std::string& command,
                                           const Ref<WKJobInstance>& job,
                                           std::map<std::string, std::string>& environment) {
    Ref<WKJob> definition = job->getJob();
    const std::string name = job->getName();
    if (!name.empty()) {
        // The job script quotes every value it exports; the name goes in
        // as the text the job sees.
        environment["QN_JOB_NAME"] = name;
        if (job->hasIndexList()) {
            environment["QN_INDEX_LIST"] = job->getIndexList();
        }
    }
    const std::string given =
        definition != nullptr ? definition->getAttribute("JobCmdLine") : std::string();
    std::string substituted;
    (void)substituteVariables(job, given, substituted, " in command line.");
    if (substituted.empty()) {
        logJobHistory(job, user, "Exception", "CannotRun - no command line specified");
        raiseCannotRun(job);
        return false;
    }
    // A single quoted word would name a program called like the whole line;
    // a shell of its own runs the line as the author wrote it.
    command = "/bin/sh -c " + quote(substituted);
    return true;
}
