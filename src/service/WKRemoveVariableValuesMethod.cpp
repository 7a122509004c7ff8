#include "service/WKRemoveVariableValuesMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "flow/WKVariableMgr.h"
#include "manager/WKInstanceManager.h"
#include "security/WKUser.h"
#include "service/WKVariableRequest.h"

namespace {
const char* const kSource = "WKDaemonReconfigService";
const char* const kLabel = "WKRemoveVariableValuesMethod::invoke()";
}  // namespace

void WKRemoveVariableValuesMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                          double) {
    logMessage(kSource, 9, "%s: entered", kLabel);
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    // A missing "scope" without "id", or a missing "varlist", leaves the
    // request unanswered (407).
    WKVariableRequest::Target target = WKVariableRequest::readTarget(in);
    const long id = target.id;
    const std::string& scope = target.scope;
    const std::string& list = target.list;
    int code = WKVariableRequest::run(
        out, kLabel, "WKRemoveVariableValuesMethod::invoke(): unknown eXception",
        [&] {
            if (!target.hasId) {
                WKVariableRequest::checkScopeAccess(user);
                if (!WKVariableMgr::getVariableMgr()->removeAndEraseVariables(scope, list, user)) {
                    throw WKVariableMgr::listRefused(50, list);
                }
            } else if (!target.hasScope) {
                WKInstanceManager::getInstanceManager()->removeVariables(user, id, list);
            } else {
                WKInstanceManager::getInstanceManager()->removeVariables(user, id, scope, list);
            }
        },
        &target.written);
    out.setParam(WKOutParams::RETURN, code);
    logMessage(kSource, 9, "%s: finished", kLabel);
}
