// Starting the ready sub-flows and flow arrays of the instance, and the
// refresh that starts every ready item.
#include "common/WKException.h"
#include "common/logMessage.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {

const char* const kSource = "WKFlowInstanceController";

bool isFinished(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

}  // namespace

void WKFlowInstanceController::startReadyFlowItem(WKFlowInstance& instance,
                                                  WKWorkItemInfo& record) {
    const int state = record.itemState();
    if (state == WKFlowState::WaitSuspended) {
        return;
    }
    // An instance that has ended with all its work done starts nothing
    // more.
    if (state == WKFlowState::Waiting && isFinished(instance.getState()) &&
        instance.isAllCompleted(false)) {
        return;
    }
    WKEventStateList* events = record.m_pEvents.get();
    if (events == nullptr || events->empty() ||
        (isReadyToSubmit(events, record.m_CombineType) && !instance.isRecovering())) {
        if (record.kind() == WKWorkItemInfo::Kind::kSubFlow) {
            static_cast<WKSubFlowInstanceInfo&>(record).m_flowInstance->start();
        } else {
            static_cast<WKFlowArrayInstanceInfo&>(record).m_flowArrayInstance->start();
        }
    }
}

void WKFlowInstanceController::startReadyItems(const WKWorkItemInfo::Kind* only) {
    // Each kind keeps its own name in the log.
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::startJob", "WKFlowInstanceController::startJobArray",
        "WKFlowInstanceController::startSubFlow", "WKFlowInstanceController::startFlowArray"};
    auto wanted = [only](WKWorkItemInfo::Kind kind) { return only == nullptr || *only == kind; };
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        const char* const kFn = kNames[only != nullptr ? static_cast<int>(*only) : 0];
        logMessage(kSource, 7, "%s: Finished flow instance no longer exists...", kFn);
        return;
    }
    Ref<WKFlow> flow = instance->getFlow();
    const std::string end = flow != nullptr ? flow->getAttribute("EndBehaviour") : std::string();
    const bool stopsAtEnd = end == "FlowStop" || end == "FlowStopKill";
    // Whether a stopped instance keeps its job arrays waiting: judged as the
    // walk reaches them, after the jobs have started.
    bool arraysStopped = false;
    const char* entered = nullptr;
    auto finish = [&] {
        if (entered != nullptr) {
            logMessage(kSource, 8, "%s Finished...", entered);
            entered = nullptr;
        }
    };
    auto begin = [&](WKWorkItemInfo::Kind kind) {
        finish();
        if (!wanted(kind)) {
            return;
        }
        entered = kNames[static_cast<int>(kind)];
        logMessage(kSource, 8, "%s Entered...", entered);
        if (kind == WKWorkItemInfo::Kind::kJobArray) {
            (void)jobArrayEventGenerator(entered, __LINE__);
            arraysStopped = instance->isFinished() && stopsAtEnd;
        }
    };
    auto visit = [&](WKWorkItemInfo::Kind kind, const std::string& key, WKWorkItemInfo* record) {
        if (!wanted(kind)) {
            return;
        }
        if (record == nullptr || !record->hasItem()) {
            // Only the job records name themselves.
            if (kind == WKWorkItemInfo::Kind::kSubFlow ||
                kind == WKWorkItemInfo::Kind::kFlowArray) {
                throw WKEngineException(2002, 3);
            }
            throw WKEngineException(2002, 3) << key;
        }
        switch (kind) {
            case WKWorkItemInfo::Kind::kJob:
                startReadyJob(*instance, key, static_cast<WKJobInstanceInfo&>(*record), stopsAtEnd);
                return;
            case WKWorkItemInfo::Kind::kJobArray:
                startReadyJobArray(*instance, static_cast<WKJobArrayInstanceInfo&>(*record),
                                   arraysStopped);
                return;
            default:
                startReadyFlowItem(*instance, *record);
                return;
        }
    };
    walkItems(*instance, visit, begin);
    finish();
}

void WKFlowInstanceController::startJob() {
    const WKWorkItemInfo::Kind kind = WKWorkItemInfo::Kind::kJob;
    startReadyItems(&kind);
}

void WKFlowInstanceController::startJobArray() {
    const WKWorkItemInfo::Kind kind = WKWorkItemInfo::Kind::kJobArray;
    startReadyItems(&kind);
}

void WKFlowInstanceController::startSubFlow() {
    const WKWorkItemInfo::Kind kind = WKWorkItemInfo::Kind::kSubFlow;
    startReadyItems(&kind);
}

void WKFlowInstanceController::startFlowArray() {
    const WKWorkItemInfo::Kind kind = WKWorkItemInfo::Kind::kFlowArray;
    startReadyItems(&kind);
}

void WKFlowInstanceController::startForRefresh() {
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || isFinished(instance->getState())) {
        return;
    }
    startReadyItems(nullptr);
}
