/*
 * Routes the daemon's control requests to handler objects held as members and supplies the access
 * rule they share. processRequest checks nobody itself: a handler has to call checkCaller before
 * it acts, and do so where the exception is caught.
 */
#include "service/WKDaemonReconfigService.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKRefusalTexts.h"
#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

WKDaemonReconfigService::WKDaemonReconfigService() {
    // 35 is the return of a snapshot request made while another snapshot is running; that path
    // sets no refusal of its own.
    m_dispatcher.setRefusalTexts(WKRefusalTexts({{35, 35, {}, ""}}));
    m_dispatcher.registerMethod(&m_adminReconfig);
    m_dispatcher.registerMethod(&m_alarmReconfig);
    m_dispatcher.registerMethod(&m_shutdown);
    m_dispatcher.registerMethod(&m_debugReconfig);
    m_dispatcher.registerMethod(&m_getVariableValues);
    m_dispatcher.registerMethod(&m_setVariableValues);
    m_dispatcher.registerMethod(&m_removeVariableValues);
    m_dispatcher.registerMethod(&m_snapshot);
}

void WKDaemonReconfigService::processRequest(Ref<WKRequestImpl> request,
                                             Ref<WKResponseImpl> response) {
    logMessage("WKDaemonReconfigService", 9, "WKDaemonReconfigService::processRequest invoked");
    m_dispatcher.invoke(request, response);
}

void WKDaemonReconfigService::checkCaller(const WKUser* caller, const char* className,
                                          bool rootAccepted) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    // For a "root" who is no administrator, shutdown and snapshot (true) pass, while the
    // administrator and alarm requests (false) are refused.
    if (WKAdminMgr::getAdminMgr()->isAdmin(user) || (rootAccepted && user.getName() == "root")) {
        return;
    }
    logMessage("WKDaemonReconfigService", 9, "%s::invoke, %s is not a qnadmin", className,
               user.getName().c_str());
    throw WKCommonException(7, 3);
}
