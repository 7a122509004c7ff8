#include "service/WKJobService.h"

#include "common/logMessage.h"

WKJobService::WKJobService() {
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
