// Job array, flow and flow array events: ending items and moving the parent
// on.
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobArrayEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobNewHook.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {

const char* const kSource = "WKFlowInstanceController";

// Successors first, the end evaluated on End events only.
bool isDelayed(const WKFlowInstance& instance) {
    Ref<WKFlow> flow = instance.getFlow();
    return (flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowContinueDelay") ||
           instance.isIgnoreWaitingActivities();
}

// An event from before the instance's run began belongs to an earlier run:
// by the daemon's order of what happens where both know it, else by the
// second.
bool isStale(const WKEvent& event, const WKFlowInstance& instance) {
    return event.getTime().getTime() < instance.getStartTime().getTime() ||
           WKRunOrder::before(event.getOrder(), instance.getRunBegan());
}

// When the array ended: when its last element ended, as the batch system
// reported it, so that an end read late or again keeps its time; the
// event's own time when no element carries one.
WKDateTime arrayEndTime(const WKJobArrayInstanceInfo& record, const WKDateTime& otherwise) {
    const WKDateTime* latest = nullptr;
    for (const auto& element : record.m_mElements) {
        const WKDateTime& ended = element.second.m_finishTime;
        if (ended.getTime() > 0 && (latest == nullptr || ended.getTime() > latest->getTime())) {
            latest = &ended;
        }
    }
    return latest != nullptr ? *latest : otherwise;
}

// How an array whose elements have all ended ended: Done when every element
// is, Exit otherwise (and with none).
int arrayEndState(const WKJobArrayInstanceInfo& record, const char* fn) {
    if (record.m_mElements.empty()) {
        return WKJobState::Exit;
    }
    for (const auto& element : record.m_mElements) {
        if (element.second.m_state != WKJobState::Done) {
            logMessage(kSource, 9, "%s: status of job element(%d) is not DONE", fn, element.first);
            return WKJobState::Exit;
        }
    }
    return WKJobState::Done;
}

std::string definitionText(const WKEvent& event) {
    std::string text;
    if (event.getEventDef() != nullptr) {
        event.getEventDef()->getDefinition(text);
    }
    return text;
}

// The name without any parenthesised part: an array element's index.
std::string withoutIndexes(const std::string& name) {
    std::string plain;
    int depth = 0;
    for (char c : name) {
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            depth = depth > 0 ? depth - 1 : 0;
        } else if (depth == 0) {
            plain += c;
        }
    }
    return plain;
}

}  // namespace

WKFlowEventGenerator* WKFlowInstanceController::flowEventGenerator(const char* operation,
                                                                   int line) {
    // The registry keeps the generator as long as the daemon runs.
    return WKGeneratorLookup::require<WKFlowEventGenerator>(WKKinds::kFlow, operation, line).get();
}

void WKFlowInstanceController::processJobArrayEvent(WKJobArrayEvent* event) {
    static const char* const kFn = "WKFlowInstanceController::processJobArrayEvent";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || isStale(*event, *instance)) {
        return;
    }
    auto* definition = dynamic_cast<WKJobArrayEventDef*>(event->getEventDef().get());
    if (definition == nullptr) {
        logMessage(kSource, 7, "%s: got null pEventDef", kFn);
        return;
    }
    if (definition->isProxy()) {
        logMessage(kSource, 7, "fname: got proxy event, exited");
        return;
    }
    const std::string name = withoutIndexes(getShortName(definition->getItemName()));
    auto found = instance->getJobArrayMap().find(name);
    if (found == instance->getJobArrayMap().end()) {
        logMessage(kSource, 10, "%s: job %s in not a job array", kFn, name.c_str());
        return;
    }
    WKJobArrayInstanceInfo* record = found->second.get();
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKJobInstance> array = record->m_jobInstance;
    if (array == nullptr) {
        WKI18NMsg message(26122, 3);
        message << name;
        logMessage(kSource, 3, "%s: Line: %d %s", kFn, __LINE__, message.getText().c_str());
        throw WKCommonException(2, 3);
    }
    // Made from the element ends of a run the array has since begun anew.
    if (WKRunOrder::before(event->getOrder(), array->getRunBegan())) {
        logMessage(kSource, 7, "%s: event of an earlier run of <%s>, not applied", kFn,
                   name.c_str());
        return;
    }
    logMessage(kSource, 10, "%s: found array entry for %s", kFn, name.c_str());
    logMessage(kSource, 10, "%s: job state was <%d>", kFn, array->getState());
    // A missing flow generator fails here, under the handler's name.
    (void)flowEventGenerator(kFn, __LINE__);
    const int type = definition->getEventType();
    const bool delayed = isDelayed(*instance);
    const int state = array->getState();
    // Whether a run of the array alone by a user has just ended.
    bool aloneRunEnded = false;
    if (state == WKJobState::Done || state == WKJobState::Exit) {
        logMessage(kSource, 7, "%s: received event after job completed.", kFn);
        if (delayed && type == WKJobDepConstants::END) {
            evaluateFlowOnEvent(kFn, __LINE__);
        }
        // A recovering instance replays its events: they apply again.
        if (!instance->isRecovering()) {
            return;
        }
    }
    if (type == WKJobDepConstants::DONE || type == WKJobDepConstants::EXIT) {
        int ended = WKJobState::Done;
        if (type == WKJobDepConstants::EXIT) {
            ended = arrayEndState(*record, kFn);
        } else {
            logMessage(kSource, 7, "%s: got Done event: name: <%s>", kFn,
                       definition->getItemName().c_str());
        }
        array->setState(ended);
        array->setFinishTime(arrayEndTime(*record, event->getTime()));
        array->setEndOrder(event->getOrder() > 0 ? event->getOrder() : WKRunOrder::next());
        array->setCPUUsage(record->m_cpuUsage);
        array->setSwapUsage(record->m_swapUsage);
        array->setMemoryUsage(record->m_memoryUsage);
        array->setStatusCode(record->m_statusCode);
        captureArrayProvenance(*record);
        recordFinishedJob(array, record->m_rangeJobInstances);
        if (jobRunEndedHook()) {
            for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
                if (submission != nullptr) {
                    jobRunEndedHook()(submission->getName());
                }
            }
        }
        if (m_jobControl.m_subscriptionId > 0) {
            logMessage(kSource, 9, "%s: setting rootFlow to be complete", kFn);
            if (m_jobControl.m_rootFlowInstance != nullptr) {
                m_jobControl.m_rootFlowInstance->setCompleteFlag(true);
            }
            if (m_jobControl.hasOwnSubscription() &&
                !WKEventService::getEventService()->unsubscribe(m_jobControl.m_subscriptionId)) {
                WKI18NMsg message(26132, 3);
                message << m_jobControl.m_subscriptionId.load();
                logMessage(kSource, 3, "%s: %s", kFn, message.getText().c_str());
            }
            aloneRunEnded = true;
        }
    }
    sendJobUpdate(array, array->getName(), WKKinds::kJobArray, array->getState(), "",
                  array->getCPUUsage(), array->getFinishTime().toString(), array->getJobId(),
                  array->getStatusCode(), 0);
    if (m_jobControl.m_subscriptionId > 0) {
        // The array's run alone does not end the flow. Once it is over the
        // record lets go of it, so that neither the stored instance nor a
        // later run of the whole instance takes it for one still followed.
        if (aloneRunEnded) {
            m_jobControl.m_subscriptionId = 0;
            m_jobControl.m_rootFlowInstance = nullptr;
        }
        logMessage(kSource, 10, "%s: Finished ... ", kFn);
        return;
    }
    if (!delayed || type == WKJobDepConstants::END) {
        evaluateFlowOnEvent(kFn, __LINE__);
    }
}

void WKFlowInstanceController::recordJobArrayRunEnd(WKJobArrayInstanceInfo* record) {
    static const char* const kFn = "WKFlowInstanceController::recordJobArrayRunEnd";
    MutexGuard guard(m_lock);
    if (record == nullptr || record->m_jobInstance == nullptr) {
        return;
    }
    const Ref<WKJobInstance>& array = record->m_jobInstance;
    // The array as it ended, the instance left as it waits for its rerun.
    RunEnd end;
    end.state = arrayEndState(*record, kFn);
    end.statusCode = static_cast<int>(record->m_statusCode);
    end.started = array->getStartTime();
    end.finished = arrayEndTime(*record, WKDateTime::now());
    end.cpuUsage = record->m_cpuUsage;
    recordFinishedJob(array, record->m_rangeJobInstances, end);
}

void WKFlowInstanceController::captureArrayProvenance(WKJobArrayInstanceInfo& record) {
    Ref<WKFlowInstance> instance = holdOwner();
    WKFlowInstance* top = getMainFlowInstance();
    Ref<WKFlowInstance> stored;
    if (top == nullptr && instance != nullptr) {
        try {
            WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(instance->getId(),
                                                                                 stored);
        } catch (const WKCommonException& e) {
            e.log();
        }
        top = stored.get();
    }
    if (top == nullptr || top->isDraft()) {
        return;
    }
    const Ref<WKJob> job = record.m_jobInstance->getJob();
    const std::string type = job != nullptr ? job->getExecutionType() : std::string();
    // Batch and script jobs leave data behind.
    if (!WKKinds::has(type, WKKinds::kBatchOrScript)) {
        return;
    }
    record.m_jobInstance->captureDataProvenance();
    if (record.m_jobInstance->getState() == WKJobState::Done) {
        recordElementProvenance(&record);
    }
}

void WKFlowInstanceController::evaluateOnItemEnd(const Ref<WKFlowInstance>& instance, int type) {
    if (type != WKJobDepConstants::DONE && type != WKJobDepConstants::EXIT &&
        type != WKJobDepConstants::END) {
        return;
    }
    Ref<WKFlow> flow = instance->getFlow();
    const bool continueDelay =
        flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowContinueDelay";
    bool evaluate = false;
    if (!instance->hasTerminalNode()) {
        evaluate =
            (!isDelayed(*instance) || type == WKJobDepConstants::END) && !instance->isFinished();
    } else {
        evaluate = continueDelay && type == WKJobDepConstants::END;
    }
    if (evaluate) {
        evaluateFlowOnEvent("WKFlowInstanceController::evaluateOnItemEnd", __LINE__);
    }
}

void WKFlowInstanceController::processFlowArrayEvent(WKFlowArrayEvent* event) {
    static const char* const kFn = "WKFlowInstanceController::processFlowArrayEvent";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || isStale(*event, *instance)) {
        return;
    }
    logMessage(kSource, 10, "%s: entered, got event: \"%s\"", kFn, definitionText(*event).c_str());
    if (event->getEventDef() != nullptr && event->getEventDef()->isProxy()) {
        logMessage(kSource, 7, "%s: got proxy event, exited", kFn);
        return;
    }
    // A missing flow generator fails here, under the handler's name.
    (void)flowEventGenerator(kFn, __LINE__);
    const int type = event->getEventType();
    if (type != WKJobDepConstants::DONE && type != WKJobDepConstants::EXIT &&
        type != WKJobDepConstants::END) {
        logMessage(kSource, 10, "%s: finished, received unknown even type", kFn);
        return;
    }
    evaluateOnItemEnd(instance, type);
}

void WKFlowInstanceController::processFlowEvent(WKFlowEvent* event) {
    static const char* const kFn = "WKFlowInstanceController::processFlowEvent";
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || isStale(*event, *instance)) {
        return;
    }
    const std::string flowName = event->getFlowName();
    logMessage(kSource, 7, "processFlowEvent: got event %s", flowName.c_str());
    if (event->getEventDef() != nullptr && event->getEventDef()->isProxy()) {
        logMessage(kSource, 7, "%s: got proxy event, exited", kFn);
        return;
    }
    // A missing flow generator fails here, under the handler's name.
    (void)flowEventGenerator(kFn, __LINE__);
    const int type = event->getEventType();
    if (type != WKJobDepConstants::NEW) {
        evaluateOnItemEnd(instance, type);
        return;
    }
    Ref<WKFlowInstance> target;
    if (flowName == instance->getName()) {
        target = instance;
    } else {
        std::string defName = flowName;
        size_t colon = flowName.find(':');
        if (colon != std::string::npos) {
            defName = flowName.substr(colon + 1);
            logMessage(kSource, 10, "processFlowEvent: defName %s", defName.c_str());
        }
        auto found = instance->getSubFlowMap().find(defName);
        if (found != instance->getSubFlowMap().end()) {
            if (found->second == nullptr) {
                throw WKEngineException(2002, 3);
            }
            target = found->second->m_flowInstance;
        }
    }
    if (target == nullptr) {
        return;
    }
    if (target->getState() == WKFlowState::Waiting) {
        target->setStartTime(event->getTime());
        target->setState(WKFlowState::Running);
        if (!instance->isRecovering()) {
            recordFlowAction("Start flow", target, WKUser());
        }
    }
    // The flow exception generator's filters note the start; their answer
    // changes nothing here.
    try {
        Ref<WKEventGeneratorBase> exceptions =
            WKEventGeneratorBase::getEventGenerator(WKKinds::kFlowExcept);
        (void)exceptions->passedFilters(Ref<WKEvent>(event));
    } catch (const WKCommonException&) {
        // The registry has said what is missing.
    }
}
