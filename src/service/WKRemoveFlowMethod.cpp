#include "service/WKRemoveFlowMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKRemoveFlowMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double) {
    int result = 0;
    try {
        std::string name;
        bool force = false;
        in.getParam("flowName", name);
        in.getParam("force", force);
        result = m_scheduler->removeFlow(*caller, name, force);
    } catch (const WKException& e) {
        e.log();
        out.setParam(WKOutParams::ERROR_MESSAGES, e);
        if (dynamic_cast<const WKStorageException*>(&e) != nullptr) {
            result = 5;
        } else if (dynamic_cast<const WKSchedulerException*>(&e) != nullptr &&
                   e.getCode() == 4002) {
            result = 4002;
        } else {
            result = 6;
        }
    } catch (...) {
        result = 6;
    }
    out.setParam(WKOutParams::RETURN, result);
}
