#include "service/WKAccessService.h"

#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"

WKAccessService::WKAccessService() {
    // The questions answer yes (0), no (100) or "on" (1): no refusals.
    m_dispatcher.setRefusalTexts(WKRefusalTexts({
        {1, WKRefusalTexts::kAnswer, {}, ""},
        {100, WKRefusalTexts::kAnswer, {}, ""},
    }));
    m_dispatcher.registerMethod(&m_isAdmin);
    m_dispatcher.registerMethod(&m_getAdmins);
    m_dispatcher.registerMethod(&m_getControlAdmins);
    m_dispatcher.registerMethod(&m_getMaxUserPriority);
    m_dispatcher.registerMethod(&m_isRootAdmin);
    m_dispatcher.registerMethod(&m_isChangeFlowOwner);
    m_dispatcher.registerMethod(&m_isLimitFlowChartView);
    m_dispatcher.registerMethod(&m_null);
    m_dispatcher.registerMethod(&m_getVYRUserDomain);
    m_dispatcher.registerMethod(&m_isLocalJobEnabled);
    m_dispatcher.registerMethod(&m_getDefaultFlowWorkingDir);
    m_dispatcher.registerMethod(&m_isEnableGroupAdmin);
    m_dispatcher.registerMethod(&m_isLimitGroupFlowOwner);
    m_dispatcher.registerMethod(&m_getUserGroupsFor);
    m_dispatcher.registerMethod(&m_isLimitUserView);
}

void WKAccessService::processRequest(Ref<WKRequestImpl> request, Ref<WKResponseImpl> response) {
    logMessage("WKAccessService", 8, "WKAccessService::processRequest started.");
    m_dispatcher.invoke(request, response);
    logMessage("WKAccessService", 8, "WKAccessService::processRequest finished.");
}
