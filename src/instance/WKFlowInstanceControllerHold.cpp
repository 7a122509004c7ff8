// Holding and releasing waiting jobs and job arrays.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

int WKFlowInstanceController::releaseJob(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::releaseJob");
}

int WKFlowInstanceController::holdJob(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::holdJob");
}

int WKFlowInstanceController::releaseJobArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::releaseJobArray");
}

int WKFlowInstanceController::holdJobArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::holdJobArray");
}
