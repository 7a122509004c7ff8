#include "service/WKRemoveVariableValuesMethod.h"

#include "common/logMessage.h"
#include "daemon/WKOutParams.h"

void WKRemoveVariableValuesMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage("WKDaemonReconfigService", 9, "WKRemoveVariableValuesMethod::invoke, entered");
    // The user variables are kept by the variables manager of the file,
    // variable and manual events, which does not serve requests in this build.
    out.setParam(WKOutParams::RETURN, 2);
    logMessage("WKDaemonReconfigService", 9, "WKRemoveVariableValuesMethod::invoke, finished");
}
