// Registering the events that the instance and its work items need with their
// generators, subscribing to them, and the manual jobs.
//
// Not built yet: each operation refuses with WKEngineException 2090.
#include "instance/WKFlowInstanceController.h"

void WKFlowInstanceController::registerEventsForJobs() {
    notAvailable("WKFlowInstanceController::registerEventsForJobs");
}

void WKFlowInstanceController::registerEventsForJobArrays() {
    notAvailable("WKFlowInstanceController::registerEventsForJobArrays");
}

void WKFlowInstanceController::registerEventsForSubFlows() {
    notAvailable("WKFlowInstanceController::registerEventsForSubFlows");
}

void WKFlowInstanceController::registerEventsForFlowArrays() {
    notAvailable("WKFlowInstanceController::registerEventsForFlowArrays");
}

void WKFlowInstanceController::registerManualJobs() {
    notAvailable("WKFlowInstanceController::registerManualJobs");
}
