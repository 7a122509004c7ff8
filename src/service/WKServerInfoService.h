#pragma once

#include "daemon/WKServiceBase.h"
#include "daemon/WKServiceDispatcher.h"
#include "service/WKGetJIDMethod.h"
#include "service/WKGetServerInfoMethod.h"
#include "service/WKGetServerTimeMethod.h"
#include "service/WKGetServerTimeZoneMethod.h"
#include "service/WKIsRealtimeMethod.h"

// Tells a client which daemon it talks to: version, host, cluster and time.
class WKServerInfoService final : public WKServiceBase {
  public:
    WKServerInfoService();
    void processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) override;

  private:
    WKServiceDispatcher m_dispatcher;
    WKGetServerInfoMethod m_getServerInfo;
    WKIsRealtimeMethod m_isRealtime;
    WKGetJIDMethod m_getJID;
    WKGetServerTimeMethod m_getServerTime;
    WKGetServerTimeZoneMethod m_getServerTimeZone;
};
