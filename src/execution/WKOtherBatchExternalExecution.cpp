#include "execution/WKOtherBatchExternalExecution.h"

#include <signal.h>

#include <map>

#include "batch/WKVYRSubmissionMarks.h"
#include "common/Mutex.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketOtherBatch.h"
#include "execution/WKJobExecutionAgent.h"
#include "execution/WKOtherBatchConf.h"
#include "execution/WKOtherBatchJobEventGenerator.h"
#include "flow/WKEventGeneratorBase.h"

namespace {

const char* const kSource = "WKOtherBatchExternalExecution";
constexpr int kRefused = 104;
constexpr int kRetry = 115;

struct Registry {
    Mutex lock;
    std::map<std::string, Ref<WKExternalExecutionBase>> byKey;
};

Registry& registry() {
    static auto* instance = new Registry();
    return *instance;
}

}  // namespace

WKOtherBatchExternalExecution::WKOtherBatchExternalExecution(const std::string& batchName)
    : WKExternalExecutionBase("eem.otherbatch", WKEemPacketOtherBatch::getInstance()),
      m_batchName(batchName) {}

void WKOtherBatchExternalExecution::registerExternalExecution(
    const std::string& key, const Ref<WKExternalExecutionBase>& runner) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    r.byKey[key] = runner;
}

Ref<WKExternalExecutionBase> WKOtherBatchExternalExecution::getExternalExecution(
    const std::string& key) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    auto it = r.byKey.find(key);
    return it == r.byKey.end() ? Ref<WKExternalExecutionBase>() : it->second;
}

int WKOtherBatchExternalExecution::getAllExternalExecutions(
    std::list<Ref<WKExternalExecutionBase>>& runners) {
    Registry& r = registry();
    MutexGuard guard(r.lock);
    for (const auto& entry : r.byKey) {
        if (entry.second != nullptr) {
            runners.push_back(entry.second);
        }
    }
    return static_cast<int>(runners.size());
}

void WKOtherBatchExternalExecution::cleanup() {
    std::map<std::string, Ref<WKExternalExecutionBase>> runners;
    {
        Registry& r = registry();
        MutexGuard guard(r.lock);
        runners.swap(r.byKey);
    }
    // The runners stop their programs as they go, outside the registry's lock.
}

std::vector<std::string> WKOtherBatchExternalExecution::execArguments(
    const std::string& path) const {
    return {path, m_batchName};
}

std::vector<std::string> WKOtherBatchExternalExecution::execEnvironment() const {
    return configuredAssignments(
        {&WKSettings::QN_ENVDIR, &WKSettings::QN_PORT, &WKSettings::QN_HOST});
}

int WKOtherBatchExternalExecution::runCommand(const std::string& command, std::string&, int, int,
                                              const std::string& jobName, const std::string& user,
                                              int operation) {
    return exchange(command, jobName, user, operation, {});
}

int WKOtherBatchExternalExecution::runMarkedSubmission(const std::string& command,
                                                       const std::string& jobName,
                                                       const std::string& user,
                                                       time_t markedSince) {
    return exchange(command, jobName, user, 0,
                    {{"SubmittedSince", std::to_string(static_cast<long long>(markedSince))}});
}

int WKOtherBatchExternalExecution::exchange(const std::string& command, const std::string& jobName,
                                            const std::string& user, int operation,
                                            const std::map<std::string, std::string>& properties) {
    static const char* const kFn = "WKOtherBatchExternalExecution::runCommand";
    logMessage(kSource, 8, "%s: invoked", kFn);
    MutexGuard guard(m_runnerLock);
    logMessage(kSource, 9, "%s: command = %s", kFn, command.c_str());
    checkConnection();
    if (!isConnected()) {
        // Settings mended since the last start take effect with this one.
        WKOtherBatchConf conf(m_batchName);
        if (!conf.readFiles()) {
            logMessage(kSource, 7, "%s: Can not find the batch system %s configration.", kFn,
                       m_batchName.c_str());
            return kRefused;
        }
        if (!startExternalExecutionProcess()) {
            logMessage(kSource, 7, "%s: Failed to start external execution process", kFn);
            return kRefused;
        }
    }
    if (!isConnected()) {
        WKI18NMsg msg(26197, 3);
        msg << 142;
        logMessage(kSource, 3, "%s: %s", kFn, msg.getText().c_str());
        return kExchangeFailed;
    }
    WKEemMessage request;
    request.type = getMessageType(operation);
    request.jobInfo.jobName = jobName;
    request.jobInfo.user = user;
    request.jobInfo.properties = properties;
    const size_t blank = command.find(' ');
    if (blank == std::string::npos) {
        request.jobInfo.command = command;
    } else {
        request.jobInfo.command = command.substr(0, blank);
        request.jobInfo.properties["LocalCommandPath"] = command.substr(blank + 1);
    }
    WKEemMessage reply;
    if (exchangePacket(kFn, request, reply) != 0) {
        return kExchangeFailed;
    }
    logMessage(kSource, 9, "%s: Write command line ok, cc=%d, i=%d", kFn,
               static_cast<int>(command.size()), static_cast<int>(command.size()));
    if (operation != 0) {
        return kQueued;
    }
    Ref<WKEventGeneratorBase> generator;
    try {
        generator = WKEventGeneratorBase::getEventGenerator("otherbatch");
    } catch (const WKException& e) {
        e.log();
    }
    auto* events = dynamic_cast<WKOtherBatchJobEventGenerator*>(generator.get());
    if (reply.response != WKEemMessage::RESPONSE_OK) {
        // The monitor could not ask the system whether the job is there.
        if (reply.jobInfo.getProperty("RetryLater") == "yes") {
            return kRetry;
        }
        const int status = reply.jobInfo.exitStatus;
        const int code = events != nullptr ? events->getExitCode(status)
                                           : ((status & 0x7f) != 0 ? status : (status >> 8) & 0xff);
        auto* agent = dynamic_cast<WKJobExecutionAgent*>(
            WKExecutionAgentBase::getExecutionAgent("otherbatch"));
        if (agent != nullptr) {
            for (int value : agent->getRetryExitValues()) {
                if (value == code) {
                    return kRetry;
                }
            }
        }
        return kRefused;
    }
    if (WKVYRSubmissionMarks::faultDue(false)) {
        logMessage(kSource, 3, "%s: killed after submitting <%s>", kFn, jobName.c_str());
        raise(SIGKILL);
    }
    if (events != nullptr) {
        events->processEemStatusMsg(reply);
    }
    return kQueued;
}
