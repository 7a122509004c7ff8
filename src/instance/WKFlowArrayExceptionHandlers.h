#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKInstalled.h"

class WKFlowArrayInstance;

// What the controller asks of the exception handler manager of flow arrays,
// which sits above the instances and installs itself here when it is made.
class WKFlowArrayExceptionHandlers : public WKInstalled<WKFlowArrayExceptionHandlers> {
  public:
    // Enters the flow array's handlers and registers their definitions.
    virtual void registerHandlers(const Ref<WKFlowArrayInstance>& instance) = 0;
    // Drops the handlers of the definitions the array registered, its
    // pending kill or rerun, and their registrations.
    virtual void unregisterHandlers(const std::string& name) = 0;

  protected:
    ~WKFlowArrayExceptionHandlers() = default;
};
