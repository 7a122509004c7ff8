#include "service/WKServerInfoService.h"

#include "common/logMessage.h"

WKServerInfoService::WKServerInfoService() {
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
