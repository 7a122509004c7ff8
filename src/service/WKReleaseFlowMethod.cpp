#include "service/WKReleaseFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKReleaseFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string name;
    in.getParam("flowName", name);
    out.setParam(WKOutParams::RETURN, m_scheduler->releaseFlow(*caller, name));
}
