#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKInstalled.h"

class WKDateTime;
class WKFlowInstance;
class WKJobInstance;
class WKJobInstanceInfo;

// What the controller asks of the exception handler manager of jobs, which
// sits above the instances and installs itself here when it is made.
class WKJobExceptionHandlers : public WKInstalled<WKJobExceptionHandlers> {
  public:
    // Enters the handlers of the record's job and registers each new
    // exception definition with its generator.
    virtual void registerHandlers(const Ref<WKFlowInstance>& instance,
                                  WKJobInstanceInfo* record) = 0;
    // Drops the job's handlers and their armed timers, and unregisters their
    // definitions from their generators.
    virtual void unregisterHandlers(const std::string& name) = 0;
    // Registers the job's exception definitions with their generators again,
    // its entries and timers unchanged: a released job is watched anew.
    virtual void registerEventsAgain(const std::string& name) = 0;
    // Whether the job's own handler list holds a Rerun.
    virtual bool isRerunHandlerAttached(const Ref<WKJobInstance>& job) = 0;
    // Arms the delay timers of the job's Rerun entries afresh from the time.
    virtual void resetHandlerTimer(const Ref<WKJobInstance>& job, const WKDateTime& from) = 0;

  protected:
    ~WKJobExceptionHandlers() = default;
};
