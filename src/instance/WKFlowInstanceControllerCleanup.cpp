// Letting go of everything the controller registered elsewhere for its
// instance: the definitions held by generators, the switchboard's
// subscriptions, the exception bookkeeping and handlers, and at the end the
// instance itself.
#include <functional>

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/logMessage.h"
#include "event/WKEventService.h"
#include "event/WKJobArrayEventGenerator.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "instance/WKActivityExceptionWatch.h"
#include "instance/WKFlowArrayExceptionHandlers.h"
#include "instance/WKFlowArrayInstance.h"
#include "instance/WKFlowArrayInstanceInfo.h"
#include "instance/WKFlowExceptionHandlers.h"
#include "instance/WKFlowExceptionWatch.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceController.h"
#include "instance/WKGeneratorLookup.h"
#include "instance/WKJobArrayExceptionHandlers.h"
#include "instance/WKJobArrayExceptionWatch.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobExceptionHandlers.h"
#include "instance/WKJobExceptionWatch.h"
#include "instance/WKJobInstanceInfo.h"
#include "instance/WKSubFlowInstanceInfo.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";
const char* const kNoInstance = "%s: a work-item record without its instance, skipped";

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

// What each kind registers beside its awaited events, let go again; kFn
// names the clean-up in the log.
class WKFlowInstanceController::ItemRelease final : public WKWorkItemVisitor {
  public:
    explicit ItemRelease(const char* kFn) : m_kFn(kFn) {}

    void visit(WKJobInstanceInfo& record) override {
        const std::string name = record.itemName();
        Ref<WKJobExceptionWatch> exceptions =
            WKGeneratorLookup::ofClass<WKJobExceptionWatch>(WKKinds::kJobExcept);
        if (exceptions != nullptr) {
            exceptions->unregisterJob(name);
        }
        tryStep(m_kFn, "unregistering the job exception handlers", [&] {
            WKJobExceptionHandlers* handlers = WKJobExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->unregisterHandlers(name);
            }
        });
    }

    void visit(WKJobArrayInstanceInfo& record) override {
        const std::string name = record.itemName();
        // Asked for and not used: a daemon without the job array generator is
        // said so here, and the clean-up goes on all the same.
        if (WKGeneratorLookup::ofClass<WKJobArrayEventGenerator>(WKKinds::kJobArray) == nullptr) {
            WKI18NMsg message(26130, 3);
            message << "jobarray";
            logMessage(kSource, 3, "%s: Line %d %s", m_kFn, __LINE__, message.getText().c_str());
        }
        Ref<WKJobArrayExceptionWatch> exceptions =
            WKGeneratorLookup::ofClass<WKJobArrayExceptionWatch>(WKKinds::kJobArrayExcept);
        if (exceptions != nullptr) {
            exceptions->unregisterJobArray(name);
        }
        tryStep(m_kFn, "unregistering the job array exception handlers", [&] {
            WKJobArrayExceptionHandlers* handlers = WKJobArrayExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->unregisterHandlers(name);
            }
        });
    }

    void visit(WKSubFlowInstanceInfo& record) override {
        // Held for the whole clean-up, whatever it does to the record.
        const Ref<WKFlowInstance> sub = record.m_flowInstance;
        const std::string name = sub->getName();
        // The sub-flow's own flow-level bookkeeping goes here, with its item,
        // whatever the flag of the parent's clean-up.
        releaseActivity(name);
        tryStep(m_kFn, "unregistering the flow exception handlers", [&] {
            WKFlowExceptionHandlers* handlers = WKFlowExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->unregisterHandlers(name);
            }
        });
        tryStep(m_kFn, "cleaning up the sub-flow", [&] { sub->cleanup(true); });
    }

    void visit(WKFlowArrayInstanceInfo& record) override {
        const Ref<WKFlowArrayInstance> array = record.m_flowArrayInstance;
        const std::string name = array->getName();
        releaseActivity(name);
        // The array's own watch goes as well: its records would otherwise stay
        // for the daemon's life, one set for every run of the instance.
        Ref<WKActivityExceptionWatch> arrayExceptions =
            WKGeneratorLookup::ofClass<WKActivityExceptionWatch>(WKKinds::kFlowArrayExcept);
        if (arrayExceptions != nullptr) {
            arrayExceptions->unregisterActivity(name);
        }
        tryStep(m_kFn, "unregistering the flow array exception handlers", [&] {
            WKFlowArrayExceptionHandlers* handlers = WKFlowArrayExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->unregisterHandlers(name);
            }
        });
        tryStep(m_kFn, "cleaning up the flow array", [&] { array->cleanup(); });
    }

  private:
    // Sub-flows and flow arrays are activities of the flow exception generator.
    void releaseActivity(const std::string& name) {
        Ref<WKFlowExceptionWatch> exceptions = flowExceptionGenerator(m_kFn);
        if (exceptions != nullptr) {
            exceptions->unregisterActivity(name);
        }
    }

    const char* const m_kFn;
};

void WKFlowInstanceController::cleanup(bool removeAll) {
    static const char* const kFn = "WKFlowInstanceController::cleanup";
    MutexGuard guard(m_lock);
    // The records or their awaited events change from here on.
    m_itemIndex.invalidate();
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    Ref<WKFlowExceptionWatch> exceptions = flowExceptionGenerator(kFn);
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
        // Taken already with others' (leaveSwitchboard), it has nothing left
        // there unless it subscribed since, and the switchboard is not
        // asked: while a mass of instances is released, its publishers hold
        // it nearly all the time, and even a shared hold waited long.
        // The mark serves this one clean-up.
        const bool left = m_leftSwitchboard.exchange(false);
        if (left && subscriptionCount() == 0) {
            return;
        }
        if (!WKEventService::getEventService()->unsubscribe(Ref<WKSubscriber>(this)) && !left) {
            WKI18NMsg message(26138, 6);
            message << name;
            logMessage(kSource, 6, "%s: %s", kFn, message.getText().c_str());
        }
    });
    static const char* const kSteps[WKWorkItemInfo::kKinds] = {
        "cleaning up a job", "cleaning up a job array", "cleaning up a sub-flow",
        "cleaning up a flow array"};
    walkItems(*instance, [&](WKWorkItemInfo::Kind kind, WKWorkItemInfo* record) {
        tryStep(kFn, kSteps[static_cast<int>(kind)],
                [&] { cleanupItem(kind, record, false, false); });
    });
    // A sub-flow's own flow-level handlers go with its parent's clean-up of
    // the sub-flow item.
    if (removeAll && (instance->isMainFlow() || instance->isFlowArrayElement())) {
        if (exceptions != nullptr) {
            exceptions->unregisterActivity(name);
        }
        tryStep(kFn, "unregistering the flow exception handlers", [&] {
            WKFlowExceptionHandlers* handlers = WKFlowExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->unregisterHandlers(name);
            }
        });
    }
}

void WKFlowInstanceController::leaveSwitchboard(const std::vector<Ref<WKFlowInstance>>& instances) {
    std::vector<Ref<WKSubscriber>> controllers;
    controllers.reserve(instances.size());
    for (const Ref<WKFlowInstance>& instance : instances) {
        Ref<WKFlowInstanceController> controller =
            instance != nullptr ? instance->getController() : Ref<WKFlowInstanceController>();
        if (controller != nullptr) {
            controller->m_leftSwitchboard.store(true);
            controllers.emplace_back(controller);
        }
    }
    if (controllers.empty()) {
        return;
    }
    tryStep("WKFlowInstanceController::cleanup", "unsubscribing",
            [&] { (void)WKEventService::getEventService()->unsubscribe(controllers); });
}

void WKFlowInstanceController::cleanupItem(WKWorkItemInfo::Kind kind, WKWorkItemInfo* record,
                                           bool kill, bool unregister) {
    // Each kind keeps its own name in the log, as callers and operators know it.
    static const char* const kNames[WKWorkItemInfo::kKinds] = {
        "WKFlowInstanceController::cleanupJob", "WKFlowInstanceController::cleanupJobArray",
        "WKFlowInstanceController::cleanupSubFlow", "WKFlowInstanceController::cleanupFlowArray"};
    const char* const kFn = kNames[static_cast<int>(kind)];
    if (record == nullptr) {
        return;
    }
    if (!record->hasItem()) {
        logMessage(kSource, 7, kNoInstance, kFn);
        return;
    }
    if (kill) {
        killItem(record, effectiveUser());
    }
    const std::string name = record->itemName();
    releaseEvents(record->m_pEvents.get(), kFn);
    ItemRelease release(kFn);
    record->accept(release);
    if (unregister) {
        releaseWorkItem(name, kFn);
    }
}

WKUser WKFlowInstanceController::effectiveUser() const {
    Ref<WKFlowInstance> instance = holdOwner();
    return instance != nullptr ? instance->getEffectiveUser() : WKUser();
}

void WKFlowInstanceController::releaseEvents(WKEventStateList* events, const char* operation) {
    if (events == nullptr) {
        return;
    }
    for (const WKEventState& state : *events) {
        releaseDefinition(state.m_eventDef, operation);
    }
}

void WKFlowInstanceController::releaseWorkItem(const std::string& name, const char* operation) {
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        return;
    }
    // The definitions stay listed, and their subscriptions stay: the
    // controller's own unsubscription takes them all at its clean-up.
    for (const Ref<WKEventDef>& definition : instance->getRegisteredEvents()) {
        if (definition != nullptr && definition->getItemName() == name) {
            releaseDefinition(definition, operation);
        }
    }
}
