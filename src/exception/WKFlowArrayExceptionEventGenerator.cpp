#include "exception/WKFlowArrayExceptionEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"

Ref<WKEventDef> WKFlowArrayExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage("WKFlowArrayExceptionEventGenerator", 7,
               "%s: <%s> exception events are not read yet",
               "WKFlowArrayExceptionEventGenerator::parseEvent", text.c_str());
    throw WKCommonException(18, 3);
}

bool WKFlowArrayExceptionEventGenerator::passedFilter(const Ref<WKEvent>&) {
    return true;
}
