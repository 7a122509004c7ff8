#include "service/WKGetJobVarsInfoMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetJobVarsInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    varsInfo(in, out, caller, "WKGetJobVarsInfoMethod::invoke", &WKJobManager::getJobVarsInfo);
}
