#include "service/WKGetServerTimeMethod.h"

#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKGetServerTimeMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKServerInfoService", 9, "%s entered", "WKGetServerTimeMethod::invoke()");
    out.setParam("time", WKUtils::nowToMaskedText());
    out.setParam(WKOutParams::RETURN, 0);
    logMessage("WKServerInfoService", 9, "%s finished", "WKGetServerTimeMethod::invoke()");
}
