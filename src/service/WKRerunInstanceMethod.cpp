#include "service/WKRerunInstanceMethod.h"

#include <cstdint>
#include <exception>
#include <string>

#include "common/WKException.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKRerunInstanceMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    int64_t id = 0;
    in.getParam("id", id);
    std::string variables;
    in.getParam("variableList", variables);
    bool startPointsOnly = false;
    in.getParam("startPointsOnly", startPointsOnly);
    int code = 0;
    std::string error;
    try {
        m_service->rerunInstance_(user, static_cast<long>(id), variables, startPointsOnly);
    } catch (const WKEngineException& e) {
        e.log();
        code = e.getCode();
        error = e.getText();
    } catch (...) {
        // Every other failure is answered as the plain handlers answer it.
        const std::exception_ptr failure = std::current_exception();
        code = runHandled(Handlers::kPlain, [&] { std::rethrow_exception(failure); });
    }
    out.setParam(WKOutParams::RETURN, code);
    out.setParam(WKOutParams::ERROR_MESSAGES, error);
}
