#include "service/WKGetFlowVersionHistoryMethod.h"

#include "common/WKException.h"
#include "common/logMessage.h"
#include "daemon/WKInParams.h"
#include "daemon/WKOutParams.h"
#include "security/WKUser.h"

void WKGetFlowVersionHistoryMethod::invoke(WKInParams& in, WKOutParams& out, WKUser* caller,
                                           double) {
    std::string name;
    in.getParam("flowName", name);
    std::list<WKFlowVersion> versions;
    const int result = m_scheduler->getFlowVersionHistory(*caller, name, versions);
    if (result == 0) {
        out.setParam("flowVersionHistory", versions);
    }
    out.setParam(WKOutParams::RETURN, result);
}
