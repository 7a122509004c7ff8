#pragma once

#include <string>

#include "common/Ref.h"

class WKJob;

// The alarm of an Alarm exception handler: a new instance of the handler's
// alarm job, named after the item it watches and the last segment of the
// alarm job's name, run as the item's owner by the "alarm" execution agent.
class WKHandlerAlarm final {
  public:
    WKHandlerAlarm() = delete;

    // The agent's answer; -1 when no "alarm" agent is registered. An alarm
    // job of none raises nothing and answers -1 as well.
    static int raise(const std::string& itemName, const std::string& owner,
                     const Ref<WKJob>& alarmJob);
};
