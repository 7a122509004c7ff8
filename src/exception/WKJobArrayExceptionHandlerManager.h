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
class WKEvent;
class WKFlowInstance;
class WKJobArrayInstanceInfo;
class WKJobInstance;

// Applies the exception handlers of job arrays, as the job exception handler
// manager does for jobs: it is the one filter of the job-array exception
// generator, Kill kills the array, Rerun runs it again once the delay has
// passed since the exception (holding the array's END back meanwhile), Alarm
// raises the handler's alarm at every exception. Unlike the job manager it
// counts firings while recovering too, logs nothing to the event log and
// does not look at suspended instances.
//
// An entry keeps the array's name and job instance with its flow instance,
// not the flow instance's record of the array: a definition update replaces
// records while timers and recovery tables still name them, so the record is
// looked up when a run or a kill is due.
//
// Locking as in the job manager: the lock has a generator's rank (timers are
// armed under it), the job-array generator may ask it while holding its own
// lock, and runs, kills and instance writes happen after it is released.
class WKJobArrayExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKJobArrayExceptionHandlerManager> {
  public:
    static const WKEventRoutingTable routingTable;

    ~WKJobArrayExceptionHandlerManager() override;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "WKJobArrayExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    void startRecovery();
    // At shutdown: lets every entry, timer and collected run go, so no flow
    // instance or timer definition outlives the engine in the singleton.
    void forgetAll();
    // Leaves recovery mode, then runs the collected reruns and kills.
    void endRecovery();
    void setRecoveryMode(bool recovering);

    // Enters the handlers of the array and registers each new exception
    // definition with its generator (after the lock is released).
    void registerHandlers(const Ref<WKFlowInstance>& instance, WKJobArrayInstanceInfo* record);
    // Drops the array's handlers and their armed timers, and unregisters
    // their definitions from their generators.
    void unregisterHandlers(const std::string& name);
    // A delay timer expired.
    void processTimeEvent(WKCalendarEvent* event);

    void recoverRerunJobArrays();
    void recoverKillJobArrays();

    // For tests: the armed timers.
    size_t armedTimerCount();

  private:
    friend class WKHandlerManagerSingleton<WKJobArrayExceptionHandlerManager>;
    WKJobArrayExceptionHandlerManager();

    struct HandlerInfo {
        Ref<WKFlowInstance> m_flow;
        std::string m_name;
        Ref<WKJobInstance> m_job;
        WKExceptionHandler m_handler;
        Ref<WKEventDef> m_timer;
        int m_subscription = 0;
    };
    struct HandlerList {
        Ref<WKEventDef> m_eventDef;
        std::list<HandlerInfo> m_entries;
    };
    // A flow instance and the name of one of its job arrays.
    using Pair = std::pair<Ref<WKFlowInstance>, std::string>;

    // Runs each pair's array again, then kills each kill pair's array, each
    // looked up in its flow instance; a refused run (an array on hold) is
    // logged and the others go on.
    static void runAndKill(const std::list<Pair>& reruns, const std::list<Pair>& kills,
                           const char* caller);

    Mutex m_lock;
    bool m_recovering = false;
    std::map<std::string, HandlerList> m_handlers;
    std::multimap<std::string, std::string> m_jobArrays;
    std::map<std::string, std::string> m_timers;
    std::map<std::string, Pair> m_recoveryReruns;
    std::list<Pair> m_recoveryKills;
};
