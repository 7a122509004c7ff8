// Sub-flows that are web submission forms.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

int WKFlowInstanceController::prepareVarsForFlowBasedForm(int) {
    notAvailable("WKFlowInstanceController::prepareVarsForFlowBasedForm");
}
