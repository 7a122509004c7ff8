#include "service/WKGetVariableValuesMethod.h"

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKGetVariableValuesMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKDaemonReconfigService", 9, "WKGetVariableValuesMethod::invoke, entered");
    // The user variables are kept by the variables manager of the file,
    // variable and manual events, which does not serve requests in this build.
    out.setParam(WKOutParams::RETURN, 2);
    logMessage("WKDaemonReconfigService", 9, "WKGetVariableValuesMethod::invoke, finished");
}
