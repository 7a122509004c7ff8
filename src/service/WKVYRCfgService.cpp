/*
 * Fills a dispatcher with refusal texts and eight request methods at construction, then hands it
 * each request with its response.
 */
#include "service/WKVYRCfgService.h"

#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"

WKVYRCfgService::WKVYRCfgService() {
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {33, 33, {"hostName"}, ""},
        {34, 34, {"queueName"}, ""},
        {47, 47, {"profileName"}, ""},
        {49, 49, {"serviceName"}, ""},
    }));
    // The dispatcher gets the addresses of this object's own members. They are fully built before
    // this body runs, whatever order they are registered in.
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
