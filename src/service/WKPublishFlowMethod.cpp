#include "service/WKPublishFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKPublishFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string name;
    in.getParam("flowName", name);
    out.setParam(WKOutParams::RETURN, m_scheduler->publishFlow(*caller, name));
}
