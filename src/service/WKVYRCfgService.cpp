#include "service/WKVYRCfgService.h"

#include "common/logMessage.h"

WKVYRCfgService::WKVYRCfgService() {
    m_dispatcher.registerMethod(&m_getHosts);
    m_dispatcher.registerMethod(&m_getQueues);
    m_dispatcher.registerMethod(&m_getAppProfiles);
    m_dispatcher.registerMethod(&m_getServiceClasses);
    m_dispatcher.registerMethod(&m_getHostInfo);
    m_dispatcher.registerMethod(&m_getQueueInfo);
    m_dispatcher.registerMethod(&m_getAppProfileInfo);
    m_dispatcher.registerMethod(&m_getServiceClassInfo);
}

void WKVYRCfgService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKVYRCfgService", 9, "WKVYRCfgService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}
