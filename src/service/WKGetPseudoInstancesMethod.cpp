#include "service/WKGetPseudoInstancesMethod.h"

#include <list>

#include "common/WKException.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"
#include "service/WKInstanceManagerService.h"
#include "storage/WKPseudoFlowInstance.h"

void WKGetPseudoInstancesMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string filter;
    try {
        in.getParam("filter", filter);
    } catch (...) {
        // Without a filter everything the caller may see is listed.
        filter.clear();
    }
    WKUser nobody;
    const WKUser& user = caller != nullptr ? *caller : nobody;
    std::list<WKPseudoFlowInstance> instances;
    int code = runHandled(Handlers::kListing,
                          [&] { m_service->getPseudoInstances_(user, filter, instances); });
    if (code == 0) {
        out.setParam("pseudoInstances", instances);
    } else if (code == 8004) {
        // The instance manager names no instance for an empty listing; the
        // client reads which filter matched nothing.
        keepRefusal(filter.empty() ? WKException(27038, 5) : WKException(27037, 5) << filter);
    }
    out.setParam(WKOutParams::RETURN, code);
}
