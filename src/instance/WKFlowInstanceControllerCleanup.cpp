// Letting go of everything the controller registered elsewhere for its
// instance: the definitions held by generators, the switchboard's
// subscriptions, the exception bookkeeping and handlers, and at the end the
// instance itself.
#include <functional>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "event/WKEventDef.h"
#include "event/WKEventGeneratorBase.h"
#include "event/WKEventService.h"
#include "exception/WKFlowExceptionEventGenerator.h"
#include "exception/WKFlowExceptionHandlerManager.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

// Runs one step of a clean-up; a failure is logged and the clean-up goes on
// with its next step, so that one missing or failing generator never leaves
// the rest registered.
void tryStep(const char* operation, const char* step, const std::function<void()>& run) {
    try {
        run();
    } catch (const WKException& e) {
        logMessage(kSource, 7, "%s: %s failed, going on", operation, step);
        e.log();
    }
}
}  // namespace

void WKFlowInstanceController::releaseDefinition(const Ref<WKEventDef>& definition,
                                                 const char* operation) {
    if (definition == nullptr) {
        return;
    }
    tryStep(operation, "unregistering an event", [&] {
        WKEventGeneratorBase::getEventGenerator(definition->getGeneratorType())
            ->unregisterEvent(definition);
    });
}

void WKFlowInstanceController::cleanup(bool removeAll) {
    static const char* const kFn = "WKFlowInstanceController::cleanup";
    m_lock.lock();
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKFlowExceptionEventGenerator> exceptions = flowExceptionGenerator(kFn);
    std::string name = instance->getName();
    logMessage(kSource, 8, "%s: Entered for <%s>...", kFn, name.c_str());

    // Whatever fails on the way, the controller ends without its instance.
    struct Forget {
        WKFlowInstanceController& controller;
        ~Forget() {
            controller.forgetOwner();
            logMessage(kSource, 8, "%s: Finished...", kFn);
        }
    } forget{*this};

    for (const Ref<WKEventDef>& definition : instance->getRegisteredEvents()) {
        releaseDefinition(definition, kFn);
    }
    tryStep(kFn, "unsubscribing", [&] {
        if (!WKEventService::getEventService()->unsubscribe(Ref<WKSubscriber>(this))) {
            WKI18NMsg message(26138, 6);
            message << name;
            logMessage(kSource, 6, "%s: %s", kFn, message.getText().c_str());
        }
    });
    for (auto& entry : instance->getJobMap()) {
        tryStep(kFn, "cleaning up a job", [&] { cleanupJob(entry.second.get(), false, false); });
    }
    for (auto& entry : instance->getJobArrayMap()) {
        tryStep(kFn, "cleaning up a job array",
                [&] { cleanupJobArray(entry.second.get(), false, false); });
    }
    for (auto& entry : instance->getSubFlowMap()) {
        tryStep(kFn, "cleaning up a sub-flow",
                [&] { cleanupSubFlow(entry.second.get(), false, false); });
    }
    for (auto& entry : instance->getFlowArrayMap()) {
        tryStep(kFn, "cleaning up a flow array",
                [&] { cleanupFlowArray(entry.second.get(), false, false); });
    }
    // A sub-flow's own flow-level handlers go with its parent's clean-up of
    // the sub-flow item.
    if (removeAll && (instance->isMainFlow() || instance->isFlowArrayElement())) {
        if (exceptions != nullptr) {
            exceptions->unregisterActivity(name);
        }
        tryStep(kFn, "unregistering the flow exception handlers", [&] {
            WKFlowExceptionHandlerManager* handlers = WKFlowExceptionHandlerManager::getInstance();
            if (handlers != nullptr) {
                handlers->unregisterHandlers(name);
            }
        });
    }
}

void WKFlowInstanceController::cleanupJob(WKJobInstanceInfo*, bool, bool) {
    notAvailable("WKFlowInstanceController::cleanupJob");
}

void WKFlowInstanceController::cleanupJobArray(WKJobArrayInstanceInfo*, bool, bool) {
    notAvailable("WKFlowInstanceController::cleanupJobArray");
}

void WKFlowInstanceController::cleanupSubFlow(WKSubFlowInstanceInfo*, bool, bool) {
    notAvailable("WKFlowInstanceController::cleanupSubFlow");
}

void WKFlowInstanceController::cleanupFlowArray(WKFlowArrayInstanceInfo*, bool, bool) {
    notAvailable("WKFlowInstanceController::cleanupFlowArray");
}
