#include "execution/WKLocalExternalExecution.h"

#include <mutex>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "execution/WKEemJobEventGenerator.h"
#include "execution/WKEemMessage.h"
#include "execution/WKEemPacketLocal.h"
#include "execution/WKLocalJobExecutionAgent.h"
#include "flow/WKEventGeneratorBase.h"

namespace {

const char* const kSource = "WKLocalExternalExecution";
const char* const kRun = "WKLocalExternalExecution::runCommand";
constexpr int kRefused = 104;

}  // namespace

WKLocalExternalExecution::WKLocalExternalExecution()
    : WKExternalExecutionBase("eem.local", WKEemPacketLocal::getInstance()) {}

Ref<WKExternalExecutionBase> WKLocalExternalExecution::getLocalExternalExecution() {
    // Never destroyed: a service thread may still hold it while the process ends.
    static std::once_flag made;
    static Ref<WKExternalExecutionBase>* runner = nullptr;
    std::call_once(
        made, [] { runner = new Ref<WKExternalExecutionBase>(new WKLocalExternalExecution()); });
    return *runner;
}

std::vector<std::string> WKLocalExternalExecution::execEnvironment() const {
    return configuredAssignments({&WKSettings::QN_PORT, &WKSettings::QN_WORK_DIR});
}

int WKLocalExternalExecution::runCommand(const std::string& command, std::string&, int, int,
                                         const std::string& jobName, const std::string& user,
                                         int operation) {
    logMessage(kSource, 8, "%s: invoked", kRun);
    MutexGuard guard(m_runnerLock);
    std::string logged = command;
    if (logged.empty() || logged.back() != '\n') {
        logged += '\n';
    }
    logMessage(kSource, 9, "%s: command = %s", kRun, logged.c_str());
    if (!ensureConnected(kRun)) {
        return kExchangeFailed;
    }
    WKEemMessage request;
    request.type = getMessageType(operation);
    request.jobInfo.jobName = jobName;
    request.jobInfo.user = user;
    request.jobInfo.command = command;
    request.jobInfo.timeout = WKLocalJobExecutionAgent::getLocalExecutionTimeout();
    WKEemMessage reply;
    if (exchangePacket(kRun, request, reply) != 0) {
        return kExchangeFailed;
    }
    logMessage(kSource, 9, "%s: Write command line ok, cc=%d, i=%d", kRun,
               static_cast<int>(command.size()), static_cast<int>(logged.size()));
    if (operation != 0) {
        return kQueued;
    }
    if (reply.response != WKEemMessage::RESPONSE_OK) {
        return kRefused;
    }
    Ref<WKEventGeneratorBase> generator = WKEventGeneratorBase::getEventGenerator("local");
    if (auto* local = dynamic_cast<WKEemJobEventGenerator*>(generator.get())) {
        local->processEemStatusMsg(reply);
    }
    return kQueued;
}
