// The flow manager's life inside the daemon: construction with its
// subscriptions and periodic pass, the restoring of the active instances at
// recovery and their start afterwards, its part in snapshots, and shutdown.
#include <signal.h>
#include <syslog.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKFlowEventDef.h"
#include "event/WKGenFilter.h"
#include "flow/WKEvent.h"
#include "flow/WKFlow.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstanceController.h"
#include "manager/WKFlowManager.h"

namespace {
const char* const kSource = "WKFlowManager";
const char* const kPeriodicName = "processEndedFlows";
constexpr long kPeriodSeconds = 5;
constexpr int kStartWorkers = 5;
// The ends taken in at once: each waits for the disk to store a mail's mark.
constexpr int kEndWorkers = 8;
constexpr long kRecoveryReport = 100;
// Instance files a snapshot writes at once: their waits for the disk overlap.
constexpr size_t kSnapshotWriters = 8;
// Threads that let the instances go at shutdown.
constexpr size_t kShutdownReleasers = 8;
// Instance files a start reads at once.
constexpr size_t kRecoveryReaders = 8;

// The periodic pass holds the manager, so a pass that runs while the daemon
// shuts down never finds it gone; the reference goes when the pass is
// unregistered.
class EndedFlowsTask final : public ThreadInfoImplBase {
  public:
    explicit EndedFlowsTask(const Ref<WKFlowManager>& manager) : m_manager(manager) {}
    void run() override { m_manager->processEndedFlows(); }

  private:
    Ref<WKFlowManager> m_manager;
};

// A crash test's pass that ends the daemon once it has stored this many
// instances (0: never).
long killInSnapshotAfter() {
    static const long after = [] {
        std::string text;
        WKEnvironment::WK_FAULT_KILL_IN_SNAPSHOT.read(text);
        return std::strtol(text.c_str(), nullptr, 10);
    }();
    return after;
}

void unregisterPeriodic() {
    try {
        WKPeriodicManager::getPeriodicManager()->unregisterMethod(kPeriodicName);
    } catch (const WKCommonException&) {
        // No periodic manager any more: nothing is registered with it.
    }
}
}  // namespace

WKFlowManager::WKFlowManager()
    : m_startPool(std::make_unique<ThreadPool>(kStartWorkers)),
      m_endPool(std::make_unique<ThreadPool>(kEndWorkers)) {
    logMessage(kSource, LOG_DEBUG1, "%s: entered", "WKFlowManager::WKFlowManager");
}

void WKFlowManager::subscribe() {
    WKEventService* switchboard = WKEventService::getEventService();
    for (int type : {WKJobDepConstants::END, WKJobDepConstants::NEW}) {
        Ref<WKEventDef> definition(new WKFlowEventDef("", type));
        Ref<WKEvent> prototype = definition->createEvent();
        int id = switchboard->subscribe(prototype->getRuntimeClass(),
                                        Ref<WKFilter>(new WKGenFilter(definition)),
                                        Ref<WKSubscriber>(this));
        (type == WKJobDepConstants::END ? m_endSubscriptionId : m_newSubscriptionId) = id;
    }
    WKPeriodicManager::getPeriodicManager()->registerMethod(
        kPeriodicName, Ref<ThreadInfoImplBase>(new EndedFlowsTask(Ref<WKFlowManager>(this))),
        kPeriodSeconds);
    logMessage(kSource, LOG_DEBUG1, "%s: ended", "WKFlowManager::WKFlowManager");
}

WKFlowManager::~WKFlowManager() {
    unregisterPeriodic();
    // Its tasks use the manager: they end before anything of it goes.
    m_endPool.reset();
    m_startPool.reset();
}

// ---- Recovery and start. ----

void WKFlowManager::_recover() {
    static const char* const kFn = "WKFlowManager::_recover()";
    logMessage(kSource, LOG_DEBUG1, "WKFlowManager::_recover(): Entered...");
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    std::vector<int> ids;
    storage->getAllActiveInstanceIds(ids);
    // The storage lists its folder in no order; an exclusive flow's queue
    // must keep the order its instances were triggered in, which their ids
    // give.
    std::sort(ids.begin(), ids.end());
    const long total = static_cast<long>(ids.size());
    // The files are read side by side (one after another, a start of a few
    // hundred thousand instances spent a minute here), while this thread
    // takes them in and recovers them in id order as they come: an
    // instance's recovery subscribes its items, and the switchboard takes
    // one subscription at a time, so recoveries side by side only waited for
    // each other. A failure to read shows where the instance comes in the
    // order, as it did one after another.
    std::vector<Ref<WKFlowInstance>> loaded(ids.size());
    std::vector<std::exception_ptr> failed(ids.size());
    std::vector<char> ready(ids.size(), 0);
    std::mutex readyLock;
    std::condition_variable readied;
    std::thread readers([&] {
        runSideBySide(ids.size(), kRecoveryReaders, [&](size_t n) {
            try {
                storage->getFlowInstance(ids[n], loaded[n]);
            } catch (...) {
                failed[n] = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> guard(readyLock);
                ready[n] = 1;
            }
            readied.notify_all();
        });
    });
    // The readers end, and are joined, however this thread leaves.
    struct Joiner {
        std::thread& thread;
        ~Joiner() { thread.join(); }
    } joiner{readers};
    long count = 0;
    for (size_t n = 0; n < ids.size(); ++n) {
        const int id = ids[n];
        {
            std::unique_lock<std::mutex> guard(readyLock);
            readied.wait(guard, [&ready, n] { return ready[n] != 0; });
        }
        if (failed[n] != nullptr) {
            std::rethrow_exception(failed[n]);
        }
        Ref<WKFlowInstance> instance = std::move(loaded[n]);
        if (instance == nullptr) {
            WKI18NMsg msg(26155, LOG_WARNING);
            msg << id;
            logMessage(kSource, LOG_WARNING, "%s: Line: %d %s", kFn, __LINE__,
                       msg.getText().c_str());
            continue;
        }
        instance->recover(false);
        if (!addToList(id, instance)) {
            logMessage(kSource, LOG_DEBUG, "%s: Flow Instance With ID <%d> Already Exists.", kFn,
                       id);
        }
        const std::string name = flowNameOf(instance);
        {
            MutexGuard guard(m_tableLock);
            m_instancesByFlow[name].push_back(instance);
        }
        if (isExclusive(instance)) {
            MutexGuard guard(m_exclusiveLock);
            m_exclusiveQueue[name].push_back(instance);
        }
        if (++count % kRecoveryReport == 0) {
            logMessage(kSource, LOG_INFO, "%s: Recovered %ld of %ld flow instances.", kFn, count,
                       total);
        }
    }
    logMessage(kSource, LOG_DEBUG1, "WKFlowManager::_recover(): Finished...");
}

void WKFlowManager::_startup() {
    static const char* const kFn = "WKFlowManager::_startup()";
    takeBackEnded();
    MutexGuard guard(m_tableLock);
    for (const auto& entry : m_instancesByFlow) {
        for (const Ref<WKFlowInstance>& instance : entry.second) {
            if (instance != nullptr && !isExclusive(instance)) {
                m_restarting.insert(instance->getId());
            }
        }
    }
    if (m_restarting.empty()) {
        endReplayedHistory();
    }
    for (const auto& entry : m_instancesByFlow) {
        for (const Ref<WKFlowInstance>& instance : entry.second) {
            if (instance != nullptr && !isExclusive(instance)) {
                startOnPool(instance, m_startPool.get());
            }
        }
    }
    MutexGuard exclusive(m_exclusiveLock);
    logMessage(kSource, LOG_DEBUG2, "%s: Start exclusive flow...", kFn);
    const std::map<std::string, InstanceQueue> queues = m_exclusiveQueue;
    for (const auto& entry : queues) {
        if (entry.second.empty()) {
            continue;
        }
        const Ref<WKFlowInstance>& first = entry.second.front();
        InstanceList active;
        if (activeInstancesOf(first, active)) {
            startOnPool(active.front(), ThreadPool::getThreadPool());
            logMessage(kSource, LOG_DEBUG3,
                       "%s: active instance of exclusive flow \"%s\" found, start it directly.",
                       kFn, entry.first.c_str());
        } else {
            startExclusiveInstance(first);
        }
    }
}

void WKFlowManager::takeBackEnded() {
    static const char* const kFn = "WKFlowManager::_startup()";
    // An instance's end is taken in from its END event, which the daemon's
    // event log replays; but the snapshot of a stop, or one taken before a
    // crash, clears that log while the instance still waits for the pass
    // that lets it go. No event would come for it again: stored finished in
    // the active folder, it stayed there for good. The replay has run by now,
    // so an instance it brought back is not added twice. Its end mail goes
    // now unless its mark is stored: the END may have gone with the log
    // before its take-in stored the mark (a snapshot between the two, then a
    // crash), and the mark is stored before a mail leaves, so an unmarked end
    // was not mailed.
    std::vector<Ref<WKFlowInstance>> ended;
    {
        MutexGuard guard(m_tableLock);
        for (const auto& entry : m_activeInstances) {
            if (entry.second != nullptr && entry.second->isFinished()) {
                ended.push_back(entry.second);
            }
        }
    }
    for (const Ref<WKFlowInstance>& instance : ended) {
        {
            // One whose END is being taken in is mailed and added by it.
            MutexGuard guard(m_endedLock);
            if (m_endedFlows.count(instance->getId()) != 0 ||
                !m_endsTakenIn.try_emplace(instance->getId()).second) {
                continue;
            }
        }
        takeInEnds(instance, 0);
        bool complete = false;
        try {
            complete = instance->isAllCompleted(false) && !instance->anyRerunSet();
        } catch (const WKException& e) {
            e.log();
        }
        logMessage(kSource, LOG_NOTICE, "%s: the flow instance %s had ended before this start; %s",
                   kFn, instance->getName().c_str(),
                   complete ? "it leaves the active instances now"
                            : "it leaves the active instances once its items have ended");
    }
}

// ---- Snapshots. ----

void WKFlowManager::doPrepare() {
    WKFlowInstanceStorageBase* storage = WKFlowInstanceStorageBase::getFlowInstanceStorage();
    MutexGuard guard(m_tableLock);
    std::vector<Ref<WKFlowInstance>> instances;
    instances.reserve(m_activeInstances.size());
    for (const auto& entry : m_activeInstances) {
        if (entry.second != nullptr) {
            instances.push_back(entry.second);
        }
    }
    // Each instance goes to the storage under its own instance's lock, which
    // leaves a file that already holds the instance's state as it is and
    // writes, syncs and puts in place whole the file of one that changed
    // since; several at once, since one after another every instance waited
    // for the disk alone. The table lock stays with this thread for the
    // whole pass, as before.
    // The stop's last snapshot writes what it can in its time and is then
    // abandoned: the instances it did not reach keep their files, and the
    // event log, left whole, leads them on at the next start.
    const long killAfter = killInSnapshotAfter();
    std::atomic<long> stored{0};
    std::atomic<bool> overdue{false};
    runSideBySide(instances.size(), kSnapshotWriters,
                  [&instances, &stored, &overdue, killAfter, storage](size_t n) {
                      if (overdue.load() || WKSnapshotService::isLastSnapshotOverdue()) {
                          overdue.store(true);
                          return;
                      }
                      const Ref<WKFlowInstance>& instance = instances[n];
                      // Only read here: its change mark stays as it was, and
                      // one unchanged since its last write is not read again.
                      Mutex::QuietReader quiet;
                      // The whole tree holds still while its file is written.
                      instance->lockController();
                      try {
                          (void)storage->updateFlowInstance(instance);
                      } catch (...) {
                          instance->unlockController();
                          throw;
                      }
                      instance->unlockController();
                      if (killAfter > 0 && ++stored == killAfter) {
                          raise(SIGKILL);
                      }
                  });
    if (overdue.load()) {
        WKSnapshotService::giveUpLastSnapshot(getName());
    }
}

void WKFlowManager::doCommit() {}

void WKFlowManager::doAbort() {}

// ---- Shutdown. ----

void WKFlowManager::_cleanup() {
    static const char* const kFn = "WKFlowManager::_cleanup()";
    logMessage(kSource, LOG_DEBUG1, "WKFlowManager::_cleanup() Started.");
    unregisterPeriodic();
    if (WKEventService::isCreated()) {
        WKEventService* switchboard = WKEventService::getEventService();
        for (int id : {m_endSubscriptionId, m_newSubscriptionId}) {
            if (!switchboard->unsubscribe(id)) {
                logCatalogue(26160, LOG_WARNING, kFn, static_cast<long>(id));
            }
        }
    }
    // No END comes any more. The ends being taken in finish (their mails
    // sent, their marks stored); those still queued wait for the next start,
    // which takes them in from the event log or from their files (an ended
    // instance read back among the active ones): each stores its mark before
    // its mail leaves, so an end not taken in here was not mailed. Taking in
    // the thousands a mass of ends leaves queued held a stop for minutes.
    m_endPool->removeAllTasks();
    m_endPool->shutdown();
    // Instances whose start is still queued stay unstarted; their files keep
    // them for the next run.
    m_startPool->removeAllTasks();
    m_startPool->shutdown();
    {
        // The stop's snapshot has stored every instance already.
        std::unique_lock<std::mutex> guard(m_storesLock);
        m_storesClosed = true;
        m_storesDone.wait(guard, [this] { return m_stores == 0; });
    }
    releaseInstances();
    logMessage(kSource, LOG_DEBUG1, "WKFlowManager::_cleanup() Finished.");
}

void WKFlowManager::releaseInstances() {
    // Taken out under the locks their tables are used under; an instance
    // that somebody else still holds goes with its last holder.
    std::vector<Ref<WKFlowInstance>> instances;
    {
        MutexGuard guard(m_tableLock);
        instances.reserve(m_activeInstances.size());
        for (const auto& entry : m_activeInstances) {
            instances.push_back(entry.second);
        }
        m_activeInstances.clear();
        for (const auto& entry : m_instancesByFlow) {
            instances.insert(instances.end(), entry.second.begin(), entry.second.end());
        }
        m_instancesByFlow.clear();
    }
    {
        MutexGuard guard(m_endedLock);
        for (const auto& entry : m_endedFlows) {
            instances.push_back(entry.second);
        }
        m_endedFlows.clear();
    }
    {
        MutexGuard guard(m_exclusiveLock);
        for (const auto& entry : m_exclusiveQueue) {
            instances.insert(instances.end(), entry.second.begin(), entry.second.end());
        }
        m_exclusiveQueue.clear();
    }
    // Their files keep them for the next run: what goes here is memory alone.
    // A definition's last two holders must not let go of it on two threads
    // at once (its release tells the flow cache when one holder is left), so
    // this thread holds the definition of each instance let go side by side
    // until they are all gone; an instance with nested flows, whose tree
    // holds definitions of its own, goes on this thread.
    std::vector<Ref<WKFlowInstance>> flat;
    std::vector<Ref<WKFlowInstance>> nested;
    std::vector<Ref<WKFlow>> definitions;
    std::unordered_set<const WKFlow*> held;
    flat.reserve(instances.size());
    for (Ref<WKFlowInstance>& instance : instances) {
        if (instance == nullptr) {
            continue;
        }
        Ref<WKFlow> definition = instance->getFlow();
        // The maps alone tell: a walk over every job of every instance, one
        // thread for all of them, was a good part of a large stop.
        if (definition == nullptr || instance->holdsNestedItems() ||
            instance->getController() == nullptr) {
            nested.push_back(std::move(instance));
            continue;
        }
        if (held.insert(definition.get()).second) {
            definitions.push_back(definition);
        }
        flat.push_back(std::move(instance));
    }
    instances.clear();
    releaseSideBySide(flat, kShutdownReleasers);
    nested.clear();
    definitions.clear();
}
