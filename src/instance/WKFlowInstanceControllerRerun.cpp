// Rerun and reset of an instance: the whole instance again, its records
// rebuilt or reset in place, only what exited or was marked as a start point
// together with everything downstream of it, and the rerun flag over the
// instance and its sub-flows.
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobBranchInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

void clearReceived(WKEventStateList* events) {
    if (events == nullptr) {
        return;
    }
    for (WKEventState& state : *events) {
        state.m_received = false;
    }
}

// "QN_FLOW_RERUN_FROM_PENDING_JOBS": false when missing or not a truth value.
bool rerunFromPendingJobs() {
    bool value = false;
    return WKSettings::QN_FLOW_RERUN_FROM_PENDING_JOBS.read(value) && value;
}

// The indexes of the elements in Exit, ascending, left as they are.
std::vector<int> exitedElements(const WKJobArrayInstanceInfo& record) {
    std::vector<int> indexes;
    for (const auto& element : record.m_mElements) {
        if (element.second.m_state == WKJobState::Exit) {
            indexes.push_back(element.first);
        }
    }
    return indexes;
}

// The job instances of the jobs and job arrays of an instance and of its
// sub-flows, each with its name.
void forEachJobInstance(WKFlowInstance& instance,
                        const std::function<void(const Ref<WKJobInstance>&)>& visit) {
    for (WKWorkItemInfo::Kind kind :
         {WKWorkItemInfo::Kind::kJob, WKWorkItemInfo::Kind::kJobArray}) {
        (void)instance.forEachRecord(kind, [&](const std::string&, WKWorkItemInfo* record) {
            const Ref<WKJobInstance>& job =
                kind == WKWorkItemInfo::Kind::kJob
                    ? static_cast<WKJobInstanceInfo*>(record)->m_jobInstance
                    : static_cast<WKJobArrayInstanceInfo*>(record)->m_jobInstance;
            if (job != nullptr) {
                visit(job);
            }
            return true;
        });
    }
    (void)instance.forEachRecord(
        WKWorkItemInfo::Kind::kSubFlow, [&](const std::string&, WKWorkItemInfo* record) {
            const Ref<WKFlowInstance>& child =
                static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance;
            if (child != nullptr) {
                forEachJobInstance(*child, visit);
            }
            return true;
        });
}

// Clears a flag when the scope is left, however it is left.
template <class Clear>
struct OnExit {
    Clear clear;
    ~OnExit() { clear(); }
};
template <class Clear>
OnExit<Clear> onExit(Clear clear) {
    return OnExit<Clear>{clear};
}
}  // namespace

void WKFlowInstanceController::rerun() {
    static const char* const kFn = "WKFlowInstanceController::rerun";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        setRerun(false);
        return;
    }
    logMessage(kSource, 10, "%s: entered", kFn);
    // The exception handler set the flag to hold back the end events while
    // the rerun is prepared; left set, the parent would never complete.
    auto clearFlag = onExit([this] { setRerun(false); });
    const int state = instance->getState();
    if (state == WKFlowState::Killed) {
        logMessage(kSource, 10, "%s: finished", kFn);
        return;
    }
    logMessage(kSource, 10, "%s: Rerunning flow \"%s\"", kFn, instance->getName().c_str());
    reset();
    if (state == WKFlowState::Suspended || state == WKFlowState::WaitSuspended) {
        instance->setState(state);
    }
    const int counter = instance->getIterationCounter() + 1;
    instance->setIterationCounter(counter);
    char assignment[64];
    std::snprintf(assignment, sizeof assignment, "QN_ITERATION_COUNTER=%d", counter);
    WKVariableMgr::getVariableMgr()->addAndStoreVariables(instance->getName(), assignment,
                                                          WKUser());
    sendFlowStateUpdate();
    logMessage(kSource, 10, "%s: about to start new FI", kFn);
    instance->start();
    logMessage(kSource, 10, "%s: finished", kFn);
}

void WKFlowInstanceController::releaseHeldEnd() {
    static const char* const kFn = "WKFlowInstanceController::releaseHeldEnd";
    MutexGuard guard(m_lock);
    setRerun(false);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    if (instance->isFinished()) {
        logMessage(kSource, 9, "%s: the end of \"%s\" goes on", kFn, instance->getName().c_str());
        evaluateFlow(kFn, __LINE__);
    }
}

void WKFlowInstanceController::reset() {
    rebuild(false);
}

void WKFlowInstanceController::resetEverything() {
    rebuild(true);
}

void WKFlowInstanceController::rebuild(bool everything) {
    const char* kFn = everything ? "WKFlowInstanceController::resetEverything()"
                                 : "WKFlowInstanceController::reset()";
    MutexGuard guard(m_lock);
    // The records or their awaited events change from here on.
    m_itemIndex.invalidate();
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, "%s  Finished flow instance no longer exists...", kFn);
        return;
    }
    logMessage(kSource, 10, "%s entered...", kFn);
    if (!everything && instance->getState() == WKFlowState::Killed) {
        return;
    }
    WKFlowInstance* mainInstance = getMainFlowInstance();
    // The jobs made anew count their runs on from the ones they replace, as
    // a job reset in place does: what an earlier run left behind (a
    // submission's mark) is never taken for the new one's.
    std::map<std::string, int> runs;
    forEachJobInstance(*instance, [&runs](const Ref<WKJobInstance>& job) {
        runs[job->getName()] = job->getRun();
    });
    cleanup(everything);
    {
        // The clean-up lets go of the instance; the rebuild keeps it.
        MutexGuard owner(m_ownerLock);
        m_flowInstance.store(instance.get());
    }
    instance->deleteMaps();
    instance->setState(WKFlowState::Waiting);
    instance->setStatusCode(0);
    instance->setFinishTime(WKDateTime());
    logMessage(kSource, 10,
               everything ? "WKFLowInstanceController::resetEverything: initializing"
                          : "WKFLowInstanceController::reset: initializing");
    instance->initialize(everything, false, "");
    forEachJobInstance(*instance, [&runs](const Ref<WKJobInstance>& job) {
        const auto before = runs.find(job->getName());
        if (before != runs.end()) {
            job->setRun(before->second + 1);
        }
    });
    if (!instance->isMainFlow() && mainInstance != nullptr) {
        instance->setMainFlowInstance(mainInstance);
    }
    if (!everything) {
        logMessage(kSource, 10, "WKFLowInstanceController::reset: register events");
        instance->registerEvents(false);
    }
    sendFlowStateUpdate();
    logMessage(kSource, 10, "%s finished...", kFn);
}

void WKFlowInstanceController::resetForRerun() {
    static const char* const kFn = "WKFlowInstanceController::resetForRerun";
    MutexGuard guard(m_lock);
    // The records or their awaited events change from here on.
    m_itemIndex.invalidate();
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    logMessage(kSource, 10, "%s: entered...", kFn);
    // Every item forgets what it received and goes back to its start; what
    // else goes back depends on its kind.
    walkItems(*instance, [&](WKWorkItemInfo::Kind kind, WKWorkItemInfo* record) {
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3);
        }
        switch (kind) {
            case WKWorkItemInfo::Kind::kJob: {
                auto& job = static_cast<WKJobInstanceInfo&>(*record);
                job.m_submitted = false;
                clearReceived(job.m_pEvents.get());
                setKilledRunApart(job.m_jobInstance);
                job.m_jobInstance->reset();
                return;
            }
            case WKWorkItemInfo::Kind::kJobArray: {
                auto& array = static_cast<WKJobArrayInstanceInfo&>(*record);
                array.m_submitted = false;
                clearReceived(array.m_pEvents.get());
                array.m_jobInstance->reset();
                array.m_cpuUsage = 0;
                array.m_memoryUsage = 0;
                array.m_swapUsage = 0;
                array.m_statusCode = 0;
                for (auto& element : array.m_mElements) {
                    element.second.m_state = 0;
                }
                for (const Ref<WKJobInstance>& submission : array.m_rangeJobInstances) {
                    if (submission != nullptr) {
                        submission->reset();
                    }
                }
                return;
            }
            case WKWorkItemInfo::Kind::kSubFlow:
                clearReceived(record->m_pEvents.get());
                static_cast<WKSubFlowInstanceInfo&>(*record).m_flowInstance->resetForRerun();
                return;
            case WKWorkItemInfo::Kind::kFlowArray: {
                clearReceived(record->m_pEvents.get());
                WKFlowArrayInstance& array =
                    *static_cast<WKFlowArrayInstanceInfo&>(*record).m_flowArrayInstance;
                array.resetAllElements();
                array.setState(WKFlowState::Waiting);
                return;
            }
        }
    });
    instance->setState(WKFlowState::Waiting);
    instance->setStatusCode(0);
    instance->setFinishTime(WKDateTime());
    sendFlowStateUpdate();
    logMessage(kSource, 10, "%s: finished...", kFn);
}

// What resetExitElements does with an item of each kind: a selected job or
// job array (a start point, or with startPointsOnly false one that exited or
// was killed) is reset with everything downstream of it; a sub-flow and the
// elements of a flow array reset their own rerun points. Whether anything
// was reset gathers in reset().
class WKFlowInstanceController::ItemExitReset final : public WKWorkItemVisitor {
  public:
    static constexpr const char* kFn = "WKFlowInstanceController::resetExitElements";

    ItemExitReset(WKFlowInstanceController& controller, bool startPointsOnly)
        : m_controller(controller), m_startPointsOnly(startPointsOnly) {}

    bool reset() const { return m_result; }

    void visit(WKJobInstanceInfo& record) override {
        const Ref<WKJobInstance> job = record.m_jobInstance;
        if (!selected(job)) {
            return;
        }
        m_result = true;
        const int state = job->getState();
        const bool startPoint = job->isStartingPoint();
        logMessage(kSource, 9,
                   "%s: Job <%s> has state <Exit> or <Killed> or is set as start point: <%d>, <%s>",
                   kFn, job->getName().c_str(), state, startPoint ? "TRUE" : "FALSE");
        if (state == WKJobState::Running || state == WKJobState::RunSuspended) {
            // Its end, when it comes, belongs to the run being replaced.
            m_controller.noteReplacedRun(job);
            job->setKilledForRerun(true);
            m_controller.killItem(&record, WKUser(job->getOwner()));
        }
        m_controller.setKilledRunApart(job);
        if (startPoint) {
            record.m_toRun = true;
        }
        if (!m_controller.resetFlowingBranch(Ref<WKJobBranchInfo>(new WKJobBranchInfo(&record)),
                                             m_registry)) {
            logMessage(kSource, 7, "%s: resetFlowingBranch() for job Failed.", kFn);
        }
        logMessage(kSource, 9, "%s: reset job %s.", kFn, job->getName().c_str());
        job->reset();
        record.m_submitted = false;
        m_controller.sendJobUpdate(job, job->getName(), WKKinds::kVyr, job->getState(), "", 0, "",
                                   0, 0, 0);
    }

    void visit(WKJobArrayInstanceInfo& record) override {
        if (!selected(record.m_jobInstance)) {
            return;
        }
        m_result = true;
        m_controller.resetExitedJobArray(record, m_registry);
    }

    void visit(WKSubFlowInstanceInfo& record) override {
        const Ref<WKFlowInstance> sub = record.m_flowInstance;
        logMessage(kSource, 9, "%s: Sub flow <%s> has state: <%d>", kFn, sub->getName().c_str(),
                   sub->getState());
        if (sub->resetExitElements(m_startPointsOnly)) {
            logMessage(kSource, 9, "%s: set subflow %s status to Waiting.", kFn,
                       sub->getName().c_str());
            m_result = true;
            if (!m_controller.resetFlowingBranch(Ref<WKJobBranchInfo>(new WKJobBranchInfo(&record)),
                                                 m_registry)) {
                logMessage(kSource, 7, "%s: resetFlowingBranch() for subflow Failed.", kFn);
            }
            sub->setState(WKFlowState::Waiting);
            m_controller.sendSubFlowStateUpdate(sub);
        } else if (sub->getState() == WKFlowState::Exit && !m_startPointsOnly) {
            m_result = true;
            sub->setState(WKFlowState::Waiting);
            m_controller.sendSubFlowStateUpdate(sub);
        }
    }

    void visit(WKFlowArrayInstanceInfo& record) override {
        WKFlowArrayInstance& array = *record.m_flowArrayInstance;
        if (!array.hasElements() && array.isStartingPoint()) {
            array.setupArrayElements(true);
        }
        if (!array.hasElements()) {
            return;
        }
        logMessage(kSource, 9, "%s: Flow array <%s> has state: <%d>", kFn, array.getName().c_str(),
                   array.getState());
        logMessage(kSource, 9, "%s: reset flow array %s.", kFn, array.getName().c_str());
        bool elementReset = false;
        for (int64_t i = array.getFirstIndex(); i >= 1 && i <= array.getLastIndex(); ++i) {
            Ref<WKFlowInstance> element = array.getElement(i);
            if (element == nullptr) {
                continue;
            }
            if (element->resetExitElements(m_startPointsOnly) ||
                (element->getState() == WKFlowState::Exit && !m_startPointsOnly)) {
                element->setState(WKFlowState::Waiting);
                elementReset = true;
            }
        }
        if (elementReset) {
            m_result = true;
            if (!m_controller.resetFlowingBranch(Ref<WKJobBranchInfo>(new WKJobBranchInfo(&record)),
                                                 m_registry)) {
                logMessage(kSource, 7, "%s: resetFlowingBranch() for subflow Failed.", kFn);
            }
            array.setState(WKFlowState::Waiting);
        } else if (array.getState() == WKFlowState::Exit && !m_startPointsOnly) {
            m_result = true;
            array.setState(WKFlowState::Waiting);
        }
    }

  private:
    bool selected(const Ref<WKJobInstance>& job) const {
        const int state = job->getState();
        return job->isStartingPoint() ||
               (!m_startPointsOnly && (state == WKJobState::Exit || state == WKJobState::Killed));
    }

    WKFlowInstanceController& m_controller;
    const bool m_startPointsOnly;
    ResetRegistry m_registry;
    bool m_result = false;
};

bool WKFlowInstanceController::resetExitElements(bool startPointsOnly) {
    static const char* const kFn = ItemExitReset::kFn;
    MutexGuard guard(m_lock);
    // The records or their awaited events change from here on.
    m_itemIndex.invalidate();
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return false;
    }
    logMessage(kSource, 8, "%s: Entered...", kFn);
    ItemExitReset reset(*this, startPointsOnly);
    walkItems(*instance, [&reset](WKWorkItemInfo::Kind, WKWorkItemInfo* record) {
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3);
        }
        record->accept(reset);
    });
    const bool result = reset.reset();
    if (result) {
        if (instance->isMainFlow()) {
            instance->setCompleteFlag(false);
        }
        return true;
    }
    bool fromPending = false;
    if (!startPointsOnly) {
        fromPending = rerunFromPendingJobs();
        if (fromPending && instance->isMainFlow()) {
            instance->setCompleteFlag(false);
        }
    }
    if (!fromPending) {
        WKI18NMsg message(26137, 9);
        message << instance->getName();
        logMessage(kSource, 9, "%s: %s", kFn, message.getText().c_str());
    }
    return false;
}

bool WKFlowInstanceController::resetExitedJobArray(WKJobArrayInstanceInfo& record,
                                                   ResetRegistry& registry) {
    static const char* const kFn = "WKFlowInstanceController::resetExitElements";
    const Ref<WKJobInstance> job = record.m_jobInstance;
    const int state = job->getState();
    const bool startPoint = job->isStartingPoint();
    const bool exitedOnly = job->isRunExitedElementsSet() || job->getRunExitedElements();
    std::vector<int> userIndexes = job->getUserSpecifiedIndexesFromDefinition();
    if (userIndexes.empty()) {
        userIndexes = job->getUserSpecifiedJobArrayIndex();
    }
    const bool whole = startPoint && !exitedOnly && userIndexes.empty();
    const WKUser owner(job->getOwner());
    logMessage(kSource, 9,
               "%s: Job array <%s> has state <Exit> or <Killed> or is set as start point: <%d>, "
               "<%s>",
               kFn, job->getName().c_str(), state, startPoint ? "TRUE" : "FALSE");
    if (state == WKJobState::Running || state == WKJobState::RunSuspended ||
        (state == WKJobState::Waiting && startPoint && record.m_toSubmit)) {
        job->setKilledForRerun(true);
        (void)killItem(&record, owner);
    }
    if (startPoint) {
        record.m_toSubmit = true;
    }
    if (startPoint && exitedOnly && exitedElements(record).empty()) {
        job->unsetStartingPoint();
        job->unsetRunExitedElements();
        recordJobAction(job, "Failed to start job array: no failed elements found", owner);
        logMessage(kSource, 3, "%s: cannot reset job array %s.", kFn, job->getName().c_str());
        return false;
    }
    std::list<int> chosen(userIndexes.begin(), userIndexes.end());
    if (startPoint && !exitedOnly && !chosen.empty() &&
        (selectUserSpecifiedElements(&record, chosen), chosen.empty())) {
        job->unsetStartingPoint();
        job->unsetStartingPointIndexes();
        recordJobAction(job, "Failed to start job array: invalid index specified", owner);
        logMessage(kSource, 3, "%s: cannot reset job array %s.", kFn, job->getName().c_str());
        return false;
    }
    logMessage(kSource, 9, "%s: reset job array %s.", kFn, job->getName().c_str());
    job->reset();
    if (!resetFlowingBranch(Ref<WKJobBranchInfo>(new WKJobBranchInfo(&record)), registry)) {
        logMessage(kSource, 7, "%s: resetFlowingBranch() for job array Failed.", kFn);
    }
    record.m_submitted = false;
    if (!startPoint) {
        for (auto& element : record.m_mElements) {
            element.second.m_state = 0;
        }
        sendJobUpdate(job, job->getName(), "jobarrayelement", 0, "", 0, "", 0, 0, 0);
        record.m_cpuUsage = 0;
        record.m_memoryUsage = 0;
        record.m_swapUsage = 0;
        record.m_statusCode = 0;
    }
    if (whole) {
        record.m_mElements.clear();
        record.m_rangeJobInstances.clear();
    }
    for (const Ref<WKJobInstance>& submission : record.m_rangeJobInstances) {
        if (submission != nullptr) {
            submission->reset();
        }
    }
    sendJobUpdate(job, job->getName(), WKKinds::kJobArray, job->getState(), "", 0, "", 0, 0, 0);
    return true;
}

void WKFlowInstanceController::rerunActiveFlowInstance(const std::string& variables,
                                                       bool startPointsOnly) {
    static const char* const kFn = "WKFlowInstanceController::rerunActiveFlowInstance";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    std::string blocking;
    if (!canRerun(startPointsOnly, blocking)) {
        WKEngineException error(2058, 3);
        error << std::to_string(instance != nullptr ? instance->getId() : 0) << blocking;
        throw error;
    }
    if (!resetExitElements(startPointsOnly)) {
        if (startPointsOnly) {
            throw WKEngineException(2059, 3);
        }
        if (!rerunFromPendingJobs()) {
            throw WKEngineException(2060, 3);
        }
        logMessage(kSource, 8, "%s: rerun from the pending items", kFn);
    }
    if (instance == nullptr) {
        return;
    }
    if (!variables.empty()) {
        WKVariableMgr::getVariableMgr()->addAndStoreVariables(instance->getName(), variables,
                                                              WKUser());
    }
    setRerunRecursively(true);
    // Whatever fails from here on, the flag must not stay set: it holds back
    // the end events, and the parent would never complete.
    auto clearFlags = onExit([this] {
        try {
            setRerunRecursively(false);
        } catch (const WKException& e) {
            // Runs while an exception may be leaving: it must not throw.
            e.log();
        }
    });
    const int before = instance->getState();
    instance->recover(true);
    instance->setState(WKFlowState::Waiting);
    instance->setFinishTime(WKDateTime());
    // An ended instance begins a new run, as one rerun from its file does:
    // the events of the run that ended, which a restart delivers again, are
    // older than its start and change nothing of the new one. A running
    // instance keeps its start: its other items' events are still on the way.
    if (before == WKFlowState::Done || before == WKFlowState::Exit ||
        before == WKFlowState::Killed) {
        instance->setStartTime(WKDateTime::now());
        instance->beginRun();
    }
    instance->evaluateSubFlows();
    if (instance->isMainFlow()) {
        instance->setStartMailSent(false);
        instance->setEndMailSent(false);
        // The acknowledged rerun is written before its jobs go out: a crash
        // would otherwise leave the file of the run that ended, and the next
        // start would end it again as it had, whatever the rerun's jobs did.
        try {
            storeInstance(instance);
        } catch (const WKException& e) {
            // A later write stores it; the rerun goes on meanwhile.
            e.log();
        }
    }
    instance->start();
}

std::vector<Ref<WKFlowInstance>> WKFlowInstanceController::subFlowsCopy() {
    std::vector<Ref<WKFlowInstance>> subFlows;
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return subFlows;
    }
    instance->forEachRecord(
        WKWorkItemInfo::Kind::kSubFlow, [&subFlows](const std::string&, WKWorkItemInfo* record) {
            if (record == nullptr || !record->hasItem()) {
                throw WKEngineException(2002, 3);
            }
            subFlows.push_back(static_cast<WKSubFlowInstanceInfo*>(record)->m_flowInstance);
            return true;
        });
    return subFlows;
}

bool WKFlowInstanceController::anyRerunSet() {
    const std::string name = getClassName();
    if (rerunSet()) {
        logMessage(kSource, 9, "WKFlowInstanceController::anyRerunSet: true %s", name.c_str());
        return true;
    }
    // A copy: a reset running meanwhile may delete the records.
    for (const Ref<WKFlowInstance>& sub : subFlowsCopy()) {
        if (sub->anyRerunSet()) {
            logMessage(kSource, 9, "WKFlowInstanceController::anyRerunSet: true %s",
                       sub->getName().c_str());
            return true;
        }
    }
    logMessage(kSource, 9, "WKFlowInstanceController::anyRerunSet: false %s", name.c_str());
    return false;
}

void WKFlowInstanceController::setRerunRecursively(bool rerun) {
    logMessage(kSource, 9, "WKFlowInstanceController::setRerunRecursively: set %s to rerun: %s",
               getClassName().c_str(), rerun ? "true" : "false");
    setRerun(rerun);
    for (const Ref<WKFlowInstance>& sub : subFlowsCopy()) {
        sub->setRerunRecursively(rerun);
    }
}
