#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetAlarmsMethod.h"

// Gives clients the alarm definitions the daemon knows; any caller may read them.
class WKAlarmManagerService final : public WKServiceBase {
  public:
    WKAlarmManagerService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetAlarmsMethod m_getAlarms;
};
