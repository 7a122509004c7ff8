#include "service/WKSetUpdateTypeMethod.h"

#include <optional>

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
    std::optional<WKException> refusal;
    const int code = m_scheduler->setUpdateType(*caller, item, target, type, now, &refusal);
    if (refusal) {
        out.setParam(WKOutParams::ERROR_MESSAGES, *refusal);
    }
    out.setParam(WKOutParams::RETURN, code);
}
