// Killing the instance or any of its work items.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::kill(const WKUser&, bool) {
    notAvailable("WKFlowInstanceController::kill");
}

bool WKFlowInstanceController::killJob(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::killJob");
}

bool WKFlowInstanceController::killSubflow(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::killSubflow");
}

bool WKFlowInstanceController::killFlowArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::killFlowArray");
}

bool WKFlowInstanceController::searchAndKillJobArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::searchAndKillJobArray");
}

bool WKFlowInstanceController::killJobInfo(WKJobInstanceInfo*, const WKUser&) {
    notAvailable("WKFlowInstanceController::killJobInfo");
}

bool WKFlowInstanceController::killJobArray(WKJobArrayInstanceInfo*, const WKUser&) {
    notAvailable("WKFlowInstanceController::killJobArray");
}

bool WKFlowInstanceController::killSubFlowInfo(WKSubFlowInstanceInfo*, const WKUser&) {
    notAvailable("WKFlowInstanceController::killSubFlowInfo");
}

bool WKFlowInstanceController::killFlowArrayInfo(WKFlowArrayInstanceInfo*, const WKUser&) {
    notAvailable("WKFlowInstanceController::killFlowArrayInfo");
}

void WKFlowInstanceController::killJobInstance(const Ref<WKJobInstance>&, WKJobArrayInstanceInfo*) {
    notAvailable("WKFlowInstanceController::killJobInstance");
}
