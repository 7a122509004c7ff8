// Handing ready jobs to their execution agents, and a user's run of one job.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::startJob() {
    notAvailable("WKFlowInstanceController::startJob");
}

int WKFlowInstanceController::runJob(const std::string&, const Ref<WKFlowInstance>&, bool,
                                     const WKUser&) {
    notAvailable("WKFlowInstanceController::runJob");
}

void WKFlowInstanceController::runJob(const Ref<WKJobInstance>&) {
    notAvailable("WKFlowInstanceController::runJob");
}
