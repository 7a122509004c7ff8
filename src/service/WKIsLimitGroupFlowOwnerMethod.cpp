#include "service/WKIsLimitGroupFlowOwnerMethod.h"

#include "security/WKAdminMgr.h"

void WKIsLimitGroupFlowOwnerMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    answerSwitch(out, WKAdminMgr::getAdminMgr()->isLimitGroupFlowOwner());
}
