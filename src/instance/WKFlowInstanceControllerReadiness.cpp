// Informing the waiting work items of an event, and the readiness of an item
// by its awaited events.
#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "event/WKEventDef.h"
#include "instance/WKFlowInstanceController.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
}  // namespace

void WKFlowInstanceController::informJobs(const Ref<WKEvent>&, bool) {
    notAvailable("WKFlowInstanceController::informJobs");
}

void WKFlowInstanceController::informJobArrays(const Ref<WKEvent>&, bool) {
    notAvailable("WKFlowInstanceController::informJobArrays");
}

void WKFlowInstanceController::informSubFlows(const Ref<WKEvent>&, bool) {
    notAvailable("WKFlowInstanceController::informSubFlows");
}

void WKFlowInstanceController::informFlowArrays(const Ref<WKEvent>&, bool) {
    notAvailable("WKFlowInstanceController::informFlowArrays");
}

bool WKFlowInstanceController::isReadyToSubmit(WKEventStateList* events,
                                               const std::string& combineType) {
    static const char* const kFn = "WKFlowInstanceController::isReadyToSubmit";
    if (events == nullptr || events->empty()) {
        logMessage(kSource, 7, "%s: null event list", kFn);
        return true;
    }
    bool ready = combineType != "Or";
    for (WKEventState& state : *events) {
        bool valid = state.m_received && state.m_event != nullptr && state.m_event->isValid();
        if (valid) {
            logMessage(kSource, 10, "%s: event valid ... ", kFn);
            if (combineType == "Or") {
                logMessage(kSource, 10, "%s: setting isReadyToGo to true", kFn);
                return true;
            }
            continue;
        }
        if (state.m_received && state.m_eventDef != nullptr && state.m_eventDef->isRepeatable()) {
            // An expired event is awaited anew: that takes a new subscription.
            notAvailable("WKFlowInstanceController::registerAndsubscribeEvent");
        }
        logMessage(kSource, 10, "%s: not valid ... ", kFn);
        if (combineType == "And") {
            logMessage(kSource, 10, "%s: setting isReadyToGo to false", kFn);
            return false;
        }
    }
    return ready;
}
