#include "service/WKGetMaxUserPriorityMethod.h"

#include "security/WKAdminMgr.h"

void WKGetMaxUserPriorityMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    runQuery(out, "WKGetMaxUserPriorityMethod", [&out] {
        int priority = WKAdminMgr::getAdminMgr()->getMaxUserPriority();
        logMessage(kSource, 9, "WKGetMaxUserPriorityMethod::invoke maxUserPriorityMethod is <%d>",
                   priority);
        out.setParam("maxUserPriority", priority);
    });
}
