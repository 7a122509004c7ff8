#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>

#include "common/Ref.h"
#include "exception/WKHandlerManagerBase.h"
#include "exception/WKHandlerManagerSingleton.h"
#include "instance/WKJobExceptionHandlers.h"

class WKCalendarEvent;
class WKDateTime;
class WKEvent;
class WKFlowInstance;
class WKJobEvent;
class WKJobInstance;
class WKJobInstanceInfo;

// Applies the exception handlers of jobs. It is the one filter of the job
// exception generator: every job event the generator examines and every
// exception it raises comes here first, and a Rerun that takes an exception
// over answers false, so the job's End that caused it is held back while
// the job waits for its rerun. With that End the batch side drops the Done
// or Exit of the same record, which passes here next: the run's end is
// recorded from it, as the run's own.
//
// Kill kills the job; Rerun puts it back to Waiting and runs it again once
// the handler's delay has passed since the exception, on a one-shot timer
// whose time event comes back to processTimeEvent, within the handler's
// limit; Alarm hands an alarm job to the "alarm" agent at every exception.
// While the daemon recovers, reruns due at once and kills are only
// collected, firings are not counted, and endRecovery carries the collected
// work out once the restored instances run again. A suspended instance's
// job waits suspended and its delay starts again from now.
class WKJobExceptionHandlerManager final
    : public WKHandlerManagerBase,
      public WKHandlerManagerSingleton<WKJobExceptionHandlerManager, WKJobExceptionHandlers>,
      public WKJobExceptionHandlers {
  public:
    static const WKEventRoutingTable routingTable;
    // The mark of an exception raised again from its run's End as the event
    // log replays it: the End passed when it came, so no Rerun took the
    // exception over then (a Rerun holds the End back).
    static constexpr const char* kEndPassedProperty = "EndPassed";

    ~WKJobExceptionHandlerManager() override;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "WKJobExceptionHandlerManager"; }
    // The publish answer for the event (see the class comment).
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters the handlers of the job and registers each new exception
    // definition with its generator.
    void registerHandlers(const Ref<WKFlowInstance>& instance, const Ref<WKJobInstance>& job);
    void registerHandlers(const Ref<WKFlowInstance>& instance, WKJobInstanceInfo* record) override;
    void unregisterHandlers(const std::string& name) override;
    void registerEventsAgain(const std::string& name) override {
        WKHandlerManagerBase::registerEventsAgain(name);
    }
    // Whether the job's own handler list holds a Rerun.
    bool isRerunHandlerAttached(const Ref<WKJobInstance>& job) override;
    // Arms the delay timers of the job's Rerun entries afresh from the time.
    void resetHandlerTimer(const Ref<WKJobInstance>& job, const WKDateTime& from) override;
    // A delay timer expired.
    void processTimeEvent(WKCalendarEvent* event);
    // For tests: called after the lock is released and before the claims of
    // a passedFilter or processTimeEvent are applied.
    void setClaimHook(std::function<void()> hook);

  private:
    friend class WKHandlerManagerSingleton<WKJobExceptionHandlerManager, WKJobExceptionHandlers>;
    WKJobExceptionHandlerManager();

    // A job a Rerun entry has taken over, the state it waits in, and
    // whether the run the exception was about has ended already.
    struct Claim {
        Target m_target;
        int m_state;
        bool m_runEnded;
    };

    // What the job events of a job with handlers tell of its latest run: its
    // batch job, when it began, and whether a Rerun has taken its end over.
    struct RunSeen {
        int m_run = 0;
        WKDateTime m_started;
        bool m_endTaken = false;
    };
    // Under the lock. A Rerun took the end of the job's run: the End that
    // raised the exception is held back, and with it the Done or Exit the
    // batch side made of the same record, which the instance never gets.
    void noteEndTaken(const std::string& name, int run);
    // Under the lock: the job instance the entries of the name act on.
    Ref<WKJobInstance> jobOf(const std::string& name) const;
    // Under the lock, for each job event: notes a run's start, and records
    // the end of a run whose end was taken from that run's Done or Exit.
    void followRun(const WKJobEvent& event, int type);

    void resetTimersLocked(const Ref<WKJobInstance>& job, const WKDateTime& from);
    // Under the lock, as each claim is collected: until the claim is applied,
    // an expired timer of the job leaves its rerun to the claimer.
    void noteClaim(std::list<Claim>& claims, const Target& target, int state, bool runEnded);
    // Outside the lock: each claimed job waits for its rerun without a batch
    // job, set by its flow instance's controller. The reruns whose timer
    // expired while their job was claimed come back, to be run now.
    std::list<Target> claim(const std::list<Claim>& claims);
    // Drops the claims' marks; the reruns left to them come back.
    std::list<Target> releaseClaims(const std::list<Claim>& claims);
    // Replaying: waits until the events published before are delivered.
    static void waitForEarlierDeliveries();
    // Outside the lock: the reruns of expired timers.
    void rerunAfterDelay(const std::list<Target>& due, const char* caller);
    void rerunTarget(const Target& target, const char* caller) override;
    void killTarget(const Target& target) override;

    // By job name, for the jobs with handlers.
    std::map<std::string, RunSeen> m_runs;
    std::function<void()> m_claimHook;
    // WK_FAULT_KILL_AT_RERUN ("logged", "stored"): crash tests kill the
    // daemon as a Rerun fires, once its exception is in the event log, or
    // once the instance is stored with the handler's count.
    enum class FaultAt { Never, Logged, Stored };
    static FaultAt faultFromEnvironment();
    const FaultAt m_faultAt;
};
