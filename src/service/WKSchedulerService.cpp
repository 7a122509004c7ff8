#include "service/WKSchedulerService.h"

#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"
#include "daemon/WKSnapshotService.h"

WKSchedulerService::WKSchedulerService() {
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {1, 2076, {"flowName"}, ""},
        {2, 27010, {}, ""},
        {4, 27011, {}, ""},
        {5, 27012, {}, ""},
        {6, 27013, {}, ""},
        {16, 27016, {"itemName"}, ""},
        {21, 2077, {"flowName", "version|flowVersion|newVersion"}, ""},
        {23, 27014, {"userDefinedVersion"}, ""},
        {25, 27015, {}, ""},
        {2036, 2036, {"dependency"}, ""},
    }));
    m_dispatcher.registerMethod(&m_submitFlow);
    m_dispatcher.registerMethod(&m_submitDuplicateFlow);
    m_dispatcher.registerMethod(&m_submitAndUpdateFlow);
    m_dispatcher.registerMethod(&m_submitAndRunFlow);
    m_dispatcher.registerMethod(&m_removeFlow);
    m_dispatcher.registerMethod(&m_releaseFlow);
    m_dispatcher.registerMethod(&m_holdFlow);
    m_dispatcher.registerMethod(&m_triggerFlow);
    m_dispatcher.registerMethod(&m_queryFlow);
    m_dispatcher.registerMethod(&m_queryFlowByVersion);
    m_dispatcher.registerMethod(&m_getPseudoFlows);
    m_dispatcher.registerMethod(&m_getProxyDependants);
    m_dispatcher.registerMethod(&m_getProxyLocations);
    m_dispatcher.registerMethod(&m_schedCompleteDependency);
    m_dispatcher.registerMethod(&m_getFlowVersionHistory);
    m_dispatcher.registerMethod(&m_publishFlow);
    m_dispatcher.registerMethod(&m_unpublishFlow);
    m_dispatcher.registerMethod(&m_setDefaultVer);
    m_dispatcher.registerMethod(&m_setUpdateType);
}

void WKSchedulerService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKSchedulerService", 9, "%s : Entered", "WKSchedulerService::processRequest");
    if (WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_SNAPSHOT) {
        setSOAPError(22, request, response);
        return;
    }
    m_dispatcher.invoke(request, response);
}
