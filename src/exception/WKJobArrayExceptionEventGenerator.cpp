#include "exception/WKJobArrayExceptionEventGenerator.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKExceptionType.h"
#include "event/WKJobArrayExceptionEvent.h"
#include "event/WKJobArrayExceptionEventDef.h"
#include "exception/WKExceptionRaiser.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"

Ref<WKEventDef> WKJobArrayExceptionEventGenerator::parseEvent(const std::string& text) {
    logMessage("WKJobArrayExceptionEventGenerator", 7, "%s: <%s> exception events are not read yet",
               "WKJobArrayExceptionEventGenerator::parseEvent", text.c_str());
    throw WKCommonException(18, 3);
}

bool WKJobArrayExceptionEventGenerator::passedFilter(const Ref<WKEvent>&) {
    return true;
}

namespace {

// The job array of an element list's name: the text before its first "%".
std::string jobArrayName(const std::string& name) {
    return name.substr(0, name.find('%'));
}

void publish(const std::string& arrayName, int type) {
    Ref<WKEventDef> definition(new WKJobArrayExceptionEventDef(arrayName, type, ""));
    WKEventService::getEventService()->publishEvent(
        Ref<WKEvent>(new WKJobArrayExceptionEvent(definition)));
}

}  // namespace

WKExecutionAgentBase::ExceptionRaiser WKJobArrayExceptionEventGenerator::raiser() {
    return makeExceptionRaiser<WKJobArrayExceptionEventGenerator>(
        WKJobArrayExceptionEventDef::kGeneratorType);
}

void WKJobArrayExceptionEventGenerator::generateStartfailCannotrunEvent(
    WKJobArrayInstanceInfo* record, int) {
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return;
    }
    const std::string name = jobArrayName(record->m_jobInstance->getName());
    for (int type : {WKExceptionType::StartFailed, WKExceptionType::CannotRun}) {
        publish(name, type);
    }
}

bool WKJobArrayExceptionEventGenerator::startFailedExcepiton(const Ref<WKJobInstance>& job, int) {
    const std::string name = job->getName();
    const std::string array = jobArrayName(name);
    return m_startRetries.countFailure(
        name, [&] { publish(array, WKExceptionType::CannotRun); },
        [&] { publish(array, WKExceptionType::StartFailed); });
}

void WKJobArrayExceptionEventGenerator::cannotRunException(const Ref<WKJobInstance>& job, int) {
    publish(jobArrayName(job->getName()), WKExceptionType::CannotRun);
}
