// Sub-flows that are web submission forms: when such a sub-flow starts, the
// portal's form named after its flow is submitted for the instance's owner,
// with the flow's attributes as the form's fields. A form that cannot be
// submitted ends the sub-flow in Exit with status 127 before any of its work
// items runs.
#include <ctime>
#include <list>
#include <map>
#include <string>

#include "common/WKDateTime.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKCrypto.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"

namespace {
const char* const kSource = "WKFlowInstanceController";

// The status code of a sub-flow whose form could not be submitted.
constexpr int kFormExitCode = 127;

// What the portal's client said, for the history: after its first ":", and
// only the first line of that.
std::string failureReason(const std::string& reply) {
    size_t colon = reply.find(':');
    std::string reason = colon == std::string::npos ? reply : reply.substr(colon + 1);
    reason = reason.substr(0, reason.find('\r'));
    return reason.substr(0, reason.find('\n'));
}
}  // namespace

int WKFlowInstanceController::prepareVarsForFlowBasedForm(int instanceId) {
    static const char* const kFn = "WKFlowInstanceController::prepareVarsForFlowBasedForm()";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return 0;
    }
    Ref<WKFlow> flow = instance->getFlow();
    std::string formName = flow != nullptr ? flow->getName() : std::string();
    std::string name = instance->getName();
    size_t colon = name.find(':');
    std::string shortName = colon == std::string::npos ? name : name.substr(colon + 1);
    std::string owner = instance->getOwner();

    if (owner.empty()) {
        logMessage(kSource, 3, "%s: The owner of form %s is empty.", kFn, formName.c_str());
        setFlowBasedSubmissionFormExit();
        return 0;
    }

    // The token stands for the owner at the portal: it goes to the portal's
    // client and nowhere else, neither into the log nor into the history.
    std::string token;
    std::string plain = owner + ":" + std::to_string(static_cast<long>(::time(nullptr)));
    if (WKCrypto::marshalChannel(plain, token) != 0) {
        logMessage(kSource, 3, "%s: Failed to encrypt token for %s:%s.", kFn, owner.c_str(),
                   formName.c_str());
        setFlowBasedSubmissionFormExit();
        return 0;
    }
    // The channel text ends in its NUL, which has no place in an argument.
    while (!token.empty() && token.back() == '\0') {
        token.pop_back();
    }

    std::map<std::string, std::string> variables;
    std::list<std::string> attributeNames;
    if (flow != nullptr) {
        flow->getAttributeNames(attributeNames);
    }
    attributeNames.sort();
    WKVariableMgr* variableMgr = WKVariableMgr::getVariableMgr();
    for (const std::string& attribute : attributeNames) {
        const std::string value = flow->getAttribute(attribute);
        std::string substituted;
        std::list<std::string> missing;
        if (variableMgr->substituteVariables(name, value, substituted, missing, value, false, false,
                                             false) != WKVariableMgr::kResolved) {
            logMessage(kSource, 4, "%s: Failed to substitute %s=%s for from %s:%s", kFn,
                       attribute.c_str(), value.c_str(), owner.c_str(), formName.c_str());
        }
        if (!substituted.empty()) {
            variables[attribute] = substituted;
        }
    }
    variables["FLOW_ID"] = std::to_string(instanceId);

    logMessage(kSource, 7, "%s: The form %s:%s will be submitted.", kFn, owner.c_str(),
               formName.c_str());
    std::string reply;
    if (submitHNXTemplateForm(formName, token, true, variables, reply, shortName)) {
        logMessage(kSource, 7, "%s: The form %s:%s was submitted..", kFn, owner.c_str(),
                   formName.c_str());
        return 1;
    }
    WKHistoryLogBase::getHistoryLog()->logHistory(WKHistoryRecord(
        WKHistoryRecord::FLOW, owner, name, "Fail to submit form", failureReason(reply)));
    setFlowBasedSubmissionFormExit();
    return 0;
}

void WKFlowInstanceController::setFlowBasedSubmissionFormExit() {
    static const char* const kFn = "WKFlowInstanceController::setFlowBasedSubmissionFormExit";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    logMessage(kSource, 7, "%s: the flow based submission form exit", kFn);
    instance->setStatusCode(kFormExitCode);
    instance->setState(WKFlowState::Exit);
    instance->setFinishTime(WKDateTime::now());
    recordFinishedFlow(instance);
    sendSubFlowStateUpdate(instance);
}
