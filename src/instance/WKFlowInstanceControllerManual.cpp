// Completing work by hand: one awaited event of one item marked received as
// if it had happened, or a job made Done by feeding the controller the job
// events of a whole run and publishing what other flows wait for.
#include <list>
#include <string>

#include "common/WKException.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventConditions.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// The execution types whose jobs a user may complete by hand.
bool mayComplete(const std::string& type) {
    return WKKinds::has(type, WKKinds::kCompletable);
}

// The job events of a whole run, in the order the batch system sends them.
std::list<Ref<WKEvent>> runEvents(const std::string& jobName) {
    using Type = WKJobEventDef::EventType;
    std::list<Ref<WKEvent>> events;
    for (int type : {Type::New, Type::Start, Type::Execute, Type::Done, Type::End}) {
        events.push_back(new WKJobEvent(jobName, type, WKKinds::kVyr, 0, 0, 0, 0, 0.0, 0.0, 0.0));
    }
    return events;
}
}  // namespace

void WKFlowInstanceController::completeDependency(const std::string& name,
                                                  const Ref<WKEventDef>& definition,
                                                  const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::completeDependency";
    std::string text = definition != nullptr ? definition->toString() : std::string();
    logMessage(kSource, 8, "%s: entered, item %s event %s", kFn, name.c_str(), text.c_str());
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    int state = instance->getState();
    if (instance->isFinished() || state == WKFlowState::Waiting ||
        state == WKFlowState::WaitSuspended) {
        logMessage(kSource, 9, "%s: Finished, flow finished or waiting", kFn);
        throw WKEngineException(2038, 3);
    }
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::FLOW, user.toString(), instance->getName(),
                        "User action: Complete dependency " + text + " for item " + name, ""));

    std::string given;
    if (definition != nullptr) {
        definition->getDefinition(given);
    }
    const std::string item = itemOfThisRun(*instance, name);
    bindToThisRun(*instance, item, definition);
    // An empty event stands for the definition completed by hand.
    const Ref<WKEvent> manual;
    try {
        if (WKJobInstanceInfo* job = findJobInfoByNameRecursive(item)) {
            informItem(manual, definition, job, instance, true);
            logMessage(kSource, 9, "%s: Finished, informed job", kFn);
        } else if (WKJobArrayInstanceInfo* array = findJobArrayInfoByNameRecursive(item)) {
            informItem(manual, definition, array, instance, true);
            logMessage(kSource, 9, "%s: Finished, informed job array", kFn);
        } else if (WKSubFlowInstanceInfo* subFlow = findSubFlowInfoByName(item)) {
            informItem(manual, definition, subFlow, instance, true);
            logMessage(kSource, 9, "%s: Finished, informed subflow", kFn);
        } else if (WKFlowArrayInstanceInfo* flowArray = findFlowArrayInfoByName(item)) {
            informItem(manual, definition, flowArray, instance, true);
            logMessage(kSource, 9, "%s: Finished, informed flow array", kFn);
        } else {
            logMessage(kSource, 8, "%s: Finished, item not found", kFn);
            throw WKEngineException(2034, 3) << name;
        }
    } catch (const WKEngineException& e) {
        // The item awaits nothing the definition names, or waits no more:
        // said with the definition as the client gave it, not as it was
        // bound here.
        if (e.getCode() != 2035 && e.getCode() != 2036) {
            throw;
        }
        throw WKEngineException(e.getCode(), e.getSeverity()) << given;
    }
}

bool WKFlowInstanceController::hasItemNamed(const std::string& name) {
    return findJobInfoByNameRecursive(name) != nullptr ||
           findJobArrayInfoByNameRecursive(name) != nullptr ||
           findSubFlowInfoByName(name) != nullptr || findFlowArrayInfoByName(name) != nullptr;
}

std::string WKFlowInstanceController::itemOfThisRun(WKFlowInstance& instance,
                                                    const std::string& name) {
    // A client names the item as this run does (1:root:f:item), as the flow
    // does (root:f:item), or within the flow (item, or sub:item below a
    // sub-flow); the first form that names an item of this run is it.
    if (hasItemNamed(name)) {
        return name;
    }
    const std::string runPrefix = std::to_string(instance.getId()) + ":";
    const Ref<WKFlow> flow = instance.getFlow();
    if (flow != nullptr &&
        name.compare(0, flow->getName().size() + 1, flow->getName() + ":") == 0 &&
        hasItemNamed(runPrefix + name)) {
        return runPrefix + name;
    }
    const std::string within = instance.getName() + ":" + name;
    return hasItemNamed(within) ? within : name;
}

void WKFlowInstanceController::bindToThisRun(WKFlowInstance& instance, const std::string& item,
                                             const Ref<WKEventDef>& definition) {
    // A definition that names what it waits for as the flow does
    // (Done(root:f:job)) is bound as the awaited ones were when the run was
    // made: by the run, or the sub-flow or element of it, that holds the
    // item. One that names it as this run does already is left as it is.
    if (definition == nullptr) {
        return;
    }
    const std::string runPrefix = std::to_string(instance.getId()) + ":";
    if (definition->getItemName().compare(0, runPrefix.size(), runPrefix) == 0) {
        return;
    }
    Ref<WKFlowInstance> holder;
    const size_t colon = item.rfind(':');
    if (colon != std::string::npos) {
        holder = findSubFlowByNameRecursive(item.substr(0, colon));
    }
    (holder != nullptr ? *holder : instance).modifyEventName(definition);
}

void WKFlowInstanceController::setJobComplete(const std::string& path, int position,
                                              const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::setJobComplete";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    logMessage(kSource, 8, "%s: Entering...", kFn);
    const long id = instance->getId();
    size_t start = position < 0 ? 0 : static_cast<size_t>(position);
    size_t colon = start <= path.size() ? path.find(':', start) : std::string::npos;

    if (colon != std::string::npos) {
        completeBelow(path, start, colon, user, *instance);
        return;
    }

    auto found = instance->getJobMap().find(path);
    if (found == instance->getJobMap().end() || found->second == nullptr ||
        found->second->m_jobInstance == nullptr) {
        logMessage(kSource, 7, "%s: could not find job <%s>", kFn, path.c_str());
        throw WKEngineException(2025, 3)
            << path << id << (start <= path.size() ? path.substr(start) : std::string());
    }
    Ref<WKJobInstance> job = found->second->m_jobInstance;
    if (job->getState() == WKJobState::Done) {
        logMessage(kSource, 7, "%s: job <%s> in flow <%ld> is already done", kFn, path.c_str(), id);
        throw WKEngineException(2026, 3) << path << id;
    }
    if (job->isOnHold()) {
        logMessage(kSource, 9, "%s: job is on hold", kFn);
        throw WKEngineException(2031, 3) << job->getName() << job->getName();
    }
    Ref<WKJob> definition = job->getJob();
    std::string type = definition != nullptr ? definition->getExecutionType() : std::string();
    if (!mayComplete(type)) {
        logMessage(kSource, 7, "%s: job <%s> in flow <%ld> is of type <%s>", kFn, path.c_str(), id,
                   type.c_str());
        throw WKEngineException(2028, 3) << path << id << type;
    }

    std::list<Ref<WKEvent>> events = runEvents(job->getName());
    recordJobAction(job, "User action: Complete job", user);
    job->reset();
    // The made-up events are of the run the reset has just begun.
    for (const Ref<WKEvent>& event : events) {
        event->setOrder(WKRunOrder::next());
    }
    // The made-up run must not evaluate the flow; the mark is taken back
    // afterwards, so that the job-control record still follows a later run
    // of the job alone (a rerun could not end otherwise).
    struct Restore {
        WKJobControlInfo& control;
        int saved;
        ~Restore() { control.m_subscriptionId = saved; }
    } restore{m_jobControl, m_jobControl.m_subscriptionId};
    m_jobControl.m_subscriptionId = WKJobControlInfo::kManuallyCompleted;

    Ref<WKEventGeneratorBase> generator = WKGeneratorLookup::find(WKKinds::kVyr);
    auto* conditions = dynamic_cast<WKJobEventConditions*>(generator.get());
    if (conditions == nullptr) {
        WKGeneratorLookup::missing(WKKinds::kVyr, kFn, __LINE__);
    }
    std::list<Ref<WKEvent>> proxies;
    for (const Ref<WKEvent>& event : events) {
        __inform(event, false);
        conditions->checkProxyEvent(proxies, event);
    }
    for (const Ref<WKEvent>& proxy : proxies) {
        WKEventService::getEventService()->publishEvent(proxy);
    }
    logMessage(kSource, 8, "%s: Finished...", kFn);
}

void WKFlowInstanceController::completeBelow(const std::string& path, size_t start, size_t colon,
                                             const WKUser& user, WKFlowInstance& instance) {
    static const char* const kFn = "WKFlowInstanceController::setJobComplete";
    const int next = static_cast<int>(colon + 1);
    std::string container = stripFlowArrayIndex(path.substr(0, colon));
    auto subFlow = instance.getSubFlowMap().find(container);
    if (subFlow != instance.getSubFlowMap().end() && subFlow->second != nullptr &&
        subFlow->second->m_flowInstance != nullptr) {
        subFlow->second->m_flowInstance->setJobComplete(path, next, user);
        logMessage(kSource, 8, "%s: Completed job \"%s\", Finished...", kFn, path.c_str());
        return;
    }
    auto flowArray = instance.getFlowArrayMap().find(container);
    if (flowArray != instance.getFlowArrayMap().end() && flowArray->second != nullptr &&
        flowArray->second->m_flowArrayInstance != nullptr) {
        logMessage(kSource, 10, "%s: searching for flow array \"%s\"", kFn, container.c_str());
        int index = 0;
        try {
            index = WKFlowArrayInstance::getIndexFromName(path.substr(0, colon));
        } catch (const WKEngineException&) {
            // No index: no element is named.
            index = 0;
        }
        logMessage(kSource, 10, "%s: searching for index %d", kFn, index);
        Ref<WKFlowInstance> element = flowArray->second->m_flowArrayInstance->getElement(index);
        if (element != nullptr) {
            element->setJobComplete(path, next, user);
            logMessage(kSource, 8, "%s: Completed job \"%s\", Finished...", kFn, path.c_str());
        }
        return;
    }
    logMessage(kSource, 7, "%s: failed to find subflow <%s> in <%s>", kFn, container.c_str(),
               path.c_str());
    throw WKEngineException(2025, 3)
        << path << instance.getId() << path.substr(start, colon - start);
}
