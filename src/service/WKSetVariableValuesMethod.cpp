#include "service/WKSetVariableValuesMethod.h"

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
}

void WKSetVariableValuesMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    logMessage(kSource, 7, "WKSetVariableValuesMethod::invoke, entered");
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    // A missing "scope" without "id", or a missing "varlist", leaves the
    // request unanswered (407).
    WKVariableRequest::Target target = WKVariableRequest::readTarget(in);
    const long id = target.id;
    const std::string& scope = target.scope;
    const std::string& list = target.list;
    if (!target.hasId) {
        logMessage(kSource, 9, "WKSetVariableValuesMethod::invoke: scope=<%s> varList=<%s>",
                   scope.c_str(), list.c_str());
    } else if (!target.hasScope) {
        logMessage(kSource, 9, "WKSetVariableValuesMethod::invoke set Flow: id=%ld varList=%s ", id,
                   list.c_str());
    } else {
        logMessage(kSource, 9,
                   "WKSetVariableValuesMethod::invoke set Subflow/Flowarray: id=%ld scope=%s "
                   "varList=%s ",
                   id, scope.c_str(), list.c_str());
    }
    int code = WKVariableRequest::run(
        out, "WKSetVariableValuesMethod::invoke()",
        "WKSetVariableValuesMethod::invoke (): unknown eXception",
        [&] {
            if (!target.hasId) {
                WKVariableRequest::checkScopeAccess(user);
                if (!WKVariableMgr::getVariableMgr()->addAndStoreVariables(scope, list, user)) {
                    throw WKVariableMgr::listRefused(51, list);
                }
            } else if (!target.hasScope) {
                WKInstanceManager::getInstanceManager()->setVariables(user, id, list);
            } else {
                bool submissionForm = false;
                try {
                    in.getParam("isSubmissionForm", submissionForm);
                } catch (const WKException& e) {
                    logMessage(kSource, 9, "The parameter isSubmissionForm is not found (%d).",
                               e.getCode());
                    submissionForm = false;
                }
                WKInstanceManager::getInstanceManager()->setItemVariables(user, id, scope, list,
                                                                          submissionForm);
            }
        },
        &target.written);
    out.setParam(WKOutParams::RETURN, code);
    logMessage(kSource, 9, "WKSetVariableValuesMethod::invoke, finished");
}
