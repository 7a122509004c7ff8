#include "service/WKSetVariableValuesMethod.h"

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKSetVariableValuesMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKDaemonReconfigService", 9, "WKSetVariableValuesMethod::invoke, entered");
    // The user variables are kept by the variables manager of the file,
    // variable and manual events, which does not serve requests in this build.
    out.setParam(WKOutParams::RETURN, 2);
    logMessage("WKDaemonReconfigService", 9, "WKSetVariableValuesMethod::invoke, finished");
}
