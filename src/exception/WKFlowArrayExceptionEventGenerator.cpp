/*
 * Sets the shared activity exception generator up for flow arrays and tells it which array an
 * event concerns and what happened to it.
 */
#include "exception/WKFlowArrayExceptionEventGenerator.h"

#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowArrayEventDef.h"

WKFlowArrayExceptionEventGenerator::WKFlowArrayExceptionEventGenerator()
    : WKActivityExceptionEventGenerator({"WKFlowArrayExceptionEventGenerator", "flowarray_except",
                                         WKFlowArrayEventDef::kGeneratorType, false, true}) {}

// An event of another class gives false and leaves activity and type as they were.
bool WKFlowArrayExceptionEventGenerator::readActivityEvent(WKEvent* event, std::string& activity,
                                                           int& type) const {
    auto* arrayEvent = dynamic_cast<WKFlowArrayEvent*>(event);
    if (arrayEvent == nullptr) {
        return false;
    }
    activity = arrayEvent->getFlowArrayName();
    type = arrayEvent->getEventType();
    return true;
}
