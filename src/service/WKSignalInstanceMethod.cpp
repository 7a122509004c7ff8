#include "service/WKSignalInstanceMethod.h"

#include <cstdint>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKSignalInstanceMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    int64_t id = 0;
    in.getParam("id", id);
    int signal = 0;
    in.getParam("signalId", signal);
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    int code = runHandled(Handlers::kSignal,
                          [&] { m_service->signalInstance_(user, static_cast<long>(id), signal); });
    out.setParam(WKOutParams::RETURN, code);
}
