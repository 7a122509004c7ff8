// Starting the ready work items of the instance, every kind in one walk, and
// the refresh that starts them all.
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "flow/WKJob.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobExceptionHandlers.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {

// Walks the instance's records once and lets a visitor, ItemStart, decide for each whether it can
// start now. startForRefresh takes the lock and asks for all kinds; startReadyItems runs the walk
// for one kind or all and logs where each kind begins and ends. The visitor carries state between
// calls, so the walk must set the key before each record is visited and judge the arrays before
// the first job array. The marks m_submitted, m_toRun and m_toSubmit on the records carry
// decisions from one walk to the next.
const char* const kSource = "WKFlowInstanceController";

// The suspended states do not count as finished, so startForRefresh still walks a suspended
// instance.
bool isFinished(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

}  // namespace

// What the start of the ready items does with an item of each kind: a job
// goes to its agent, a job array has its elements built and submitted, a
// sub-flow or flow array starts in its own controller.
class WKFlowInstanceController::ItemStart final : public WKWorkItemVisitor {
  public:
    // Keeps references, so the controller and the instance must outlive the visitor;
    // startReadyItems holds the instance by Ref for the whole walk.
    ItemStart(WKFlowInstanceController& controller, WKFlowInstance& instance, bool stopsAtEnd)
        : m_controller(controller), m_instance(instance), m_stopsAtEnd(stopsAtEnd) {}

    // The key the job's record stands under.
    void setKey(const std::string& key) { m_key = &key; }
    // Whether a stopped instance keeps its job arrays waiting: judged as the
    // walk reaches them, after the jobs have started.
    void judgeArrays() { m_arraysStopped = m_instance.isFinished() && m_stopsAtEnd; }

    void visit(WKJobInstanceInfo& record) override {
        const Ref<WKJobInstance>& job = record.m_jobInstance;
        WKEventStateList* events = record.m_pEvents.get();
        // A missing list and an empty one mean the same: nothing to wait for. isReadyToSubmit is
        // therefore called only with a list that has events.
        bool noDependencies = events == nullptr || events->empty();
        int state = job->getState();
        if (state == WKJobState::WaitSuspended) {
            WKJobExceptionHandlers* handlers = WKJobExceptionHandlers::get();
            if (handlers != nullptr && handlers->isRerunHandlerAttached(job) &&
                (noDependencies || m_controller.isReadyToSubmit(events, record.m_CombineType))) {
                handlers->resetHandlerTimer(job, WKDateTime::now());
            }
            return;
        }
        // m_submitted is tested beside the state, so a job already handed over is not submitted
        // again while it still reads Waiting.
        if (state != WKJobState::Waiting || job->isRerunPending() || record.m_submitted) {
            return;
        }
        Ref<WKJob> definition = job->getJob();
        std::string agent = definition != nullptr ? definition->getAgentName() : std::string();
        // With EndBehaviour "FlowStop" and a finished instance, an ordinary job stops here while a
        // link or alarm job goes on.
        if (m_instance.isFinished() &&
            !WKKinds::has(agent, WKKinds::kLinkJob | WKKinds::kAlarmJob) && m_stopsAtEnd) {
            return;
        }
        if (job->isOnHold()) {
            return;
        }
        // Declared outside the try so that the handler can name the job. It is still empty if
        // isReadyToSubmit is what threw.
        std::string name;
        try {
            // m_toRun starts the job whatever its events say, and this branch is open during
            // recovery too. With instance id 42 and key "A" the submitted name is "42:A".
            if (noDependencies || record.m_toRun) {
                name = std::to_string(m_instance.getId()) + ":" + *m_key;
                m_controller.submitToExecAgent(name, job);
                // The marks change after the call has returned: if it throws, m_submitted stays
                // false and m_toRun stays set, and a later walk tries again.
                record.m_submitted = true;
                record.m_toRun = false;
            } else if (m_controller.isReadyToSubmit(events, record.m_CombineType) &&
                       !m_instance.isRecovering()) {
                name = job->getName();
                m_controller.submitToExecAgent(name, job);
                record.m_submitted = true;
            }
        } catch (WKException& e) {
            // A WKException ends here, so one job that fails to submit does not keep the following
            // items from starting.
            e << name;
            e.log();
        }
    }

    void visit(WKJobArrayInstanceInfo& record) override {
        const Ref<WKJobInstance>& array = record.m_jobInstance;
        if (array->getState() != WKJobState::Waiting || array->isRerunPending() ||
            record.m_submitted || m_arraysStopped || array->isOnHold()) {
            return;
        }
        WKEventStateList* events = record.m_pEvents.get();
        if (events == nullptr || events->empty() || record.m_toSubmit) {
            // m_toSubmit is cleared only when the start succeeds, so a failed one is tried again
            // by a later walk, without regard to the events.
            if (m_controller.startJobArrayElements(&record)) {
                record.m_toSubmit = false;
            }
        } else if (m_controller.isReadyToSubmit(events, record.m_CombineType) &&
                   !m_instance.isRecovering()) {
            (void)m_controller.startJobArrayElements(&record);
        }
    }

    void visit(WKSubFlowInstanceInfo& record) override {
        if (readyFlowItem(record)) {
            record.m_flowInstance->start();
        }
    }

    void visit(WKFlowArrayInstanceInfo& record) override {
        if (readyFlowItem(record)) {
            record.m_flowArrayInstance->start();
        }
    }

  private:
    // Refuses by state in just two cases, so a sub-flow or flow array that is already running can
    // pass, and its start() must accept that. Recovery holds back only items that have events to
    // wait for.
    bool readyFlowItem(WKWorkItemInfo& record) {
        const int state = record.itemState();
        if (state == WKFlowState::WaitSuspended) {
            return false;
        }
        // An instance that has ended with all its work done starts nothing
        // more.
        if (state == WKFlowState::Waiting && isFinished(m_instance.getState()) &&
            m_instance.isAllCompleted(false)) {
            return false;
        }
        WKEventStateList* events = record.m_pEvents.get();
        return events == nullptr || events->empty() ||
               (m_controller.isReadyToSubmit(events, record.m_CombineType) &&
                !m_instance.isRecovering());
    }

    WKFlowInstanceController& m_controller;
    WKFlowInstance& m_instance;
    const bool m_stopsAtEnd;
    bool m_arraysStopped = false;
    // Points at the walk's own string, so it is valid only during the visit that follows setKey.
    const std::string* m_key = nullptr;
};

void WKFlowInstanceController::startReadyItems(const WKWorkItemInfo::Kind* only) {
    // Each kind keeps its own name in the log.
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::startJob", "WKFlowInstanceController::startJobArray",
        "WKFlowInstanceController::startSubFlow", "WKFlowInstanceController::startFlowArray"};
    auto wanted = [only](WKWorkItemInfo::Kind kind) { return only == nullptr || *only == kind; };
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        // Without a single kind to name, the message goes out under the first name, that of the
        // jobs.
        const char* const kFn = kNames[only != nullptr ? static_cast<int>(*only) : 0];
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    Ref<WKFlow> flow = instance->getFlow();
    const std::string end = flow != nullptr ? flow->getAttribute("EndBehaviour") : std::string();
    ItemStart start(*this, *instance, end == "FlowStop" || end == "FlowStopKill");
    const char* entered = nullptr;
    auto finish = [&] {
        if (entered != nullptr) {
            logMessage(kSource, 8, "%s Finished...", entered);
            entered = nullptr;
        }
    };
    // Closes the log entry of the kind before it; the last kind is closed by the finish() after
    // the walk.
    auto begin = [&](WKWorkItemInfo::Kind kind) {
        finish();
        if (!wanted(kind)) {
            return;
        }
        entered = kNames[static_cast<int>(kind)];
        logMessage(kSource, 8, "%s Entered...", entered);
        if (kind == WKWorkItemInfo::Kind::kJobArray) {
            (void)jobArrayEventGenerator(entered, __LINE__);
            start.judgeArrays();
        }
    };
    auto visit = [&](WKWorkItemInfo::Kind kind, const std::string& key, WKWorkItemInfo* record) {
        if (!wanted(kind)) {
            return;
        }
        // The visitor dereferences the items without testing them, so empty records must be
        // stopped here. The exception ends the walk, and the items after this one are not started.
        if (record == nullptr || !record->hasItem()) {
            // Only the job records name themselves.
            if (kind == WKWorkItemInfo::Kind::kSubFlow ||
                kind == WKWorkItemInfo::Kind::kFlowArray) {
                throw WKEngineException(2002, 3);
            }
            throw WKEngineException(2002, 3) << key;
        }
        start.setKey(key);
        record->accept(start);
    };
    walkItems(*instance, visit, begin);
    finish();
}

void WKFlowInstanceController::startForRefresh() {
    // startReadyItems takes no lock itself, so it is taken here and held over the state test and
    // the whole walk.
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || isFinished(instance->getState())) {
        return;
    }
    startReadyItems(nullptr);
}
