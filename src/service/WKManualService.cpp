#include "service/WKManualService.h"

#include "common/logMessage.h"

WKManualService::WKManualService() {
    m_dispatcher.registerMethod(&m_ackManualJob);
    m_dispatcher.registerMethod(&m_getManualJobs);
}

void WKManualService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKManualService", 9, "WKManualService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}
