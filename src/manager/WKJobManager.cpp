/*
 * Passes requests on jobs, job arrays, subflows and flow arrays straight to the flow manager and
 * returns its answer as it comes. There is no lock, check or handler here, so an exception from
 * the flow manager reaches the caller. The methods go through flowManager(), and
 * setJobInstanceComplete() alone adds log lines and returns no code.
 */
#include "manager/WKJobManager.h"

#include "common/logMessage.h"
#include "manager/WKFlowManager.h"

namespace {
// Asked for on each call and not kept in a static, so no pointer stored here can outlive the
// manager it came from.
WKFlowManager* flowManager() {
    return WKFlowManager::getTaskweaveManager();
}
}  // namespace

int WKJobManager::runJobInstance(const WKUser& user, const std::string& job) {
    return flowManager()->runJobInstance(user, job);
}

int WKJobManager::runJobArrayInstance(const WKUser& user, const std::string& jobArray,
                                      bool runExitedElements) {
    return flowManager()->runJobArrayInstance(user, jobArray, runExitedElements);
}

int WKJobManager::killJobInstance(const WKUser& user, const std::string& job) {
    return flowManager()->killJobInstance(user, job);
}

int WKJobManager::killJobArrayInstance(const WKUser& user, const std::string& jobArray) {
    return flowManager()->killJobArrayInstance(user, jobArray);
}

int WKJobManager::killFlowArrayInstance(const WKUser& user, const std::string& flowArray) {
    return flowManager()->killFlowArrayInstance(user, flowArray);
}

int WKJobManager::killSubflowInstance(const WKUser& user, const std::string& subflow) {
    return flowManager()->killSubflowInstance(user, subflow);
}

int WKJobManager::holdJob(const WKUser& user, const std::string& job) {
    return flowManager()->holdJob(user, job);
}

int WKJobManager::releaseJob(const WKUser& user, const std::string& job) {
    return flowManager()->releaseJob(user, job);
}

int WKJobManager::holdJobArray(const WKUser& user, const std::string& jobArray) {
    return flowManager()->holdJobArray(user, jobArray);
}

int WKJobManager::releaseJobArray(const WKUser& user, const std::string& jobArray) {
    return flowManager()->releaseJobArray(user, jobArray);
}

// Here the one asking is `caller`, while `user` is a table. The three tables have the same type,
// so a swapped pair would still compile; keep the order user, environment, global.
int WKJobManager::getJobVarsInfo(const WKUser& caller, const std::string& job, VarsTable& user,
                                 VarsTable& environment, VarsTable& global) {
    return flowManager()->getJobVarsInfo(caller, job, user, environment, global);
}

int WKJobManager::getJobArrayVarsInfo(const WKUser& caller, const std::string& jobArray,
                                      VarsTable& user, VarsTable& environment, VarsTable& global) {
    return flowManager()->getJobArrayVarsInfo(caller, jobArray, user, environment, global);
}

void WKJobManager::setJobInstanceComplete(const WKUser& user, const std::string& jobPath,
                                          int64_t instanceId) {
    const char* label = "WKJobManager::setJobInstanceComplete";
    logMessage("WKJobManager", 8, "%s: Entered", label);
    // The flow manager takes the id before the path, the reverse of this method. If it throws, the
    // line below is not logged, so an Entered without a Finished marks a failed call.
    flowManager()->setJobComplete(user, static_cast<long>(instanceId), jobPath);
    logMessage("WKJobManager", 8, "%s: Finished", label);
}
