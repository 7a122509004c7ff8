// Rerun and reset of an instance, flowing branches, overlap paths and the
// rerun permission.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::rerun() {
    notAvailable("WKFlowInstanceController::rerun");
}

void WKFlowInstanceController::reset() {
    notAvailable("WKFlowInstanceController::reset");
}

void WKFlowInstanceController::resetForRerun() {
    notAvailable("WKFlowInstanceController::resetForRerun");
}

bool WKFlowInstanceController::resetExitElements(bool) {
    notAvailable("WKFlowInstanceController::resetExitElements");
}

void WKFlowInstanceController::rerunFromExit(const std::string&, bool) {
    notAvailable("WKFlowInstanceController::rerunFromExit");
}

bool WKFlowInstanceController::canRerun(int, std::string&) {
    notAvailable("WKFlowInstanceController::canRerun");
}

bool WKFlowInstanceController::anyRerunSet() {
    notAvailable("WKFlowInstanceController::anyRerunSet");
}

void WKFlowInstanceController::setRerunRecursively(bool) {
    notAvailable("WKFlowInstanceController::setRerunRecursively");
}

bool WKFlowInstanceController::jobHasExecHost(const std::string&) {
    notAvailable("WKFlowInstanceController::jobHasExecHost");
}
