// Job array, flow and flow array events: ending items and moving the parent
// on.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::processJobArrayEvent(WKJobArrayEvent*) {
    notAvailable("WKFlowInstanceController::processJobArrayEvent");
}

void WKFlowInstanceController::processFlowEvent(WKFlowEvent*) {
    notAvailable("WKFlowInstanceController::processFlowEvent");
}

void WKFlowInstanceController::processFlowArrayEvent(WKFlowArrayEvent*) {
    notAvailable("WKFlowInstanceController::processFlowArrayEvent");
}
