#include "instance/WKFlowCompletionCriteria1.h"

#include <cstdint>

#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKItemStateTally.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {
const char* const kSource = "WKFlowCompletionCriteria1";
const char* const kFn = "WKFlowCompletionCriteria1::check";

// The exit code as the items come in: summed, or the code of the latest
// finished item of each kind of end.
class ExitCodes final {
  public:
    ExitCodes(bool lastItem, int& sum) : m_lastItem(lastItem), m_sum(sum) {}

    void exited(int code, const WKDateTime& finish, int64_t order) {
        add(code, finish, order, m_lastExit);
    }
    void done(int code, const WKDateTime& finish, int64_t order) {
        add(code, finish, order, m_lastDone);
    }
    int lastExit() const { return m_lastExit.code; }
    int lastDone() const { return m_lastDone.code; }

  private:
    struct Latest {
        WKDateTime time;
        int64_t order = 0;
        bool seen = false;
        int code = 0;
    };

    // The later of two ends: by the finish time; of one second, by the order
    // in which the daemon took them, where both know it.
    static bool later(const WKDateTime& finish, int64_t order, const Latest& latest) {
        if (latest.seen && latest.time.getTime() == finish.getTime() && order > 0 &&
            latest.order > 0) {
            return order > latest.order;
        }
        return latest.time < finish;
    }

    void add(int code, const WKDateTime& finish, int64_t order, Latest& latest) {
        if (!m_lastItem) {
            m_sum += code;
        } else if (later(finish, order, latest)) {
            latest.time = finish;
            latest.order = order;
            latest.seen = true;
            latest.code = code;
        }
    }

    bool m_lastItem;
    int& m_sum;
    Latest m_lastExit;
    Latest m_lastDone;
};

// What the verdict needs of one work item.
struct Item {
    std::string name;
    // The controller's completeness test passed it.
    bool passed = false;
    // It ended in its own right, rather than waiting where it cannot run.
    bool ended = false;
    // Link jobs end without a code of their own.
    bool counts = true;
    bool failed = false;
    bool done = false;
    int code = 0;
    WKDateTime finish;
    // Where its end stands in the daemon's order; 0 when unknown.
    int64_t order = 0;
};

Item jobItem(const Ref<WKJobInstance>& job, bool passed, bool counts) {
    Item item;
    item.name = job->getName();
    item.passed = passed;
    item.ended = job->isCompleted();
    item.counts = counts;
    int state = job->getState();
    item.failed = state == WKJobState::Exit || state == WKJobState::Killed;
    item.done = state == WKJobState::Done;
    item.code = job->getStatusCode();
    item.finish = job->getFinishTime();
    item.order = job->getEndOrder();
    return item;
}

Item flowItem(const std::string& name, bool passed, int state, int code, const WKDateTime& finish) {
    Item item;
    item.name = name;
    item.passed = passed;
    item.ended =
        state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
    item.failed = state == WKFlowState::Exit || state == WKFlowState::Killed;
    item.done = state == WKFlowState::Done;
    item.code = code;
    item.finish = finish;
    return item;
}

template <class Record>
Record* required(const std::unique_ptr<Record>& record) {
    if (record == nullptr) {
        throw WKEngineException(2002, 3);
    }
    return record.get();
}

// The controller's completeness test of the record, whatever its kind.
bool passes(WKFlowInstanceController& controller, WKWorkItemInfo* record, bool reevaluate,
            bool ignoreWaiting) {
    switch (record->kind()) {
        case WKWorkItemInfo::Kind::kJob:
            return controller.isCompleted(static_cast<WKJobInstanceInfo*>(record), reevaluate,
                                          ignoreWaiting);
        case WKWorkItemInfo::Kind::kJobArray:
            return controller.isCompleted(static_cast<WKJobArrayInstanceInfo*>(record), reevaluate,
                                          ignoreWaiting);
        case WKWorkItemInfo::Kind::kSubFlow:
            return controller.isCompleted(static_cast<WKSubFlowInstanceInfo*>(record), reevaluate,
                                          ignoreWaiting);
        case WKWorkItemInfo::Kind::kFlowArray:
            return controller.isCompleted(static_cast<WKFlowArrayInstanceInfo*>(record), reevaluate,
                                          ignoreWaiting);
    }
    return false;
}

size_t itemCount(WKFlowInstance& instance) {
    return instance.getJobMap().size() + instance.getJobArrayMap().size() +
           instance.getSubFlowMap().size() + instance.getFlowArrayMap().size();
}

}  // namespace

WKFlowCompletionCriteria1::WKFlowCompletionCriteria1()
    : m_tally(std::make_shared<WKItemStateTally>()) {}

WKFlowCompletionCriteria1::~WKFlowCompletionCriteria1() = default;

bool WKFlowCompletionCriteria1::provesRunning(WKFlowInstance& instance,
                                              WKFlowInstanceController& controller,
                                              WKWorkItemInfo::Kind kind, const std::string& key,
                                              bool reevaluate, bool ignoreWaiting) const {
    WKWorkItemInfo* record = WKFlowInstanceController::recordOf(instance, kind, key);
    if (record == nullptr || !record->hasItem() || !record->followedBy(m_tally.get())) {
        return false;
    }
    if (kind == WKWorkItemInfo::Kind::kJob) {
        // Alarm jobs are not judged at all.
        const Ref<WKJobInstance>& job = static_cast<WKJobInstanceInfo*>(record)->m_jobInstance;
        Ref<WKJob> definition = job->getJob();
        if (definition == nullptr ||
            WKKinds::has(definition->getExecutionType(), WKKinds::kAlarmJob)) {
            return false;
        }
    }
    return !passes(controller, record, reevaluate, ignoreWaiting);
}

bool WKFlowCompletionCriteria1::stillRunning(WKFlowInstance& instance,
                                             WKFlowInstanceController& controller, bool reevaluate,
                                             bool ignoreWaiting) {
    // Every item followed, none of them in a failed end: no verdict of Exit
    // is possible, and one item still to complete makes it Running.
    if (!m_pendingKnown || m_tally->failed() != 0 ||
        static_cast<size_t>(m_tally->followed()) != itemCount(instance)) {
        return false;
    }
    if (provesRunning(instance, controller, m_pendingKind, m_pendingKey, reevaluate,
                      ignoreWaiting)) {
        return true;
    }
    // The latest suggestions first; one that does not prove it is dropped.
    while (m_suggested != nullptr && !m_suggested->empty()) {
        std::pair<WKWorkItemInfo::Kind, std::string> item = std::move(m_suggested->back());
        m_suggested->pop_back();
        if (provesRunning(instance, controller, item.first, item.second, reevaluate,
                          ignoreWaiting)) {
            m_pendingKind = item.first;
            m_pendingKey = std::move(item.second);
            return true;
        }
    }
    return false;
}

void WKFlowCompletionCriteria1::suggestPending(
    const std::vector<std::pair<WKWorkItemInfo::Kind, std::string>>& items) {
    // Only the latest matter; an event offered to many items (a fan-in of
    // a fan-out) does not make the hints grow without bound.
    static constexpr size_t kKept = 64;
    if (items.empty()) {
        return;
    }
    if (m_suggested == nullptr) {
        m_suggested = std::make_unique<Suggestions>();
    }
    for (const auto& item : items) {
        m_suggested->push_back(item);
    }
    while (m_suggested->size() > kKept) {
        m_suggested->pop_front();
    }
}

int WKFlowCompletionCriteria1::check(WKFlowInstance* instance, int& exitCode, bool reevaluate) {
    exitCode = 0;
    Ref<WKFlow> flow = instance->getFlow();
    bool lastItem = flow != nullptr && flow->getAttribute("ExitCodeRule") == "FromLastItem";
    bool ignoreWaiting = instance->isIgnoreWaitingActivities();
    // The flow's name only for a line that is written: checked on every event.
    auto name = [instance] { return instance->getName(); };
    if (logLevelOn(8)) {
        logMessage(kSource, 8, "%s: Entered..., checking flow \"%s\", error code from %s", kFn,
                   name().c_str(), lastItem ? "last item" : "sum of items");
    }
    Ref<WKFlowInstanceController> controller = instance->getController();
    if (controller == nullptr) {
        throwSingletonMissing(kSource, kFn, __LINE__);
    }
    if (stillRunning(*instance, *controller, reevaluate, ignoreWaiting)) {
        if (logLevelOn(8)) {
            logMessage(kSource, 8,
                       "%s: Finished..., Item(s) still (Running|Waiting), none (Exit).  Flow "
                       "\"%s\" state = Running",
                       kFn, name().c_str());
        }
        return kRunning;
    }
    m_pendingKnown = false;
    // Every record is followed from its first full judgement on.
    auto follow = [this](WKWorkItemInfo* record) {
        if (!record->followedBy(m_tally.get())) {
            record->followState(m_tally);
        }
    };
    // The last item found still to complete is the one looked at first next
    // time.
    auto pending = [this](bool passed, WKWorkItemInfo::Kind kind, const std::string& key) {
        if (!passed) {
            m_pendingKnown = true;
            m_pendingKind = kind;
            m_pendingKey = key;
        }
    };
    bool running = false;
    bool exited = false;
    ExitCodes codes(lastItem, exitCode);
    // One item as the verdict sees it: whether the controller's test passed
    // it, whether it ended in its own right, and how.
    auto weigh = [&](const Item& item, const char* waitingText, const char* exitText) {
        if (!item.passed) {
            running = true;
        } else if (!item.ended) {
            logMessage(kSource, 8, waitingText, kFn, item.name.c_str());
        } else if (!item.counts) {
            return;
        } else if (item.failed) {
            exited = true;
            codes.exited(item.code, item.finish, item.order);
            logMessage(kSource, 8, exitText, kFn, item.name.c_str(), exitCode);
        } else if (item.done) {
            codes.done(item.code, item.finish, item.order);
        }
    };

    for (auto& entry : instance->getJobMap()) {
        WKJobInstanceInfo* record = required(entry.second);
        follow(record);
        const Ref<WKJobInstance>& job = record->m_jobInstance;
        std::string type = job->getJob()->getExecutionType();
        if (WKKinds::has(type, WKKinds::kAlarmJob)) {
            continue;
        }
        if (logLevelOn(9)) {
            logMessage(kSource, 9, "%s: job %s has state %d", kFn, job->getName().c_str(),
                       job->getState());
        }
        bool passed = controller->isCompleted(record, reevaluate, ignoreWaiting);
        pending(passed, WKWorkItemInfo::Kind::kJob, entry.first);
        weigh(jobItem(job, passed, !WKKinds::has(type, WKKinds::kLinkJob)),
              "%s: ignore waiting Job: \"%s\" that cannot run",
              "%s: found Job: \"%s\" exit(%d), Flow state = Exit");
    }
    for (auto& entry : instance->getJobArrayMap()) {
        WKJobArrayInstanceInfo* record = required(entry.second);
        follow(record);
        bool passed = controller->isCompleted(record, reevaluate, ignoreWaiting);
        pending(passed, WKWorkItemInfo::Kind::kJobArray, entry.first);
        weigh(jobItem(record->m_jobInstance, passed, true),
              "%s: ignore waiting Job Array: \"%s\" that cannot run",
              "%s: found Job Array: \"%s\" exit (%d), Flow state = Exit");
    }
    for (auto& entry : instance->getSubFlowMap()) {
        WKSubFlowInstanceInfo* record = required(entry.second);
        follow(record);
        const Ref<WKFlowInstance>& subFlow = record->m_flowInstance;
        bool passed = controller->isCompleted(record, reevaluate, ignoreWaiting);
        pending(passed, WKWorkItemInfo::Kind::kSubFlow, entry.first);
        weigh(flowItem(subFlow->getName(), passed, subFlow->getState(), subFlow->getStatusCode(),
                       subFlow->getFinishTime()),
              "%s: ignore waiting Sub-flow: \"%s\" that cannot run",
              "%s: found Subflow: \"%s\" exit(%d), Flow state = Exit");
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        WKFlowArrayInstanceInfo* record = required(entry.second);
        follow(record);
        const Ref<WKFlowArrayInstance>& array = record->m_flowArrayInstance;
        bool passed = controller->isCompleted(record, reevaluate, ignoreWaiting);
        pending(passed, WKWorkItemInfo::Kind::kFlowArray, entry.first);
        weigh(flowItem(array->getName(), passed, array->getState(), array->getExitCode(),
                       array->getFinishTime()),
              "%s: ignore waiting Sub-flow: \"%s\" that cannot run",
              "%s: found Flow aray: \"%s\" exit(%d), Flow state = Exit");
    }

    if (exited) {
        if (lastItem) {
            exitCode = codes.lastExit();
        }
        logMessage(kSource, 8, "%s: Finished..., Flow \"%s\" state = Exit, exit code is %d", kFn,
                   name().c_str(), exitCode);
        return kExit;
    }
    if (running) {
        if (logLevelOn(8)) {
            logMessage(kSource, 8,
                       "%s: Finished..., Item(s) still (Running|Waiting), none (Exit).  Flow "
                       "\"%s\" state = Running",
                       kFn, name().c_str());
        }
        return kRunning;
    }
    if (lastItem) {
        exitCode = codes.lastDone();
    }
    logMessage(kSource, 8,
               "%s: Finished..., No items are (Waiting|Running|Exit). Flow \"%s\" state = Done, "
               "exit code is %d",
               kFn, name().c_str(), exitCode);
    return kDone;
}
