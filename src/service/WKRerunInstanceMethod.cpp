#include "service/WKRerunInstanceMethod.h"

#include <cstdint>
#include <string>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKRerunInstanceMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    const int64_t id = readId(in);
    std::string variables;
    in.getParam("variableList", variables);
    bool startPointsOnly = false;
    in.getParam("startPointsOnly", startPointsOnly);
    if (refuseVariableList(variables, out)) {
        return;
    }
    std::string error;
    const int code = runRerunHandled(
        [&] { m_service->rerunInstance_(user, static_cast<long>(id), variables, startPointsOnly); },
        error);
    out.setParam(WKOutParams::RETURN, code);
    // Empty on success; a refusal without the engine's text gets the one
    // every refusal gets.
    if (code == 0 || !error.empty()) {
        out.setParam(WKOutParams::ERROR_MESSAGES, error);
    }
}
