#include "service/WKSetUpdateTypeMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKSetUpdateTypeMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    std::string item;
    std::string target;
    std::string type;
    bool now = false;
    in.getParam("itemName", item);
    in.getParam("targetFlowDefName", target);
    in.getParam("newUpdateType", type);
    in.getParam("updateNow", now);
    out.setParam(WKOutParams::RETURN, m_scheduler->setUpdateType(*caller, item, target, type, now));
}
