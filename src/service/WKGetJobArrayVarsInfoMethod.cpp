#include "service/WKGetJobArrayVarsInfoMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetJobArrayVarsInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    varsInfo(in, out, "WKGetJobArrayVarsInfoMethod::invoke", &WKJobManager::getJobArrayVarsInfo);
}
