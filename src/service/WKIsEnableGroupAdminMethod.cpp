#include "service/WKIsEnableGroupAdminMethod.h"

#include "security/WKAdminMgr.h"

void WKIsEnableGroupAdminMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    answerSwitch(out, WKAdminMgr::getAdminMgr()->isEnableGroupAdmin());
}
