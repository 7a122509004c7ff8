// The flow events of every instance, and the periodic completion of the
// instances whose flow has ended.
#include <syslog.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKArmProxy.h"
#include "common/WKDateTime.h"
#include "common/WKException.h"
#include "common/WKFlowInstanceStorageBase.h"
#include "common/WKPeriodicManager.h"
#include "common/WKRunOrder.h"
#include "common/WKSettings.h"
#include "common/WKStorageFiles.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "event/WKFlowEvent.h"
#include "exception/WKMailer.h"
#include "flow/WKEventDef.h"
#include "flow/WKFlowPtrCacheManager.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowInstanceController.h"
#include "manager/WKFlowManager.h"
#include "manager/WKInstanceManager.h"

namespace {
const char* const kSource = "WKFlowManager";
constexpr long kDefaultDraftKeepSeconds = 691200;
// Finished files a pass writes at once: their waits for the disk overlap.
// Sixteen, not eight: in a mass of ends the end mails' marks are written
// beside them by eight more, and with a couple of hundred thousand
// instances each forced write waits longer for the file system.
constexpr size_t kCompletionWriters = 16;
// How long a pass goes on with instances that ended while it ran: most of
// its period, so that a long release is completed nearly all the time, not
// two seconds in five.
constexpr std::chrono::seconds kMoreRoundsWithin{4};
// The instances a round completes at most: a stop, or a snapshot's pause,
// waits for the round to end, and a round of every instance a start found
// ended (hundreds of thousands) wrote their files for minutes first.
constexpr size_t kMostPerRound = 1000;

// ARM transaction status from the instance's state.
int armStatus(int state) {
    switch (state) {
        case WKFlowState::Done:
            return 0;
        case WKFlowState::Killed:
            return 1;
        case WKFlowState::Exit:
            return 2;
        default:
            return 3;
    }
}

long draftKeepSeconds() {
    std::string text;
    if (!WKSettings::QN_DRAFT_KEEP_TIME.read(text)) {
        return kDefaultDraftKeepSeconds;
    }
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 10);
    return end == text.c_str() ? kDefaultDraftKeepSeconds : value;
}

// Whether a snapshot's pause or a stop waits for the periodic thread.
bool periodicThreadWanted() {
    try {
        return WKPeriodicManager::getPeriodicManager()->pauseOrStopAsked();
    } catch (const WKCommonException&) {
        return false;
    }
}

// A test's stop that must find an ended instance still among the active ones.
bool endedFlowsHeldForTests() {
    static const bool held = [] {
        std::string text;
        WKEnvironment::WK_FAULT_HOLD_ENDED_FLOWS.read(text);
        return text == "yes";
    }();
    return held;
}

// Stores a started instance once its start is taken in.
class StartStoreTask final : public ThreadInfoImplBase {
  public:
    StartStoreTask(const Ref<WKFlowManager>& manager, const Ref<WKFlowInstance>& instance)
        : m_manager(manager), m_instance(instance) {}
    void run() override { m_manager->storeStart(m_instance); }

  private:
    Ref<WKFlowManager> m_manager;
    Ref<WKFlowInstance> m_instance;
};

// Takes in the ends of an instance once its END event has come. On the
// manager's own pool, which its cleanup drains before the manager goes.
class EndTakeInTask final : public ThreadInfoImplBase {
  public:
    EndTakeInTask(WKFlowManager* manager, const Ref<WKFlowInstance>& instance, int64_t order)
        : m_manager(manager), m_instance(instance), m_order(order) {}
    void run() override { m_manager->takeInEnds(m_instance, m_order); }

  private:
    WKFlowManager* m_manager;
    Ref<WKFlowInstance> m_instance;
    int64_t m_order;
};

// A test's hold of an end's take-in at one of its points: while the file of
// the point's name is in the folder the switch names.
void holdEndTakeInForTests(const char* point) {
    static const std::string folder = [] {
        std::string text;
        WKEnvironment::WK_FAULT_HOLD_END_TAKE_IN.read(text);
        return text;
    }();
    if (folder.empty()) {
        return;
    }
    const std::string file = folder + "/" + point;
    while (access(file.c_str(), F_OK) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void logCompletionFailed(const char* fn, const std::string& name) {
    logMessage(kSource, LOG_ERR,
               "%s: completing the flow instance %s failed; the other ended instances go on", fn,
               name.c_str());
}
}  // namespace

// ---- Flow events. ----

void WKFlowManager::processFlowEvent(WKFlowEvent* event) {
    static const char* const kFn = "WKFlowManager::processFlowEvent";
    logMessage(kSource, LOG_DEBUG1, "%s: Entered...", kFn);
    if (event->getEventDef() != nullptr && event->getEventDef()->isProxy()) {
        logMessage(kSource, LOG_DEBUG, "%s: got proxy event, exited", kFn);
        return;
    }
    const std::string name = event->getFlowName();
    const int type = event->getEventType();
    logMessage(kSource, LOG_DEBUG2, "%s: <%s> <%d>", kFn, name.c_str(), type);
    Ref<WKFlowInstance> instance = findInstance(static_cast<long>(event->getInstanceId()));
    if (instance == nullptr) {
        logMessage(kSource, LOG_DEBUG2, "%s, Finished..., already processed", kFn);
        return;
    }
    if (instance->getName() != name) {
        logMessage(kSource, LOG_DEBUG2, "%s, Finished..., was SubFlow", kFn);
        return;
    }
    // Read back from the event log at a start: the start or end of a run
    // the instance has since begun again, whose mail went when it was news.
    if (WKRunOrder::before(event->getOrder(), instance->getRunBegan())) {
        logMessage(kSource, LOG_DEBUG2, "%s, Finished..., of an earlier run of <%s>", kFn,
                   name.c_str());
        return;
    }
    if (type == WKJobDepConstants::END) {
        // On a pool of its own: the end mail's mark is synced to disk before
        // the mail leaves, and one sync after another on the switchboard's
        // one thread for this manager let a release of many thousand waiting
        // instances end a few hundred a second however idle the daemon was.
        // Not the general pool, where a release would queue a snapshot behind
        // every end. The instance joins the ended ones after its mail, so the
        // pass that completes it never stores it without the mark.
        // The ends of one instance are taken in one after another, in the
        // order their ENDs came: an END that comes again is the same end and
        // changes nothing, and the END of a rerun is the rerun's own.
        const int64_t order = event->getOrder();
        {
            MutexGuard guard(m_endedLock);
            const auto taking = m_endsTakenIn.find(instance->getId());
            if (taking != m_endsTakenIn.end()) {
                taking->second.emplace_back(instance, order);
                return;
            }
            m_endsTakenIn[instance->getId()];
        }
        m_endPool->addTask(Ref<ThreadInfoImplBase>(new EndTakeInTask(this, instance, order)));
    } else if (type == WKJobDepConstants::NEW) {
        sendMail(instance, false);
        // On the general pool, so that a burst of starts is stored side by
        // side, not one sync after another on the event thread.
        ThreadPool::getThreadPool()->addTask(
            Ref<ThreadInfoImplBase>(new StartStoreTask(Ref<WKFlowManager>(this), instance)));
    }
}

void WKFlowManager::storeStart(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowManager::processFlowEvent";
    // The start is stored once it is taken in: the file written at the
    // trigger still says Waiting, so a crash would start the instance a
    // second time, and a snapshot would find every instance started since
    // the last one changed. The mail's own write, when there was one, holds
    // the same state already and is left as it is.
    if (instance->isFinished() || instance->getCompleteFlag()) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_storesLock);
        if (m_storesClosed) {
            return;
        }
        ++m_stores;
    }
    struct Ended {
        WKFlowManager& manager;
        ~Ended() {
            std::lock_guard<std::mutex> guard(manager.m_storesLock);
            --manager.m_stores;
            manager.m_storesDone.notify_all();
        }
    } ended{*this};
    try {
        if (!WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance)) {
            logMessage(kSource, LOG_DEBUG1, "%s: the start of flow <%d> not stored", kFn,
                       instance->getId());
        }
    } catch (const WKException& e) {
        // The next write stores it, as before.
        e.log();
    }
}

void WKFlowManager::takeInEnds(Ref<WKFlowInstance> instance, int64_t order) {
    const long id = instance->getId();
    while (true) {
        takeInEnd(instance, order);
        MutexGuard guard(m_endedLock);
        const auto taking = m_endsTakenIn.find(id);
        if (taking == m_endsTakenIn.end() || taking->second.empty()) {
            if (taking != m_endsTakenIn.end()) {
                m_endsTakenIn.erase(taking);
            }
            return;
        }
        instance = std::move(taking->second.front().first);
        order = taking->second.front().second;
        taking->second.pop_front();
    }
}

void WKFlowManager::takeInEnd(const Ref<WKFlowInstance>& instance, int64_t order) {
    static const char* const kFn = "WKFlowManager::processFlowEvent";
    WKRunOrder::Applying applying(order);
    holdEndTakeInForTests("before-mail");
    {
        // The run cannot begin again between the look and the mail: a rerun
        // mails the end it ends first (tellEndBeforeItsRerun), under the
        // same lock.
        WKFlowInstance::ControllerHold hold(*instance);
        // An END taken in after the instance began a run again ended the run
        // before it, as one read back from the event log does; that run's
        // end was mailed before the rerun began.
        if (WKRunOrder::before(order, instance->getRunBegan())) {
            logMessage(kSource, LOG_DEBUG2, "%s, Finished..., of an earlier run of <%s>", kFn,
                       instance->getName().c_str());
            return;
        }
        try {
            sendMail(instance, true);
        } catch (const WKException& e) {
            // The end is taken in all the same.
            e.log();
        }
    }
    holdEndTakeInForTests("after-mail");
    if (!addToEndedFlows(instance)) {
        logMessage(kSource, LOG_DEBUG2, "%s: flow instance already added", kFn);
    }
}

void WKFlowManager::tellEndBeforeItsRerun(const Ref<WKFlowInstance>& instance) {
    if (!instance->isFinished()) {
        return;
    }
    WKFlowInstance::ControllerHold hold(*instance);
    if (!instance->isFinished()) {
        return;
    }
    try {
        sendMail(instance, true);
    } catch (const WKException& e) {
        // The rerun goes on all the same.
        e.log();
    }
}

bool WKFlowManager::isTakingInEnds() {
    MutexGuard guard(m_endedLock);
    return !m_endsTakenIn.empty();
}

void WKFlowManager::sendMail(const Ref<WKFlowInstance>& instance, bool end) {
    static const char* const kFn = "WKFlowManager::processFlowEvent";
    if (end ? instance->isEndMailSent() : instance->isStartMailSent()) {
        return;
    }
    // An END taken in while the instance has not ended (one that a start
    // replays from the event log before the records of its items end the
    // instance again) is no end to mail yet, and marks nothing: the mailer
    // read the running state, mailed nothing, and the mark then kept the
    // instance's own end from being mailed after a kill.
    if (end && !instance->isFinished()) {
        logMessage(kSource, LOG_DEBUG1,
                   "%s: flow <%d> has not ended; its end is mailed when it does", kFn,
                   instance->getId());
        return;
    }
    logMessage(kSource, LOG_DEBUG1, "%s: trying to send flow %s email for flow <%d>.", kFn,
               end ? "end" : "start", instance->getId());
    const auto mark = [&instance, end] {
        if (end) {
            instance->setEndMailSent(true);
        } else {
            instance->setStartMailSent(true);
        }
    };
    // The mark is stored before the mail leaves: kept in memory only, a
    // crash before the instance's next write would have the start read its
    // end (or start) again and mail it a second time. Without a mail to
    // send there is nothing to store.
    const auto markAndStore = [&instance, &mark] {
        mark();
        try {
            if (!WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(
                    instance)) {
                logMessage(kSource, LOG_DEBUG1, "%s: flow <%d> not stored before its mail", kFn,
                           instance->getId());
            }
        } catch (const WKException& e) {
            // The mail goes all the same; the next write stores the mark.
            e.log();
        }
    };
    // The mailer decides from the state it composes from: one read, so that a
    // start mailed just as the instance ends is not worded as its end.
    if (WKMailer::getMailer()->sendMail(instance, !end, markAndStore) != 0) {
        mark();
        return;
    }
    logCatalogue(26158, LOG_ERR, kFn, static_cast<long>(instance->getId()));
}

bool WKFlowManager::addToEndedFlows(const Ref<WKFlowInstance>& instance) {
    if (instance == nullptr) {
        return false;
    }
    MutexGuard guard(m_endedLock);
    if (!m_endedFlows.emplace(instance->getId(), instance).second) {
        return false;
    }
    ++m_endedArrivals;
    logMessage(kSource, LOG_DEBUG2, "%s: adding <%s> to the list of ended flows",
               "WKFlowManager::addToEndedFlows", instance->getName().c_str());
    return true;
}

// ---- Completion. ----

void WKFlowManager::processEndedFlows() {
    if (endedFlowsHeldForTests()) {
        return;
    }
    // Instances that end while a round runs are completed by the next round
    // at once rather than at the next tick: a release of many thousand
    // waiting instances otherwise left a few hundred each tick and waited out
    // the rest of the period between. The rounds stop when none came, when
    // one completed nothing (a full disk), when a snapshot's pause or a stop
    // waits for the thread, or before the period is over, so that the
    // periodic thread's other methods get their turn.
    const auto until = std::chrono::steady_clock::now() + kMoreRoundsWithin;
    size_t completed = 0;
    while (true) {
        uint64_t arrivals = 0;
        {
            MutexGuard guard(m_endedLock);
            arrivals = m_endedArrivals;
        }
        bool more = false;
        const size_t done = completeEndedFlows(more);
        completed += done;
        if (done == 0 || std::chrono::steady_clock::now() >= until || periodicThreadWanted()) {
            break;
        }
        MutexGuard guard(m_endedLock);
        if (!more && m_endedArrivals == arrivals) {
            break;
        }
    }
    // After a flow array of a hundred thousand elements had left, the daemon
    // stayed a gigabyte large. Given back once for the rounds, not after
    // each: the C library's trim walks the whole heap, and with a couple of
    // hundred thousand instances held it took up to half of every round of
    // a thousand ends.
    if (completed > 0) {
        WKUtils::giveBackFreedMemory();
    }
}

size_t WKFlowManager::completeEndedFlows(bool& more) {
    static const char* const kFn = "WKFlowManager::processEndedFlows";
    size_t done = 0;
    more = false;
    std::vector<Ref<WKFlowInstance>> completed;
    {
        // The judgement and the complete flag are one step under the table
        // lock, which reruns and manual runs take to decide between the
        // instance in place and the completed one.
        MutexGuard table(m_tableLock);
        MutexGuard guard(m_endedLock);
        if (m_endedFlows.empty()) {
            return 0;
        }
        for (auto it = m_endedFlows.begin(); it != m_endedFlows.end();) {
            if (completed.size() >= kMostPerRound) {
                more = true;
                break;
            }
            const Ref<WKFlowInstance>& instance = it->second;
            const long id = it->first;
            if (instance->getCompleteFlag()) {
                logMessage(kSource, LOG_DEBUG, "%s: flow instance id <%ld> ALREADY completed", kFn,
                           id);
                if (instance->isManualRun()) {
                    logMessage(kSource, LOG_DEBUG,
                               "%s: adding flow instance id <%ld> to completedFlows list", kFn, id);
                    // Its run by hand is over: the finished form holds none,
                    // so that a later rerun of it is not taken for one.
                    instance->endRunAlone();
                    completed.push_back(instance);
                }
                it = m_endedFlows.erase(it);
                continue;
            }
            bool pending = true;
            try {
                pending = !instance->isAllCompleted(false) || instance->anyRerunSet();
            } catch (const WKException& e) {
                // The instance cannot say: it waits for the next pass, and
                // the others are judged meanwhile.
                e.log();
                logCompletionFailed(kFn, instance->getName());
            }
            if (pending) {
                logMessage(kSource, LOG_DEBUG2, "%s: flow instance id <%ld> is not complete", kFn,
                           id);
                ++it;
                continue;
            }
            if (instance->isDraft() && instance->isDefinitionUpdated()) {
                const WKDateTime now = WKDateTime::now();
                if (instance->getLastUpdateTime().getTime() == 0) {
                    instance->setLastUpdateTime(now);
                    logMessage(kSource, LOG_DEBUG1,
                               "%s: Initialize update time for flow id <%ld> last update time "
                               "is: %s",
                               kFn, id, now.toString().c_str());
                    ++it;
                    continue;
                }
                if (now.getTime() - instance->getLastUpdateTime().getTime() <= draftKeepSeconds()) {
                    ++it;
                    continue;
                }
                logMessage(kSource, LOG_DEBUG2, "%s: draft flow instance id <%ld> completed", kFn,
                           id);
            } else {
                logMessage(kSource, LOG_DEBUG2, "%s: flow instance id <%ld> completed", kFn, id);
            }
            instance->setCompleteFlag(true);
            completed.push_back(instance);
            it = m_endedFlows.erase(it);
        }
    }
    // The finished files of the pass first, several at once: one after another
    // each waited for the disk alone, and a pass of a few hundred instances
    // took seconds before the last one left the active list.
    std::vector<char> stored(completed.size(), 0);
    runSideBySide(completed.size(), kCompletionWriters, [&completed, &stored](size_t n) {
        const Ref<WKFlowInstance>& instance = completed[n];
        // The complete flag makes the stored file the finished form.
        try {
            stored[n] =
                WKFlowInstanceStorageBase::getFlowInstanceStorage()->updateFlowInstance(instance)
                    ? 1
                    : 0;
        } catch (const WKException& e) {
            e.log();
        } catch (const std::exception& e) {
            logMessage(kSource, LOG_ERR, "%s: %s", kFn, e.what());
        }
    });
    // Every pass tries the unstored ones again; on a full disk that would say
    // the same every few seconds.
    std::vector<char> tell(completed.size(), 0);
    for (size_t n = 0; n < completed.size(); ++n) {
        const long id = completed[n]->getId();
        if (stored[n] != 0) {
            m_unstored.erase(id);
        } else if (m_unstored[id].failed()) {
            tell[n] = 1;
            logCatalogue(26156, LOG_ERR, kFn, completed[n]->getName());
        } else {
            logMessage(kSource, LOG_DEBUG1,
                       "%s: the completed flow instance %s is still not stored", kFn,
                       completed[n]->getName().c_str());
        }
    }
    // The round's stored instances leave the switchboard together: while a
    // mass of instances is released, its publishers hold it nearly all the
    // time, and each clean-up's wait for the exclusive hold on its own was
    // two thirds of what completing an instance took at 200,000 waiting.
    std::vector<Ref<WKFlowInstance>> leaving;
    leaving.reserve(completed.size());
    for (size_t n = 0; n < completed.size(); ++n) {
        if (stored[n] != 0) {
            leaving.push_back(completed[n]);
        }
    }
    WKFlowInstanceController::leaveSwitchboard(leaving);
    leaving.clear();
    // The definitions record the ids of the instances completed here; each
    // is stored once for the pass, not once per instance.
    WKFlowPtrCacheManager::StoreBatch definitions;
    for (size_t n = 0; n < completed.size(); ++n) {
        const Ref<WKFlowInstance>& instance = completed[n];
        if (stored[n] == 0) {
            keepUntilStored(instance, tell[n] != 0);
            continue;
        }
        ++done;
        // One instance that cannot be completed leaves the others their turn.
        try {
            completeInstance(instance);
        } catch (const WKException& e) {
            e.log();
            logCompletionFailed(kFn, instance->getName());
        } catch (const std::exception& e) {
            logMessage(kSource, LOG_ERR, "%s: %s", kFn, e.what());
            logCompletionFailed(kFn, instance->getName());
        }
    }
    // The instances are let go here unless readers or a retry keep them.
    completed.clear();
    return done;
}

void WKFlowManager::keepUntilStored(const Ref<WKFlowInstance>& instance, bool tell) {
    // Its file still holds an earlier state: were it let go now, nothing
    // would write it again, a snapshot would drop the events that lead from
    // that state to its end, and the next start would run its jobs once more.
    // It stays active and ended, and the next pass stores it again.
    if (tell) {
        logMessage(kSource, LOG_WARNING,
                   "%s: the flow instance %s stays active until its completed form is stored",
                   "WKFlowManager::processEndedFlows", instance->getName().c_str());
    }
    MutexGuard table(m_tableLock);
    instance->setCompleteFlag(false);
    (void)addToEndedFlows(instance);
}

void WKFlowManager::completeInstance(const Ref<WKFlowInstance>& instance) {
    static const char* const kFn = "WKFlowManager::processEndedFlows";
    // Its finished file is written already, by the pass.
    stopArmTransaction(instance);
    if (!WKInstanceManager::exists()) {
        // A daemon without the instance manager keeps the stored file only.
        logMessage(kSource, LOG_DEBUG1, "%s: no finished-instance cache for <%s>", kFn,
                   instance->getName().c_str());
    } else {
        bool cached = false;
        try {
            cached = WKInstanceManager::getInstanceManager()->addToCache(instance);
        } catch (const WKException& e) {
            e.log();
        }
        if (!cached) {
            logCatalogue(26157, LOG_ERR, kFn, instance->getName());
        }
    }
    // Readers of the finished instance get this one, which its file holds,
    // from the moment it leaves the list: the first of them need not load a
    // file of many thousand jobs. The clean-up below lets go of what it
    // registered elsewhere, not of what it shows.
    WKFlowInstanceStorageBase::getFlowInstanceStorage()->keepForReaders(instance);
    (void)removeFromFlowList(instance);
    (void)removeFromList(instance->getId());
    startExclusiveInstance(instance);
    instance->cleanup(true);
}

void WKFlowManager::stopArmTransaction(const Ref<WKFlowInstance>& instance) {
    (void)WKArmProxy::getArmProxy()->armStopTransaction(instance->getArmHandle(),
                                                        armStatus(instance->getState()));
}
