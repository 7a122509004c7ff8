#include "service/WKIsChangeFlowOwnerMethod.h"

#include "security/WKAdminMgr.h"

void WKIsChangeFlowOwnerMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, 8, "WKIsChangeFlowOwnerMethod::invoke ... Entering");
    bool on = WKAdminMgr::getAdminMgr()->isChangeFlowOwner();
    logMessage(kSource, 9,
               on ? "WKIsChangeFlowOwnerMethod::invoke: TRUE"
                  : "WKIsChangeFlowOwnerMethod::invoke: FALSE");
    answerSwitch(out, on);
    logMessage(kSource, 8, "WKIsChangeFlowOwnerMethod::invoke ... Leaving");
}
