// The texts of the mail about the start and end of an instance.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

bool WKFlowInstanceController::getMailContent(std::string&, int) {
    notAvailable("WKFlowInstanceController::getMailContent");
}

void WKFlowInstanceController::appendFailedItems(std::string&, int) {
    notAvailable("WKFlowInstanceController::appendFailedItems");
}
