#include "service/WKSuspendInstanceMethod.h"

#include <cstdint>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKSuspendInstanceMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const int64_t id = readId(in);
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    int code = runHandled(Handlers::kMapped,
                          [&] { m_service->suspendInstance_(user, static_cast<long>(id)); });
    out.setParam(WKOutParams::RETURN, code);
}
