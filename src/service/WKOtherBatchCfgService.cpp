#include "service/WKOtherBatchCfgService.h"

#include "common/logMessage.h"

WKOtherBatchCfgService::WKOtherBatchCfgService() {
    m_dispatcher.registerMethod(&m_getAllOtherBatchCfg);
}

void WKOtherBatchCfgService::processRequest(Ref<WKRequestImpl> request,
                                            Ref<WKResponseImpl> response) {
    logMessage("WKOtherBatchCfgService", 9, "WKOtherBatchCfgService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}
