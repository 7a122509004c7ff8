#include "service/WKIsAdminMethod.h"

#include "security/WKAdminMgr.h"
#include "security/WKUser.h"

void WKIsAdminMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, 8, "WKIsAdminMethod::invoke ... Entering");
    logMessage(kSource, 9, "WKIsAdminMethod::invoke: authenticating %s", caller->getName().c_str());
    WKAdminMgr* admins = WKAdminMgr::getAdminMgr();
    int code = 100;
    if (admins->isAdmin(*caller)) {
        code = 0;
        logMessage(kSource, 9, "WKIsAdminMethod::invoke: OK");
    } else if (admins->isCntrlAdmin(*caller)) {
        code = 0;
        logMessage(kSource, 9, "WKIsAdminMethod::invoke: control admin OK");
    } else {
        logMessage(kSource, 9, "WKIsAdminMethod::invoke: NOT OK");
    }
    out.setParam(WKOutParams::RETURN, code);
    logMessage(kSource, 8, "WKIsAdminMethod::invoke ... Leaving");
}
