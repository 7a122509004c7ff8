// A changed flow definition for a running instance.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

bool WKFlowInstanceController::updateDefinition(const Ref<WKFlow>&, const Ref<WKFlowInstance>&) {
    notAvailable("WKFlowInstanceController::updateDefinition");
}
