#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKSubscriber.h"
#include "exception/WKEventFilter.h"
#include "exception/WKHandlerManagerSingleton.h"

class WKEvent;
class WKFlowInstance;
class WKJobArrayInstanceInfo;
// Applies the exception handlers (kill, rerun, alarm) of job arrays. Until the
// exception subsystem takes its place it knows no handler: registering and
// unregistering succeed and change nothing, and it lets every event pass.
class WKJobArrayExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKJobArrayExceptionHandlerManager> {
  public:
    std::string getClassName() const override { return "WKJobArrayExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Subscribes the handlers the item's definition declares.
    void registerHandlers(const Ref<WKFlowInstance>& instance, WKJobArrayInstanceInfo* record);
    // Drops the item's handlers and their pending timers.
    void unregisterHandlers(const std::string& itemName);

  private:
    friend class WKHandlerManagerSingleton<WKJobArrayExceptionHandlerManager>;
    WKJobArrayExceptionHandlerManager() = default;
};
