/*
 * Runs one timer thread over a map of event definitions keyed by tag and hands due events to the
 * event service. The thread alternates between waitOnTime, which sleeps on the control channel,
 * and runPass, which collects due events under m_eventsLock and publishes them after giving it
 * back. Registration evaluates a definition on the caller's thread, leaves a due event to the pool
 * and shortens the sleep through mNewNextTime and a wake-up. The calls have an order: init makes
 * the manager, startThread starts it, cleanup ends the thread and empties the map.
 */
#include "calendar/WKTimeEventManager.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <utility>

#include "batchlib/calexpr/calExpr.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "flow/WKEvent.h"

namespace {

const char* const kSource = "WKTimeEventManager";

// The singleton; the thread holds a reference of its own while it runs.
Ref<WKTimeEventManager>& instance() {
    // The holder is not deleted, so no static destructor drops the manager while the process
    // exits; cleanup is what clears this reference.
    static auto* holder = new Ref<WKTimeEventManager>();
    return *holder;
}

// Guards the reference in instance(), not the manager's own state, which has its own two locks and
// atomics.
Mutex& instanceLock() {
    static Mutex lock;
    return lock;
}

// An immediate publication on the general pool. It holds the manager, so a
// task still queued when the manager is cleaned up does not outlive it.
class PublishTask final : public ThreadInfoImplBase {
  public:
    PublishTask(WKTimeEventManager* manager, std::list<Ref<WKEvent>> events)
        : m_manager(manager), m_events(std::move(events)) {}
    void run() override { m_manager->publishReadyEvents(m_events); }

  private:
    Ref<WKTimeEventManager> m_manager;
    std::list<Ref<WKEvent>> m_events;
};

// The last month of the fiscal year from the configuration: 7 when it is not
// set or no number, and 7 with a warning when it lies outside 0 to 12.
void readFiscalYearMonth() {
    std::string text;
    int month = 7;
    // Text with other characters, such as "June", keeps 7 without a warning. "13" passes this
    // test, is refused by setCalFyMonth and ends as 7 with the warning.
    if (WKSettings::QN_FY_MONTH.readText(text) && !text.empty() &&
        text.find_first_not_of("0123456789-+ ") == std::string::npos) {
        month = atoi(text.c_str());
    }
    if (setCalFyMonth(month) != 0) {
        logMessage(kSource, 4, "QN_FY_MONTH <%s> lies outside 0 to 12; the fiscal year ends in %s",
                   text.c_str(), "July (7)");
        setCalFyMonth(7);
    }
}

}  // namespace

// The month goes to the expression library through a free function, not into this object, so it is
// set before this manager evaluates its first definition.
WKTimeEventManager::WKTimeEventManager() {
    readFiscalYearMonth();
}

// Logs nothing: the last reference may be the thread's own, dropped after its
// body has ended and while the daemon's shutdown goes on, logger included. The
// closing line is cleanup's.
WKTimeEventManager::~WKTimeEventManager() = default;

// Makes the object without starting its thread. The instance lock is held over test and creation,
// so two callers cannot both make one; a second call changes nothing.
void WKTimeEventManager::init() {
    const char* const op = "WKTimeEventManager::init()";
    logMessage(kSource, 8, "%s: Entered ...", op);
    MutexGuard guard(instanceLock());
    if (instance() != nullptr) {
        logMessage(kSource, 8, "%s: Finished ..., already initialized", op);
        return;
    }
    instance() = new WKTimeEventManager();
    logMessage(kSource, 8, "%s: Finished ...", op);
}

bool WKTimeEventManager::exists() {
    MutexGuard guard(instanceLock());
    return instance() != nullptr;
}

// The returned pointer carries no reference of its own. A caller that may still use it after
// cleanup has to hold a Ref, as PublishTask does.
WKTimeEventManager* WKTimeEventManager::getTimeEventManager() {
    MutexGuard guard(instanceLock());
    if (instance() == nullptr) {
        WKI18NMsg msg(26001, 3);
        msg << 141;
        logMessage(kSource, 3, "%s: %s", "WKTimeEventManager::getTimeEventManager",
                   msg.getText().c_str());
        throw WKCommonException(2, 3);
    }
    return instance().get();
}

void WKTimeEventManager::startThread() {
    const char* const op = "WKTimeEventManager::init()";
    Ref<WKTimeEventManager> manager;
    {
        // The copied reference keeps the manager alive through the start even when cleanup clears
        // the singleton meanwhile, and the lock is not held while the channel opens.
        MutexGuard guard(instanceLock());
        manager = instance();
    }
    if (manager == nullptr) {
        throw WKCommonException(1, 3);
    }
    logMessage(kSource, 8, "%s: Entered ...", op);
    if (!manager->m_control.init()) {
        logMessage(kSource, 8, "%s: Finished ..., with MEM_EXCEPTION", op);
        throw WKCommonException(1, 3);
    }
    // Both flags are set before the thread exists. Set afterwards, m_ended could overwrite the
    // true that a quickly ended body has already stored.
    manager->m_ended = false;
    manager->m_started = true;
    if (!Thread::startThread(Ref<Thread>(manager.get()))) {
        // Taken back because no body will run to open the gate: with m_started left true, cleanup
        // would wait on it without end.
        manager->m_ended = true;
        manager->m_started = false;
        logMessage(kSource, 8, "%s: Finished ..., with MEM_EXCEPTION", op);
        throw WKCommonException(1, 3);
    }
    logMessage(kSource, 8, "%s: Finished ...", op);
}

void WKTimeEventManager::cleanup() {
    const char* const op = "WKTimeEventManager::cleanup()";
    logMessage(kSource, 8, "%s: Entered ...", op);
    // The singleton is cleared first, so from here on getTimeEventManager throws and a new init
    // makes a fresh manager. This local reference keeps the old one alive for the steps below.
    Ref<WKTimeEventManager> manager;
    {
        MutexGuard guard(instanceLock());
        manager = instance();
        instance() = Ref<WKTimeEventManager>();
    }
    if (manager != nullptr) {
        logMessage(kSource, 8, "WKTimeEventManager::~WKTimeEventManager() Started.");
        // Set before the signal goes out. The thread tests m_stop right after it wakes; if it
        // still read false there, it would run another pass and go back to sleep.
        manager->m_stop = true;
        if (manager->m_started) {
            logMessage(kSource, 7,
                       "WKTimeEventManager::~WKTimeEventManager() Sending wakeup signal.");
            // When the signal cannot be sent the gate is not waited for, since the thread may
            // sleep on for up to kIdleWait seconds.
            if (manager->sendControl(2) < 0) {
                logMessage(kSource, 8,
                           "WKTimeEventManager::~WKTimeEventManager() Error sending wakeup signal "
                           "Exited.");
            } else {
                // The body opens the gate as its last step: a join, not a poll.
                manager->m_endedGate.wait();
                logMessage(kSource, 7,
                           "WKTimeEventManager::~WKTimeEventManager() Done sending wakeup signal.");
            }
        }
        // The definitions go here, on the caller's thread, while the calendar
        // cache they give their calendars back to still exists.
        std::map<int64_t, WKTimeEventEntry> gone;
        {
            MutexGuard guard(manager->m_eventsLock);
            // The swap empties the map under the lock, but the definitions are destroyed with the
            // local map, after the lock is given back.
            gone.swap(manager->m_events);
        }
        logMessage(kSource, 8, "WKTimeEventManager::~WKTimeEventManager() Ended.");
    }
    logMessage(kSource, 8, "%s: Finishe ...", op);
}

void WKTimeEventManager::recover() {
    logMessage(kSource, 8, "%s: Entered ...", "WKTimeEventManager::recover()");
    logMessage(kSource, 8, "%s: Finishe ...", "WKTimeEventManager::recover()");
}

// The numbers cross on the way to the channel: type 1 is sent as 2 and type 2 as 1. waitOnTime
// reads a result of 2 as a wake-up and 1 as a shutdown. A wake-up is counted before it is sent, so
// a failed one counts too.
int WKTimeEventManager::sendControl(int type) {
    if (type == 1) {
        ++m_wakeCount;
        return m_control.opCtrl(2);
    }
    if (type == 2) {
        return m_control.opCtrl(1);
    }
    return -1;
}

void WKTimeEventManager::run() {
    const char* const op = "WKTimeEventManager::Run";
    logMessage(kSource, 8, "%s: Started.", op);
    m_ended = false;
    // Distances are measured from the last pass; before the first one, from
    // the start, or the first sleep would be counted from 1970.
    if (m_lastPassTime.load() == 0) {
        m_lastPassTime = time(nullptr);
    }
    try {
        // Each round sleeps first and evaluates afterwards. A definition does not depend on a
        // first pass, because registerEvent has already evaluated it.
        for (;;) {
            waitOnTime();
            if (m_stop) {
                logMessage(kSource, 7, "%s: signalled to exit ...", op);
                break;
            }
            logMessage(kSource, 9, "%s: invoking publishTimeEvent ...", op);
            // An exception ends this pass alone; the thread goes on to its next sleep. The outer
            // handlers end the body, for instance when waitOnTime throws.
            try {
                runPass();
            } catch (...) {
                logMessage(kSource, 7, "%s: Exception caught, continuing....", op);
            }
        }
    } catch (const std::exception& e) {
        WKI18NMsg msg(26009, 3);
        msg << e.what();
        logMessage(kSource, 3, "%s: %s", op, msg.getText().c_str());
        logMessage(kSource, 8, "%s: Ended.", op);
    } catch (...) {
        WKI18NMsg msg(26010, 3);
        logMessage(kSource, 3, "%s: %s", op, msg.getText().c_str());
        logMessage(kSource, 8, "%s: Ended.", op);
    }
    // The loop's normal exit and both outer handlers come through here. The gate opens last, since
    // cleanup goes on as soon as it does.
    m_currentWait = -1;
    m_ended = true;
    m_endedGate.open();
}

// Sleeps until the earliest occurrence, a shutdown or a channel failure. A wake-up does not end
// the wait: it shortens the remaining sleep to the time announced in mNewNextTime and waits again.
void WKTimeEventManager::waitOnTime() {
    const char* const op = "WKTimeEventManager::waitOnTime";
    int wait = getNextTime();
    if (wait < 0) {
        wait = kIdleWait;
    }
    for (;;) {
        // Taken anew for each sleep, so that prevNow + prevWait is the moment at which the sleep
        // just interrupted would have ended.
        int64_t prevNow = time(nullptr);
        int prevWait = wait;
        logMessage(kSource, 9, "%s: waiting for %d secs ", op, wait);
        m_currentWait = wait;
        int result = m_control.wait(wait);
        m_currentWait = -1;
        // Timeout, shutdown and an abandoned wait all return alike; run tells them apart by
        // m_stop, so without a stop a pass follows.
        if (result == 0 || result == 1 || result == -1) {
            logMessage(kSource, 9, "%s: %s", op,
                       result == 0 ? "timeout" : (result == 1 ? "shutdown" : "abandoned"));
            logMessage(kSource, 9, "%s: wait returns after <%d> seconds", op, wait);
            return;
        }
        if (result != 2) {
            logMessage(kSource, 9, "%s: failed %d <%s>", op, result, strerror(errno));
            logMessage(kSource, 9, "%s: wait returns after <%d> seconds", op, wait);
            return;
        }
        logMessage(kSource, 9, "%s: wakeup!", op);
        if (m_stop) {
            return;
        }
        MutexGuard guard(m_newNextTimeLock);
        if (mNewNextTime < 1) {
            continue;
        }
        int64_t now = time(nullptr);
        logMessage(kSource, 9, "%s: realNow=%lld mNewNextTime=%lld prevNow=%lld prevNextEvent=%d",
                   op, static_cast<long long>(now), static_cast<long long>(mNewNextTime),
                   static_cast<long long>(prevNow), prevWait);
        // The earlier of the announced time and the old end wins. A 600 second sleep begun at 1000
        // would end at 1600; with 1300 announced and the clock at 1010 the new wait is 290, with
        // 1900 announced it is 590.
        int64_t until = mNewNextTime < prevNow + prevWait ? mNewNextTime : prevNow + prevWait;
        int64_t seconds = until - now;
        // A time already reached gives 0, so the next wait runs out at once and the pass follows
        // without delay.
        wait = seconds < 0 ? 0 : (seconds > kIdleWait ? kIdleWait : static_cast<int>(seconds));
        logMessage(kSource, 9, "%s: tv_sec = %d", op, wait);
        // Marks the announcement as taken, under the lock registerEvent uses. While a time stands
        // here a registration sends no wake-up, so leaving it would let later ones go unnoticed.
        mNewNextTime = -1;
    }
}

// Distances count from the last pass and not from the present. After a pass at 1000, an occurrence
// at 1001 is 1 second away even if the clock already shows 1003; measured from 1003 it would be
// negative and skipped.
int WKTimeEventManager::getNextTime() {
    const char* const op = "WKTimeEventManager::getNextTime";
    logMessage(kSource, 8, "%s: Entered ...", op);
    // -1 can stand for "none found" because negative distances are skipped below and so cannot be
    // mistaken for it.
    int64_t result = -1;
    int64_t passTime = m_lastPassTime.load();
    {
        MutexGuard guard(m_eventsLock);
        for (auto& [tag, entry] : m_events) {
            if (entry.def->getNextEvent() <= 0) {
                logMessage(kSource, 9, "%s: next <= 0, continuing", op);
                continue;
            }
            int64_t next = entry.def->getNextEventServerTime();
            int64_t distance = next - passTime;
            logMessage(kSource, 9, "%s: Tag: <%lld> next: <%lld> Now: <%lld> Next-Now: <%lld>", op,
                       static_cast<long long>(tag), static_cast<long long>(next),
                       static_cast<long long>(passTime), static_cast<long long>(distance));
            if (distance < 0) {
                logMessage(kSource, 9, "%s: next < 0", op);
                continue;
            }
            result = result == -1 || distance < result ? distance : result;
        }
    }
    // Capped while still 64 bits wide, so the narrowing to int at the end cannot overflow.
    if (result > kIdleWait) {
        result = kIdleWait;
    }
    logMessage(kSource, 8, "%s: Finished ..., realNext: <%lld>", op,
               static_cast<long long>(result));
    return static_cast<int>(result);
}

void WKTimeEventManager::runPass() {
    // The pass evaluates at the time it read, not at the member: a pass run
    // at the same time on another thread (a moved clock's, the thread's own)
    // may store its older time there meanwhile, and this one would evaluate
    // at that time and let the move's window go by unseen.
    const int64_t now = time(nullptr);
    m_lastPassTime = now;
    publishTimeEvents(now);
}

void WKTimeEventManager::publishTimeEvents(int64_t now) {
    const char* const op = "WKTimeEventManager::publishTimeEvents";
    logMessage(kSource, 8, "%s: Entered ...", op);
    std::list<Ref<WKEvent>> events;
    // Definitions that leave are let go after the lock: their calendars go
    // back to the cache, which locks on its own.
    std::list<Ref<WKCalendarEventDef>> dropped;
    {
        MutexGuard guard(m_eventsLock);
        for (auto it = m_events.begin(); it != m_events.end();) {
            WKTimeEventEntry& entry = it->second;
            // A definition that still has a next event is checked in place. The others leave the
            // map once their subscriber count is used up.
            if (entry.def->hasNextEvent()) {
                checkDefinition(entry.def, now, events);
                ++it;
                continue;
            }
            if (--entry.noOfSubscribers > 0) {
                ++it;
                continue;
            }
            logMessage(kSource, 7,
                       "%s: Calendar event definition Tag: <%lld> Expression: <%s> no longer has "
                       "a valid next event. Unregister this event.",
                       op, static_cast<long long>(it->first),
                       entry.def->getTimeInstance().getCalendarExpression().c_str());
            dropped.push_back(entry.def);
            it = m_events.erase(it);
        }
    }
    // Publishing comes after the lock because it waits for the snapshot service; under
    // m_eventsLock that wait would hold up registrations and the thread's own getNextTime.
    publishReadyEvents(events);
}

void WKTimeEventManager::checkDefinition(const Ref<WKCalendarEventDef>& definition, int64_t now,
                                         std::list<Ref<WKEvent>>& events) {
    Ref<WKEvent> event = definition->checkEvent(now, true);
    if (event != nullptr) {
        events.push_back(event);
    }
}

// Publishes in list order, waiting for the snapshot service before each event. The pass calls this
// on its own thread, PublishTask on a pool thread, and neither holds a lock of the manager here.
void WKTimeEventManager::publishReadyEvents(std::list<Ref<WKEvent>> events) {
    const char* const op = "WKTimeEventManager::publishReadyEvents";
    for (const Ref<WKEvent>& event : events) {
        try {
            WKSnapshotService::getSnapshotService()->waitForSnapshot();
        } catch (const WKException&) {
            logMessage(kSource, 7,
                       "%s: Snapshot Service failed to intialize or system shutdown in progress. "
                       "Cannot publish time event.",
                       op);
            // Gives up the rest of the list too. The events are not kept for a later pass.
            return;
        }
        std::string text;
        event->getEventDef()->getDefinition(text);
        logMessage(kSource, 9, "%s: event to be published %s", op, text.c_str());
        WKEventService::getEventService()->publishEvent(event);
    }
    logMessage(kSource, 8, "%s: Finished...", op);
}

void WKTimeEventManager::registerEvent(const Ref<WKCalendarEventDef>& definition) {
    const char* const op = "WKTimeEventManager::registerEvent";
    std::string text;
    definition->getDefinition(text);
    int64_t tag = definition->getTag();
    logMessage(kSource, 8, "%s: Entered ..., Tag=<%lld>, EventDef: <%s>", op,
               static_cast<long long>(tag), text.c_str());
    bool added = false;
    int64_t now = 0;
    Ref<WKEvent> event;
    int64_t next = 0;
    {
        MutexGuard guard(m_eventsLock);
        // Read under the lock: a pass at a later time may have run while this
        // waited for it, without the definition, and the evaluation must not
        // go back before that pass.
        now = time(nullptr);
        // Under the lock the passes check the definitions with: the next
        // event is set, checked and read by one thread at a time, also when
        // the pass's thread finds the definition the moment it is listed.
        definition->resetNextEvent();
        event = definition->checkEvent(now, true);
        next = definition->getNextEventServerTime();
        // The map keeps the definition first listed under a tag. A later registration adds to the
        // count, and its own definition is evaluated above but not stored.
        auto found = m_events.find(tag);
        if (found != m_events.end()) {
            ++found->second.noOfSubscribers;
            logMessage(kSource, 9, "%s: Tag: <%lld> NoOfSubscribers: <%d>", op,
                       static_cast<long long>(tag), found->second.noOfSubscribers);
        } else {
            m_events.emplace(tag, WKTimeEventEntry{definition, 1});
            logMessage(kSource, 9, "%s: Tag: <%lld> NoOfSubscribers: <%d> Size: <%d>", op,
                       static_cast<long long>(tag), 1, static_cast<int>(m_events.size()));
            added = true;
        }
    }
    // Left to the pool because publishReadyEvents may wait for the snapshot service, which would
    // hold up the registering caller.
    if (event != nullptr) {
        std::list<Ref<WKEvent>> events{event};
        ThreadPool::getThreadPool()->addTask(
            Ref<ThreadInfoImplBase>(new PublishTask(this, events)));
    }
    // A tag already listed is part of the thread's sleep calculation, and a next time of 0 or one
    // already reached gives nothing to sleep for.
    if (added && now < next) {
        bool wake = false;
        {
            MutexGuard guard(m_newNextTimeLock);
            // -1 means that no announcement is pending. If one is, its wake-up has been dealt with
            // and lowering the time is enough: 1300 followed by 1200 before the thread looks sends
            // one wake-up, and the thread reads 1200.
            if (mNewNextTime == -1) {
                mNewNextTime = next;
                wake = true;
            } else if (next < mNewNextTime) {
                mNewNextTime = next;
            }
        }
        // Sent after the lock is released, so the woken thread can take m_newNextTimeLock at once.
        if (wake) {
            logMessage(kSource, 9, "%s: waking time event manager thread new Next Time %lld", op,
                       static_cast<long long>(next));
            if (sendControl(1) < 0) {
                logMessage(kSource, 7, "%s: Error in waking time event manager", op);
            }
        }
    }
    logMessage(kSource, 8, "%s: Finished ..., Tag=<%lld>, EventDef: <%s>", op,
               static_cast<long long>(tag), text.c_str());
}

// The thread is not woken. If it sleeps towards the occurrence of a definition that has left, it
// wakes then, finds that one gone and calculates its next sleep from the rest.
void WKTimeEventManager::unregisterEvent(const Ref<WKCalendarEventDef>& definition) {
    const char* const op = "WKTimeEventManager::unregisterEvent";
    std::string text;
    definition->getDefinition(text);
    int64_t tag = definition->getTag();
    logMessage(kSource, 8, "%s: Entered ..., Tag=<%lld>, EventDef: <%s>", op,
               static_cast<long long>(tag), text.c_str());
    // Declared outside the locked block so that a last reference is dropped after m_eventsLock is
    // released; the definition's calendar goes back to a cache with a lock of its own.
    Ref<WKCalendarEventDef> gone;
    {
        MutexGuard guard(m_eventsLock);
        auto found = m_events.find(tag);
        if (found == m_events.end()) {
            WKCommonException e(21, 8);
            e << text << "WKTimeEventManager";
            throw e;
        }
        logMessage(kSource, 9, "%s: Tag: <%lld> NoOfSubscribers: <%d>", op,
                   static_cast<long long>(tag), found->second.noOfSubscribers);
        if (--found->second.noOfSubscribers > 0) {
            logMessage(kSource, 9, "%s: Tag: <%lld> NoOfSubscribers: <%d> Size: <%d>", op,
                       static_cast<long long>(tag), found->second.noOfSubscribers,
                       static_cast<int>(m_events.size()));
        } else {
            gone = found->second.def;
            m_events.erase(found);
        }
    }
    logMessage(kSource, 8, "%s: Finished ..., Tag=<%lld>, EventDef: <%s>", op,
               static_cast<long long>(tag), text.c_str());
}

int64_t WKTimeEventManager::getNewNextTime() {
    MutexGuard guard(m_newNextTimeLock);
    return mNewNextTime;
}

int WKTimeEventManager::getSubscriberCount(int64_t tag) {
    MutexGuard guard(m_eventsLock);
    auto found = m_events.find(tag);
    return found == m_events.end() ? 0 : found->second.noOfSubscribers;
}

size_t WKTimeEventManager::size() {
    MutexGuard guard(m_eventsLock);
    return m_events.size();
}
