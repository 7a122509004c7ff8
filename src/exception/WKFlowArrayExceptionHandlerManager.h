#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKSubscriber.h"
#include "exception/WKEventFilter.h"
#include "exception/WKHandlerManagerSingleton.h"

class WKEvent;
class WKFlowArrayInstanceInfo;
// Applies the exception handlers (kill, rerun, alarm) of flow arrays. Until the
// exception subsystem takes its place it knows no handler: registering and
// unregistering succeed and change nothing, and it lets every event pass.
class WKFlowArrayExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKFlowArrayExceptionHandlerManager> {
  public:
    std::string getClassName() const override { return "WKFlowArrayExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Subscribes the handlers the item's definition declares.
    void registerHandlers(WKFlowArrayInstanceInfo* record);
    // Drops the item's handlers and their pending timers.
    void unregisterHandlers(const std::string& itemName);

  private:
    friend class WKHandlerManagerSingleton<WKFlowArrayExceptionHandlerManager>;
    WKFlowArrayExceptionHandlerManager() = default;
};
