#include "service/WKGetInstanceInfoMethod.h"

#include <cstdint>

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "instance/WKFlowInstance.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKGetInstanceInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    const int64_t id = readId(in);
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    Ref<WKFlowInstance> instance;
    int code = runHandled(Handlers::kPlain, [&] {
        m_service->getInstanceInfo_(user, static_cast<long>(id), instance);
    });
    if (code == 0) {
        out.setParam("flowInstance", instance);
    }
    out.setParam(WKOutParams::RETURN, code);
}
