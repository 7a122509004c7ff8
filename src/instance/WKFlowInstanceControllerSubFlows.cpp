// Starting the ready sub-flows and flow arrays of the instance, and the
// refresh that starts every ready item.
#include "common/WKException.h"
#include "common/logMessage.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {

const char* const kSource = "WKFlowInstanceController";

bool isFinished(int state) {
    return state == WKFlowState::Done || state == WKFlowState::Exit || state == WKFlowState::Killed;
}

}  // namespace

template <class Record, class Start>
void WKFlowInstanceController::startReadyItems(
    std::map<std::string, std::unique_ptr<Record>>& items, Start start) {
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    for (auto& entry : items) {
        Record* record = entry.second.get();
        if (record == nullptr) {
            throw WKEngineException(2002, 3);
        }
        const int state = start(record, false);
        if (state == WKFlowState::WaitSuspended) {
            continue;
        }
        // An instance that has ended with all its work done starts nothing
        // more.
        if (state == WKFlowState::Waiting && isFinished(instance->getState()) &&
            instance->isAllCompleted(false)) {
            continue;
        }
        WKEventStateList* events = record->m_pEvents.get();
        if (events == nullptr || events->empty() ||
            (isReadyToSubmit(events, record->m_CombineType) && !instance->isRecovering())) {
            (void)start(record, true);
        }
    }
}

void WKFlowInstanceController::startSubFlow() {
    logMessage(kSource, 8, "WKFlowInstanceController::startSubFlow Entered...");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance != nullptr) {
        startReadyItems(instance->getSubFlowMap(), [](WKSubFlowInstanceInfo* record, bool run) {
            const Ref<WKFlowInstance>& sub = record->m_flowInstance;
            if (sub == nullptr) {
                throw WKEngineException(2002, 3);
            }
            if (run) {
                sub->start();
            }
            return sub->getState();
        });
    }
    logMessage(kSource, 8, "WKFlowInstanceController::startSubFlow Finished...");
}

void WKFlowInstanceController::startFlowArray() {
    logMessage(kSource, 8, "WKFlowInstanceController::startFlowArray Entered...");
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance != nullptr) {
        startReadyItems(instance->getFlowArrayMap(), [](WKFlowArrayInstanceInfo* record, bool run) {
            const Ref<WKFlowArrayInstance>& array = record->m_flowArrayInstance;
            if (array == nullptr) {
                throw WKEngineException(2002, 3);
            }
            if (run) {
                array->start();
            }
            return array->getState();
        });
    }
    logMessage(kSource, 8, "WKFlowInstanceController::startFlowArray Finished...");
}

void WKFlowInstanceController::startForRefresh() {
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr || isFinished(instance->getState())) {
        return;
    }
    startJob();
    startJobArray();
    startSubFlow();
    startFlowArray();
}
