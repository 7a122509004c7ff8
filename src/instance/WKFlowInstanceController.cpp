#include "instance/WKFlowInstanceController.h"

#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEvent.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowCompletionCriteria.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "instance/WKTerminalNodeCompletionCriteria.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

const WKRuntimeClassInit g_registration(&WKFlowInstanceController::runtimeClass);

// The log texts of one kind of record look-up.
struct LookupTexts {
    const char* find;
    const char* notInElement;
    const char* inElement;
    const char* found;
};

// The record of the qualified name in the map of the instance that owns the
// item: tried under the general name as it is, then with the element
// indexes taken out as the item's place in the tree allows.
template <class Map>
typename Map::mapped_type::pointer findRecord(WKFlowInstanceController& controller,
                                              const std::string& name, const char* operation,
                                              const LookupTexts& texts,
                                              Map& (WKFlowInstance::*mapOf)()) {
    WKFlowInstance* self = controller.getFlowInstance();
    logMessage(kSource, 7, texts.find, operation, name.c_str(),
               self != nullptr ? self->getName().c_str() : "");
    size_t colon = name.rfind(':');
    if (colon == std::string::npos || self == nullptr) {
        return nullptr;
    }
    Ref<WKFlowInstance> owner = controller.findSubFlowByNameRecursive(name.substr(0, colon));
    if (owner == nullptr) {
        logMessage(kSource, 7, "%s: parent flow %s not found", operation,
                   name.substr(0, colon).c_str());
        return nullptr;
    }
    Map& map = ((*owner).*mapOf)();
    auto lookUp = [&map](const std::string& key) -> typename Map::mapped_type::pointer {
        auto found = map.find(key);
        return found == map.end() ? nullptr : found->second.get();
    };
    std::string general = WKTerminalNodeCompletionCriteria::stripPrefix(name);
    typename Map::mapped_type::pointer record = lookUp(general);
    if (record == nullptr) {
        size_t open = general.rfind('(');
        if (open == std::string::npos) {
            logMessage(kSource, 7, texts.notInElement, operation, general.c_str());
            return nullptr;
        }
        if (self->isFlowArrayElement()) {
            // Inside an element the last index is the element's own.
            general = stripFlowArrayIndex(general.substr(0, open)) + general.substr(open);
        } else {
            general = stripFlowArrayIndex(general);
        }
        record = lookUp(general);
        if (record == nullptr) {
            general = stripFlowArrayIndex(general);
            record = lookUp(general);
        }
        if (record == nullptr) {
            logMessage(kSource, 7, texts.inElement, operation, general.c_str());
            return nullptr;
        }
    }
    logMessage(kSource, 7, texts.found, operation, general.c_str());
    return record;
}

}  // namespace

const WKRuntimeClass WKFlowInstanceController::runtimeClass = {"WKFlowInstanceController", nullptr,
                                                               nullptr};

WKFlowInstanceController::WKFlowInstanceController(WKFlowInstance* owner) : m_flowInstance(owner) {}

WKFlowInstanceController::~WKFlowInstanceController() {
    logMessage(kSource, 8, "WKFlowInstance::~WKFlowInstanceController() Finished...");
}

void WKFlowInstanceController::notAvailable(const char* operation) {
    WKEngineException error(2090, 3);
    error << operation;
    error.log();
    throw error;
}

std::string WKFlowInstanceController::getClassName() const {
    WKFlowInstance* instance = getFlowInstance();
    return instance != nullptr ? instance->getName() : std::string("WKFlowInstanceController");
}

int64_t WKFlowInstanceController::getSubscriptionKey() const {
    WKFlowInstance* instance = getFlowInstance();
    return instance != nullptr ? instance->getId() : 0;
}

void WKFlowInstanceController::__inform(const Ref<WKEvent>&) {
    notAvailable("WKFlowInstanceController::__inform");
}

void WKFlowInstanceController::__inform(const Ref<WKEvent>&, bool) {
    notAvailable("WKFlowInstanceController::__inform");
}

const WKRuntimeClass* WKFlowInstanceController::getRuntimeClass() const {
    return &runtimeClass;
}

void WKFlowInstanceController::lock() {
    m_lock.lock();
}

void WKFlowInstanceController::unlock() {
    m_lock.unlock();
}

void WKFlowInstanceController::setNestingDepth(int depth) {
    m_lock.setRank(LockRank::controller(depth));
}

void WKFlowInstanceController::releaseOwner() {
    m_lock.lock();
    MutexGuard guard(m_lock);
    m_flowInstance.store(nullptr);
    m_mainFlowInstance.store(nullptr);
}

void WKFlowInstanceController::setMainFlowInstance(WKFlowInstance* mainInstance) {
    m_lock.lock();
    MutexGuard guard(m_lock);
    m_mainFlowInstance.store(mainInstance);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        return;
    }
    // Parents before children: each sub-flow's controller is locked inside ours.
    for (auto& entry : instance->getSubFlowMap()) {
        if (entry.second != nullptr && entry.second->m_flowInstance != nullptr) {
            entry.second->m_flowInstance->setMainFlowInstance(mainInstance);
        }
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        if (entry.second != nullptr && entry.second->m_flowArrayInstance != nullptr) {
            entry.second->m_flowArrayInstance->setMainFlowInstance(mainInstance);
        }
    }
}

WKFlowInstance* WKFlowInstanceController::getMainFlowInstance() const {
    return m_mainFlowInstance.load();
}

void WKFlowInstanceController::start() {
    static const char* const kFn = "WKFlowInstanceController::start";
    m_lock.lock();
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    instance->setRecovering(false);
    if (instance->getState() == WKFlowState::WaitSuspended) {
        logMessage(kSource, 7, "%s: called start on subflow <%s> while waiting suspended", kFn,
                   instance->getName().c_str());
        return;
    }
    if (instance->getState() == WKFlowState::Waiting) {
        instance->setState(WKFlowState::Running);
        if (instance->getStartTime().getTime() <= 0) {
            instance->setStartTime(WKDateTime::now());
        }
    }
    if (!instance->getJobMap().empty() || !instance->getJobArrayMap().empty() ||
        !instance->getSubFlowMap().empty() || !instance->getFlowArrayMap().empty()) {
        notAvailable("WKFlowInstanceController::start: starting work items");
    }
    if (isAllOnHold()) {
        notAvailable("WKFlowInstanceController::start: evaluating the flow");
    }
}

void WKFlowInstanceController::cleanup(bool) {
    notAvailable("WKFlowInstanceController::cleanup");
}

void WKFlowInstanceController::registerEvents(bool) {
    notAvailable("WKFlowInstanceController::registerEvents");
}

void WKFlowInstanceController::registerManualJobs() {
    notAvailable("WKFlowInstanceController::registerManualJobs");
}

bool WKFlowInstanceController::updateDefinition(const Ref<WKFlow>&, const Ref<WKFlowInstance>&) {
    notAvailable("WKFlowInstanceController::updateDefinition");
}

bool WKFlowInstanceController::prepareVarsForFlowBasedForm(int) {
    notAvailable("WKFlowInstanceController::prepareVarsForFlowBasedForm");
}

void WKFlowInstanceController::setFlowComplete(bool reevaluate) {
    static const char* const kFn = "WKFlowInstanceController::setFlowComplete";
    m_lock.lock();
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    std::string name = instance->getName();
    if (instance->isFinished()) {
        logMessage(kSource, 9, "%s: flow <%s> has already finished", kFn, name.c_str());
    }
    int state = instance->getState();
    int exitCode = 0;
    Ref<WKFlowCompletionCriteria> criteria = instance->getCompletionCriteria();
    int verdict = criteria->check(instance, exitCode, reevaluate);
    if (verdict == WKFlowCompletionCriteria::kRunning) {
        return;
    }
    bool exited = verdict == WKFlowCompletionCriteria::kExit;
    if (state == WKFlowState::Suspended) {
        logMessage(kSource, 8,
                   "%s: Flow: <%s> Finished but in a suspended state. Delaying flow complete.", kFn,
                   name.c_str());
        return;
    }
    if (state != WKFlowState::Waiting && state != WKFlowState::Running) {
        logMessage(kSource, exited ? 9 : 10, "%s: Flow <%s> is not running (state %d)", kFn,
                   name.c_str(), state);
        return;
    }
    instance->setStatusCode(exitCode);
    instance->setState(exited ? WKFlowState::Exit : WKFlowState::Done);
    instance->setFinishTime(WKDateTime::now());
    Ref<WKFlow> flow = instance->getFlow();
    if (flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowStopKill") {
        logMessage(kSource, 7, "%s: Flow %s stopped. Kill all running work items by SYSTEM", kFn,
                   name.c_str());
        kill(WKUser("SYSTEM"), true);
    }
}

void WKFlowInstanceController::evaluateSubFlows() {
    notAvailable("WKFlowInstanceController::evaluateSubFlows");
}

bool WKFlowInstanceController::isAllCompleted(bool reevaluate) {
    static const char* const kFn = "WKFlowInstanceController::isAllCompleted";
    m_lock.lock();
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    if (!isCompleted(reevaluate)) {
        return false;
    }
    for (auto& entry : instance->getSubFlowMap()) {
        if (!entry.second->m_flowInstance->isAllCompleted(reevaluate)) {
            return false;
        }
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        if (!entry.second->m_flowArrayInstance->isAllCompleted(reevaluate)) {
            return false;
        }
    }
    return true;
}

bool WKFlowInstanceController::isAllOnHold() {
    static const char* const kFn = "WKFlowInstanceController::isAllOnHold";
    m_lock.lock();
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    if (!instance->getJobArrayMap().empty()) {
        return false;
    }
    for (auto& entry : instance->getJobMap()) {
        if (entry.second != nullptr && entry.second->m_jobInstance != nullptr &&
            !entry.second->m_jobInstance->isOnHold()) {
            return false;
        }
    }
    for (auto& entry : instance->getSubFlowMap()) {
        if (entry.second != nullptr && entry.second->m_flowInstance != nullptr &&
            !entry.second->m_flowInstance->isAllOnHold()) {
            return false;
        }
    }
    return true;
}

bool WKFlowInstanceController::isCompleted(bool reevaluate) {
    static const char* const kFn = "WKFlowInstanceController::isCompleted";
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    logMessage(kSource, 8, "%s: Entered for flow instance <%d>", kFn, instance->getId());
    auto require = [](const void* record) {
        if (record == nullptr) {
            throw WKEngineException(2002, 3);
        }
    };
    for (auto& entry : instance->getJobMap()) {
        require(entry.second.get());
        if (!isCompleted(entry.second.get(), reevaluate, true)) {
            return false;
        }
    }
    for (auto& entry : instance->getJobArrayMap()) {
        require(entry.second.get());
        if (!isCompleted(entry.second.get(), reevaluate, true)) {
            return false;
        }
    }
    for (auto& entry : instance->getSubFlowMap()) {
        require(entry.second.get());
        logMessage(kSource, 7, "%s: checking subflow <%s>", kFn, entry.first.c_str());
        if (!isCompleted(entry.second.get(), reevaluate, true)) {
            return false;
        }
        logMessage(kSource, 7, "%s: subflow <%s> is completed", kFn, entry.first.c_str());
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        require(entry.second.get());
        logMessage(kSource, 7, "%s: checking flow array <%s>", kFn, entry.first.c_str());
        if (!isCompleted(entry.second.get(), reevaluate, true)) {
            return false;
        }
        logMessage(kSource, 7, "%s: flow array <%s> is completed", kFn, entry.first.c_str());
    }
    return true;
}

void WKFlowInstanceController::markPending(const std::string& itemName, const char* kind) {
    WKFlowInstance* instance = getFlowInstance();
    WKFlowInstance* mainInstance = getMainFlowInstance();
    if (mainInstance != nullptr) {
        mainInstance->setUnfinishedItem(itemName);
        return;
    }
    int id = instance != nullptr ? instance->getId() : 0;
    logMessage(kSource, 8,
               "%s: Checking %s <%s> is complete or not, the m_mainFlowInstance is NULL, recover "
               "flow instance <%d> from storage",
               "WKFlowInstanceController::isCompleted", kind, itemName.c_str(), id);
    // The stored copy serves this one test only.
    Ref<WKFlowInstance> stored;
    WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(id, stored);
    if (stored != nullptr) {
        stored->setUnfinishedItem(itemName);
    }
}

bool WKFlowInstanceController::isCompleted(const Ref<WKJobInstance>& job, bool reevaluate,
                                           bool submitted, bool ignoreWaiting) {
    if (job->isCompleted()) {
        return true;
    }
    // Under ignore-waiting a job that never became ready does not hold the flow.
    if (ignoreWaiting && job->getState() == WKJobState::Waiting && !reevaluate && !submitted &&
        !job->isRerunPending()) {
        return true;
    }
    if (!ignoreWaiting && job->getJob()->getExecutionType() == "link") {
        return true;
    }
    markPending(job->getName(), "job");
    return false;
}

bool WKFlowInstanceController::isCompleted(WKJobInstanceInfo* record, bool reevaluate,
                                           bool ignoreWaiting) {
    if (record == nullptr || record->m_jobInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKJobInstance>& job = record->m_jobInstance;
    WKFlowInstance* instance = getFlowInstance();
    if (instance != nullptr && instance->isRecovering() && record->m_toRun && !job->isCompleted()) {
        markPending(job->getName(), "job");
        return false;
    }
    if (job->isOnHold()) {
        WKFlowInstance* mainInstance = getMainFlowInstance();
        if (job->getJob()->getAttribute("OnHold") == "Yes" ||
            !isReadyToSubmit(record->m_pEvents.get(), record->m_CombineType) ||
            (mainInstance != nullptr && mainInstance->getState() == WKFlowState::Killed)) {
            return true;
        }
        markPending(job->getName(), "job");
        return false;
    }
    return isCompleted(job, reevaluate, record->m_submitted, ignoreWaiting);
}

bool WKFlowInstanceController::isCompleted(WKJobArrayInstanceInfo* record, bool reevaluate,
                                           bool ignoreWaiting) {
    if (record == nullptr || record->m_jobInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKJobInstance>& job = record->m_jobInstance;
    WKFlowInstance* instance = getFlowInstance();
    if (instance != nullptr && instance->isRecovering() && record->m_toSubmit &&
        !job->isCompleted()) {
        markPending(job->getName(), "job array");
        return false;
    }
    if (job->isOnHold()) {
        WKFlowInstance* mainInstance = getMainFlowInstance();
        if (!isReadyToSubmit(record->m_pEvents.get(), record->m_CombineType) ||
            (mainInstance != nullptr && mainInstance->getState() == WKFlowState::Killed)) {
            return true;
        }
        markPending(job->getName(), "job array");
        return false;
    }
    return isCompleted(job, reevaluate, record->m_submitted, ignoreWaiting);
}

bool WKFlowInstanceController::isCompleted(WKSubFlowInstanceInfo* record, bool reevaluate,
                                           bool ignoreWaiting) {
    if (record == nullptr || record->m_flowInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKFlowInstance>& subFlow = record->m_flowInstance;
    WKFlowInstance* instance = getFlowInstance();
    if (instance != nullptr && instance->isRecovering() && record->m_toSubmit &&
        !subFlow->isFinished()) {
        return false;
    }
    return subFlow->isFinished() ||
           (ignoreWaiting && subFlow->getState() == WKFlowState::Waiting && !reevaluate);
}

bool WKFlowInstanceController::isCompleted(WKFlowArrayInstanceInfo* record, bool reevaluate,
                                           bool ignoreWaiting) {
    if (record == nullptr || record->m_flowArrayInstance == nullptr) {
        throw WKEngineException(2002, 3);
    }
    const Ref<WKFlowArrayInstance>& array = record->m_flowArrayInstance;
    WKFlowInstance* instance = getFlowInstance();
    if (instance != nullptr && instance->isRecovering() && record->m_toSubmit &&
        !array->isFinished()) {
        return false;
    }
    return array->isFinished() ||
           (ignoreWaiting && array->getState() == WKFlowState::Waiting && !reevaluate);
}

bool WKFlowInstanceController::isReadyToSubmit(WKEventStateList* events,
                                               const std::string& combineType) {
    static const char* const kFn = "WKFlowInstanceController::isReadyToSubmit";
    if (events == nullptr || events->empty()) {
        logMessage(kSource, 7, "%s: null event list", kFn);
        return true;
    }
    bool ready = combineType != "Or";
    for (WKEventState& state : *events) {
        bool valid = state.m_received && state.m_event != nullptr && state.m_event->isValid();
        if (valid) {
            logMessage(kSource, 10, "%s: event valid ... ", kFn);
            if (combineType == "Or") {
                logMessage(kSource, 10, "%s: setting isReadyToGo to true", kFn);
                return true;
            }
            continue;
        }
        if (state.m_received && state.m_eventDef != nullptr && state.m_eventDef->isRepeatable()) {
            // An expired event is awaited anew: that takes a new subscription.
            notAvailable("WKFlowInstanceController::registerAndsubscribeEvent");
        }
        logMessage(kSource, 10, "%s: not valid ... ", kFn);
        if (combineType == "And") {
            logMessage(kSource, 10, "%s: setting isReadyToGo to false", kFn);
            return false;
        }
    }
    return ready;
}

bool WKFlowInstanceController::isJobStateFinished(int state) {
    return state == WKJobState::Done || state == WKJobState::Killed || state == WKJobState::Exit;
}

std::string WKFlowInstanceController::getShortName(const std::string& name) {
    size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(colon + 1);
}

int WKFlowInstanceController::runJob(const std::string&, const Ref<WKFlowInstance>&, bool,
                                     const WKUser&) {
    notAvailable("WKFlowInstanceController::runJob");
}

void WKFlowInstanceController::runJob(const Ref<WKJobInstance>&) {
    notAvailable("WKFlowInstanceController::runJob");
}

void WKFlowInstanceController::runJobArray(WKJobArrayInstanceInfo*) {
    notAvailable("WKFlowInstanceController::runJobArray");
}

int WKFlowInstanceController::runJobArray(const std::string&, const Ref<WKFlowInstance>&, bool,
                                          bool, const WKUser&) {
    notAvailable("WKFlowInstanceController::runJobArray");
}

int WKFlowInstanceController::releaseJob(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::releaseJob");
}

int WKFlowInstanceController::holdJob(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::holdJob");
}

int WKFlowInstanceController::releaseJobArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::releaseJobArray");
}

int WKFlowInstanceController::holdJobArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::holdJobArray");
}

bool WKFlowInstanceController::killJob(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::killJob");
}

bool WKFlowInstanceController::killSubflow(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::killSubflow");
}

bool WKFlowInstanceController::killFlowArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::killFlowArray");
}

bool WKFlowInstanceController::searchAndKillJobArray(const std::string&, const WKUser&) {
    notAvailable("WKFlowInstanceController::searchAndKillJobArray");
}

void WKFlowInstanceController::killJobInstance(const Ref<WKJobInstance>&, WKJobArrayInstanceInfo*) {
    notAvailable("WKFlowInstanceController::killJobInstance");
}

void WKFlowInstanceController::kill(const WKUser&, bool) {
    notAvailable("WKFlowInstanceController::kill");
}

void WKFlowInstanceController::suspend(const WKUser&) {
    notAvailable("WKFlowInstanceController::suspend");
}

void WKFlowInstanceController::resume(const WKUser&) {
    notAvailable("WKFlowInstanceController::resume");
}

void WKFlowInstanceController::setJobComplete(const std::string&, int, const WKUser&) {
    notAvailable("WKFlowInstanceController::setJobComplete");
}

void WKFlowInstanceController::completeDependency(const std::string&, const Ref<WKEventDef>&,
                                                  const WKUser&) {
    notAvailable("WKFlowInstanceController::completeDependency");
}

void WKFlowInstanceController::setJobAsRerunStartPoint(const std::string&, int, const WKUser&,
                                                       const std::list<int>&) {
    notAvailable("WKFlowInstanceController::setJobAsRerunStartPoint");
}

void WKFlowInstanceController::unsetJobAsRerunStartPoint(const std::string&, int, const WKUser&) {
    notAvailable("WKFlowInstanceController::unsetJobAsRerunStartPoint");
}

void WKFlowInstanceController::setJobArrayAsRerunStartPoint(const std::string&, int, const WKUser&,
                                                            bool, const std::vector<int>&,
                                                            const std::list<int>&) {
    notAvailable("WKFlowInstanceController::setJobArrayAsRerunStartPoint");
}

void WKFlowInstanceController::unsetJobArrayAsRerunStartPoint(const std::string&, int,
                                                              const WKUser&) {
    notAvailable("WKFlowInstanceController::unsetJobArrayAsRerunStartPoint");
}

void WKFlowInstanceController::unsetJobArrayAsRerunStartPoint(const WKUser&) {
    notAvailable("WKFlowInstanceController::unsetJobArrayAsRerunStartPoint");
}

bool WKFlowInstanceController::jobHasExecHost(const std::string&) {
    notAvailable("WKFlowInstanceController::jobHasExecHost");
}

void WKFlowInstanceController::rerun() {
    notAvailable("WKFlowInstanceController::rerun");
}

void WKFlowInstanceController::reset() {
    notAvailable("WKFlowInstanceController::reset");
}

void WKFlowInstanceController::resetForRerun() {
    notAvailable("WKFlowInstanceController::resetForRerun");
}

bool WKFlowInstanceController::resetExitElements(bool) {
    notAvailable("WKFlowInstanceController::resetExitElements");
}

void WKFlowInstanceController::rerunFromExit(const std::string&, bool) {
    notAvailable("WKFlowInstanceController::rerunFromExit");
}

bool WKFlowInstanceController::canRerun(int, std::string&) {
    notAvailable("WKFlowInstanceController::canRerun");
}

bool WKFlowInstanceController::rerunSet() {
    return m_rerun.load();
}

bool WKFlowInstanceController::anyRerunSet() {
    notAvailable("WKFlowInstanceController::anyRerunSet");
}

void WKFlowInstanceController::setRerun(bool rerun) {
    m_rerun.store(rerun);
}

void WKFlowInstanceController::setRerunRecursively(bool) {
    notAvailable("WKFlowInstanceController::setRerunRecursively");
}

void WKFlowInstanceController::updateHandlerInfo(const Ref<WKEventDef>&, int) {
    notAvailable("WKFlowInstanceController::updateHandlerInfo");
}

Ref<WKFlowInstance> WKFlowInstanceController::findSubFlowByNameRecursive(const std::string& name) {
    static const char* const kFn = "WKFlowInstanceController::findSubFlowByNameRecursive";
    m_lock.lock();
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return Ref<WKFlowInstance>();
    }
    std::string self = instance->getName();
    logMessage(kSource, 9, "%s: entered, name <%s>, thisName <%s>", kFn, name.c_str(),
               self.c_str());
    if (name.compare(0, self.size(), self) != 0) {
        logMessage(kSource, 9, "%s: not found: <%s> does not start with <%s>", kFn, name.c_str(),
                   self.c_str());
        return Ref<WKFlowInstance>();
    }
    if (name.size() == self.size()) {
        logMessage(kSource, 9, "%s: done", kFn);
        return Ref<WKFlowInstance>(instance);
    }
    if (name[self.size()] != ':') {
        logMessage(kSource, 9, "%s: not found, name mismatch", kFn);
        return Ref<WKFlowInstance>();
    }
    std::string child = name.substr(0, name.find(':', self.size() + 1));
    int index = 0;
    try {
        index = WKFlowArrayInstance::getIndexFromName(child, self.size(), child.size());
    } catch (const WKEngineException&) {
        index = 0;
    }
    Ref<WKFlowInstance> next;
    if (index != 0) {
        std::string arrayName =
            WKTerminalNodeCompletionCriteria::stripPrefix(child.substr(0, child.rfind('(')));
        Ref<WKFlowArrayInstance> array = instance->findFlowArrayByGeneralName(arrayName);
        if (array != nullptr) {
            next = array->getElement(index);
        }
    } else {
        WKSubFlowInstanceInfo* record = findSubFlowInfoByName(child);
        if (record != nullptr) {
            next = record->m_flowInstance;
        }
    }
    if (next == nullptr) {
        logMessage(kSource, 9, "%s: not found", kFn);
        return Ref<WKFlowInstance>();
    }
    logMessage(kSource, 9, "%s: finished. found %s, continuing", kFn, child.c_str());
    if (child == name) {
        logMessage(kSource, 9, "%s: found %s.", kFn, next->getName().c_str());
        return next;
    }
    // The child's controller is locked inside ours: parents before children.
    return next->findSubFlowByNameRecursive(name);
}

WKJobInstanceInfo* WKFlowInstanceController::findJobInfoByNameRecursive(const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find job %s in %s", "%s: not in element, job %s not found",
        "%s: in element but job not found. gName %s", "%s: job %s found"};
    return findRecord(
        *this, name, "WKFlowInstanceController::findJobInfoByNameRecursive", kTexts,
        static_cast<WKFlowInstance::JobMap& (WKFlowInstance::*)()>(&WKFlowInstance::getJobMap));
}

WKJobArrayInstanceInfo* WKFlowInstanceController::findJobArrayInfoByNameRecursive(
    const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find job array %s in %s", "%s: not in element, jobarray %s not found",
        "%s: in element but jobarray not found. gName %s", "%s: job array %s found."};
    return findRecord(*this, name, "WKFlowInstanceController::findJobArrayInfoByNameRecursive",
                      kTexts,
                      static_cast<WKFlowInstance::JobArrayMap& (WKFlowInstance::*)()>(
                          &WKFlowInstance::getJobArrayMap));
}

WKSubFlowInstanceInfo* WKFlowInstanceController::findSubFlowInfoByName(const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find subflow %s in %s", "%s: not in element, subflow %s not found",
        "%s: in element but subflow not found. gName %s", "%s: subflow %s found."};
    return findRecord(*this, name, "WKFlowInstanceController::findSubFlowInfoByName", kTexts,
                      static_cast<WKFlowInstance::SubFlowMap& (WKFlowInstance::*)()>(
                          &WKFlowInstance::getSubFlowMap));
}

WKFlowArrayInstanceInfo* WKFlowInstanceController::findFlowArrayInfoByName(
    const std::string& name) {
    static const LookupTexts kTexts = {
        "%s: find flow array %s in %s", "%s: not in element, flowarray %s not found",
        "%s: in element but flowarray not found. gName %s", "%s: flowarray %s found."};
    return findRecord(*this, name, "WKFlowInstanceController::findFlowArrayInfoByName", kTexts,
                      static_cast<WKFlowInstance::FlowArrayMap& (WKFlowInstance::*)()>(
                          &WKFlowInstance::getFlowArrayMap));
}

void WKFlowInstanceController::fillJobArrayInstanceInfoList_(const std::string&) {
    notAvailable("WKFlowInstanceController::fillJobArrayInstanceInfoList_");
}

int WKFlowInstanceController::getJobVarsInfo(const std::string&,
                                             std::map<std::string, std::string>&,
                                             std::map<std::string, std::string>&,
                                             std::map<std::string, std::string>&) {
    notAvailable("WKFlowInstanceController::getJobVarsInfo");
}

int WKFlowInstanceController::getJobArrayVarsInfo(const std::string&,
                                                  std::map<std::string, std::string>&,
                                                  std::map<std::string, std::string>&,
                                                  std::map<std::string, std::string>&, bool) {
    notAvailable("WKFlowInstanceController::getJobArrayVarsInfo");
}

bool WKFlowInstanceController::hasProxyFor(const std::string&, std::string&) {
    notAvailable("WKFlowInstanceController::hasProxyFor");
}

void WKFlowInstanceController::collectProxyDependants(std::list<std::string>&, const std::string&) {
    notAvailable("WKFlowInstanceController::collectProxyDependants");
}

bool WKFlowInstanceController::getMailContent(std::string&, int) {
    notAvailable("WKFlowInstanceController::getMailContent");
}

void WKFlowInstanceController::appendFailedItems(std::string&, int) {
    notAvailable("WKFlowInstanceController::appendFailedItems");
}
