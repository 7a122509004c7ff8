#include "service/WKQueryFlowByVersionMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKQueryFlowByVersionMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                        double) {
    std::string name;
    std::string version;
    in.getParam("flowName", name);
    in.getParam("flowVersion", version);
    Ref<WKFlow> flow;
    const int result = m_scheduler->queryFlowByVersion(*caller, name, version, flow);
    if (result == 0) {
        out.setParam("flow", flow);
    }
    out.setParam(WKOutParams::RETURN, result);
}
