#pragma once

#include <list>
#include <string>

#include "common/Ref.h"
#include "exception/WKHandlerManagerBase.h"
#include "exception/WKHandlerManagerSingleton.h"
#include "instance/WKJobArrayExceptionHandlers.h"

class WKCalendarEvent;
class WKEvent;
class WKFlowInstance;
class WKJobArrayInstanceInfo;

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
class WKJobArrayExceptionHandlerManager final
    : public WKHandlerManagerBase,
      public WKHandlerManagerSingleton<WKJobArrayExceptionHandlerManager,
                                       WKJobArrayExceptionHandlers>,
      public WKJobArrayExceptionHandlers {
  public:
    static const WKEventRoutingTable routingTable;

    ~WKJobArrayExceptionHandlerManager() override;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "WKJobArrayExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Enters the handlers of the array and registers each new exception
    // definition with its generator.
    void registerHandlers(const Ref<WKFlowInstance>& instance,
                          WKJobArrayInstanceInfo* record) override;
    void unregisterHandlers(const std::string& name) override {
        WKHandlerManagerBase::unregisterHandlers(name);
    }
    // A delay timer expired.
    void processTimeEvent(WKCalendarEvent* event);

  private:
    friend class WKHandlerManagerSingleton<WKJobArrayExceptionHandlerManager,
                                           WKJobArrayExceptionHandlers>;
    WKJobArrayExceptionHandlerManager();

    // Each array looked up in its flow instance.
    void rerunTarget(const Target& target, const char* caller) override;
    void killTarget(const Target& target) override;
};
