#include "service/WKGetJobArrayVarsInfoMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetJobArrayVarsInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    varsInfo(in, out, caller, "WKGetJobArrayVarsInfoMethod::invoke",
             &WKJobManager::getJobArrayVarsInfo);
}
