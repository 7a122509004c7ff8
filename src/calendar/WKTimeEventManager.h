#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <map>

#include "calendar/WKCalendarEventDef.h"
#include "common/Gate.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Thread.h"
#include "common/ThreadEx.h"

class WKEvent;

// One registration record of the timer thread: the definition and how many
// subscribers registered its tag.
struct WKTimeEventEntry {
    Ref<WKCalendarEventDef> def;
    int noOfSubscribers = 1;
};

// The timer thread of the daemon. It keeps every registered time event
// definition, sleeps until the earliest next occurrence among them (at most
// a year), evaluates them all and publishes the calendar events that are due.
// It does no polling: a registration whose next occurrence comes before the
// current sleep ends wakes it, and so does the shutdown.
class WKTimeEventManager final : public Thread {
  public:
    // The longest sleep: nothing is registered.
    static constexpr int kIdleWait = 31536000;

    static void init();
    // Opens the control channel and starts the thread. WKCommonException 1
    // when the channel cannot be opened or the manager was never made.
    static void startThread();
    // WKCommonException 2 when init was never called.
    static WKTimeEventManager* getTimeEventManager();
    static bool exists();
    // Wakes the thread, waits until its body has ended and forgets the manager.
    static void cleanup();
    static void recover();

    ~WKTimeEventManager() override;

    // Evaluates the definition at once (publishing an occurrence whose
    // window is open, on the general pool) and wakes the thread when its next
    // occurrence comes before the current sleep ends. A tag registered again
    // counts one more subscriber.
    void registerEvent(const Ref<WKCalendarEventDef>& definition);
    // One subscriber less; the tag leaves with its last. WKCommonException 21
    // for a tag that is not registered.
    void unregisterEvent(const Ref<WKCalendarEventDef>& definition);
    // 1 wakes the thread, 2 tells it to end; the channel's result, -1 for
    // anything else.
    int sendControl(int type);

    void run() override;

    // Seconds from the start of the last pass to the earliest next
    // occurrence, -1 when none.
    int getNextTime();
    // One evaluation pass at the current time on the calling thread, as the
    // thread runs it when it wakes (for a clock that is moved by hand).
    void runPass();
    void publishReadyEvents(std::list<Ref<WKEvent>> events);

    // What the thread is doing, for monitoring: the seconds of the sleep it
    // is in (-1 when it is not sleeping), the wake-ups sent, the earlier next
    // time announced and not yet taken (-1 when none), and the registrations
    // of a tag (0 when not registered).
    int getCurrentWait() const { return m_currentWait.load(); }
    int getWakeCount() const { return m_wakeCount.load(); }
    int64_t getNewNextTime();
    int getSubscriberCount(int64_t tag);
    size_t size();

  private:
    WKTimeEventManager();

    void waitOnTime();
    // Evaluates every definition at the time and publishes what is due.
    void publishTimeEvents(int64_t now);
    void checkDefinition(const Ref<WKCalendarEventDef>& definition, int64_t now,
                         std::list<Ref<WKEvent>>& events);

    ThreadEx m_control;
    std::atomic<bool> m_ended{true};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_started{false};
    // Opened when the body has ended, for the cleanup that waits for it.
    Gate m_endedGate;
    std::map<int64_t, WKTimeEventEntry> m_events;
    Mutex m_eventsLock{LockRank::kGenerator};
    int64_t mNewNextTime = -1;
    Mutex m_newNextTimeLock{LockRank::kGenerator};
    std::atomic<int64_t> m_lastPassTime{0};
    std::atomic<int> m_currentWait{-1};
    std::atomic<int> m_wakeCount{0};
};
