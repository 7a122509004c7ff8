#include "service/WKIsLocalJobEnabledMethod.h"

#include "security/WKAdminMgr.h"

void WKIsLocalJobEnabledMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, 8, "WKIsLocalJobEnabledMethod::invoke ... Entering");
    bool on = WKAdminMgr::getAdminMgr()->isLocalJobEnabled();
    logMessage(kSource, 9,
               on ? "WKIsLocalJobEnabledMethod::invoke: Enabled"
                  : "WKIsLocalJobEnabledMethod::invoke: Disabled");
    answerSwitch(out, on);
    logMessage(kSource, 8, "WKIsLocalJobEnabledMethod::invoke ... Leaving");
}
