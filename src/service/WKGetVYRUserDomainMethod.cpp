#include "service/WKGetVYRUserDomainMethod.h"

#include "security/WKUser.h"

void WKGetVYRUserDomainMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    logMessage(kSource, 8, "%s ... Entering", "WKGetVYRUserDomainMethod::invoke");
    // Clients read "return" first here.
    out.setParam(WKOutParams::RETURN, 0);
    out.setParam("VYR_USER_DOMAIN", WKUser::getVyrUserDomain());
    out.setParam("SERVER_TYPE", "OTHER");
    logMessage(kSource, 8, "%s ... finished", "WKGetVYRUserDomainMethod::invoke");
}
