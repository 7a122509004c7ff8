/*
 * Has the alarm manager read its configuration again, behind the access check shared with the
 * other control requests. A WKException from the check or the reading ends up in the answer, not
 * with the dispatcher.
 */
#include "service/WKDaemonReconfigAlarmMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"
#include "exception/WKAlarmManager.h"
#include "service/WKDaemonReconfigService.h"

void WKDaemonReconfigAlarmMethod::invoke(WKInParams&, WKOutParams& out, WKUser* caller, double) {
    logMessage("WKDaemonReconfigService", 9, "WKDaemonReconfigAlarmMethod::invoke, entered");
    try {
        // "root" gets no exception here.
        WKDaemonReconfigService::checkCaller(caller, "WKDaemonReconfigAlarmMethod", false);
        // Must stay after checkCaller, whose exception is what keeps refused callers away.
        WKAlarmManager::getAlarmManager()->readAlarmConfiguration();
        out.setParam(WKOutParams::RETURN, 0);
    } catch (const WKException& e) {
        out.setRefusal(e);
        out.setParam(WKOutParams::RETURN, e.getCode());
    }
    logMessage("WKDaemonReconfigService", 9, "WKDaemonReconfigAlarmMethod::invoke, finished");
}
