#pragma once

#include <string>

#include "common/WKInstalled.h"

// The alarm definitions as an instance's alarm jobs read them, from the alarm
// manager above the instances: it installs itself here when it is made and
// takes itself away when it goes.
class WKAlarmNotifications : public WKInstalled<WKAlarmNotifications> {
  public:
    // The notification data of the alarm defined under the name;
    // WKAlarmException 20002 when there is none.
    virtual std::string getNotificationData(const std::string& alarm) = 0;

  protected:
    ~WKAlarmNotifications() = default;
};
