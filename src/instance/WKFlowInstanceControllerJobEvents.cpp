// Job events: moving jobs and job array elements through their states.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::processJobEvent(WKJobEvent*) {
    notAvailable("WKFlowInstanceController::processJobEvent");
}
