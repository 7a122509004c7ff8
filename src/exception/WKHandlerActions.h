#pragma once

#include <string>

#include "common/Ref.h"

class WKDateTime;
class WKEventDef;
class WKExceptionHandler;
class WKFlowInstance;
class WKSubscriber;

// What the job and job-array exception handler managers do alike: arm and
// disarm the one-shot delay timer of a rerun, raise a handler's alarm, and
// store a flow instance again after its handler counts changed.
class WKHandlerActions final {
  public:
    WKHandlerActions() = delete;

    // A timer at the first whole minute delay minutes or more after base,
    // subscribed for the subscriber and
    // registered with the calendar generator; the subscription id comes back
    // in subscription. The timer is unset again when the subscription fails.
    static Ref<WKEventDef> armTimer(const WKDateTime& base, int delay,
                                    const Ref<WKSubscriber>& subscriber, int& subscription);
    // Ends the subscription, unregisters the timer and drops its internal
    // calendar; timer and subscription are cleared.
    static void disarmTimer(Ref<WKEventDef>& timer, int& subscription);
    // Hands a job instance of the handler's alarm job, named after the flow
    // instance and the part of the alarm job's name after its last ":", to
    // the "alarm" agent. A handler without alarm job, or a daemon without the
    // agent, raises nothing.
    static void raiseAlarm(const WKExceptionHandler& handler, const Ref<WKFlowInstance>& flow,
                           const std::string& owner);
    // Writes the flow instance tree that holds the instance to its storage
    // file again (found through the flow manager by id) on a pool thread, or
    // at once where there is no pool; a failure is logged with message 26188
    // and otherwise ignored. The write takes the flow manager's and the
    // storage's locks, which no caller of a handler manager may take.
    static void storeFlowInstance(const Ref<WKFlowInstance>& flow, const char* caller);
};
