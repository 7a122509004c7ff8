// Completion of the instance: whether its work items are all complete, on
// hold, and whether its criteria end it Done or Exit.
#include <type_traits>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "event/WKFlowArrayEventDef.h"
#include "event/WKFlowEventDef.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKEventsDefListType.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowCompletionCriteria.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKFlowInstanceEventSubject.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// The latest end among an instance's items, as each recorded it: when an
// instance whose end a start reads again ended. The zero time when none did.
class LatestEnd final : public WKWorkItemVisitor {
  public:
    static WKDateTime of(WKFlowInstance& instance) {
        LatestEnd latest;
        for (int kind = 0; kind < WKWorkItemInfo::kKinds; ++kind) {
            (void)instance.forEachRecord(static_cast<WKWorkItemInfo::Kind>(kind),
                                         [&latest](const std::string&, WKWorkItemInfo* record) {
                                             if (record != nullptr) {
                                                 record->accept(latest);
                                             }
                                             return true;
                                         });
        }
        return latest.m_latest;
    }

    void visit(WKJobInstanceInfo& record) override { take(record.m_jobInstance); }
    void visit(WKJobArrayInstanceInfo& record) override { take(record.m_jobInstance); }
    void visit(WKSubFlowInstanceInfo& record) override { take(record.m_flowInstance); }
    void visit(WKFlowArrayInstanceInfo& record) override { take(record.m_flowArrayInstance); }

  private:
    template <class Item>
    void take(const Ref<Item>& item) {
        if (item != nullptr && m_latest < item->getFinishTime()) {
            m_latest = item->getFinishTime();
        }
    }

    WKDateTime m_latest{static_cast<time_t>(0)};
};
}  // namespace

void WKFlowInstanceController::setFlowComplete(bool reevaluate) {
    static const char* const kFn = "WKFlowInstanceController::setFlowComplete";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    std::string name = instance->getName();
    if (instance->isFinished()) {
        logMessage(kSource, 9, "%s: flow <%s> has already finished", kFn, name.c_str());
    }
    int state = instance->getState();
    if (state != WKFlowState::Waiting && state != WKFlowState::Running &&
        state != WKFlowState::Suspended) {
        // Whatever the criteria said, an instance in this state keeps it:
        // they are not asked, which spares a look at every item on each
        // event that arrives after the end (link jobs may still run then).
        logMessage(kSource, 10, "%s: Flow <%s> is not running (state %d)", kFn, name.c_str(),
                   state);
        return;
    }
    int exitCode = 0;
    Ref<WKFlowCompletionCriteria> criteria = instance->getCompletionCriteria();
    int verdict = criteria->check(instance.get(), exitCode, reevaluate);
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
    // An end a start reads again, from the event logs, ended when its last
    // item did, not when the daemon came back.
    WKDateTime finished = WKDateTime::now();
    if (instance->isRecovering()) {
        const WKDateTime latest = LatestEnd::of(*instance);
        if (latest.getTime() > 0 && latest < finished) {
            finished = latest;
        }
    }
    instance->setFinishTime(finished);
    recordFinishedFlow(instance);
    sendFlowStateUpdate();
    Ref<WKFlow> flow = instance->getFlow();
    if (flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowStopKill") {
        // The instance has ended with its own code; what still runs of it is
        // stopped now, which leaves that end as it is.
        WKUser system("SYSTEM");
        logMessage(kSource, 7, "%s: Flow %s stopped. Kill all running work items by SYSTEM", kFn,
                   name.c_str());
        WKHistoryLogBase::getHistoryLog()->logHistory(
            WKHistoryRecord(WKHistoryRecord::FLOW, system.getName(), name,
                            "Flow stopped. Kill all running work items in flow", ""));
        kill(system, true);
    }
}

void WKFlowInstanceController::evaluateSubFlows() {
    static const char* const kFn = "WKFlowInstanceController::evaluateSubFlows";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    int state = instance->getState();
    if (state != WKFlowState::Waiting && state != WKFlowState::Running) {
        logMessage(kSource, 9, "%s: flow %s not in Waiting state, return", kFn,
                   instance->getName().c_str());
        return;
    }
    // Bottom-up: the deepest instances decide first, this one last.
    NestedWalk how;
    how.requiresElements = false;
    askNested(
        *instance,
        [](WKFlowInstance& nested) {
            nested.evaluateSubFlows();
            return false;
        },
        how);
    logMessage(kSource, 9, "%s: evaluating flow %s", kFn, instance->getName().c_str());
    // A re-evaluation: items that merely wait count as unfinished now.
    WKFlowInstanceEventSubject subject(*instance);
    flowEventGenerator(kFn, __LINE__)->evaluate(subject, true);
}

bool WKFlowInstanceController::isAllCompleted(bool reevaluate) {
    static const char* const kFn = "WKFlowInstanceController::isAllCompleted";
    MutexGuard guard(m_lock);
    // A job that a user runs alone is still followed. (Read under the lock,
    // which its writers hold.)
    if (m_jobControl.m_subscriptionId > 0) {
        return false;
    }
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    if (!isCompleted(reevaluate)) {
        return false;
    }
    // The first sub-flow or flow array that has not completed.
    auto pending = [reevaluate](const std::string&, auto* record) {
        if (record == nullptr || !record->hasItem()) {
            throw WKEngineException(2002, 3);
        }
        if constexpr (std::is_same_v<std::remove_pointer_t<decltype(record)>,
                                     WKSubFlowInstanceInfo>) {
            return !record->m_flowInstance->isAllCompleted(reevaluate);
        } else {
            return !record->m_flowArrayInstance->isAllCompleted(reevaluate);
        }
    };
    return !instance->findRecordOf<WKSubFlowInstanceInfo>(pending) &&
           !instance->findRecordOf<WKFlowArrayInstanceInfo>(pending);
}

bool WKFlowInstanceController::isAllOnHold() {
    static const char* const kFn = "WKFlowInstanceController::isAllOnHold";
    MutexGuard guard(m_lock);
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return false;
    }
    if (!instance->getJobArrayMap().empty()) {
        return false;
    }
    // The first job, or sub-flow with a job, that is not held.
    return !instance->findRecordOf<WKJobInstanceInfo>([](const std::string&,
                                                         WKJobInstanceInfo* record) {
        return record != nullptr && record->m_jobInstance != nullptr &&
               !record->m_jobInstance->isOnHold();
    }) && !instance->findRecordOf<WKSubFlowInstanceInfo>([](const std::string&,
                                                            WKSubFlowInstanceInfo* record) {
        return record != nullptr && record->m_flowInstance != nullptr &&
               !record->m_flowInstance->isAllOnHold();
    });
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
    // The first item, in walk order, that has not completed.
    return !instance->findAnyRecord([&](const std::string& key, auto* record) {
        using Record = std::remove_pointer_t<decltype(record)>;
        require(record);
        if constexpr (std::is_same_v<Record, WKJobInstanceInfo> ||
                      std::is_same_v<Record, WKJobArrayInstanceInfo>) {
            return !isCompleted(record, reevaluate, true);
        } else {
            const char* word =
                std::is_same_v<Record, WKSubFlowInstanceInfo> ? "subflow" : "flow array";
            logMessage(kSource, 7, "%s: checking %s <%s>", kFn, word, key.c_str());
            if (!isCompleted(record, reevaluate, true)) {
                return true;
            }
            logMessage(kSource, 7, "%s: %s <%s> is completed", kFn, word, key.c_str());
            return false;
        }
    });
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
    // A link job that waits holds nothing up. One handed to its agent is under
    // way: the instance waits for its end, or it would be completed (and its
    // file written) with the job still Waiting. A job array of link jobs runs
    // its elements and ends with them, as any other array.
    if (!ignoreWaiting && !submitted && job->getIndexList().empty() &&
        WKKinds::has(job->getJob()->getExecutionType(), WKKinds::kLinkJob)) {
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
    if (waitsInVain(*record)) {
        return true;
    }
    return isCompleted(job, reevaluate, record->m_submitted, ignoreWaiting);
}

namespace {

enum class Decided { kOpen, kMet, kFailed };

Decided metIf(bool met) {
    return met ? Decided::kMet : Decided::kFailed;
}

// What the run of an ended job says of a condition on it: the generators
// publish its end's events once, so what its end did not meet stays unmet.
Decided decidedBy(const WKJobEventDef& condition, const WKJobInstance& job) {
    const int state = job.getState();
    switch (condition.getEventType()) {
        case WKJobEventDef::Done:
            return metIf(state == WKJobState::Done);
        case WKJobEventDef::End:
            return Decided::kMet;
        case WKJobEventDef::Fail:
            return metIf(state != WKJobState::Done);
        case WKJobEventDef::Exit:
            if (condition.getExitCodeOperator().empty()) {
                return Decided::kOpen;
            }
            return metIf(WKJobDepConstants::checkCondition(
                WKJobDepConstants::EXIT, condition.getExitCodeOperator(),
                condition.getExitCodeValue(), 0, 0, 0, 0, job.getStatusCode(), true));
        default:
            return Decided::kOpen;
    }
}

// The same of a job array, sub-flow or flow array that ended Done (done) or
// Exit with the code, as their generators read such an end: Done and Fail
// (with their comparisons, where written) by the way it ended, End either
// way, Exit by its comparison, or without one by the way it ended. Counts
// and starts stay open: the end is not what decides them.
Decided decidedBy(const WKConditionEventDef& condition, bool done, int exitCode) {
    const std::string& op = condition.getOperator();
    auto compares = [&](int type) {
        return WKJobDepConstants::checkCondition(type, op, condition.getValue(), 0, 0, 0, 0,
                                                 exitCode, true);
    };
    switch (condition.getEventType()) {
        case WKJobDepConstants::DONE:
            return metIf(done && (op.empty() || compares(WKJobDepConstants::DONE)));
        case WKJobDepConstants::FAIL:
            return metIf(!done && compares(WKJobDepConstants::FAIL));
        case WKJobDepConstants::END:
            return Decided::kMet;
        case WKJobDepConstants::EXIT:
            return metIf(op.empty() ? !done : compares(WKJobDepConstants::EXIT));
        default:
            return Decided::kOpen;
    }
}

// The kind of item a condition names: the one its generator reports on.
WKWorkItemInfo::Kind kindNamedBy(const WKEventDef& condition) {
    switch (condition.getGeneratorKind()) {
        case WKEventDef::kJobArrayGenerator:
            return WKWorkItemInfo::Kind::kJobArray;
        case WKEventDef::kFlowGenerator:
            return WKWorkItemInfo::Kind::kSubFlow;
        case WKEventDef::kFlowArrayGenerator:
            return WKWorkItemInfo::Kind::kFlowArray;
        default:
            return WKWorkItemInfo::Kind::kJob;
    }
}

// What the item a condition names says of it, each kind read as its own
// generator reads its end. Open while the item has not ended, when it is to
// run again (a rerun resets the waiting item with it), when it was killed
// (its instance has ended Exit then anyway), and for a condition of another
// generator than the item's.
class EndVerdict final : public WKWorkItemVisitor {
  public:
    explicit EndVerdict(const WKEventDef& condition) : m_condition(condition) {}
    Decided result() const { return m_result; }

    void visit(WKJobInstanceInfo& record) override {
        const auto* condition = dynamic_cast<const WKJobEventDef*>(&m_condition);
        const WKJobInstance& job = *record.m_jobInstance;
        if (condition != nullptr && job.isCompleted() && !job.isRerunPending()) {
            m_result = decidedBy(*condition, job);
        }
    }
    void visit(WKJobArrayInstanceInfo& record) override {
        const WKJobInstance& array = *record.m_jobInstance;
        if (!array.isRerunPending()) {
            decide<WKJobArrayEventDef>(array.getState(), WKJobState::Done, WKJobState::Exit,
                                       record.m_statusCode);
        }
    }
    void visit(WKSubFlowInstanceInfo& record) override {
        const WKFlowInstance& subFlow = *record.m_flowInstance;
        Ref<WKFlowInstanceController> controller = subFlow.getController();
        if (controller != nullptr && !controller->rerunSet()) {
            decide<WKFlowEventDef>(subFlow.getState(), WKFlowState::Done, WKFlowState::Exit,
                                   subFlow.getStatusCode());
        }
    }
    void visit(WKFlowArrayInstanceInfo& record) override {
        const WKFlowArrayInstance& array = *record.m_flowArrayInstance;
        decide<WKFlowArrayEventDef>(array.getState(), WKFlowState::Done, WKFlowState::Exit,
                                    array.getExitCode());
    }

  private:
    template <class Condition>
    void decide(int state, int doneState, int exitState, int exitCode) {
        const auto* condition = dynamic_cast<const Condition*>(&m_condition);
        if (condition != nullptr && (state == doneState || state == exitState)) {
            m_result = decidedBy(*condition, state == doneState, exitCode);
        }
    }

    const WKEventDef& m_condition;
    Decided m_result = Decided::kOpen;
};

}  // namespace

bool WKFlowInstanceController::cannotStartAnyMore(const WKEventStateList* events,
                                                  const std::string& combineType) {
    WKFlowInstance* instance = getFlowInstance();
    if (events == nullptr || events->empty() || instance == nullptr) {
        return false;
    }
    const std::string prefix = std::to_string(instance->getId()) + ":";
    auto decided = [&](const WKEventState& state) {
        const WKEventDef* condition = state.m_eventDef.get();
        if (state.m_received || condition == nullptr) {
            return Decided::kOpen;
        }
        const std::string name = condition->getItemName();
        if (name.rfind(prefix, 0) != 0) {
            return Decided::kOpen;
        }
        WKWorkItemInfo* record =
            instance->findRecord(kindNamedBy(*condition), name.substr(prefix.size()));
        if (record == nullptr || !record->hasItem()) {
            return Decided::kOpen;
        }
        EndVerdict verdict(*condition);
        record->accept(verdict);
        return verdict.result();
    };
    if (!WKEventsDefListType::needsAll(combineType)) {
        for (const WKEventState& state : *events) {
            if (decided(state) != Decided::kFailed) {
                return false;
            }
        }
        return true;
    }
    for (const WKEventState& state : *events) {
        if (decided(state) == Decided::kFailed) {
            return true;
        }
    }
    return false;
}

bool WKFlowInstanceController::waitsInVain(const WKWorkItemInfo& record) {
    if (!record.waitsOnlyForEvents() ||
        !cannotStartAnyMore(record.m_pEvents.get(), record.m_CombineType)) {
        return false;
    }
    logMessage(kSource, 8, "%s: <%s> waits for what can no longer come",
               "WKFlowInstanceController::isCompleted", record.itemName().c_str());
    return true;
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
    if (waitsInVain(*record)) {
        return true;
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
    return subFlow->isFinished() || waitsInVain(*record) ||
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
    return array->isFinished() || waitsInVain(*record) ||
           (ignoreWaiting && array->getState() == WKFlowState::Waiting && !reevaluate);
}
