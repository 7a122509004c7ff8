// Marking jobs and job arrays as start points of a rerun.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::setJobAsRerunStartPoint(const std::string&, int, const WKUser&,
                                                       const std::list<int>&) {
    notAvailable("WKFlowInstanceController::setJobAsRerunStartPoint");
}

void WKFlowInstanceController::unsetJobAsRerunStartPoint(const std::string&, int, const WKUser&) {
    notAvailable("WKFlowInstanceController::unsetJobAsRerunStartPoint");
}

void WKFlowInstanceController::setJobArrayAsRerunStartPoint(const std::string&, int, const WKUser&,
                                                            bool, const std::vector<int>&,
                                                            const std::list<int>&) {
    notAvailable("WKFlowInstanceController::setJobArrayAsRerunStartPoint");
}

void WKFlowInstanceController::unsetJobArrayAsRerunStartPoint(const std::string&, int,
                                                              const WKUser&) {
    notAvailable("WKFlowInstanceController::unsetJobArrayAsRerunStartPoint");
}

void WKFlowInstanceController::unsetJobArrayAsRerunStartPoint(const WKUser&) {
    notAvailable("WKFlowInstanceController::unsetJobArrayAsRerunStartPoint");
}
