#include "exception/WKJobArrayExceptionEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKExceptionType.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "instance/WKJobArrayInstanceInfo.h"

Ref<WKEventDef> WKJobArrayExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage("WKJobArrayExceptionEventGenerator", 7, "%s: <%s> exception events are not read yet",
               "WKJobArrayExceptionEventGenerator::parseEvent", text.c_str());
    throw WKCommonException(18, 3);
}

bool WKJobArrayExceptionEventGenerator::passedFilter(const Ref<WKEvent>&) {
    return true;
}

void WKJobArrayExceptionEventGenerator::generateStartfailCannotrunEvent(
    WKJobArrayInstanceInfo* record, int) {
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return;
    }
    std::string name = record->m_jobInstance->getName();
    name = name.substr(0, name.find('%'));
    for (int type : {WKExceptionType::StartFailed, WKExceptionType::CannotRun}) {
        Ref<WKEventDef> definition(new WKJobArrayExceptionEventDef(name, type, ""));
        WKEventService::getEventService()->publishEvent(
            Ref<WKEvent>(new WKJobArrayExceptionEvent(definition)));
    }
}
