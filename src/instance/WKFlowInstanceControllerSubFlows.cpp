// Starting the ready sub-flows and flow arrays of the instance.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::startSubFlow() {
    notAvailable("WKFlowInstanceController::startSubFlow");
}

void WKFlowInstanceController::startFlowArray() {
    notAvailable("WKFlowInstanceController::startFlowArray");
}
