// Job arrays: their element records and index lists, and running them whole,
// by element or for their exited elements.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::startJobArray() {
    notAvailable("WKFlowInstanceController::startJobArray");
}

void WKFlowInstanceController::runJobArray(WKJobArrayInstanceInfo*) {
    notAvailable("WKFlowInstanceController::runJobArray");
}

int WKFlowInstanceController::runJobArray(const std::string&, const Ref<WKFlowInstance>&, bool,
                                          bool, const WKUser&) {
    notAvailable("WKFlowInstanceController::runJobArray");
}

void WKFlowInstanceController::fillJobArrayInstanceInfoList_(const std::string&) {
    notAvailable("WKFlowInstanceController::fillJobArrayInstanceInfoList_");
}
