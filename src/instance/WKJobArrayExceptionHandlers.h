#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKInstalled.h"

class WKFlowInstance;
class WKJobArrayInstanceInfo;

// What the controller asks of the exception handler manager of job arrays,
// which sits above the instances and installs itself here when it is made.
class WKJobArrayExceptionHandlers : public WKInstalled<WKJobArrayExceptionHandlers> {
  public:
    // Enters the handlers of the record's array and registers each new
    // exception definition with its generator.
    virtual void registerHandlers(const Ref<WKFlowInstance>& instance,
                                  WKJobArrayInstanceInfo* record) = 0;
    // Drops the array's handlers and their armed timers, and unregisters
    // their definitions from their generators.
    virtual void unregisterHandlers(const std::string& name) = 0;

  protected:
    ~WKJobArrayExceptionHandlers() = default;
};
