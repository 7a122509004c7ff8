#include "service/WKGetPolicyInfoMethod.h"

#include <unistd.h>

#include "common/WKException.h"
#include "common/WKPolicyInfo.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKKrbrenewdManager.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKGetPolicyInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage("WKInstanceManagerService", 8, "WKGetPolicyInfoMethod::invoke(), entered");
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    if (getuid() == 0) {
        std::string ticket;
        try {
            in.getParam("KRBTGT", ticket);
        } catch (const WKParamException&) {
            ticket.clear();
        }
        WKKrbrenewdManager::getKrbrenewdManager()->processUserTGT(ticket, user);
    }
    Ref<WKPolicyInfo> policy(new WKPolicyInfo());
    int code = runHandled(Handlers::kPlain, [&] { m_service->getPolicy_(*policy); });
    if (code == 0) {
        out.setParam("policy", policy);
    }
    out.setParam(WKOutParams::RETURN, code);
    logMessage("WKInstanceManagerService", 8, "WKGetPolicyInfoInfoMethod::invoke(), finished");
}
