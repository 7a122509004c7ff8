#include "service/WKServerInfoService.h"

#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"

WKServerInfoService::WKServerInfoService() {
    // "Not a real-time server" answers the question; it refuses nothing.
    m_dispatcher.setRefusalTexts(WKRefusalTexts({{100, WKRefusalTexts::kAnswer, {}, ""}}));
    m_dispatcher.registerMethod(&m_getServerInfo);
    m_dispatcher.registerMethod(&m_isRealtime);
    m_dispatcher.registerMethod(&m_getJID);
    m_dispatcher.registerMethod(&m_getServerTime);
    m_dispatcher.registerMethod(&m_getServerTimeZone);
}

void WKServerInfoService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKServerInfoService", 9, "WKServerInfoService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}
