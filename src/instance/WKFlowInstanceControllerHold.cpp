// Holding and releasing waiting jobs and job arrays. A held item is not
// submitted when its dependencies are met; releasing it submits it at once
// when the instance runs and its dependencies already are. An item that is
// not in this instance is looked for in the sub-flows and flow array
// elements below, and the request is handed to the instance that has it.
//
// The job exception generator stops watching a held job and watches it
// again on release; without one those steps are skipped.
#include <string>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKEvent.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobExceptionHandlers.h"
#include "instance/WKJobExceptionWatch.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";

std::string executionType(const Ref<WKJobInstance>& job) {
    Ref<WKJob> definition = job->getJob();
    return definition != nullptr ? definition->getExecutionType() : std::string();
}

// Jobs of these types may be held; job arrays too, except forms.
bool mayHold(const std::string& type, bool jobArray) {
    return WKKinds::has(type, jobArray ? WKKinds::kHoldableInArray : WKKinds::kHoldable);
}

// "Or": one awaited event received and still valid; "And" (or none given)
// all of them.
bool dependenciesMet(const WKEventStateList& events, const std::string& combineType) {
    bool any = !WKEventsDefListType::needsAll(combineType);
    for (const WKEventState& state : events) {
        bool satisfied = state.m_received && state.m_event != nullptr && state.m_event->isValid();
        if (any && satisfied) {
            return true;
        }
        if (!any && !satisfied) {
            return false;
        }
    }
    return !any;
}

bool hasDependencies(const WKEventStateListPtr& events) {
    return events != nullptr && !events->empty();
}

// A job of a type that may not be held: WKEngineException 2054.
void requireHoldable(const char* operation, const Ref<WKJobInstance>& job, bool jobArray) {
    std::string type = executionType(job);
    if (!mayHold(type, jobArray)) {
        logMessage(kSource, 7, "%s: unsupported job type %s", operation, type.c_str());
        throw WKEngineException(2054, 3);
    }
}

// The job (job array) instance of a record; WKEngineException 2002 when the
// record has none.
template <class Record>
Ref<WKJobInstance> jobOf(const Record& record) {
    if (record.m_jobInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    return record.m_jobInstance;
}

[[noreturn]] void throwNotFound(const char* operation, const std::string& name,
                                const WKFlowInstance& instance) {
    logMessage(kSource, 7, "%s: could not find job <%s>", operation, name.c_str());
    throw WKEngineException(2025, 3) << name << instance.getId() << name;
}

Ref<WKJobExceptionWatch> jobExceptions() {
    return WKGeneratorLookup::ofClass<WKJobExceptionWatch>(WKKinds::kJobExcept);
}
}  // namespace

int WKFlowInstanceController::holdJob(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::holdJob";
    return actOnItem(
        kFn, name, user, &WKFlowInstance::holdJob, 2055, [&](WKFlowInstance& instance, bool& here) {
            Ref<WKJobInstance> job = getJobPtrByName(name);
            here = job != nullptr;
            if (!here) {
                return 0;
            }
            WKJobInstanceInfo* record = getJobInfoByName(name);
            if (record == nullptr) {
                throwNotFound(kFn, name, instance);
            }
            requireHoldable(kFn, job, false);
            recordJobAction(job, "User action: Hold job", user);
            if (job->getState() != WKJobState::Waiting || job->isOnHold() || record->m_submitted) {
                logMessage(kSource, 7, "%s: job %s not in waiting state", kFn, name.c_str());
                return 0;
            }
            job->hold();
            if (Ref<WKJobExceptionWatch> exceptions = jobExceptions()) {
                exceptions->unregisterJob(job->getName());
            }
            return 1;
        });
}

int WKFlowInstanceController::holdJobArray(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::holdJobArray";
    return actOnItem(
        kFn, name, user, &WKFlowInstance::holdJobArray, 2055, [&](WKFlowInstance&, bool& here) {
            WKJobArrayInstanceInfo* record = getJobArrayInfoByName(stripFlowArrayIndex(name));
            here = record != nullptr;
            if (!here) {
                return 0;
            }
            Ref<WKJobInstance> array = jobOf(*record);
            requireHoldable(kFn, array, true);
            if (array->isOnHold() || array->getState() != WKJobState::Waiting ||
                record->m_submitted) {
                logMessage(kSource, 7, "%s: job %s not in waiting state", kFn, name.c_str());
                return 0;
            }
            recordJobAction(array, "User action: Hold job", user);
            array->hold();
            return 1;
        });
}

int WKFlowInstanceController::releaseJob(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::releaseJob";
    return actOnItem(kFn, name, user, &WKFlowInstance::releaseJob, 2056,
                     [&](WKFlowInstance& instance, bool& here) {
                         WKJobInstanceInfo* record = getJobInfoByName(name);
                         here = record != nullptr;
                         if (!here) {
                             return 0;
                         }
                         Ref<WKJobInstance> job = jobOf(*record);
                         int released = releaseHeld(kFn, name, job, instance, user);
                         Ref<WKJobExceptionWatch> exceptions = jobExceptions();
                         if (released != kNotHeld && exceptions != nullptr) {
                             exceptions->registerJob(job->getName(), record->m_pEvents.get(),
                                                     record->m_CombineType);
                             // The hold dropped the Overrun and Underrun
                             // watches of the job's handlers with the job.
                             if (WKJobExceptionHandlers* handlers = WKJobExceptionHandlers::get()) {
                                 handlers->registerEventsAgain(job->getName());
                             }
                         }
                         if (released != kReleasedToSubmit) {
                             return released == kNotHeld ? 0 : 1;
                         }
                         if (!hasDependencies(record->m_pEvents) ||
                             (dependenciesMet(*record->m_pEvents, record->m_CombineType) &&
                              !instance.isRecovering())) {
                             submitToExecAgent(job->getName(), job);
                             record->m_submitted = true;
                         }
                         return 1;
                     });
}

int WKFlowInstanceController::releaseJobArray(const std::string& name, const WKUser& user) {
    static const char* const kFn = "WKFlowInstanceController::releaseJobArray";
    return actOnItem(
        kFn, name, user, &WKFlowInstance::releaseJobArray, 2056,
        [&](WKFlowInstance& instance, bool& here) {
            WKJobArrayInstanceInfo* record = getJobArrayInfoByName(stripFlowArrayIndex(name));
            here = record != nullptr;
            if (!here) {
                return 0;
            }
            Ref<WKJobInstance> array = jobOf(*record);
            int released = releaseHeld(kFn, name, array, instance, user);
            if (released != kReleasedToSubmit) {
                return released == kNotHeld ? 0 : 1;
            }
            bool withDependencies = hasDependencies(record->m_pEvents);
            if (withDependencies && (!dependenciesMet(*record->m_pEvents, record->m_CombineType) ||
                                     instance.isRecovering())) {
                return 1;
            }
            if (!fillJobArrayInstanceInfoList(record)) {
                return 1;
            }
            subscribeJobArrayEvents(array->getName());
            if (withDependencies) {
                array->setStartTime(WKDateTime::now());
            }
            for (const Ref<WKJobInstance>& submission : record->m_rangeJobInstances) {
                if (submission != nullptr) {
                    submitToExecAgent(submission->getName(), submission);
                }
            }
            record->m_submitted = true;
            return 1;
        });
}

int WKFlowInstanceController::releaseHeld(const char* operation, const std::string& name,
                                          const Ref<WKJobInstance>& job, WKFlowInstance& instance,
                                          const WKUser& user) {
    if (!job->isOnHold()) {
        logMessage(kSource, 7, "%s: job %s not on hold", operation, name.c_str());
        return kNotHeld;
    }
    recordJobAction(job, "User action: Release job", user);
    int state = instance.getState();
    Ref<WKFlow> flow = instance.getFlow();
    std::string end = flow != nullptr ? flow->getAttribute("EndBehaviour") : std::string();
    // An instance that stopped at its end starts nothing more, whatever is
    // released in it: the start walks leave such items alone as well.
    bool stopped = instance.isFinished() && (end == "FlowStop" || end == "FlowStopKill");
    job->release();
    if (stopped || (instance.isFinished() && instance.isAllCompleted(false)) ||
        state == WKFlowState::Waiting || state == WKFlowState::WaitSuspended) {
        // The instance's own course submits the item, if at all.
        return kReleasedOnly;
    }
    return kReleasedToSubmit;
}

int WKFlowInstanceController::actOnItem(const char* operation, const std::string& name,
                                        const WKUser& user, ItemForwarder forward,
                                        int elementsFailed, const ItemHere& here) {
    MutexGuard guard(m_lock);
    logMessage(kSource, 8, "%s: Entered...", operation);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", operation);
        return 0;
    }
    bool found = false;
    int answer = here(*instance, found);
    if (found) {
        return answer;
    }

    size_t last = name.rfind(':');
    std::string parentPath =
        instance->getIdString() + ":" + (last == std::string::npos ? name : name.substr(0, last));
    if (last == std::string::npos || parentPath == instance->getName()) {
        throwNotFound(operation, name, *instance);
    }
    int index = 0;
    try {
        index = WKFlowArrayInstance::getIndexFromName(parentPath.substr(parentPath.rfind(':')));
    } catch (const WKEngineException&) {
        index = 0;
    }
    Ref<WKFlowInstance> subFlow = findSubFlowByNameRecursive(parentPath);
    if (subFlow != nullptr && subFlow != instance) {
        return ((*subFlow).*forward)(name, user);
    }
    WKFlowArrayInstanceInfo* record = findFlowArrayInfoByName(parentPath);
    if (record == nullptr || record->m_flowArrayInstance == nullptr) {
        throwNotFound(operation, name, *instance);
    }
    Ref<WKFlowArrayInstance> flowArray = record->m_flowArrayInstance;
    std::string refused;
    for (int64_t i = flowArray->getFirstIndex(); i > 0 && i <= flowArray->getLastIndex(); ++i) {
        Ref<WKFlowInstance> element = flowArray->getElement(i);
        if (element == nullptr) {
            continue;
        }
        if (index == 0) {
            std::string inElement =
                name.substr(0, last) + "(" + std::to_string(i) + "):" + name.substr(last + 1);
            if (!((*element).*forward)(inElement, user)) {
                refused += std::to_string(i) + ", ";
            }
        } else if (index == i) {
            return ((*element).*forward)(name, user);
        }
    }
    if (refused.empty()) {
        return 1;
    }
    refused.resize(refused.size() - 2);
    throw WKEngineException(elementsFailed, 4) << refused;
}
