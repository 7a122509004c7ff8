// The flow manager's singleton, its table of active instances, the
// submission of new instances and the queue of exclusive flows.
#include "manager/WKFlowManager.h"

#include <syslog.h>

#include <atomic>
#include <string>

#include "common/ThreadInfoImplBase.h"
#include "common/WKArmProxy.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKHistoryLogBase.h"
#include "common/WKHistoryRecord.h"
#include "common/WKSettings.h"
#include "common/WKUpdateManager.h"
#include "common/WKUpdateMsg.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKEventRouter.h"
#include "event/WKFlowEvent.h"
#include "flow/WKEvent.h"
#include "flow/WKFlow.h"
#include "flow/WKVariableMgr.h"

namespace {
const char* const kSource = "WKFlowManager";
const char* const kTopic = "qn_flowinstances";
// Ends in a bar because logCannotRun appends the name of the blocking item directly.
const char* const kCannotRun = "Cannot run this flow until the following work item finishes:|";

// Connects WKFlowEvent to processFlowEvent; the table below pairs this router with the event's
// runtime class.
WKEventRouter<WKFlowManager, WKFlowEvent> g_flowRouter(&WKFlowManager::processFlowEvent);
// The null pair marks the end of the table.
const WKEventRoutingEntry g_entries[] = {{&WKFlowEvent::runtimeClass, &g_flowRouter},
                                         {nullptr, nullptr}};
}  // namespace

// Archived by name only: the manager is never made from an archive.
const WKRuntimeClass WKFlowManager::runtimeClass = {"WKFlowManager", &WKPersistent::runtimeClass,
                                                    nullptr};
// Links to the WKSubscriber table, so the base class's routes are part of the chain.
const WKEventRoutingTable WKFlowManager::routingTable = {&WKSubscriber::routingTable, g_entries};

namespace {
const WKRuntimeClassInit g_registration(&WKFlowManager::runtimeClass);
}  // namespace

// ---- Starting an instance on a pool. ----

// Keeps the instance and the manager alive until the start has run, and
// tells the manager when it has, so that the instance stops counting as
// started-but-not-running.
class WKFlowManager::StartTask final : public ThreadInfoImplBase {
  public:
    StartTask(const Ref<WKFlowManager>& manager, const Ref<WKFlowInstance>& instance)
        : m_manager(manager), m_instance(instance) {}

    // Runs on a pool thread. The two references held by the task keep both objects valid through
    // the guard's destructor.
    void run() override {
        // A destructor reports the end, so startFinished runs even when start() throws. Otherwise
        // the id would stay in m_starting and an exclusive flow would look busy from then on.
        struct Done {
            StartTask* task;
            ~Done() { task->m_manager->startFinished(task->m_instance->getId()); }
        } done{this};
        m_instance->start();
    }

  private:
    Ref<WKFlowManager> m_manager;
    Ref<WKFlowInstance> m_instance;
};

// ---- The singleton. ----

namespace {
// Guards the creation and the removal of the manager. g_manager owns it, while g_current is a
// plain pointer set and cleared along with it, so that readers need not take this lock.
Mutex g_lifeLock;
Ref<WKFlowManager> g_manager;
std::atomic<WKFlowManager*> g_current{nullptr};
}  // namespace

void WKFlowManager::init() {
    MutexGuard guard(g_lifeLock);
    // A repeated call keeps the existing manager and its subscriptions.
    if (g_manager != nullptr) {
        return;
    }
    Ref<WKFlowManager> manager(new WKFlowManager());
    // The subscriptions and the periodic task hold the manager by reference
    // or pointer: they are made once a reference keeps it, never from inside
    // its constructor.
    manager->subscribe();
    g_manager = manager;
    // Published after subscribe() has returned; if that throws, no manager becomes visible.
    g_current.store(manager.get());
    WKInstanceDirectory::set(manager.get());
}

WKFlowManager* WKFlowManager::getTaskweaveManager() {
    // The pointer returned carries no reference, so by itself it does not keep the manager alive
    // past cleanup().
    WKFlowManager* manager = g_current.load();
    if (manager == nullptr) {
        throwSingletonMissing(kSource, "WKFlowManager::getTaskweaveManager", __LINE__);
    }
    return manager;
}

bool WKFlowManager::exists() {
    return g_current.load() != nullptr;
}

// Needs init() first, as does startup(), since both go through getTaskweaveManager().
void WKFlowManager::recover() {
    getTaskweaveManager()->_recover();
}

void WKFlowManager::startup() {
    getTaskweaveManager()->_startup();
}

void WKFlowManager::cleanup() {
    logMessage(kSource, LOG_DEBUG1, "WKFlowManager::cleanup() Started.");
    Ref<WKFlowManager> manager;
    {
        MutexGuard guard(g_lifeLock);
        // The reference moves to a local under the lock, so a second cleanup finds null and does
        // nothing. From here on exists() is false.
        manager = g_manager;
        g_manager = nullptr;
        g_current.store(nullptr);
        WKInstanceDirectory::set(nullptr);
    }
    if (manager != nullptr) {
        // Runs outside g_lifeLock, so the lock is not held for the length of the shutdown work.
        // Code called from here no longer finds the manager through getTaskweaveManager().
        manager->_cleanup();
    }
    // The manager goes with the last reference: this one, unless a start
    // task or a queued event still holds it.
    manager = nullptr;
    logMessage(kSource, LOG_DEBUG1, "WKFlowManager::cleanup() Finished.");
}

// ---- The subscriber and snapshot participant. ----

const WKEventRoutingTable* WKFlowManager::getRoutingTable() const {
    return &routingTable;
}

std::string WKFlowManager::getClassName() const {
    return "WKFlowManager";
}

int64_t WKFlowManager::getSubscriptionKey() const {
    return 0;
}

const WKRuntimeClass* WKFlowManager::getRuntimeClass() const {
    return &runtimeClass;
}

std::string WKFlowManager::getName() const {
    return "WKFlowManager";
}

// ---- Submission. ----

long WKFlowManager::submitFlowInstance(const Ref<WKFlowInstance>& instance, const WKUser& user,
                                       const std::string& variables) {
    // Registration comes before the id is drawn: a trigger already covered by a registered
    // instance returns that instance's id and uses up no new one.
    long duplicate = addToFlowList(instance);
    if (duplicate != 0) {
        return duplicate;
    }
    try {
        return submit(instance, user, variables);
    } catch (...) {
        // A submission that failed before the instance joined the table
        // leaves no registration behind: it would absorb later triggers of
        // the same events into an instance that never ran.
        if (findInstance(instance->getId()) != instance) {
            (void)removeFromFlowList(instance);
        }
        throw;
    }
}

long WKFlowManager::addToFlowList(const Ref<WKFlowInstance>& instance) {
    std::list<Ref<WKEvent>> triggers;
    instance->getTriggerEvents(triggers);
    const std::string name = flowNameOf(instance);
    // Held across the search and the insertion, so two submissions with the same triggers cannot
    // both find nothing and register.
    MutexGuard guard(m_tableLock);
    auto entry = m_instancesByFlow.find(name);
    if (entry == m_instancesByFlow.end()) {
        m_instancesByFlow[name].push_back(instance);
        return 0;
    }
    // An instance without trigger events is not compared and is added as a new one.
    if (!triggers.empty()) {
        for (const Ref<WKFlowInstance>& registered : entry->second) {
            std::list<Ref<WKEvent>> theirs;
            registered->getTriggerEvents(theirs);
            size_t pairs = 0;
            for (const Ref<WKEvent>& mine : triggers) {
                for (const Ref<WKEvent>& other : theirs) {
                    if (mine->equals(other.get())) {
                        ++pairs;
                    }
                }
            }
            // Counts matching pairs. With distinct events, new triggers A and B against a
            // registered A, B and C give 2 pairs, equal to the 2 triggers, so the registered
            // instance absorbs them. Against a registered A alone there is 1 pair, and the new
            // instance is added.
            if (pairs == triggers.size()) {
                return registered->getId();
            }
        }
    }
    entry->second.push_back(instance);
    return 0;
}

long WKFlowManager::drawInstanceId() {
    static const char* const kFn = "WKFlowManager::submit()";
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    // With the counter at 40 and instances 41 and 42 stored, two warnings are logged and 43 is
    // returned. The limit keeps a counter far behind the storage from holding up a submission
    // without end.
    for (int draw = 0; draw < kIdDrawLimit; ++draw) {
        long id = static_cast<long>(++m_idCounter);
        if (!storage->hasFlowInstance(static_cast<int>(id))) {
            return id;
        }
        // A counter behind the stored instances (its file was lost or put
        // back from a copy): the stored instance keeps its file.
        logCatalogue(26161, LOG_WARNING, kFn, id);
    }
    // Reached when kIdDrawLimit draws in a row hit stored instances. The exception goes up to
    // submitFlowInstance, which takes the registration back.
    WKEngineException error(2095, LOG_ERR);
    error << kIdDrawLimit;
    error.log();
    throw error;
}

long WKFlowManager::submit(const Ref<WKFlowInstance>& instance, const WKUser& user,
                           const std::string& variables) {
    static const char* const kFn = "WKFlowManager::submit()";
    const std::string flowName = flowNameOf(instance);

    // The id comes first because the name is made from it: id 17 of flow "backup" is named
    // "17:backup". That name is later the scope for the working folder variable, so it must be set
    // before setupWorkingDirectory.
    long id = drawInstanceId();
    instance->setId(static_cast<int>(id));
    instance->setName(std::to_string(id) + ":" + flowName);

    instance->setupBuiltinVariables();
    if (!variables.empty()) {
        (void)instance->setupUserVariables(variables);
    }
    instance->setUserVariables(variables);
    instance->setupEventVariables();

    logMessage(kSource, LOG_DEBUG, "WKFlowManager::submit: Initializing Flow Instance Id: <%ld> ",
               id);
    instance->initialize(true, true, variables);
    instance->registerEvents(true);
    // Must come before setupWorkingDirectory, which resolves the default folder with this time.
    instance->setStartTime(WKDateTime::now());

    // Before the instance is stored: a restart that finds it there ends it
    // with the working folder it was given.
    setupWorkingDirectory(instance);
    // A failed store is logged as a warning and does not stop the submission; the instance still
    // gets started or queued.
    if (!WKFlowInstanceStorageBase::getFlowInstanceStorage()->addFlowInstance(instance)) {
        logCatalogue(26150, LOG_WARNING, kFn, instance->getName());
    }
    startArmTransaction(instance);
    sendTriggerUpdate(instance);
    logFlowHistory(instance, "Triggered flow", "", user);

    // Flows that are not exclusive skip the queue and the search for active instances. The
    // instance joins the table before its start, so findInstance can already find it when the pool
    // thread runs.
    if (!isExclusive(instance)) {
        (void)addToList(id, instance);
        logMessage(kSource, LOG_DEBUG, "WKFlowManager::submit: Starting Flow Instance ...");
        startOnPool(instance, ThreadPool::getThreadPool());
        logMessage(kSource, LOG_DEBUG, "WKFlowManager::submit: Started Flow Instance Id: <%ld> ",
                   id);
        return id;
    }

    // The test for an active instance and the start or queuing are one step
    // under the table lock: a second trigger cannot slip in between.
    logMessage(kSource, LOG_DEBUG2, "WKFlowManager::submit: Instance of exclusive flow");
    // activeInstancesOf, addToList and startOnPool lock m_tableLock again on this thread, so the
    // code relies on a mutex its holder may re-enter. m_exclusiveLock is taken inside m_tableLock
    // here and in startExclusiveInstance; keep that order, or the two can deadlock.
    MutexGuard guard(m_tableLock);
    bool queued = false;
    {
        MutexGuard exclusive(m_exclusiveLock);
        // An entry for the flow is enough, even one whose queue is empty: it means an earlier
        // instance was taken from the queue and its end has not been handled yet.
        queued = m_exclusiveQueue.count(flowName) > 0;
    }
    InstanceList active;
    // The search stands first so that active is filled even when queued is already true. The new
    // instance is itself registered by now, but is passed over while its state is Waiting.
    if (activeInstancesOf(instance, active) || queued) {
        // When queued alone is true, there is no active instance to name and no history record is
        // written.
        if (!active.empty()) {
            logCannotRun(instance, active.front());
        }
        logMessage(kSource, LOG_DEBUG2,
                   "WKFlowManager::submit: Active instances of exclusive flow, adding to queue");
        {
            MutexGuard exclusive(m_exclusiveLock);
            m_exclusiveQueue[flowName].push_back(instance);
        }
        // False means that the id was in the table already; the instance remains in the queue
        // either way.
        if (!addToList(id, instance)) {
            logCatalogue(26151, LOG_WARNING, kFn, id);
        }
        return id;
    }
    (void)addToList(id, instance);
    logMessage(kSource, LOG_DEBUG, "WKFlowManager::submit: Starting Flow Instance ...");
    startOnPool(instance, ThreadPool::getThreadPool());
    logMessage(kSource, LOG_DEBUG, "WKFlowManager::submit: Started Flow Instance Id: <%ld> ", id);
    return id;
}

void WKFlowManager::setupWorkingDirectory(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowManager::submit()";
    static const char* const kVariable = "QN_FLOW_WORKING_DIR";
    std::string base;
    (void)WKSettings::QN_DEFAULT_FLOW_WORKING_DIR.read(base);
    std::string value;
    // With no default configured the variable is not even read, and just the flow's own attribute
    // can supply a folder.
    if (!base.empty()) {
        WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
        const std::string scope = instance->getName();
        (void)variables->getVariableValue(scope, kVariable, value, kVariable, false);
        // A value already set for this instance wins over the configured default. Otherwise
        // resolveDir rewrites base in place from the start time and the owner, and the result is
        // stored as the variable.
        if (value.empty()) {
            time_t started = instance->getStartTime().getTime();
            resolveDir(&started, instance->getOwner(), base);
            (void)variables->addAndStoreVariables(scope, std::string(kVariable) + "=" + base,
                                                  WKUser());
            value.clear();
            (void)variables->getVariableValue(scope, kVariable, value, kVariable, false);
        }
    }
    logMessage(kSource, LOG_DEBUG2, "%s: current flow working dir: %s", kFn, value.c_str());
    std::string directory = value;
    const std::string& attribute = instance->getFlow()->getAttribute("FlowWorkingDir");
    // The attribute of the flow definition overrides both the variable and the default, and is
    // taken as written, without going through resolveDir.
    if (!attribute.empty()) {
        logMessage(kSource, LOG_DEBUG2, "%s: flow def working dir: %s", kFn, attribute.c_str());
        directory = attribute;
    }
    logMessage(kSource, LOG_DEBUG2, "%s: most effective flow working dir: %s", kFn,
               directory.c_str());
    instance->setFlowWorkDir(directory);
}

void WKFlowManager::startArmTransaction(const Ref<WKFlowInstance>& instance) {
    arm_tran_start_handle_t handle = 0;
    unsigned char correlator[WKFlowInstance::kArmCorrelatorSize] = {};
    // A nonzero result leaves the instance without a handle, and the submission goes on.
    if (WKArmProxy::getArmProxy()->armStartTransaction(instance->getOwner(), flowNameOf(instance),
                                                       handle, correlator) != 0) {
        return;
    }
    instance->setArmHandle(handle);
    // The handle is kept even if the correlator is refused; that case is logged at debug level.
    if (!instance->setArmCurrentCorrelator(correlator)) {
        logMessage(kSource, LOG_DEBUG, "WKFlowManager::startArmTransaction: no correlator for %s",
                   instance->getName().c_str());
    }
}

void WKFlowManager::sendTriggerUpdate(const Ref<WKFlowInstance>& instance) {
    std::list<Ref<WKEvent>> triggers;
    instance->getTriggerEvents(triggers);
    WKUpdateMsg message;
    message.setValue("Operation", "Trigger");
    message.setValue("Name", instance->getName());
    message.setValue("UserName", instance->getOwner());
    message.setValue("FlowDefName", flowNameOf(instance));
    message.setValue("Id", instance->getId());
    message.setValue("State", instance->getState());
    message.setValue("Owner", instance->getOwner());
    message.setValue("NumberOfEvents", static_cast<int>(triggers.size()));
    // Numbering starts at 1: two triggers give NumberOfEvents 2 with the keys Event_1 and Event_2.
    int number = 0;
    for (const Ref<WKEvent>& event : triggers) {
        message.setValue("Event_" + std::to_string(++number), event->toString());
    }
    (void)WKUpdateManager::getUpdateManagerService()->sendUpdate(kTopic, message);
}

void WKFlowManager::logCannotRun(const Ref<WKFlowInstance>& instance,
                                 const Ref<WKFlowInstance>& active) {
    std::string item = active->getUnfinishedItem();
    // Falls back to the name of the active instance when it reports no unfinished item.
    if (item.empty()) {
        item = active->getName();
    }
    logFlowHistory(instance, "Starting flow", kCannotRun + item, WKUser());
}

// ---- Exclusive flows. ----

bool WKFlowManager::activeInstancesOf(const Ref<WKFlowInstance>& instance,
                                      std::list<Ref<WKFlowInstance>>& active) {
    const std::string name = flowNameOf(instance);
    MutexGuard guard(m_tableLock);
    auto entry = m_instancesByFlow.find(name);
    if (entry == m_instancesByFlow.end()) {
        return false;
    }
    for (const Ref<WKFlowInstance>& registered : entry->second) {
        if (registered == nullptr) {
            continue;
        }
        // An instance handed to the pool may still be in the state Waiting until its task runs.
        // Counting it here keeps a second exclusive instance from starting in that gap.
        bool counts = m_starting.count(registered->getId()) > 0;
        if (!counts) {
            int state = registered->getState();
            // These have not begun to run, so they do not block others of their flow.
            if (state == WKFlowState::Waiting || state == WKFlowState::WaitSuspended) {
                continue;
            }
            // A finished instance still blocks while isAllCompleted(false) is false, for example
            // one that is Done with work left. A Killed one that is finished does not block.
            counts = !registered->isFinished() ||
                     (state != WKFlowState::Killed && !registered->isAllCompleted(false));
        }
        if (counts) {
            logMessage(kSource, LOG_DEBUG3,
                       "WKFlowManager::activeInstancesOf: flow <%s> has the active instance <%d>",
                       name.c_str(), registered->getId());
            // The search stops at the first hit, so the list gains at most one instance.
            active.push_back(registered);
            return true;
        }
    }
    return false;
}

bool WKFlowManager::hasActiveInstance(const Ref<WKFlowInstance>& instance) {
    // The caller wants just the yes or no, so the instance found is dropped.
    InstanceList scratch;
    return activeInstancesOf(instance, scratch);
}

// The instance passed in supplies the flow name and may get a history record; the one started is
// taken from the front of the queue and can be another.
void WKFlowManager::startExclusiveInstance(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowManager::startExclusiveInstance";
    const std::string name = flowNameOf(instance);
    // The test and the start are one step, as in submission.
    MutexGuard guard(m_tableLock);
    bool queued = false;
    {
        MutexGuard exclusive(m_exclusiveLock);
        queued = m_exclusiveQueue.count(name) > 0;
    }
    // Every ended instance asks, of whatever flow: when none of its flow
    // waits and it would not be told it cannot run, there is nothing to
    // look at, and the instances of its flow, thousands active at once for
    // a flow that is not exclusive, are not looked through.
    if (!queued && instance->getState() != WKFlowState::Waiting) {
        return;
    }
    InstanceList active;
    if (activeInstancesOf(instance, active)) {
        const Ref<WKFlowInstance>& running = active.front();
        // Leaves the queue as it is while something runs. The record is written just for a Waiting
        // instance blocked by another, not by itself.
        if (running->getId() != instance->getId() && instance->getState() == WKFlowState::Waiting) {
            logCannotRun(instance, running);
        }
        return;
    }
    MutexGuard exclusive(m_exclusiveLock);
    // Looked up again, since the lock was released after the count above. The entry is absent when
    // a Waiting instance asks and nothing of its flow is queued.
    auto entry = m_exclusiveQueue.find(name);
    if (entry == m_exclusiveQueue.end()) {
        return;
    }
    InstanceQueue& queue = entry->second;
    while (true) {
        // Erasing the entry is what makes later submissions see the flow as free.
        if (queue.empty()) {
            m_exclusiveQueue.erase(entry);
            return;
        }
        Ref<WKFlowInstance> first = queue.front();
        int state = first->getState();
        // The suspended instance stays at the front and holds back those behind it, which keeps
        // the order of submission.
        if (state == WKFlowState::WaitSuspended) {
            // Its resume asks again.
            return;
        }
        queue.pop_front();
        // An instance may have left Waiting while queued. With 12 Killed, 13 Waiting and 14
        // Waiting, 12 is dropped, 13 is started and 14 stays.
        if (state != WKFlowState::Waiting) {
            logMessage(kSource, LOG_DEBUG, "%s: skipping \"%s\" in the state %s", kFn,
                       first->getName().c_str(), WKFlowInstance::stateToString(state).c_str());
            continue;
        }
        logMessage(kSource, LOG_DEBUG, "%s: Starting Flow Instance: \"%s\"", kFn,
                   first->getName().c_str());
        startOnPool(first, ThreadPool::getThreadPool());
        // The entry is kept even if the queue is now empty, so a new submission queues behind the
        // started instance. The next request that finds the flow idle starts that one or erases
        // the entry.
        return;
    }
}

void WKFlowManager::startOnPool(const Ref<WKFlowInstance>& instance, ThreadPool* pool) {
    const long id = instance->getId();
    {
        MutexGuard guard(m_tableLock);
        // Marked before the task is handed over, as the pool may run it to the end before addTask
        // returns. Inserted afterwards, the id would never be erased.
        m_starting.insert(id);
    }
    try {
        pool->addTask(Ref<ThreadInfoImplBase>(new StartTask(Ref<WKFlowManager>(this), instance)));
    } catch (...) {
        // No task will report this start, so the mark is taken back here before the exception goes
        // on.
        startFinished(id);
        throw;
    }
}

void WKFlowManager::startFinished(long id) {
    {
        MutexGuard guard(m_tableLock);
        m_starting.erase(id);
        // Just the last restored instance goes on to end the replay. With 5 and 8 restarting, the
        // end of 5 leaves 8 and returns; the end of 8 empties the set. Ids that were not restored
        // return here too, so they do not end it again.
        if (m_restarting.erase(id) == 0 || !m_restarting.empty()) {
            return;
        }
    }
    // Called after the table lock is released, so the history log is not entered under this guard.
    endReplayedHistory();
}

void WKFlowManager::endReplayedHistory() {
    // The restored instances have run what they had left: a record from
    // here on is of a new step.
    WKHistoryLogBase::getHistoryLog()->endReplay();
}

// ---- The table. ----

bool WKFlowManager::addToList(long id, const Ref<WKFlowInstance>& instance) {
    MutexGuard guard(m_tableLock);
    // An id already present keeps its old instance, and the caller gets false.
    if (!m_activeInstances.emplace(id, instance).second) {
        return false;
    }
    logMessage(kSource, LOG_DEBUG2, "WKFlowManager::addToList: Added %ld to WKFlowManager List",
               id);
    return true;
}

bool WKFlowManager::removeFromList(long id) {
    MutexGuard guard(m_tableLock);
    return m_activeInstances.erase(id) > 0;
}

bool WKFlowManager::removeFromFlowList(const Ref<WKFlowInstance>& instance) {
    const std::string name = flowNameOf(instance);
    MutexGuard guard(m_tableLock);
    auto entry = m_instancesByFlow.find(name);
    if (entry == m_instancesByFlow.end()) {
        return false;
    }
    WKRegisteredInstances& registered = entry->second;
    const bool removed = registered.remove(instance);
    // An empty list is erased with its name. The reference to it is invalid after that, which is
    // why the result was saved beforehand.
    if (registered.empty()) {
        logMessage(kSource, LOG_DEBUG1, "Remove name %s", name.c_str());
        m_instancesByFlow.erase(entry);
    }
    return removed;
}

Ref<WKFlowInstance> WKFlowManager::findInstance(long id) {
    MutexGuard guard(m_tableLock);
    auto found = m_activeInstances.find(id);
    // The reference is copied under the lock, so the instance stays alive for the caller even if
    // another thread then removes it from the table.
    return found == m_activeInstances.end() ? Ref<WKFlowInstance>() : found->second;
}

Ref<WKFlowInstance> WKFlowManager::getInstance(long id) {
    Ref<WKFlowInstance> instance = findInstance(id);
    if (instance == nullptr) {
        // Asks the storage for an instance that is no longer in the table. The result may still be
        // null, and storage exceptions pass through, unlike in getFlowInstancePtr.
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(static_cast<int>(id),
                                                                             instance);
    }
    return instance;
}

Ref<WKFlowInstance> WKFlowManager::queryFlowInstance(const WKUser&, long id) {
    // Looks in the table alone, so a finished instance that was removed comes back as null. The
    // user is not consulted.
    return findInstance(id);
}

Ref<WKFlowInstance> WKFlowManager::getFlowInstancePtr(long id) {
    static const char* const kFn = "WKFlowManager::getFlowInstancePtr";
    Ref<WKFlowInstance> instance = findInstance(id);
    if (instance != nullptr) {
        return instance;
    }
    try {
        WKFlowInstanceStorageBase::getFlowInstanceStorage()->getFlowInstance(static_cast<int>(id),
                                                                             instance);
    } catch (const WKStorageException&) {
        // A storage failure is treated as not found, so callers see the one engine exception 2015
        // for both cases and do not get null.
        instance = nullptr;
    }
    if (instance == nullptr) {
        logMessage(kSource, LOG_DEBUG, "%s: flow instance <%ld> not found in storage", kFn, id);
        throw WKEngineException(2015, LOG_ERR) << id;
    }
    return instance;
}

void WKFlowManager::getAllRunningInstanceIds(const WKUser&, std::list<long>& ids) {
    MutexGuard guard(m_tableLock);
    for (const auto& entry : m_activeInstances) {
        // A null entry is reported and left out, so one bad entry does not spoil the listing.
        if (entry.second == nullptr) {
            WKI18NMsg msg(26155, LOG_WARNING);
            msg << entry.first;
            logMessage(kSource, LOG_WARNING, "%s: Line: %d %s",
                       "WKFlowManager::getAllRunningInstanceIds", __LINE__, msg.getText().c_str());
            continue;
        }
        ids.push_back(entry.first);
    }
}

bool WKFlowManager::hasNoActiveInstances() {
    MutexGuard guard(m_tableLock);
    // Queued exclusive instances count as well, because submit puts them in the table before they
    // start.
    return m_activeInstances.empty();
}

// ---- Small shared pieces. ----

std::string WKFlowManager::flowNameOf(const Ref<WKFlowInstance>& instance) {
    Ref<WKFlow> flow = instance->getFlow();
    // Instances without a flow share the empty name, and with it one entry in the tables kept by
    // flow name.
    return flow != nullptr ? flow->getName() : std::string();
}

bool WKFlowManager::isExclusive(const Ref<WKFlowInstance>& instance) {
    Ref<WKFlow> flow = instance->getFlow();
    // The match is exact: "yes" or "true" leaves the flow not exclusive.
    return flow != nullptr && flow->getAttribute("Exclusive") == "Yes";
}

void WKFlowManager::logCatalogue(int number, int severity, const char* operation,
                                 const std::string& parameter) {
    WKI18NMsg msg(number, severity);
    msg << parameter;
    logMessage(kSource, severity, "%s: %s", operation, msg.getText().c_str());
}

void WKFlowManager::logCatalogue(int number, int severity, const char* operation, long parameter) {
    logCatalogue(number, severity, operation, std::to_string(parameter));
}

void WKFlowManager::logFlowHistory(const Ref<WKFlowInstance>& instance, const std::string& action,
                                   const std::string& data, const WKUser& user) {
    // A user with an empty name is recorded as the owner of the instance, so the record does not
    // depend on who asked.
    const std::string name = user.getName().empty() ? instance->getOwner() : user.getName();
    WKHistoryLogBase::getHistoryLog()->logHistory(
        WKHistoryRecord(WKHistoryRecord::FLOW, name, instance->getName(), action, data));
}
