#pragma once

#include <string>

#include "common/Ref.h"
#include "event/WKSubscriber.h"
#include "exception/WKEventFilter.h"
#include "exception/WKHandlerManagerSingleton.h"

class WKDateTime;
class WKEvent;
class WKFlowInstance;
class WKJobInstance;
class WKJobInstanceInfo;
// Applies the exception handlers (kill, rerun, alarm) of jobs. Until the
// exception subsystem takes its place it knows no handler: registering and
// unregistering succeed and change nothing, and it lets every event pass.
class WKJobExceptionHandlerManager final
    : public WKSubscriber,
      public WKEventFilter,
      public WKHandlerManagerSingleton<WKJobExceptionHandlerManager> {
  public:
    std::string getClassName() const override { return "WKJobExceptionHandlerManager"; }
    bool passedFilter(const Ref<WKEvent>& event) override;

    // Subscribes the handlers the item's definition declares.
    void registerHandlers(const Ref<WKFlowInstance>& instance, WKJobInstanceInfo* record);
    // Drops the item's handlers and their pending timers.
    void unregisterHandlers(const std::string& itemName);
    // Whether one of the job's handlers reruns it.
    bool isRerunHandlerAttached(const Ref<WKJobInstance>& job);
    // Restarts the delay of the job's Rerun handler from the time.
    void resetHandlerTimer(const Ref<WKJobInstance>& job, const WKDateTime& from);

  private:
    friend class WKHandlerManagerSingleton<WKJobExceptionHandlerManager>;
    WKJobExceptionHandlerManager() = default;
};
