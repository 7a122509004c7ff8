#include "execution/WKOtherBatchExternalExecution.h"

#include <signal.h>

#include <algorithm>
#include <map>
#include <vector>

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

int WKOtherBatchExternalExecution::request(const std::string& command, const std::string& jobName,
                                           const std::string& user, int operation,
                                           const std::map<std::string, std::string>& properties,
                                           WKEemMessage& reply) {
    static const char* const kFn = "WKOtherBatchExternalExecution::runCommand";
    logMessage(kSource, 8, "%s: invoked", kFn);
    MutexGuard guard(m_runnerLock);
    logMessage(kSource, 9, "%s: command = %s", kFn, command.c_str());
    const int connected = connectMonitor(kFn);
    if (connected != 0) {
        return connected;
    }
    WKEemMessage message;
    message.type = getMessageType(operation);
    message.jobInfo.jobName = jobName;
    message.jobInfo.user = user;
    message.jobInfo.properties = properties;
    const size_t blank = command.find(' ');
    if (blank == std::string::npos) {
        message.jobInfo.command = command;
    } else {
        message.jobInfo.command = command.substr(0, blank);
        message.jobInfo.properties["LocalCommandPath"] = command.substr(blank + 1);
    }
    if (exchangePacket(kFn, message, reply) != 0) {
        return kExchangeFailed;
    }
    logMessage(kSource, 9, "%s: Write command line ok, cc=%d, i=%d", kFn,
               static_cast<int>(command.size()), static_cast<int>(command.size()));
    return 0;
}

int WKOtherBatchExternalExecution::connectMonitor(const char* operation) {
    checkConnection();
    if (!isConnected()) {
        // Settings mended since the last start take effect with this one.
        WKOtherBatchConf conf(m_batchName);
        if (!conf.readFiles()) {
            logMessage(kSource, 7, "%s: Can not find the batch system %s configration.", operation,
                       m_batchName.c_str());
            return kRefused;
        }
        if (!startExternalExecutionProcess()) {
            logMessage(kSource, 7, "%s: Failed to start external execution process", operation);
            return kRefused;
        }
    }
    if (!isConnected()) {
        WKI18NMsg msg(26197, 3);
        msg << 142;
        logMessage(kSource, 3, "%s: %s", operation, msg.getText().c_str());
        return kExchangeFailed;
    }
    return 0;
}

namespace {

WKOtherBatchJobEventGenerator* otherBatchEvents() {
    Ref<WKEventGeneratorBase> generator;
    try {
        generator = WKEventGeneratorBase::getEventGenerator("otherbatch");
    } catch (const WKException& e) {
        e.log();
    }
    // The registry keeps the generator for the whole run.
    return dynamic_cast<WKOtherBatchJobEventGenerator*>(generator.get());
}

}  // namespace

int WKOtherBatchExternalExecution::exchange(const std::string& command, const std::string& jobName,
                                            const std::string& user, int operation,
                                            const std::map<std::string, std::string>& properties) {
    static const char* const kFn = "WKOtherBatchExternalExecution::runCommand";
    WKEemMessage reply;
    const int code = request(command, jobName, user, operation, properties, reply);
    if (code != 0) {
        return code;
    }
    if (operation != 0) {
        return kQueued;
    }
    WKOtherBatchJobEventGenerator* events = otherBatchEvents();
    if (reply.response != WKEemMessage::RESPONSE_OK) {
        // The monitor could not ask the system whether the job is there.
        if (reply.jobInfo.getProperty("RetryLater") == "yes") {
            return kRetry;
        }
        const int status = reply.jobInfo.exitStatus;
        const int exitCode = events != nullptr
                                 ? events->getExitCode(status)
                                 : ((status & 0x7f) != 0 ? status : (status >> 8) & 0xff);
        auto* agent = dynamic_cast<WKJobExecutionAgent*>(
            WKExecutionAgentBase::getExecutionAgent("otherbatch"));
        if (agent != nullptr) {
            for (int value : agent->getRetryExitValues()) {
                if (value == exitCode) {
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

WKOtherBatchExternalExecution::Follow WKOtherBatchExternalExecution::followJob(
    const std::string& jobName, const std::string& user, int jobId, const std::string& knownState) {
    return followJobs({Taken{jobName, user, jobId, knownState}}).front();
}

WKEemMessage WKOtherBatchExternalExecution::followRequest(const Taken& job) {
    WKEemMessage message;
    message.type = getMessageType(0);
    message.jobInfo.jobName = job.jobName;
    message.jobInfo.user = job.user;
    // No script: the monitor runs nothing for it.
    message.jobInfo.properties = {{"FollowJobId", std::to_string(job.jobId)},
                                  {"FollowState", job.knownState}};
    return message;
}

std::vector<WKOtherBatchExternalExecution::Follow> WKOtherBatchExternalExecution::followJobs(
    const std::vector<Taken>& jobs) {
    static const char* const kFn = "WKOtherBatchExternalExecution::followJob";
    std::vector<Follow> outcomes(jobs.size(), Follow::kLater);
    std::vector<WKEemMessage> replies(jobs.size());
    size_t answered = 0;
    {
        MutexGuard guard(m_runnerLock);
        if (connectMonitor(kFn) != 0) {
            return outcomes;
        }
        // Sent in groups the pipes hold whole both ways: the monitor answers
        // a group only once it has read it, and none of its answers waits
        // on a pipe that nobody reads.
        constexpr size_t kGroup = 32;
        for (size_t from = 0; from < jobs.size() && isConnected(); from += kGroup) {
            const size_t to = std::min(jobs.size(), from + kGroup);
            size_t sent = from;
            while (sent < to && sendPacket(kFn, followRequest(jobs[sent])) == 0) {
                ++sent;
            }
            while (answered < sent && receivePacket(kFn, replies[answered]) == 0) {
                ++answered;
            }
            if (answered < to) {
                break;
            }
        }
    }
    // The answers are taken up once the monitor is free for other requests.
    for (size_t n = 0; n < answered; ++n) {
        outcomes[n] = followed(jobs[n], replies[n]);
    }
    return outcomes;
}

WKOtherBatchExternalExecution::Follow WKOtherBatchExternalExecution::followed(
    const Taken& job, const WKEemMessage& reply) {
    static const char* const kFn = "WKOtherBatchExternalExecution::followJob";
    WKOtherBatchJobEventGenerator* events = otherBatchEvents();
    if (reply.response == WKEemMessage::RESPONSE_OK) {
        logMessage(kSource, 7, "%s: job %s (%d) of the batch system %s is followed, found %s", kFn,
                   job.jobName.c_str(), job.jobId, m_batchName.c_str(),
                   WKEemJobInfo::stateToString(reply.jobInfo.state));
        if (events != nullptr) {
            events->processFollowedStatus(reply);
        }
        return Follow::kFollowed;
    }
    if (reply.jobInfo.getProperty("RetryLater") == "yes") {
        logMessage(kSource, 5,
                   "%s: the batch system %s cannot be asked for job %s (%d) now; asked again later",
                   kFn, m_batchName.c_str(), job.jobName.c_str(), job.jobId);
        return Follow::kLater;
    }
    if (reply.jobInfo.getProperty("NotKnown") == "yes") {
        if (events != nullptr) {
            events->processLostJob(job.jobName, job.jobId, m_batchName);
        }
        return Follow::kFollowed;
    }
    logMessage(kSource, 3,
               "%s: the monitor of the batch system %s does not follow job %s (%d), taken before "
               "the daemon started; it is left as it is",
               kFn, m_batchName.c_str(), job.jobName.c_str(), job.jobId);
    return Follow::kRefused;
}
