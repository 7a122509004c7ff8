#include "service/WKIsRealtimeMethod.h"

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKIsRealtimeMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKServerInfoService", 9, "WKIsRealtimeMethod::invoke, entered");
    // This daemon is never a real-time server.
    out.setParam(WKOutParams::RETURN, 100);
    logMessage("WKServerInfoService", 9, "WKIsRealtimeMethod::invoke, finished");
}
