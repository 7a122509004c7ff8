#include "service/WKGetFlowArrayInstanceInfoMethod.h"

#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "instance/WKFlowInstance.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"

void WKGetFlowArrayInstanceInfoMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                              double) {
    std::string arrayName;
    in.getParam("arrayName", arrayName);
    int index = 0;
    in.getParam("index", index);
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    Ref<WKFlowInstance> instance;
    int code = runHandled(Handlers::kPlain, [&] {
        m_service->getFlowArrayInstanceInfo_(user, arrayName, index, instance);
    });
    if (code == 0) {
        out.setParam("flowInstance", instance);
    }
    out.setParam(WKOutParams::RETURN, code);
}
