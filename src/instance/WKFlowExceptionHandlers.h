#pragma once

#include <string>

#include "common/Ref.h"
#include "common/WKInstalled.h"

class WKFlowInstance;

// What the controller asks of the exception handler manager of flow
// instances and sub-flows, which sits above the instances and installs
// itself here when it is made.
class WKFlowExceptionHandlers : public WKInstalled<WKFlowExceptionHandlers> {
  public:
    // Enters the instance's handlers and registers their definitions with
    // their generators.
    virtual void registerHandlers(const Ref<WKFlowInstance>& instance) = 0;
    // Drops the handlers of every definition the instance registered, its
    // pending kill or rerun, and their registrations.
    virtual void unregisterHandlers(const std::string& name) = 0;

  protected:
    ~WKFlowExceptionHandlers() = default;
};
