#include "exception/WKJobExceptionEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKExceptionType.h"
#include "event/WKJobExceptionEvent.h"
#include "event/WKJobExceptionEventDef.h"
#include "exception/WKExceptionRaiser.h"
#include "instance/WKJobInstance.h"

namespace {

void publish(const std::string& jobName, int type) {
    Ref<WKEventDef> definition(new WKJobExceptionEventDef(jobName, type, ""));
    WKEventService::getEventService()->publishEvent(
        Ref<WKEvent>(new WKJobExceptionEvent(definition)));
}

}  // namespace

WKExecutionAgentBase::ExceptionRaiser WKJobExceptionEventGenerator::raiser() {
    return makeExceptionRaiser<WKJobExceptionEventGenerator>(
        WKJobExceptionEventDef::kGeneratorType);
}

Ref<WKEventDef> WKJobExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage("WKJobExceptionEventGenerator", 7, "%s: <%s> exception events are not read yet",
               "WKJobExceptionEventGenerator::parseEvent", text.c_str());
    throw WKCommonException(18, 3);
}

bool WKJobExceptionEventGenerator::startFailedExcepiton(const Ref<WKJobInstance>& job, int) {
    const std::string name = job->getName();
    return m_startRetries.countFailure(
        name, [&] { publish(name, WKExceptionType::CannotRun); },
        [&] { publish(name, WKExceptionType::StartFailed); });
}

void WKJobExceptionEventGenerator::cannotRunException(const Ref<WKJobInstance>& job, int) {
    publish(job->getName(), WKExceptionType::CannotRun);
}
