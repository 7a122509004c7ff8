#include "service/WKJobService.h"

#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"

WKJobService::WKJobService() {
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {100, 27031, {"JobName|Name|name|jobname"}, ""},
        {102, 27032, {"JobName|Name|name|jobname"}, ""},
        {103, 27030, {"JobName|Name|name|jobname"}, ""},
        {105, 2014, {"flowid"}, "WK_SetJobComplete"},
        {108, 27035, {"JobName|Name|name|jobname"}, ""},
        {2016, 2016, {"flowid"}, ""},
        {2025, 27036, {"JobName|Name|name|jobname"}, ""},
        {2100, 27033, {"JobName|Name|name|jobname"}, ""},
        {2102, 27034, {"JobName|Name|name|jobname"}, ""},
        {2104, 2054, {}, ""},
    }));
    m_dispatcher.registerMethod(&m_runJob);
    m_dispatcher.registerMethod(&m_runJobArray);
    m_dispatcher.registerMethod(&m_killJob);
    m_dispatcher.registerMethod(&m_killJobArray);
    m_dispatcher.registerMethod(&m_killFlowArray);
    m_dispatcher.registerMethod(&m_killSubflow);
    m_dispatcher.registerMethod(&m_setJobComplete);
    m_dispatcher.registerMethod(&m_getJobVarsInfo);
    m_dispatcher.registerMethod(&m_getJobArrayVarsInfo);
    m_dispatcher.registerMethod(&m_holdJob);
    m_dispatcher.registerMethod(&m_releaseJob);
    m_dispatcher.registerMethod(&m_holdJobArray);
    m_dispatcher.registerMethod(&m_releaseJobArray);
}

void WKJobService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKJobService", 8, "WKJobService::processRequest started.");
    m_dispatcher.invoke(request, response);
    logMessage("WKJobService", 8, "WKJobService::processRequest finished.");
}
