#include "execution/WKSubmissionFormExecutionAgent.h"

#include <cstdio>
#include <ctime>
#include <list>

#include "common/ThreadPool.h"
#include "common/WKSettings.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"
#include "flow/WKJob.h"
#include "instance/WKJobInstance.h"

namespace {

const char* const kSource = "WKSubmissionFormExecutionAgent";
const int kDefaultWorkers = 2;

// The configured worker count when it is a number from 1 to 5.
int workerCount() {
    int count = 0;
    if (!WKSettings::QN_SUBMISSION_FORM_EXEC_AGENT_THREADS.read(count) || count < 1 || count > 5) {
        return kDefaultWorkers;
    }
    return count;
}

}  // namespace

WKSubmissionFormExecutionAgent::WKSubmissionFormExecutionAgent() : WKVYRExecutionAgent(1, false) {
    m_name = "submissionForm";
    m_numThreads = workerCount();
    m_threadPool = std::make_unique<ThreadPool>(m_numThreads);
    logMessage(kSource, 7,
               "WKSubmissionFormExecutionAgent::WKSubmissionFormExecutionAgent: "
               "m_numThreads = %d",
               m_numThreads);
}

bool WKSubmissionFormExecutionAgent::_buildCommand(const std::string&, std::string&,
                                                   const Ref<WKJobInstance>&,
                                                   std::map<std::string, std::string>&) {
    return false;
}

std::string WKSubmissionFormExecutionAgent::failureReason(const std::string& output) {
    const size_t colon = output.find(':');
    std::string reason = colon == std::string::npos ? output : output.substr(colon + 1);
    const size_t cr = reason.find('\r');
    if (cr != std::string::npos) {
        reason.erase(cr);
    }
    const size_t lf = reason.find('\n');
    if (lf != std::string::npos) {
        reason.erase(lf);
    }
    return reason;
}

bool WKSubmissionFormExecutionAgent::submitToAgent(const Ref<WKJobInstance>& job, bool& requeue,
                                                   bool& killed,
                                                   const Ref<WKExternalExecutionBase>&) {
    static const char* const kFn = "WKSubmissionFormExecutionAgent::submitToAgent";
    requeue = false;
    killed = false;
    const std::string form = job->getName();
    const std::string owner = job->getOwner();
    if (owner.empty()) {
        logMessage(kSource, 3, "%s: The owner of form %s is empty.", kFn, form.c_str());
        return false;
    }

    // The token tells the portal who submits and when; it travels enciphered.
    char plain[256];
    snprintf(plain, sizeof plain, "%s:%ld", owner.c_str(), static_cast<long>(time(nullptr)));
    std::string token;
    if (WKCrypto::marshalChannel(plain, token) != 0) {
        logMessage(kSource, 3, "%s: Failed to encrypt token for %s:%s.", kFn, owner.c_str(),
                   form.c_str());
        return false;
    }
    // The channel text ends in its NUL; an argument cannot carry it.
    while (!token.empty() && token.back() == '\0') {
        token.pop_back();
    }

    std::map<std::string, std::string> fields;
    Ref<WKJob> definition = job->getJob();
    if (definition != nullptr) {
        std::list<std::string> names;
        definition->getAttributeNames(names);
        for (const std::string& name : names) {
            std::string value;
            (void)substituteVariables(job, definition->getAttribute(name), value, " in " + name);
            if (!value.empty()) {
                fields[name] = value;
            }
        }
    }

    logMessage(kSource, 7, "%s: The form %s:%s will be submitted.", kFn, owner.c_str(),
               form.c_str());
    std::string output;
    if (submitHNXTemplateForm(form, token, false, fields, output, "")) {
        logMessage(kSource, 7, "%s: The form %s:%s was submitted..", kFn, owner.c_str(),
                   form.c_str());
        return true;
    }
    logJobHistory(job, owner, "Fail to submit form", failureReason(output));
    return false;
}
