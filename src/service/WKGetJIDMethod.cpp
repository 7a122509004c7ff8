#include "service/WKGetJIDMethod.h"

#include <unistd.h>

#include "common/WKException.h"
#include "common/WKVersion.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKKrbrenewdManager.h"
#include "security/WKUser.h"

void WKGetJIDMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage("WKServerInfoService", 8, "%s, entered", "WKGetJIDMethod::invoke()");
    out.setParam("version", WKVersion::getBanner());
    out.setParam("server", WKUser::getLocalHostName());
    if (getuid() == 0) {
        std::string ticket;
        if (in.hasParam("KRBTGT")) {
            in.getParam("KRBTGT", ticket);
        }
        WKUser nobody;
        WKKrbrenewdManager::getKrbrenewdManager()->processUserTGT(
            ticket, caller != nullptr ? *caller : nobody);
    }
    out.setParam(WKOutParams::RETURN, 0);
    logMessage("WKServerInfoService", 8, "WKGetJIDMethod::invoke, finished");
}
