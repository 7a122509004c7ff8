// Completing a dependency or a job by hand.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::setJobComplete(const std::string&, int, const WKUser&) {
    notAvailable("WKFlowInstanceController::setJobComplete");
}

void WKFlowInstanceController::completeDependency(const std::string&, const Ref<WKEventDef>&,
                                                  const WKUser&) {
    notAvailable("WKFlowInstanceController::completeDependency");
}
