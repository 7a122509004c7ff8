#include "service/WKQueryFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKQueryFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string name;
    in.getParam("flowName", name);
    Ref<WKFlow> flow;
    const int result = m_scheduler->queryFlow(*caller, name, flow);
    if (result == 0) {
        out.setParam("flow", flow);
    }
    out.setParam(WKOutParams::RETURN, result);
}
