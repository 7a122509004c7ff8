#pragma once

#include <functional>
#include <list>
#include <map>
#include <string>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/WKDateTime.h"
#include "event/WKSubscriber.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventFilter.h"
#include "flow/WKExceptionHandler.h"
#include "flow/WKExceptionHandlerList.h"

class WKFlowInstance;
class WKJobInstance;

// What the job and job-array exception handler managers keep alike: the
// handler entries of each exception definition, the definitions of each item,
// the armed delay timers, the recovery mode with the reruns and kills it
// collects, and the alarm an entry raises. Each manager applies its entries
// to events (passedFilter) and expired timers in its own way.
//
// The lock has a generator's rank: a timer is armed under it, and arming
// registers the timer's time event with the calendar generator, whose
// time-event manager locks at that rank. An exception generator asks its
// manager while holding its own lock; a manager never calls a generator
// back under its own. Runs, kills and the writing of flow instances happen
// after the lock is released.
class WKHandlerManagerBase : public WKSubscriber, public WKEventFilter {
  public:
    ~WKHandlerManagerBase() override;

    void startRecovery();
    // Leaves recovery mode, then runs the collected reruns and kills.
    void endRecovery();
    void setRecoveryMode(bool recovering);
    // Drops the item's handlers and their armed timers, and unregisters
    // their definitions from their generators.
    void unregisterHandlers(const std::string& name);
    // Registers the item's exception definitions with their generators
    // again, its entries and timers unchanged: a released item is watched
    // anew.
    void registerEventsAgain(const std::string& name);
    // At shutdown: lets every entry, timer and collected run go, so no flow
    // instance or timer definition outlives the engine in the singleton.
    void forgetAll();

    // The batch job id of the run whose End raised an exception.
    static constexpr const char* kRunProperty = "BatchJobId";
    // "Yes" on an exception its generator published for the same run before
    // the daemon stopped, raised again from the run's End read once more: a
    // rerun keeps its own account of the run, an alarm is not raised again.
    static constexpr const char* kRaisedBeforeProperty = "RaisedBefore";
    // "Yes" on an exception its generator publishes again, once the daemon
    // has started, for its alarms alone: it came while the event log was
    // replayed, before the log could tell whether its alarms were raised
    // before the stop, and its handlers' other actions were taken as it came.
    static constexpr const char* kAlarmOnlyProperty = "AlarmOnly";
    static bool alarmOnly(const WKEvent& event);
    // Whether the exception's alarms were raised when it first came: the
    // event log replays it, or its generator raised it before (see
    // kRaisedBeforeProperty). An alarm's command or mail cannot be taken
    // back, so the handlers of every kind of item raise none for it.
    static bool raisedBefore(const WKEvent& event);
    // The exception event of each rerun that waits for its delay, stamped
    // with the time the delay counts from. The event log is where a restart
    // finds a waiting rerun again, and a snapshot empties the log: these
    // start the new one.
    std::list<Ref<WKEvent>> waitingReruns();

    // For tests: the armed timers, and the entries of an item.
    size_t armedTimerCount();
    size_t handlerCount(const std::string& name);

  protected:
    // The property of a Rerun's exception that carries its handler's firing
    // count into the event log.
    static constexpr const char* kCountProperty = "RerunCount";
    // A whole number an exception carries as the property; -1 for none (as
    // in an event log an older run wrote).
    static int carriedNumber(const WKEvent& event, const char* property);

    // The item an entry acts on: its flow instance, its name and its job
    // instance (for a job array, the array's own).
    struct Target {
        Ref<WKFlowInstance> m_flow;
        std::string m_name;
        Ref<WKJobInstance> m_job;
    };
    struct HandlerInfo {
        Target m_target;
        WKExceptionHandler m_handler;
        Ref<WKEventDef> m_timer;
        int m_subscription = 0;
        // The time the armed timer counts its delay from.
        WKDateTime m_timerBase;
        // The batch job whose run the last Rerun took over (0: not known).
        int m_claimedRun = 0;
    };
    struct HandlerList {
        Ref<WKEventDef> m_eventDef;
        std::list<HandlerInfo> m_entries;
    };

    // The names the log lines use: the class, the item ("job", "job
    // array") and the operations that carry out what recovery collected.
    WKHandlerManagerBase(const char* className, const char* itemWord, const char* recoverReruns,
                         const char* recoverKills);

    // Enters the handlers for the target and registers each new exception
    // definition with its generator (after the lock is released).
    void enter(const Target& target, const WKExceptionHandlerList& handlers);
    // Under the lock.
    void armTimer(HandlerInfo& entry, const std::string& exceptionText, const WKDateTime& base);
    void disarmTimer(HandlerInfo& entry);
    // Under the lock: the "Raise alarm" record and the alarm job.
    void raiseAlarm(const HandlerInfo& entry, const char* fn);
    // What an entry the event reached does, alike for every kind of item:
    // its rerun is the manager's own (the step answers whether the target
    // runs again at once); a kill is collected while recovering, otherwise
    // recorded and done once the lock is released; an alarm is raised, but
    // not for an event the event log replays nor for one raised before (see
    // kRaisedBeforeProperty): it was raised when the exception first came,
    // and an alarm's command or mail cannot be taken back.
    // Under the lock; what runs or is killed afterwards goes into the lists.
    using RerunStep = std::function<bool(HandlerInfo& entry)>;
    void act(HandlerInfo& entry, const WKEvent& event, const char* fn, const RerunStep& rerun,
             std::list<Target>& reruns, std::list<Target>& kills);
    // Runs each rerun target again, then kills each kill target; a refused
    // run (an item on hold meanwhile) is logged and the others go on.
    void runAndKill(const std::list<Target>& reruns, const std::list<Target>& kills,
                    const char* caller);
    // The item's own run and kill; a target whose item is gone is passed
    // over.
    virtual void rerunTarget(const Target& target, const char* caller) = 0;
    virtual void killTarget(const Target& target) = 0;
    std::string fullName(const char* operation) const;

    const char* const m_className;
    const char* const m_itemWord;
    const char* const m_recoverReruns;
    const char* const m_recoverKills;
    Mutex m_lock;
    bool m_recovering = false;
    // By the exception definition's text.
    std::map<std::string, HandlerList> m_handlers;
    // Item name to the text of each definition registered for it.
    std::multimap<std::string, std::string> m_items;
    // Armed timer's text to the exception definition's text.
    std::map<std::string, std::string> m_timers;
    std::map<std::string, Target> m_recoveryReruns;
    std::list<Target> m_recoveryKills;
    // Items whose claim for a rerun is being applied outside the lock (how
    // many claims each), and the reruns whose timer expired meanwhile: the
    // claimer runs them once its claim is in place.
    std::map<std::string, int> m_claiming;
    std::map<std::string, Target> m_dueWhileClaimed;
};
