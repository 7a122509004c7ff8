#include "service/WKGetPseudoFlowsMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetPseudoFlowsMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string filter;
    try {
        in.getParam("filter", filter);
    } catch (const WKParamException&) {
    }
    std::list<WKPseudoFlowDef> flows;
    const int result = m_scheduler->getPseudoFlows(*caller, flows, filter);
    if (result == 0) {
        out.setParam("pseudoFlowDef", flows);
    }
    out.setParam(WKOutParams::RETURN, result);
}
