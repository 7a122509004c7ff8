#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "event/WKEventDef.h"
#include "event/WKSubscriber.h"
#include "exception/WKEventFilter.h"
#include "exception/WKExceptionHandler.h"
#include "exception/WKHandlerManagerSingleton.h"

class WKCalendarEvent;
class WKDateTime;
class WKEvent;
class WKFlowInstance;
class WKJobInstance;
class WKJobInstanceInfo;

// Applies the exception handlers of jobs. It is the one filter of the job
// exception generator: every job event the generator examines and every
// exception it raises comes here first, and a Rerun that takes an exception
// over answers false, so the job's End that caused it is held back while
// the job waits for its rerun.
//
// Kill kills the job; Rerun puts it back to Waiting and runs it again once
// the handler's delay has passed since the exception, on a one-shot timer
// whose time event comes back to processTimeEvent; Alarm hands an alarm job
// to the "alarm" agent at every exception. While the daemon recovers, reruns
// due at once and kills are only collected, and endRecovery carries them out
// once the restored instances run again.
//
// The manager's lock has a generator's rank: a timer is armed under it, and
// arming registers the timer's time event with the calendar generator,
// whose time-event manager locks at that rank. The job exception generator
// asks it while holding its own lock; it never calls the generator back
// under its own. Runs, kills and the writing of flow instances happen after
// the lock is released.
class WKJobExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKJobExceptionHandlerManager> {
  public:
    static const WKEventRoutingTable routingTable;

    ~WKJobExceptionHandlerManager() override;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "WKJobExceptionHandlerManager"; }
    // The publish answer for the event (see the class comment).
    bool passedFilter(const Ref<WKEvent>& event) override;

    void startRecovery();
    // At shutdown: lets every entry, timer and collected run go, so no flow
    // instance or timer definition outlives the engine in the singleton.
    void forgetAll();
    // Leaves recovery mode, then runs the collected reruns and kills.
    void endRecovery();
    void setRecoveryMode(bool recovering);

    // Enters the handlers of the job and registers each new exception
    // definition with its generator (after the lock is released).
    void registerHandlers(const Ref<WKFlowInstance>& instance, const Ref<WKJobInstance>& job);
    void registerHandlers(const Ref<WKFlowInstance>& instance, WKJobInstanceInfo* record);
    // Drops the job's handlers and their armed timers, and unregisters their
    // definitions from their generators.
    void unregisterHandlers(const std::string& jobName);
    // Registers the job's exception definitions with their generators again,
    // its entries and timers unchanged: a released job is watched anew.
    void registerEventsAgain(const std::string& jobName);
    // Whether the job's own handler list holds a Rerun.
    bool isRerunHandlerAttached(const Ref<WKJobInstance>& job);
    // Arms the delay timers of the job's Rerun entries afresh from the time.
    void resetHandlerTimer(const Ref<WKJobInstance>& job, const WKDateTime& from);
    // A delay timer expired.
    void processTimeEvent(WKCalendarEvent* event);

    void recoverRerunJobs();
    void recoverKillJobs();

    // For tests: the armed timers, and the handler entries of a job.
    size_t armedTimerCount();
    size_t handlerCount(const std::string& jobName);

  private:
    friend class WKHandlerManagerSingleton<WKJobExceptionHandlerManager>;
    WKJobExceptionHandlerManager();

    struct HandlerInfo {
        Ref<WKFlowInstance> m_flow;
        Ref<WKJobInstance> m_job;
        WKExceptionHandler m_handler;
        Ref<WKEventDef> m_timer;
        int m_subscription = 0;
    };
    struct HandlerList {
        Ref<WKEventDef> m_eventDef;
        std::list<HandlerInfo> m_entries;
    };
    using Pair = std::pair<Ref<WKFlowInstance>, Ref<WKJobInstance>>;

    void armTimer(HandlerInfo& entry, const std::string& exceptionText, const WKDateTime& base);
    void disarmTimer(HandlerInfo& entry);
    void resetTimersLocked(const Ref<WKJobInstance>& job, const WKDateTime& from);
    // Runs each pair's job again, then kills each kill pair's job; a refused
    // run (a job on hold) is logged and the others go on.
    static void runAndKill(const std::list<Pair>& reruns, const std::list<Pair>& kills,
                           const char* caller);

    Mutex m_lock;
    bool m_recovering = false;
    // By the exception definition's text.
    std::map<std::string, HandlerList> m_handlers;
    // Job name to the text of each definition registered for it.
    std::multimap<std::string, std::string> m_jobs;
    // Armed timer's text to the exception definition's text.
    std::map<std::string, std::string> m_timers;
    std::map<std::string, Pair> m_recoveryReruns;
    std::list<Pair> m_recoveryKills;
};
