// The operations of a built flow instance: its start, the requests it hands
// to its controller, the names of its items, finding items and failed
// items, the terminal job, and its pieces of the notification mail.
#include <cstdio>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKStringTokenizer.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowInstanceTreeLock.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {
const char* const kSource = "WKFlowInstance";

// The name without the instance id: blanks trimmed, then everything up to
// and including the first ":" removed.
std::string generalName(const std::string& name) {
    std::string trimmed = name;
    WKUtils::trim(trimmed);
    size_t colon = trimmed.find(':');
    return colon == std::string::npos ? trimmed : trimmed.substr(colon + 1);
}

bool failedJobState(int state) {
    return state == WKJobState::Exit || state == WKJobState::Killed;
}

bool failedFlowState(int state) {
    return state == WKFlowState::Exit || state == WKFlowState::Killed;
}

std::string timeText(const WKDateTime& time) {
    time_t seconds = time.getTime();
    return WKUtils::ctimeText(&seconds);
}

std::string message(int number) {
    return WKI18NMsg(number, 0).getText();
}

// The object each kind of record stands for.
Ref<WKJobInstance> jobOf(const WKJobInstanceInfo& record) {
    return record.m_jobInstance;
}
Ref<WKJobInstance> arrayJobOf(const WKJobArrayInstanceInfo& record) {
    return record.m_jobInstance;
}
Ref<WKFlowInstance> subFlowOf(const WKSubFlowInstanceInfo& record) {
    return record.m_flowInstance;
}
Ref<WKFlowArrayInstance> flowArrayOf(const WKFlowArrayInstanceInfo& record) {
    return record.m_flowArrayInstance;
}

// The object of the first record, in key order, that the test accepts;
// entries without a record or an object are passed over.
template <class Map, class Object, class Record, class Test>
Ref<Object> findFirst(const Map& map, Ref<Object> (*objectOf)(const Record&), Test test) {
    for (const auto& entry : map) {
        if (entry.second == nullptr) {
            continue;
        }
        Ref<Object> object = objectOf(*entry.second);
        if (object != nullptr && test(object)) {
            return object;
        }
    }
    return Ref<Object>();
}

// The object whose name, without the instance id, is the given one.
template <class Map, class Object, class Record>
Ref<Object> findByGeneralName(const Map& map, Ref<Object> (*objectOf)(const Record&),
                              const std::string& name, const char* operation) {
    logMessage(kSource, 9, "%s: entered, name %s", operation, name.c_str());
    Ref<Object> found = findFirst(map, objectOf, [&](const Ref<Object>& object) {
        std::string candidate = generalName(object->getName());
        logMessage(kSource, 10, "%s: comparing <%s> with <%s>", operation, name.c_str(),
                   candidate.c_str());
        return candidate == name;
    });
    logMessage(kSource, 10, found != nullptr ? "%s: found" : "%s: not found", operation);
    return found;
}

}  // namespace

Ref<WKFlowInstanceController> WKFlowInstance::requireController(const char* operation,
                                                                int line) const {
    Ref<WKFlowInstanceController> controller = getController();
    if (controller == nullptr) {
        throwSingletonMissing(kSource, operation, line);
    }
    return controller;
}

void WKFlowInstance::traceEntered(const char* operation, const std::string& name) {
    logMessage(kSource, 7, "%s: Entered ... <%s>", operation, name.c_str());
}

std::string WKFlowInstance::stateToString(int state) {
    switch (state) {
        case WKFlowState::Waiting:
            return "Waiting";
        case WKFlowState::Running:
            return "Running";
        case WKFlowState::Done:
            return "Done";
        case WKFlowState::Exit:
            return "Exit";
        case WKFlowState::Killed:
            return "Killed";
        case WKFlowState::Suspended:
        case WKFlowState::WaitSuspended:
            return "Suspended";
        default:
            return "Unknown";
    }
}

std::string WKFlowInstance::getStateMessage(int state) {
    switch (state) {
        case WKFlowState::Waiting:
            return message(26321);
        case WKFlowState::Running:
            return message(26322);
        case WKFlowState::Done:
            return message(26323);
        case WKFlowState::Exit:
            return message(26324);
        case WKFlowState::Killed:
            return message(26325);
        case WKFlowState::Suspended:
        case WKFlowState::WaitSuspended:
            return message(26326);
        default:
            return message(26327);
    }
}

std::string WKFlowInstance::getIdString() const {
    return std::to_string(getId());
}

void WKFlowInstance::endRunAlone() {
    setManualRun(false);
    Ref<WKFlowInstanceController> controller = getController();
    if (controller != nullptr) {
        controller->letGoOfRunAlone();
    }
    // The run may lie below a sub-flow or a flow array's element, at any
    // depth: each instance on its way followed it.
    WKFlowInstanceController::NestedWalk how;
    how.skipsMissingItem = true;
    how.requiresElements = false;
    try {
        (void)WKFlowInstanceController::askNested(
            *this,
            [](WKFlowInstance& nested) {
                nested.endRunAlone();
                return false;
            },
            how);
    } catch (const WKException&) {
        // A record without its item: what was reached is let go.
        logMessage("WKFlowInstance", 7, "WKFlowInstance::endRunAlone: <%s> has a broken record",
                   getName().c_str());
    }
}

void WKFlowInstance::start() {
    Ref<WKFlowInstanceController> controller = requireController("WKFlowInstance::start", __LINE__);
    Ref<WKFlow> flow = getFlow();
    if (isSubFlow() && flow != nullptr && flow->getAttribute("IsSubmissionForm") == "Yes" &&
        getState() == WKFlowState::Waiting) {
        if (!controller->prepareVarsForFlowBasedForm(getId())) {
            return;
        }
    }
    controller->start();
}

void WKFlowInstance::registerEvents(bool registerFlowHandlers) {
    requireController("WKFlowInstance::registerEvents", __LINE__)
        ->registerEvents(registerFlowHandlers);
}

bool WKFlowInstance::isAllCompleted(bool reevaluate) {
    if (isManualRun()) {
        return false;
    }
    return requireController("WKFlowInstance::isAllCompleted", __LINE__)
        ->isAllCompleted(reevaluate);
}

bool WKFlowInstance::jobHasExecHost(const std::string& name) {
    Ref<WKFlowInstanceController> controller = getController();
    if (controller == nullptr) {
        // The one operation that gives an instance its controller back.
        controller = new WKFlowInstanceController(this);
        controller->setNestingDepth(m_nestingDepth);
        setController(controller);
    }
    return controller->jobHasExecHost(name);
}

std::string WKFlowInstance::getRangeIndexList(const std::string& name) {
    Ref<WKFlowInstanceController> controller = getController();
    return controller == nullptr ? std::string() : controller->getRangeIndexList(name);
}

Ref<WKJobInstance> WKFlowInstance::findArraySubmission(const std::string& name) {
    Ref<WKFlowInstanceController> controller = getController();
    return controller == nullptr ? Ref<WKJobInstance>() : controller->findArraySubmission(name);
}

std::set<int> WKFlowInstance::startedElements(const std::string& submissionName) {
    Ref<WKFlowInstanceController> controller = getController();
    return controller == nullptr ? std::set<int>() : controller->startedElements(submissionName);
}

void WKFlowInstance::setArrayElement(unsigned int index) {
    logMessage(kSource, 10, "WKFlowInstance::setArrayElement: %s index %u", getName().c_str(),
               index);
    m_arrayIndex.store(static_cast<int>(index));
    m_kind.store(kFlowArrayElement);
    m_dataLock.noteChange();
}

void WKFlowInstance::insertIndexIntoName(std::string& name) const {
    static const char* const kFn = "WKFlowInstance::insertIndexIntoName";
    if (!isFlowArrayElement()) {
        return;
    }
    size_t colon = name.rfind(':');
    if (colon == std::string::npos) {
        return;
    }
    std::string index = std::to_string(getArrayIndex());
    logMessage(kSource, 10, "%s: name <%s>, position %zu, index %s", kFn, name.c_str(), colon,
               index.c_str());
    name.insert(colon, "(" + index + ")");
    logMessage(kSource, 10, "%s: new name <%s>", kFn, name.c_str());
}

void WKFlowInstance::modifyActivityName(std::string& name) const {
    static const char* const kFn = "WKFlowInstance::modifyActivityName";
    std::string self = getName();
    logMessage(kSource, 10, "%s: name <%s>, instance <%s>", kFn, name.c_str(), self.c_str());
    WKStringTokenizer parent(self, ":");
    WKStringTokenizer given(name, ":");
    while (!parent.nextToken().empty()) {
        if (given.nextToken().empty()) {
            logMessage(kSource, 10, "%s: name unchanged", kFn);
            return;
        }
    }
    name = self + given.nextToken("");
    logMessage(kSource, 10, "%s: new name <%s>", kFn, name.c_str());
}

Ref<WKJobInstance> WKFlowInstance::findJobByGeneralName(const std::string& name) const {
    return findByGeneralName(m_mJobs, jobOf, name, "WKFlowInstance::findJobByGeneralName");
}

Ref<WKJobInstance> WKFlowInstance::findJobArrayByGeneralName(const std::string& name,
                                                             std::string& failedElements) const {
    Ref<WKJobInstance> found = findByGeneralName(m_mJobArrays, arrayJobOf, name,
                                                 "WKFlowInstance::findJobArrayByGeneralName");
    if (found != nullptr && failedJobState(found->getState())) {
        for (const auto& entry : m_mJobArrays) {
            if (entry.second != nullptr && entry.second->m_jobInstance == found) {
                entry.second->appendFailedElements(failedElements);
                break;
            }
        }
    }
    return found;
}

Ref<WKFlowInstance> WKFlowInstance::findSubFlowByGeneralName(const std::string& name) const {
    return findByGeneralName(m_mSubFlows, subFlowOf, name,
                             "WKFlowInstance::findSubFlowByGeneralName");
}

Ref<WKFlowArrayInstance> WKFlowInstance::findFlowArrayByGeneralName(const std::string& name) const {
    return findByGeneralName(m_mFlowArrays, flowArrayOf, name,
                             "WKFlowInstance::findFlowArrayByGeneralName");
}

Ref<WKJobInstance> WKFlowInstance::findFailedJob() const {
    return findFirst(m_mJobs, jobOf, [](const Ref<WKJobInstance>& job) {
        if (!failedJobState(job->getState())) {
            return false;
        }
        logMessage(kSource, 9, "%s: found failed job <%s>", "WKFlowInstance::findFailedJob",
                   job->getName().c_str());
        return true;
    });
}

Ref<WKJobInstance> WKFlowInstance::findFailedJobArray(std::string& failedElements) const {
    static const char* const kFn = "WKFlowInstance::findFailedJobArray";
    for (const auto& entry : m_mJobArrays) {
        const WKJobArrayInstanceInfo* record = entry.second.get();
        if (record != nullptr && record->m_jobInstance != nullptr &&
            failedJobState(record->m_jobInstance->getState())) {
            logMessage(kSource, 9, "%s: found failed job array <%s>", kFn,
                       record->m_jobInstance->getName().c_str());
            record->appendFailedElements(failedElements);
            logMessage(kSource, 9, "%s: failedElements <%s>", kFn, failedElements.c_str());
            return record->m_jobInstance;
        }
    }
    return Ref<WKJobInstance>();
}

Ref<WKFlowInstance> WKFlowInstance::findFailedSubFlow() const {
    return findFirst(m_mSubFlows, subFlowOf, [](const Ref<WKFlowInstance>& subFlow) {
        if (!failedFlowState(subFlow->getState())) {
            return false;
        }
        logMessage(kSource, 9, "%s: found failed subflow <%s>", "WKFlowInstance::findFailedSubFlow",
                   subFlow->getName().c_str());
        return true;
    });
}

Ref<WKFlowArrayInstance> WKFlowInstance::findFailedFlowArray() const {
    return findFirst(m_mFlowArrays, flowArrayOf, [](const Ref<WKFlowArrayInstance>& array) {
        if (!failedFlowState(array->getState())) {
            return false;
        }
        logMessage(kSource, 9, "%s: found failed flow array <%s>",
                   "WKFlowInstance::findFailedFlowArray", array->getName().c_str());
        return true;
    });
}

Ref<WKJobInstance> WKFlowInstance::findJob(const std::string& name) {
    (void)requireController("WKFlowInstance::findJob", __LINE__);
    ControllerHold hold(*this);
    for (const auto& entry : m_mJobArrays) {
        if (entry.second == nullptr || entry.second->m_jobInstance == nullptr) {
            continue;
        }
        std::string candidate = entry.second->m_jobInstance->getName();
        WKUtils::trim(candidate);
        if (candidate == name) {
            return entry.second->m_jobInstance;
        }
    }
    return Ref<WKJobInstance>();
}

Ref<WKJobInstance> WKFlowInstance::getTerminalJobInstance() {
    if (!hasTerminalNode()) {
        return Ref<WKJobInstance>();
    }
    {
        MutexGuard guard(m_terminalJobLock);
        if (m_terminalJobInstance != nullptr) {
            return m_terminalJobInstance;
        }
    }
    // The job instances lock themselves, and their locks come before the
    // instance's small locks: the walk runs outside the lock, and only its
    // result is stored under it.
    Ref<WKJobInstance> terminal;
    for (const auto& entry : m_mJobs) {
        if (entry.second == nullptr || entry.second->m_jobInstance == nullptr) {
            continue;
        }
        Ref<WKJob> job = entry.second->m_jobInstance->getJob();
        if (WKKinds::has(job->getExecutionType(), WKKinds::kLinkJob) &&
            !job->getAttribute("ExitCodeValue").empty()) {
            terminal = entry.second->m_jobInstance;
        }
    }
    MutexGuard guard(m_terminalJobLock);
    if (m_terminalJobInstance == nullptr) {
        m_terminalJobInstance = terminal;
    }
    return m_terminalJobInstance;
}

void WKFlowInstance::resetTerminalJobInstance() {
    MutexGuard guard(m_terminalJobLock);
    m_terminalJobInstance = Ref<WKJobInstance>();
}

void WKFlowInstance::setEncodedArmCorrelator(const std::string& correlator) {
    logMessage(kSource, 9, "WKFlowInstance::setEncodedArmCorrelator: entered");
    auto give = [&correlator](const auto& map) {
        for (const auto& entry : map) {
            if (entry.second == nullptr || entry.second->m_jobInstance == nullptr) {
                WKEngineException error(2002, 3);
                error << entry.first;
                error.log();
                continue;
            }
            entry.second->m_jobInstance->setEncodedArmCorrelator(correlator);
        }
    };
    give(m_mJobs);
    give(m_mJobArrays);
    for (const auto& entry : m_mSubFlows) {
        if (entry.second == nullptr || entry.second->m_flowInstance == nullptr) {
            WKEngineException error(2002, 3);
            error << entry.first;
            error.log();
            continue;
        }
        ControllerHold hold(*entry.second->m_flowInstance);
        entry.second->m_flowInstance->setEncodedArmCorrelator(correlator);
    }
    logMessage(kSource, 9, "WKFlowInstance::setEncodedArmCorrelator: finished");
}

bool WKFlowInstance::hasStartingPoint() const {
    for (const auto& entry : m_mJobs) {
        if (entry.second != nullptr && entry.second->m_jobInstance != nullptr &&
            entry.second->m_jobInstance->isStartingPoint()) {
            return true;
        }
    }
    for (const auto& entry : m_mJobArrays) {
        if (entry.second != nullptr && entry.second->m_jobInstance != nullptr &&
            entry.second->m_jobInstance->isStartingPoint()) {
            return true;
        }
    }
    for (const auto& entry : m_mSubFlows) {
        if (entry.second == nullptr || entry.second->m_flowInstance == nullptr) {
            continue;
        }
        // The sub-flow's records are read under its own lock, inside ours.
        ControllerHold hold(*entry.second->m_flowInstance);
        if (entry.second->m_flowInstance->hasStartingPoint()) {
            return true;
        }
    }
    for (const auto& entry : m_mFlowArrays) {
        if (entry.second != nullptr && entry.second->m_flowArrayInstance != nullptr &&
            entry.second->m_flowArrayInstance->hasStartingPoint()) {
            return true;
        }
    }
    return false;
}

bool WKFlowInstance::isFromOwnFlowDefinition() const {
    Ref<WKFlow> flow = getFlow();
    return flow != nullptr && getOwner() == flow->getOwner().getName();
}

void WKFlowInstance::getTriggerEvents(std::list<Ref<WKEvent>>& events) const {
    events.insert(events.end(), m_triggerEvents.begin(), m_triggerEvents.end());
}

void WKFlowInstance::addTriggerEvents(const std::list<Ref<WKEvent>>& events) {
    m_triggerEvents.insert(m_triggerEvents.end(), events.begin(), events.end());
}

void WKFlowInstance::appendStateText(std::string& text) const {
    int kind = isFlowArrayElement() ? 26300 : (isSubFlow() ? 26298 : 26299);
    int state = getState();
    text += "\n" + message(kind) + " " + getName();
    text += "\n" + message(26301) + " " + getStateMessage(state);
    if (state == WKFlowState::Done || state == WKFlowState::Exit) {
        text += "\n" + message(26302) + " " + std::to_string(getStatusCode());
    }
    text += "\n" + message(26303) + " " + timeText(getStartTime());
    text += "\n" + message(26304) + " " + timeText(getFinishTime());
    text += "\n";
}

void WKFlowInstance::appendMailSubject(std::string& text) const {
    Ref<WKFlow> flow = getFlow();
    WKI18NMsg subject(26332, 0);
    subject << (flow != nullptr ? flow->getName() : std::string()) << getId();
    text += "Subject: " + subject.getText() + "\n";
}

void WKFlowInstance::appendTriggerText(std::string& text) const {
    if (m_triggerEvents.empty()) {
        text += "\n" + message(26296) + "\n";
        return;
    }
    text += "\n" + message(26297) + "\n\n";
    for (const Ref<WKEvent>& event : m_triggerEvents) {
        if (event != nullptr) {
            text += event->getDescription();
        }
        text += "\n";
    }
}

void WKFlowInstance::releaseEventStates(WKEventStateList* events) {
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        state.m_eventDef = Ref<WKEventDef>();
        state.m_event = Ref<WKEvent>();
    }
}

void WKFlowInstance::writeExtendedAttributes() {
    m_metadataInfo.writeExtendedAttributes();
}

std::string WKFlowInstance::generateMetadataHistoryLog() const {
    return m_metadataInfo.generateMetadataHistoryLog();
}

// ---- Handed to the controller. ----

void WKFlowInstance::setMainFlowInstance(WKFlowInstance* mainInstance) {
    if (mainInstance == nullptr || !mainInstance->isMainFlow()) {
        return;
    }
    requireController("WKFlowInstance::setMainFlowInstance", __LINE__)
        ->setMainFlowInstance(mainInstance);
}

void WKFlowInstance::rerunActiveFlowInstance(const std::string& variables, bool startPointsOnly) {
    requireController("WKFlowInstance::rerunActiveFlowInstance", __LINE__)
        ->rerunActiveFlowInstance(variables, startPointsOnly);
}

bool WKFlowInstance::canRerun(bool startPointsOnly, std::string& blocking) {
    return requireController("WKFlowInstance::canRerun", __LINE__)
        ->canRerun(startPointsOnly, blocking);
}

bool WKFlowInstance::updateDefinition(const Ref<WKFlow>& flow,
                                      const Ref<WKFlowInstance>& instance) {
    return requireController("WKFlowInstance::updateDefinition", __LINE__)
        ->updateDefinition(flow, instance);
}

int WKFlowInstance::releaseJobArray(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::releaseJobArray", name);
    return requireController("WKFlowInstance::releaseJobArray", __LINE__)
        ->releaseJobArray(name, user);
}

int WKFlowInstance::holdJobArray(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::holdJobArray", name);
    return requireController("WKFlowInstance::holdJobArray", __LINE__)->holdJobArray(name, user);
}

int WKFlowInstance::releaseJob(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::releaseJob", name);
    return requireController("WKFlowInstance::releaseJob", __LINE__)->releaseJob(name, user);
}

int WKFlowInstance::holdJob(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::holdJob", name);
    return requireController("WKFlowInstance::holdJob", __LINE__)->holdJob(name, user);
}

int WKFlowInstance::getJobArrayVarsInfo(const std::string& path, VarsTable& user,
                                        VarsTable& environment, VarsTable& global) {
    // The array belongs to this instance, not to a sub-flow, when the path
    // before its last ":" is this instance's name without its id.
    size_t colon = path.rfind(':');
    std::string owner = colon == std::string::npos ? std::string() : path.substr(0, colon);
    bool ownArray = owner == WKFlowInstanceController::getShortName(getName());
    return requireController("WKFlowInstance::getJobArrayVarsInfo", __LINE__)
                   ->getJobArrayVarsInfo(path, user, environment, global, ownArray)
               ? 1
               : 0;
}

int WKFlowInstance::getJobVarsInfo(const std::string& path, VarsTable& user, VarsTable& environment,
                                   VarsTable& global) {
    return requireController("WKFlowInstance::getJobVarsInfo", __LINE__)
                   ->getJobVarsInfo(path, user, environment, global)
               ? 1
               : 0;
}

void WKFlowInstance::unsetAllRerunStartPoints(const WKUser& user) {
    requireController("WKFlowInstance::unsetAllRerunStartPoints", __LINE__)
        ->unsetJobArrayAsRerunStartPoint(user);
}

void WKFlowInstance::unsetJobArrayAsRerunStartPoint(const std::string& name, int position,
                                                    const WKUser& user) {
    requireController("WKFlowInstance::unsetJobArrayAsRerunStartPoint", __LINE__)
        ->unsetJobArrayAsRerunStartPoint(std::string(name), position, user);
}

void WKFlowInstance::setJobArrayAsRerunStartPoint(const std::string& name, int position,
                                                  const WKUser& user, bool runExitedElements,
                                                  const std::vector<int>& indexes,
                                                  const std::list<std::string>& elements) {
    requireController("WKFlowInstance::setJobArrayAsRerunStartPoint", __LINE__)
        ->setJobArrayAsRerunStartPoint(name, position, user, runExitedElements, indexes, elements);
}

void WKFlowInstance::unsetJobAsRerunStartPoint(const std::string& name, int position,
                                               const WKUser& user) {
    requireController("WKFlowInstance::unsetJobAsRerunStartPoint", __LINE__)
        ->unsetJobAsRerunStartPoint(std::string(name), position, user);
}

void WKFlowInstance::setJobAsRerunStartPoint(const std::string& name, int position,
                                             const WKUser& user,
                                             const std::list<std::string>& elements) {
    requireController("WKFlowInstance::setJobAsRerunStartPoint", __LINE__)
        ->setJobAsRerunStartPoint(name, position, user, elements);
}

void WKFlowInstance::lockController() {
    Ref<WKFlowInstanceController> controller =
        requireController("WKFlowInstance::lockController", __LINE__);
    controller->lock();
    std::vector<Ref<WKFlowInstanceController>> nested;
    try {
        WKFlowInstanceTreeLock::lockNested(*this, nested);
    } catch (...) {
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
            (*it)->unlock();
        }
        controller->unlock();
        throw;
    }
    m_heldTrees.push_back(std::move(nested));
}

void WKFlowInstance::unlockController() {
    Ref<WKFlowInstanceController> controller =
        requireController("WKFlowInstance::unlockController", __LINE__);
    if (!m_heldTrees.empty()) {
        std::vector<Ref<WKFlowInstanceController>> nested = std::move(m_heldTrees.back());
        m_heldTrees.pop_back();
        for (auto it = nested.rbegin(); it != nested.rend(); ++it) {
            (*it)->unlock();
        }
    }
    controller->unlock();
}

void WKFlowInstance::updateHandlerInfo(const Ref<WKEventDef>& definition, int count) {
    requireController("WKFlowInstance::updateHandlerInfo", __LINE__)
        ->updateHandlerInfo(definition, count);
}

void WKFlowInstance::setFlowComplete(bool reevaluate) {
    requireController("WKFlowInstance::setFlowComplete", __LINE__)->setFlowComplete(reevaluate);
}

Ref<WKFlowInstance> WKFlowInstance::findSubFlowByNameRecursive(const std::string& name) {
    return requireController("WKFlowInstance::findSubFlowByNameRecursive", __LINE__)
        ->findSubFlowByNameRecursive(name);
}

WKFlowArrayInstanceInfo* WKFlowInstance::findFlowArrayInfoByName(const std::string& name) {
    return requireController("WKFlowInstance::findFlowArrayInfoByName", __LINE__)
        ->findFlowArrayInfoByName(name);
}

WKSubFlowInstanceInfo* WKFlowInstance::findSubFlowInfoByName(const std::string& name) {
    return requireController("WKFlowInstance::findSubFlowInfoByName", __LINE__)
        ->findSubFlowInfoByName(name);
}

WKJobArrayInstanceInfo* WKFlowInstance::findJobArrayInfoByNameRecursive(const std::string& name) {
    return requireController("WKFlowInstance::findJobArrayInfoByNameRecursive", __LINE__)
        ->findJobArrayInfoByNameRecursive(name);
}

WKJobInstanceInfo* WKFlowInstance::findJobInfoByNameRecursive(const std::string& name) {
    return requireController("WKFlowInstance::findJobInfoByNameRecursive", __LINE__)
        ->findJobInfoByNameRecursive(name);
}

void WKFlowInstance::completeDependency(const std::string& name, const Ref<WKEventDef>& definition,
                                        const WKUser& user) {
    requireController("WKFlowInstance::completeDependency", __LINE__)
        ->completeDependency(name, definition, user);
}

bool WKFlowInstance::hasProxyFor(const std::string& location, std::string& found) {
    return requireController("WKFlowInstance::hasProxyFor", __LINE__)->hasProxyFor(location, found);
}

void WKFlowInstance::collectProxyDependants(std::list<ProxyDependant>& dependants,
                                            const std::string& location) {
    requireController("WKFlowInstance::collectProxyDependants", __LINE__)
        ->getProxyDependants(dependants, location);
}

void WKFlowInstance::appendFailedItems(std::string& text, int limit) {
    requireController("WKFlowInstance::appendFailedItems", __LINE__)
        ->appendFailedItems(text, limit);
}

bool WKFlowInstance::getMailContent(std::string& text, int limit, bool forStart) {
    return requireController("WKFlowInstance::getMailContent", __LINE__)
        ->getMailContent(text, limit, forStart);
}

void WKFlowInstance::startForRefresh() {
    requireController("WKFlowInstance::startForRefresh", __LINE__)->startForRefresh();
}

void WKFlowInstance::evaluateSubFlows() {
    requireController("WKFlowInstance::evaluateSubFlows", __LINE__)->evaluateSubFlows();
}

void WKFlowInstance::setJobComplete(const std::string& name, int exitCode, const WKUser& user) {
    requireController("WKFlowInstance::setJobComplete", __LINE__)
        ->setJobComplete(name, exitCode, user);
}

void WKFlowInstance::rerun() {
    logMessage(kSource, 10, "WKFlowInstance:rerun entered...");
    requireController("WKFlowInstance::rerun", __LINE__)->rerun();
    logMessage(kSource, 10, "WKFlowInstance:rerun finished...");
}

bool WKFlowInstance::isAllOnHold() {
    return requireController("WKFlowInstance::isAllOnHold", __LINE__)->isAllOnHold();
}

bool WKFlowInstance::anyRerunSet() {
    logMessage(kSource, 10, "WKFlowInstance:anyRerunSet entered... %s", getName().c_str());
    return requireController("WKFlowInstance::anyRerunSet", __LINE__)->anyRerunSet();
}

bool WKFlowInstance::rerunSet() {
    logMessage(kSource, 10, "WKFlowInstance:rerunSet entered...");
    return requireController("WKFlowInstance::rerunSet", __LINE__)->rerunSet();
}

void WKFlowInstance::setRerunRecursively(bool rerun) {
    logMessage(kSource, 10, "WKFlowInstance:setRerunRecursively entered...");
    requireController("WKFlowInstance::setRerunRecursively", __LINE__)->setRerunRecursively(rerun);
    logMessage(kSource, 10, "WKFlowInstance:setRerunRecursively finished...");
}

void WKFlowInstance::setRerun() {
    logMessage(kSource, 10, "WKFlowInstance:setRerun entered...");
    requireController("WKFlowInstance::setRerun", __LINE__)->setRerun(true);
    logMessage(kSource, 10, "WKFlowInstance:setRerun finished...");
}

void WKFlowInstance::releaseHeldEnd() {
    requireController("WKFlowInstance::releaseHeldEnd", __LINE__)->releaseHeldEnd();
}

void WKFlowInstance::runJobArray(WKJobArrayInstanceInfo* record) {
    requireController("WKFlowInstance::runJobArray", __LINE__)->runJobArray(record);
}

int WKFlowInstance::runJobArray(const std::string& name, const Ref<WKFlowInstance>& root,
                                bool active, bool exitedOnly, const WKUser& user) {
    traceEntered("WKFlowInstance::runJobArray", name);
    return requireController("WKFlowInstance::runJobArray", __LINE__)
        ->runJobArray(name, root, active, exitedOnly, user);
}

int WKFlowInstance::runJob(const std::string& name, const Ref<WKFlowInstance>& root, bool active,
                           const WKUser& user) {
    traceEntered("WKFlowInstance::runJob", name);
    return requireController("WKFlowInstance::runJob", __LINE__)->runJob(name, root, active, user);
}

void WKFlowInstance::runJob(const Ref<WKJobInstance>& job) {
    logMessage(kSource, 10, "WKFlowInstance::runJob: m_pFlowInstanceCtrl->runJob");
    requireController("WKFlowInstance::runJob", __LINE__)->runJob(job);
}

void WKFlowInstance::waitForRerun(const Ref<WKJobInstance>& job, int state, bool runEnded) {
    requireController("WKFlowInstance::waitForRerun", __LINE__)->waitForRerun(job, state, runEnded);
}

void WKFlowInstance::recordJobArrayRunEnd(WKJobArrayInstanceInfo* record) {
    requireController("WKFlowInstance::recordJobArrayRunEnd", __LINE__)
        ->recordJobArrayRunEnd(record);
}

bool WKFlowInstance::killJob(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::killJob", name);
    return requireController("WKFlowInstance::killJob", __LINE__)
        ->killByName(WKWorkItemInfo::Kind::kJob, name, user);
}

bool WKFlowInstance::killSubflow(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::killSubflow", name);
    return requireController("WKFlowInstance::killSubflow", __LINE__)
        ->killByName(WKWorkItemInfo::Kind::kSubFlow, name, user);
}

bool WKFlowInstance::killFlowArray(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::killFlowArray", name);
    return requireController("WKFlowInstance::killFlowArray", __LINE__)
        ->killByName(WKWorkItemInfo::Kind::kFlowArray, name, user);
}

bool WKFlowInstance::killJobArray(const std::string& name, const WKUser& user) {
    traceEntered("WKFlowInstance::killJobArray", name);
    return requireController("WKFlowInstance::killJobArray", __LINE__)
        ->killByName(WKWorkItemInfo::Kind::kJobArray, name, user);
}

void WKFlowInstance::killJobInstance(const Ref<WKJobInstance>& job,
                                     WKJobArrayInstanceInfo* record) {
    requireController("WKFlowInstance::killJobInstance", __LINE__)->killJobInstance(job, record);
}

void WKFlowInstance::reset() {
    requireController("WKFlowInstance::reset", __LINE__)->reset();
}

void WKFlowInstance::resetEverything() {
    requireController("WKFlowInstance::resetEverything", __LINE__)->resetEverything();
}

void WKFlowInstance::resetForRerun() {
    requireController("WKFlowInstance::resetForRerun", __LINE__)->resetForRerun();
}

bool WKFlowInstance::resetExitElements(bool startPointsOnly) {
    return requireController("WKFlowInstance::resetExitElements", __LINE__)
        ->resetExitElements(startPointsOnly);
}

void WKFlowInstance::registerManualJobs() {
    requireController("WKFlowInstance::registerManualJobs", __LINE__)->registerManualJobs();
}

void WKFlowInstance::resume(const WKUser& user) {
    requireController("WKFlowInstance::resume", __LINE__)->resume(user);
}

void WKFlowInstance::suspend(const WKUser& user) {
    requireController("WKFlowInstance::suspend", __LINE__)->suspend(user);
}

void WKFlowInstance::kill(const WKUser& user, bool internal) {
    struct Waiting {
        std::atomic<int>& kills;
        explicit Waiting(std::atomic<int>& k) : kills(k) { ++kills; }
        ~Waiting() { --kills; }
    } waiting(m_killsWaiting);
    requireController("WKFlowInstance::kill", __LINE__)->kill(user, internal);
}

void WKFlowInstance::cleanup(bool removeAll) {
    requireController("WKFlowInstance::cleanup", __LINE__)->cleanup(removeAll);
}
