/*
 * Updates the administrator lists once the service's shared access check has passed. A WKException
 * from either step is turned into the answer's refusal and return code.
 */
#include "service/WKDaemonReconfigAdminMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "security/WKAdminMgr.h"
#include "service/WKDaemonReconfigService.h"

void WKDaemonReconfigAdminMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage("WKDaemonReconfigService", 9, "WKDaemonReconfigAdminMethod::invoke, entered");
    try {
        // "root" gets no exception here.
        WKDaemonReconfigService::checkCaller(caller, "WKDaemonReconfigAdminMethod", false);
        // Reached only when checkCaller returned, so a refused caller leaves the lists untouched.
        WKAdminMgr::getAdminMgr()->updateAdmins();
        out.setParam(WKOutParams::RETURN, 0);
    } catch (const WKException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage("WKDaemonReconfigService", 9, "WKDaemonReconfigAdminMethod::invoke, finished");
}
