#include "service/WKGetServerTimeZoneMethod.h"

#include "common/WKTimeZone.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKGetServerTimeZoneMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKServerInfoService", 9, "%s entered", "WKGetServerTimeZoneMethod::invoke()");
    out.setParam("timezone", WKTimeZone::getTimeZone()->toString());
    out.setParam(WKOutParams::RETURN, 0);
    logMessage("WKServerInfoService", 9, "%s finished", "WKGetServerTimeZoneMethod::invoke()");
}
