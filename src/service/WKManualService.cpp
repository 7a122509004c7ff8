#include "service/WKManualService.h"

#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"

WKManualService::WKManualService() {
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {1, 27040, {"flowid"}, ""},
        {2, 27041, {"flowid", "name"}, ""},
        {3, 27042, {"flowid", "name"}, ""},
        {4, 27043, {"flowid"}, "WK_AckManualJob"},
        {4, 27047, {}, "WK_GetManualJobs"},
        {5, 27044, {"flowid"}, ""},
        {6, 27045, {"flowid", "name"}, ""},
        {8, 27046, {"exitcode"}, ""},
    }));
    m_dispatcher.registerMethod(&m_ackManualJob);
    m_dispatcher.registerMethod(&m_getManualJobs);
}

void WKManualService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKManualService", 9, "WKManualService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}
