#include "service/WKSetUpdateTypeMethod.h"

#include <optional>

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

namespace {
// Why no stored flow holds the item: its name names no flow (fewer than
// the two ":" of OWNER:FLOW:ITEM), or the flow it names is not stored.
WKException flowNotFound(const std::string& item) {
    const size_t first = item.find(':');
    const size_t second = first == std::string::npos ? first : item.find(':', first + 1);
    if (second == std::string::npos) {
        return WKSchedulerException(26482, 3) << item;
    }
    return WKSchedulerException(2076, 3) << item.substr(0, second);
}
}  // namespace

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
    } else if (code == 1) {
        out.setRefusal(flowNotFound(item));
    }
    out.setParam(WKOutParams::RETURN, code);
}
