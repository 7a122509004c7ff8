#include "exception/WKJobArrayExceptionEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"

Ref<WKEventDef> WKJobArrayExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage("WKJobArrayExceptionEventGenerator", 7, "%s: <%s> exception events are not read yet",
               "WKJobArrayExceptionEventGenerator::parseEvent", text.c_str());
    throw WKCommonException(18, 3);
}

bool WKJobArrayExceptionEventGenerator::passedFilter(const Ref<WKEvent>&) {
    return true;
}
