#include "service/WKGetVariableValuesMethod.h"

#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "flow/WKVariableMgr.h"
#include "service/WKVariableRequest.h"

// Any authenticated caller may read any scope.
void WKGetVariableValuesMethod::invoke(WKInParams& in, WKOutParams& out, WKUser*, double) {
    logMessage("WKDaemonReconfigService", 9, "WKGetVariableValuesMethod::invoke, entered");
    std::string scope;
    in.getParam("scope", scope);
    int code = WKVariableRequest::run(
        out, "WKGetVariableValuesMethod::invoke()",
        "WKGetVariableValuesMethod::invoke (): unknown eXception", [&] {
            WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
            out.setParam("variables", variables->substituteVariablesInMap(
                                          scope, variables->getVariableValues(scope)));
        });
    out.setParam(WKOutParams::RETURN, code);
    logMessage("WKDaemonReconfigService", 9, "WKGetVariableValuesMethod::invoke, finished");
}
