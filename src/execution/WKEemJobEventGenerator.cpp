#include "execution/WKEemJobEventGenerator.h"

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>

#include "batchlib/events/jobStatus.h"
#include "common/WKStringTokenizer.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKJobInstance.h"

namespace {
const char* const kSource = "WKEemJobEventGenerator";
}

WKEemJobEventGenerator::WKEemJobEventGenerator(const std::string& generatorName)
    : WKJobEventGenerator(generatorName) {}

void WKEemJobEventGenerator::checkProxyEvent(std::list<Ref<WKEvent>>& events,
                                             const Ref<WKEvent>& event) {
    Ref<WKEventGeneratorBase> batch = WKEventGeneratorBase::getEventGenerator("vyr");
    auto* follower = dynamic_cast<WKJobEventGenerator*>(batch.get());
    if (follower == this) {
        WKJobEventGenerator::checkProxyEvent(events, event);
    } else if (follower != nullptr) {
        follower->checkProxyEvent(events, event);
    }
}

int WKEemJobEventGenerator::getJobStatus(const Ref<WKJobInstance>& job, int waitStatus) {
    static const char* const kFn = "WKEemJobEventGenerator::getJobStatus";
    const std::string name = job != nullptr ? job->getName() : std::string();
    if (WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0) {
        logMessage(kSource, 8, "%s: Job %s is successfully done", kFn, name.c_str());
        return kDoneStatus;
    }
    Ref<WKJob> definition = job != nullptr ? job->getJob() : Ref<WKJob>();
    if (!WIFEXITED(waitStatus) || definition == nullptr) {
        return kExitStatus;
    }
    const std::string codes = definition->getAttribute("NonZeroSuccessExitCodes");
    if (codes.empty()) {
        return kExitStatus;
    }
    std::string substituted;
    std::list<std::string> missing;
    (void)WKVariableMgr::getVariableMgr()->substituteVariables(name, codes, substituted, missing,
                                                               codes, false, false, false);
    const int code = WEXITSTATUS(waitStatus);
    logMessage(kSource, 10, "%s: nonZeroCodes is %s, theCode is %d", kFn, substituted.c_str(),
               code);
    std::list<std::string> tokens;
    WKStringTokenizer::split(substituted, tokens, " ");
    for (const std::string& token : tokens) {
        if (token.empty()) {
            break;
        }
        const int value = atoi(token.c_str());
        if (value >= 1 && value <= 255 && value == code) {
            logMessage(kSource, 8, "%s: Job %s is successfully done", kFn, name.c_str());
            return kDoneStatus;
        }
    }
    return kExitStatus;
}

void WKEemJobEventGenerator::publishEvents(const std::list<Ref<WKEvent>>& events) {
    std::list<Ref<WKEvent>> out;
    for (const Ref<WKEvent>& event : events) {
        auto* definition = dynamic_cast<WKJobEventDef*>(event->getEventDef().get());
        if (definition == nullptr) {
            continue;
        }
        if (passedFilters(event)) {
            setEventSource(event, definition->getItemName());
            out.push_back(event);
            checkProxyEvent(out, event);
        }
        if (definition->getEventType() == WKJobEventDef::End) {
            processVarFile(definition->getItemName(), 0);
        }
    }
    if (WKFlowExceptionHandlerManager* handlers = WKFlowExceptionHandlerManager::getInstance()) {
        for (const Ref<WKEvent>& event : out) {
            (void)handlers->passedFilter(event);
        }
    }
    WKEventService::getEventService()->publish(out);
}

void WKEemJobEventGenerator::appendExitConditions(const std::string& jobName, int jobId,
                                                  int jobStatus, int waitStatus, bool done,
                                                  std::list<Ref<WKEvent>>& events) {
    jobStatusRec record;
    std::memset(&record, 0, sizeof(record));
    record.jobId = jobId;
    record.jStatus = jobStatus;
    record.exitStatus = waitStatus;
    const int mode = done ? kDoneMode : kExitMode;
    (void)checkExitCondition(jobName, record, events, mode);
    Ref<WKEventGeneratorBase> batch = WKEventGeneratorBase::getEventGenerator("vyr");
    auto* follower = dynamic_cast<WKJobEventGenerator*>(batch.get());
    if (follower != nullptr && follower != this) {
        (void)follower->checkExitCondition(jobName, record, events, mode);
    }
}
