#include "service/WKIsRootAdminMethod.h"

#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

void WKIsRootAdminMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, 8, "WKIsRootAdminMethod::invoke ... Entering");
    logMessage(kSource, 9, "WKIsRootAdminMethod::invoke: authenticating %s",
               caller->getName().c_str());
    // A control administrator is not enough here.
    bool admin = WKAdminMgr::getAdminMgr()->isAdmin(*caller);
    logMessage(kSource, 9,
               admin ? "WKIsRootAdminMethod::invoke: OK" : "WKIsRootAdminMethod::invoke: NOT OK");
    out.setParam(WKOutParams::RETURN, admin ? 0 : 100);
    logMessage(kSource, 8, "WKIsRootAdminMethod::invoke ... Leaving");
}
