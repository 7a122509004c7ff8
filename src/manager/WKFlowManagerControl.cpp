// The clients' control of one flow instance or one work item of it: resume,
// suspend and kill; rerun start points; hold, release and kill of items;
// the variables of an item; marking a job of a finished instance complete.
// Each finds the instance, checks the caller's right on it, lets the instance
// do the work and writes its storage file again.
#include <syslog.h>

#include <cstdlib>
#include <string>

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "manager/WKFlowManager.h"
#include "security/WKSecurityDescriptor.h"
#include "security/WKSecurityManager.h"

namespace {
const char* const kSource = "WKFlowManager";
const char* const kNotInStorage = "%s: flow instance <%ld> not found in storage";
const char* const kNoExitState = "%s: flow id <%ld> does not have exit state <%d>";
const char* const kNotAllowedRerun = "%s: <%s> is not allowed to rerun flow id <%ld>";

// Request codes of the access check.
enum RequestCode : int {
    kView = 0,
    kSuspend = 12,
    kResume = 13,
    kKill = 14,
    kStartPoint = 15,
    kItem = 17,
    kSetComplete = 18,
};

enum InstanceOperation : int { kOpResume, kOpSuspend, kOpKill };

enum ItemOperation : int {
    kReleaseJobArray,
    kHoldJobArray,
    kReleaseJob,
    kHoldJob,
    kKillJob,
    kKillJobArray,
    kKillSubflow,
    kKillFlowArray,
};

enum StartPointOperation : int { kClear, kUnset, kSet };

struct ItemForm {
    const char* operation;
    const char* refusal;
    bool kill;
    // The kind of item the operation acts on.
    WKWorkItemInfo::Kind kind;
};

// In the order of ItemOperation.
const ItemForm kItemForms[] = {
    {"WKFlowManager::releaseJobArray", "%s: <%s> is not allowed to release the job array %s", false,
     WKWorkItemInfo::Kind::kJobArray},
    {"WKFlowManager::holdJobArray", "%s: <%s> is not allowed to hold the job array %s", false,
     WKWorkItemInfo::Kind::kJobArray},
    {"WKFlowManager::releaseJob", "%s: <%s> is not allowed to release the job %s", false,
     WKWorkItemInfo::Kind::kJob},
    {"WKFlowManager::holdJob", "%s: <%s> is not allowed to hold the job %s", false,
     WKWorkItemInfo::Kind::kJob},
    {"WKFlowManager::killJobInstance", nullptr, true, WKWorkItemInfo::Kind::kJob},
    {"WKFlowManager::killJobArrayInstance", nullptr, true, WKWorkItemInfo::Kind::kJobArray},
    {"WKFlowManager::killSubflowInstance", nullptr, true, WKWorkItemInfo::Kind::kSubFlow},
    {"WKFlowManager::killFlowArrayInstance", nullptr, true, WKWorkItemInfo::Kind::kFlowArray},
};

bool isFinishedState(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

// The kind as a refusal names it.
const char* kindWord(WKWorkItemInfo::Kind kind) {
    switch (kind) {
        case WKWorkItemInfo::Kind::kJob:
            return "job";
        case WKWorkItemInfo::Kind::kJobArray:
            return "job array";
        case WKWorkItemInfo::Kind::kSubFlow:
            return "sub-flow";
        default:
            return "flow array";
    }
}
}  // namespace

long WKFlowManager::splitInstanceId(std::string& name) {
    size_t colon = name.find(':');
    if (colon == std::string::npos) {
        return 0;
    }
    long id = static_cast<long>(WKUtils::readInstanceId(name.substr(0, colon)));
    name.erase(0, colon + 1);
    return id;
}

long WKFlowManager::requestedInstanceId(std::string& name) {
    if (name.find(':') == std::string::npos) {
        throw WKEngineException(kNoInstanceIdRefusal, LOG_ERR) << name;
    }
    return splitInstanceId(name);
}

bool WKFlowManager::allowed(const Ref<WKFlowInstance>& instance, const WKUser& user, int code) {
    WKSecurityDescriptor descriptor;
    descriptor.setOwner(WKUser(instance->getOwner()));
    return WKSecurityManager::accessCheck(descriptor, user, code) == 0;
}

Ref<WKFlowInstance> WKFlowManager::activeOrStored(long id, const char* operation) {
    Ref<WKFlowInstance> instance = findInstance(id);
    if (instance != nullptr) {
        return instance;
    }
    try {
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(static_cast<int>(id),
                                                                             instance);
    } catch (const WKStorageException&) {
        instance = nullptr;
    }
    if (instance == nullptr) {
        logMessage(kSource, LOG_DEBUG, kNotInStorage, operation, id);
        throw WKEngineException(2015, LOG_ERR) << id;
    }
    return instance;
}

// ---- Resume, suspend, kill. ----

void WKFlowManager::resumeFlowInstance(const WKUser& user, long id) {
    controlInstance(user, id, kOpResume);
}

void WKFlowManager::suspendFlowInstance(const WKUser& user, long id) {
    controlInstance(user, id, kOpSuspend);
}

void WKFlowManager::killFlowInstance(const WKUser& user, long id) {
    controlInstance(user, id, kOpKill);
}

void WKFlowManager::controlInstance(const WKUser& user, long id, int operation) {
    struct Form {
        const char* name;
        int code;
        int fileMessage;
    };
    static const Form kForms[] = {{"WKFlowManager::resumeFlowInstance", kResume, 26154},
                                  {"WKFlowManager::suspendFlowInstance", kSuspend, 26153},
                                  {"WKFlowManager::killFlowInstance", kKill, 26152}};
    const Form& form = kForms[operation];

    Ref<WKFlowInstance> instance = findInstance(id);
    if (instance == nullptr) {
        WKI18NMsg msg(26155, LOG_ERR);
        msg << id;
        logMessage(kSource, LOG_ERR, "%s: Line: %d %s", form.name, __LINE__, msg.getText().c_str());
        if (operation == kOpKill) {
            throw WKCommonException(2, LOG_ERR);
        }
        throw WKEngineException(2, LOG_ERR);
    }
    if (!allowed(instance, user, form.code)) {
        throw WKCommonException(7, LOG_ERR);
    }
    if (instance->isFinished()) {
        logMessage(kSource, LOG_DEBUG1, "%s: flow has already finished", form.name);
        throw WKEngineException(2041, LOG_ERR) << id;
    }
    switch (operation) {
        case kOpResume:
            instance->resume(user);
            instance->evaluateSubFlows();
            break;
        case kOpSuspend:
            instance->suspend(user);
            break;
        default:
            instance->kill(user, false);
            break;
    }
    if (!WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance)) {
        logCatalogue(form.fileMessage, LOG_ERR, form.name, instance->getName());
    }
    if (operation == kOpResume) {
        if (isExclusive(instance)) {
            startExclusiveInstance(instance);
        } else {
            instance->start();
        }
    }
}

// ---- Rerun start points. ----

void WKFlowManager::clearStartingPoint(const WKUser& user, long id) {
    startPointOperation(user, id, "", kClear, false, false, {}, {});
}

void WKFlowManager::unsetJobAsRerunStartPoint(const WKUser& user, long id, const std::string& item,
                                              bool jobArray) {
    startPointOperation(user, id, item, kUnset, jobArray, false, {}, {});
}

void WKFlowManager::setJobAsRerunStartPoint(const WKUser& user, long id, const std::string& item,
                                            bool jobArray, bool runExitedElements,
                                            const std::vector<int>& indexes,
                                            const std::list<std::string>& elements) {
    startPointOperation(user, id, item, kSet, jobArray, runExitedElements, indexes, elements);
}

void WKFlowManager::startPointOperation(const WKUser& user, long id, const std::string& item,
                                        int operation, bool jobArray, bool runExitedElements,
                                        const std::vector<int>& indexes,
                                        const std::list<std::string>& elements) {
    static const char* const kNames[] = {"WKFlowManager::clearStartingPoint",
                                         "WKFlowManager::unsetJobAsRerunStartPoint",
                                         "WKFlowManager::setJobAsRerunStartPoint"};
    const char* name = kNames[operation];
    MutexGuard guard(m_tableLock);
    Ref<WKFlowInstance> instance = activeOrStored(id, name);
    if (!allowed(instance, user, kStartPoint)) {
        throw WKCommonException(7, LOG_ERR);
    }
    const int state = instance->getState();
    if (operation == kSet && !isFinishedState(state) && state != WKFlowState::Running) {
        logMessage(kSource, LOG_DEBUG1, kNoExitState, name, id, state);
        throw WKEngineException(2016, LOG_ERR);
    }
    const std::string prefix = flowNameOf(instance) + ":";
    const std::string path = prefix + item;
    const int length = static_cast<int>(prefix.size());
    // A job named in a job array's request, or the reverse, is no missing
    // item: the refusal names what it is.
    if (operation != kClear) {
        requireKind(*instance, std::to_string(instance->getId()) + ":" + path,
                    jobArray ? WKWorkItemInfo::Kind::kJobArray : WKWorkItemInfo::Kind::kJob);
    }
    if (operation == kClear) {
        instance->unsetAllRerunStartPoints(user);
    } else if (operation == kUnset) {
        if (jobArray) {
            instance->unsetJobArrayAsRerunStartPoint(path, length, user);
        } else {
            instance->unsetJobAsRerunStartPoint(path, length, user);
        }
    } else if (jobArray) {
        instance->setJobArrayAsRerunStartPoint(path, length, user, runExitedElements, indexes,
                                               elements);
    } else {
        instance->setJobAsRerunStartPoint(path, length, user, elements);
    }
    if (!WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance)) {
        logCatalogue(26154, LOG_ERR, name, instance->getName());
    }
    logMessage(kSource, LOG_DEBUG, "%s: Finished...", name);
}

// ---- Work items. ----

int WKFlowManager::releaseJobArray(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kReleaseJobArray);
}

int WKFlowManager::holdJobArray(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kHoldJobArray);
}

int WKFlowManager::releaseJob(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kReleaseJob);
}

int WKFlowManager::holdJob(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kHoldJob);
}

int WKFlowManager::killJobInstance(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kKillJob);
}

int WKFlowManager::killJobArrayInstance(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kKillJobArray);
}

int WKFlowManager::killSubflowInstance(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kKillSubflow);
}

int WKFlowManager::killFlowArrayInstance(const WKUser& user, const std::string& item) {
    return controlItem(user, item, kKillFlowArray);
}

int WKFlowManager::controlItem(const WKUser& user, const std::string& item, int operation) {
    const ItemForm& form = kItemForms[operation];
    std::string name = item;
    Ref<WKFlowInstance> instance;
    {
        MutexGuard guard(m_tableLock);
        logMessage(kSource, LOG_DEBUG, "%s: Entered: ...<%s>", form.operation, item.c_str());
        const long id = requestedInstanceId(name);
        instance = form.kill ? getFlowInstancePtr(id) : activeOrStored(id, form.operation);
        if (!allowed(instance, user, kItem)) {
            if (form.kill) {
                logMessage(kSource, LOG_DEBUG, kNotAllowedRerun, form.operation,
                           user.getName().c_str(), id);
            } else {
                logMessage(kSource, LOG_DEBUG, form.refusal, form.operation, user.getName().c_str(),
                           item.c_str());
            }
            return kItemAccessDenied;
        }
    }
    // Asked first: an instance without its controller answers an item it
    // does not find of the kind as missing altogether.
    requireKind(*instance, item, form.kind);
    bool done = false;
    switch (operation) {
        case kReleaseJobArray:
            done = instance->releaseJobArray(name, user) != 0;
            break;
        case kHoldJobArray:
            done = instance->holdJobArray(name, user) != 0;
            break;
        case kReleaseJob:
            done = instance->releaseJob(name, user) != 0;
            break;
        case kHoldJob:
            done = instance->holdJob(name, user) != 0;
            break;
        case kKillJob:
            done = instance->killJob(name, user);
            break;
        case kKillJobArray:
            done = instance->killJobArray(name, user);
            break;
        case kKillSubflow:
            done = instance->killSubflow(name, user);
            break;
        default:
            done = instance->killFlowArray(name, user);
            break;
    }
    if (!done) {
        return refusedItem(*instance, item, form.kind);
    }
    (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
    return kItemDone;
}

std::optional<WKWorkItemInfo::Kind> WKFlowManager::kindOfItem(WKFlowInstance& instance,
                                                              const std::string& item) {
    if (instance.findJobInfoByNameRecursive(item) != nullptr) {
        return WKWorkItemInfo::Kind::kJob;
    }
    if (instance.findJobArrayInfoByNameRecursive(item) != nullptr) {
        return WKWorkItemInfo::Kind::kJobArray;
    }
    if (instance.findSubFlowInfoByName(item) != nullptr) {
        return WKWorkItemInfo::Kind::kSubFlow;
    }
    if (instance.findFlowArrayInfoByName(item) != nullptr) {
        return WKWorkItemInfo::Kind::kFlowArray;
    }
    return std::nullopt;
}

void WKFlowManager::requireKind(WKFlowInstance& instance, const std::string& item,
                                WKWorkItemInfo::Kind wanted) {
    const std::optional<WKWorkItemInfo::Kind> kind = kindOfItem(instance, item);
    if (kind && *kind != wanted) {
        throw WKEngineException(kOtherKindRefusal, LOG_ERR)
            << item << kindWord(*kind) << kindWord(wanted);
    }
}

int WKFlowManager::refusedItem(WKFlowInstance& instance, const std::string& item,
                               WKWorkItemInfo::Kind wanted) {
    requireKind(instance, item, wanted);
    return kindOfItem(instance, item) ? kItemRefused : kItemNotFound;
}

int WKFlowManager::getJobVarsInfo(const WKUser& caller, const std::string& item,
                                  WKFlowInstance::VarsTable& user,
                                  WKFlowInstance::VarsTable& environment,
                                  WKFlowInstance::VarsTable& global) {
    return itemVars(caller, item, user, environment, global, false);
}

int WKFlowManager::getJobArrayVarsInfo(const WKUser& caller, const std::string& item,
                                       WKFlowInstance::VarsTable& user,
                                       WKFlowInstance::VarsTable& environment,
                                       WKFlowInstance::VarsTable& global) {
    return itemVars(caller, item, user, environment, global, true);
}

int WKFlowManager::itemVars(const WKUser& caller, const std::string& item,
                            WKFlowInstance::VarsTable& user, WKFlowInstance::VarsTable& environment,
                            WKFlowInstance::VarsTable& global, bool jobArray) {
    const char* name =
        jobArray ? "WKFlowManager::getJobArrayVarsInfo" : "WKFlowManager::getJobVarsInfo";
    std::string path = item;
    // Read under the table lock: an instance that completes leaves the table
    // under it before its clean-up lets go of its items, and one taken from
    // the table just before, read after the clean-up, answered its items as
    // missing. Once it has left, its finished file is read instead. The
    // instance is let go of after the lock.
    Ref<WKFlowInstance> instance;
    MutexGuard guard(m_tableLock);
    instance = activeOrStored(requestedInstanceId(path), name);
    // The variables are the instance's own (its tokens and the values its
    // trigger passed): whoever may not see the instance may not read them.
    if (!allowed(instance, caller, kView)) {
        logMessage(kSource, LOG_DEBUG, "%s: <%s> may not see the instance of <%s>", name,
                   caller.getName().c_str(), item.c_str());
        return kItemAccessDenied;
    }
    int found = jobArray ? instance->getJobArrayVarsInfo(path, user, environment, global)
                         : instance->getJobVarsInfo(path, user, environment, global);
    return found != 0 ? kItemDone
                      : refusedItem(*instance, item,
                                    jobArray ? WKWorkItemInfo::Kind::kJobArray
                                             : WKWorkItemInfo::Kind::kJob);
}

// ---- A job of a finished instance marked complete. ----

void WKFlowManager::setJobComplete(const WKUser& user, long id, const std::string& job) {
    static const char* const kFn = "WKFlowManager::setJobComplete";
    logMessage(kSource, LOG_DEBUG1, "%s: Entering: flow id <%ld>, jobname <%s>", kFn, id,
               job.c_str());
    Ref<WKFlowInstance> instance;
    {
        MutexGuard guard(m_tableLock);
        if (m_activeInstances.count(id) > 0) {
            logMessage(kSource, LOG_DEBUG1, "%s: flow instance <%ld> is still active.", kFn, id);
            throw WKEngineException(2014, LOG_ERR) << id;
        }
        try {
            WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(
                static_cast<int>(id), instance);
        } catch (const WKStorageException&) {
            instance = nullptr;
        }
        if (instance == nullptr) {
            logMessage(kSource, LOG_DEBUG, kNotInStorage, kFn, id);
            throw WKEngineException(2015, LOG_ERR) << id;
        }
        if (!allowed(instance, user, kSetComplete)) {
            logMessage(kSource, LOG_DEBUG, kNotAllowedRerun, kFn, user.getName().c_str(), id);
            throw WKCommonException(7, LOG_ERR);
        }
        const int state = instance->getState();
        if (state != WKFlowState::Exit && state != WKFlowState::Killed) {
            logMessage(kSource, LOG_DEBUG1, kNoExitState, kFn, id, state);
            throw WKEngineException(2016, LOG_ERR) << id;
        }
    }
    const std::string prefix = flowNameOf(instance) + ":";
    instance->setJobComplete(prefix + job, static_cast<int>(prefix.size()), user);
    (void)WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance);
}
