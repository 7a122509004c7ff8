#include "service/WKHistoryService.h"

#include "common/logMessage.h"

WKHistoryService::WKHistoryService() {
    m_dispatcher.registerMethod(&m_getHistory);
}

void WKHistoryService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKHistoryService", 10, "WKHistoryService::processRequest():Entered");
    m_response = response;
    m_dispatcher.invoke(request, response);
}
