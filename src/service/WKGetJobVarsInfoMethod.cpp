#include "service/WKGetJobVarsInfoMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetJobVarsInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    varsInfo(in, out, "WKGetJobVarsInfoMethod::invoke", &WKJobManager::getJobVarsInfo);
}
