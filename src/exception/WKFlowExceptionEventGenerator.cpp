#include "exception/WKFlowExceptionEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"

Ref<WKEventDef> WKFlowExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage("WKFlowExceptionEventGenerator", 7, "%s: <%s> exception events are not read yet",
               "WKFlowExceptionEventGenerator::parseEvent", text.c_str());
    throw WKCommonException(18, 3);
}

bool WKFlowExceptionEventGenerator::passedFilter(const Ref<WKEvent>&) {
    return true;
}
