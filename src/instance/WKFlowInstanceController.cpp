// The controller object: its lock, its routing table, the event entry, the
// start of its instance and the entry of the event registration.
#include "instance/WKFlowInstanceController.h"

#include "common/WKException.h"
#include "common/WKKinds.h"
#include "common/WKRunOrder.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEvent.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventGenerator.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKJobEvent.h"
#include "flow/WKEvent.h"
#include "flow/WKEventFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowExceptionHandlers.h"
#include "instance/WKFlowExceptionWatch.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKFlowInstanceEventSubject.h"
#include "instance/WKJobInstance.h"
#include "security/WKUser.h"

namespace {
const char* const kSource = "WKFlowInstanceController";
const char* const kGone = "%s: Finished flow instance no longer exists...";

const WKRuntimeClassInit g_registration(&WKFlowInstanceController::runtimeClass);

// The handlers of the four event classes, in the order of the table.
WKEventRouter<WKFlowInstanceController, WKJobEvent> g_jobRouter(
    &WKFlowInstanceController::processJobEvent);
WKEventRouter<WKFlowInstanceController, WKFlowEvent> g_flowRouter(
    &WKFlowInstanceController::processFlowEvent);
WKEventRouter<WKFlowInstanceController, WKJobArrayEvent> g_jobArrayRouter(
    &WKFlowInstanceController::processJobArrayEvent);
WKEventRouter<WKFlowInstanceController, WKFlowArrayEvent> g_flowArrayRouter(
    &WKFlowInstanceController::processFlowArrayEvent);

const WKEventRoutingEntry g_entries[] = {{&WKJobEvent::runtimeClass, &g_jobRouter},
                                         {&WKFlowEvent::runtimeClass, &g_flowRouter},
                                         {&WKJobArrayEvent::runtimeClass, &g_jobArrayRouter},
                                         {&WKFlowArrayEvent::runtimeClass, &g_flowArrayRouter},
                                         {nullptr, nullptr}};

}  // namespace

Ref<WKFlowExceptionWatch> WKFlowInstanceController::flowExceptionGenerator(const char* operation) {
    Ref<WKEventGeneratorBase> registered;
    try {
        registered = WKEventGeneratorBase::getEventGenerator(WKKinds::kFlowExcept);
    } catch (const WKCommonException&) {
        // The registry has said what is missing.
        registered = nullptr;
    }
    Ref<WKFlowExceptionWatch> generator = dynamic_cast<WKFlowExceptionWatch*>(registered.get());
    if (generator == nullptr) {
        logMessage(kSource, 7, "%s: No flow exception event generator.", operation);
    }
    return generator;
}

const WKRuntimeClass WKFlowInstanceController::runtimeClass = {"WKFlowInstanceController", nullptr,
                                                               nullptr};
const WKEventRoutingTable WKFlowInstanceController::routingTable = {&WKSubscriber::routingTable,
                                                                    g_entries};

const char* const WKFlowInstanceController::kFlowInstancesTopic = "qn_flowinstances";
const char* const WKFlowInstanceController::kFlowInstanceIntsTopic = "qn_flowinstanceints";
const char* const WKFlowInstanceController::kManualJobsTopic = "qn_manualjobs";
const char* const WKFlowInstanceController::kAlarmsTopic = "qn_alarms";

WKFlowInstanceController::WKFlowInstanceController(WKFlowInstance* owner) : m_flowInstance(owner) {}

WKFlowInstanceController::~WKFlowInstanceController() {
    logMessage(kSource, 8, "WKFlowInstance::~WKFlowInstanceController() Finished...");
}

const WKEventRoutingTable* WKFlowInstanceController::getRoutingTable() const {
    return &routingTable;
}

std::string WKFlowInstanceController::getClassName() const {
    // The switchboard asks under its own locks, which come after ours: the
    // owner lock, not the controller lock, keeps the instance from going.
    MutexGuard guard(m_ownerLock);
    WKFlowInstance* instance = getFlowInstance();
    return instance != nullptr ? instance->getName() : std::string("WKFlowInstanceController");
}

int64_t WKFlowInstanceController::getSubscriptionKey() const {
    MutexGuard guard(m_ownerLock);
    WKFlowInstance* instance = getFlowInstance();
    return instance != nullptr ? instance->getId() : 0;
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
    MutexGuard guard(m_lock);
    forgetOwner();
}

void WKFlowInstanceController::forgetOwner() {
    MutexGuard guard(m_ownerLock);
    m_flowInstance.store(nullptr);
    m_mainFlowInstance.store(nullptr);
}

Ref<WKFlowInstance> WKFlowInstanceController::holdOwner() const {
    // Under the controller lock the instance cannot finish going: its
    // destructor waits for the lock in releaseOwner. It may have begun,
    // though, and then no reference may be taken any more.
    WKFlowInstance* instance = getFlowInstance();
    if (instance == nullptr || !instance->refIfAlive()) {
        return Ref<WKFlowInstance>();
    }
    Ref<WKFlowInstance> held(instance);
    instance->unref();
    return held;
}

bool WKFlowInstanceController::rerunSet() {
    MutexGuard guard(m_rerunLock);
    return m_rerun;
}

void WKFlowInstanceController::setRerun(bool rerun) {
    MutexGuard guard(m_rerunLock);
    m_rerun = rerun;
}

void WKFlowInstanceController::__inform(const Ref<WKEvent>& event) {
    __inform(event, true);
}

void WKFlowInstanceController::__inform(const Ref<WKEvent>& event, bool submit) {
    static const char* const kFn = "WKFlowInstanceController::__inform";
    {
        MutexGuard guard(m_lock);
        WKFlowInstance* instance = getFlowInstance();
        if (instance == nullptr) {
            logMessage(kSource, 7, kGone, kFn);
            return;
        }
        if (instance->getFlow() == nullptr) {
            logMessage(kSource, 7, "%s: Draft flow definition deleted...", kFn);
            return;
        }
    }
    // Another thread may have run in between: everything is tested again.
    logMessage(kSource, 8, "%s: Entered, trying to obtain instance lock", kFn);
    MutexGuard guard(m_lock);
    logMessage(kSource, 9, "%s: got instance lock", kFn);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    std::string name = instance->getName();
    logMessage(kSource, 8, "%s: Entered for <%s>...", kFn, name.c_str());
    // A run that the event begins again begins where the event stands.
    const WKRunOrder::Applying applying(event->getOrder());
    // Delayed mode: the successors are evaluated and started before the event
    // is applied, so that the end evaluation already sees them running.
    // Otherwise the event is applied first, but the end it may bring is
    // judged only after the successors have been told of it: a link job that
    // the event starts is under way, while one still waiting would hold
    // nothing up, and the instance would end before the rest of its chain.
    Ref<WKFlow> flow = instance->getFlow();
    bool delayed = (flow != nullptr && flow->getAttribute("EndBehaviour") == "FlowContinueDelay") ||
                   instance->isIgnoreWaitingActivities();
    bool endWanted = false;
    if (!delayed) {
        endWanted = routeHoldingEnd(event);
    }
    if (getFlowInstance() == nullptr) {
        // The handler cleaned the instance up.
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    if (instance->getState() == WKFlowState::Waiting && instance->getStartTime().getTime() <= 0 &&
        event != nullptr && event->getEventDef() != nullptr &&
        event->getEventDef()->isRepeatable()) {
        if (endWanted) {
            evaluateFlowOnEvent(kFn, __LINE__);
        }
        return;
    }
    WKFlowInstance* mainInstance = getMainFlowInstance();
    if (mainInstance != nullptr && mainInstance->getState() == WKFlowState::Killed) {
        // No item is informed any more, but the end of a job the kill
        // stopped must still reach it: in delayed mode the event is not
        // routed yet, and without it the job stayed Killed with its batch
        // job id, never complete, and the instance never left.
        if (delayed) {
            WKSubscriber::__inform(event);
        } else if (endWanted) {
            evaluateFlowOnEvent(kFn, __LINE__);
        }
        instance->setState(WKFlowState::Killed);
        return;
    }
    informItems(event, submit);
    if (delayed) {
        WKSubscriber::__inform(event);
    }
    if (endWanted) {
        evaluateFlowOnEvent(kFn, __LINE__);
    }
    logMessage(kSource, 7, "%s: Finished for <%s>...", kFn, name.c_str());
}

bool WKFlowInstanceController::routeHoldingEnd(const Ref<WKEvent>& event) {
    // An event routed from within another one's routing (same thread, same
    // lock) folds its evaluation into the outer one's.
    struct Restore {
        bool& held;
        bool& wanted;
        const bool outerHeld;
        const bool outerWanted;
        ~Restore() {
            held = outerHeld;
            wanted = outerWanted;
        }
    } restore{m_endHeld, m_endWanted, m_endHeld, m_endWanted};
    m_endHeld = true;
    m_endWanted = false;
    WKSubscriber::__inform(event);
    return m_endWanted;
}

void WKFlowInstanceController::start() {
    static const char* const kFn = "WKFlowInstanceController::start";
    MutexGuard guard(m_lock);
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    const bool resuming = instance->isRecovering();
    instance->setRecovering(false);
    struct ResumeMark {
        bool& resumingRun;
        const bool outer;
        ~ResumeMark() { resumingRun = outer; }
    } resumeMark{m_resumingRun, m_resumingRun};
    m_resumingRun = m_resumingRun || resuming;
    if (resuming) {
        resumeKilledJobArrays();
    }
    int state = instance->getState();
    if (state == WKFlowState::Killed) {
        // Killed between its trigger and this start: the kill found nothing
        // handed over yet, so whatever started now would run to its end
        // inside a killed instance.
        logMessage(kSource, 7, "%s: <%s> was killed before its start; nothing starts", kFn,
                   instance->getName().c_str());
        return;
    }
    if (state == WKFlowState::WaitSuspended) {
        logMessage(kSource, 7, "%s: called start on subflow <%s> while waiting suspended", kFn,
                   instance->getName().c_str());
        return;
    }
    if (state == WKFlowState::Waiting) {
        Ref<WKFlowEvent> started = new WKFlowEvent(instance->getName(), 8, instance->getId());
        WKEventService::getEventService()->publishEvent(Ref<WKEvent>(started));
        // The flow exception generator notes the start for its bookkeeping;
        // its answer changes nothing here.
        Ref<WKFlowExceptionWatch> exceptions = flowExceptionGenerator(kFn);
        auto* filter = dynamic_cast<WKEventFilter*>(exceptions.get());
        if (filter != nullptr && !filter->passedFilter(Ref<WKEvent>(started))) {
            logMessage(kSource, 10, "%s: Flow <%s> Rejected By Filter.",
                       "WKFlowInstanceController::start()", started->getFlowName().c_str());
        }
        instance->setState(WKFlowState::Running);
        if (instance->getStartTime().getTime() <= 0) {
            instance->setStartTime(WKDateTime::now());
        }
        sendFlowStateUpdate();
        recordFlowAction("Start flow", instance, WKUser());
    }
    // First, so that the walk over the ready items below finds the run
    // handed over and leaves it.
    submitRunsByHand();
    if (instance->isManualRun()) {
        // Started again after a stop while one of its items runs by hand:
        // that run is followed on, and nothing else starts beside it.
        logMessage(kSource, 7, "%s: <%s> runs an item by hand; no other item starts", kFn,
                   instance->getName().c_str());
        return;
    }
    startReadyItems(nullptr);
    if (isAllOnHold()) {
        evaluateFlow(kFn, __LINE__);
    }
}

void WKFlowInstanceController::evaluateFlowOnEvent(const char* operation, int line) {
    if (m_endHeld) {
        m_endWanted = true;
        return;
    }
    evaluateFlow(operation, line);
}

void WKFlowInstanceController::evaluateFlow(const char* operation, int line) {
    WKFlowEventGenerator* flowEvents = flowEventGenerator(operation, line);
    // The flow event generator has the instance decide on its end, and
    // publishes what the end brings about.
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance != nullptr) {
        WKFlowInstanceEventSubject subject(*instance);
        flowEvents->evaluate(subject, false);
    }
}

void WKFlowInstanceController::registerEvents(bool registerFlowHandlers) {
    static const char* const kFn = "WKFlowInstanceController::registerEvents";
    // Its callers hold the lock where they need it; taking it again costs
    // nothing and keeps the instance from going meanwhile.
    MutexGuard guard(m_lock);
    // A registration (or the one of a recovery) may follow new records.
    m_itemIndex.invalidate();
    Ref<WKFlowInstance> instance = holdOwner();
    if (instance == nullptr) {
        logMessage(kSource, 7, kGone, kFn);
        return;
    }
    // A sub-flow is entered by its parent.
    if (!instance->isSubFlow()) {
        Ref<WKFlowExceptionWatch> exceptions = flowExceptionGenerator(kFn);
        if (exceptions != nullptr) {
            exceptions->registerActivity(instance->getName(), nullptr, "");
        }
        if (registerFlowHandlers) {
            WKFlowExceptionHandlers* handlers = WKFlowExceptionHandlers::get();
            if (handlers != nullptr) {
                handlers->registerHandlers(instance);
            } else {
                logMessage(kSource, 7, "%s: No flow exception handler manager.", kFn);
            }
        }
    }
    registerItemEvents();
}

bool WKFlowInstanceController::isJobStateFinished(int state) {
    return state == WKJobState::Done || state == WKJobState::Killed || state == WKJobState::Exit;
}

std::string WKFlowInstanceController::getShortName(const std::string& name) {
    size_t colon = name.find(':');
    return colon == std::string::npos ? std::string() : name.substr(colon + 1);
}
