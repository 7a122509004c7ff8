// Suspending and resuming the instance and its work items.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::suspend(const WKUser&) {
    notAvailable("WKFlowInstanceController::suspend");
}

void WKFlowInstanceController::resume(const WKUser&) {
    notAvailable("WKFlowInstanceController::resume");
}
