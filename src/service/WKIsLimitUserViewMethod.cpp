#include "service/WKIsLimitUserViewMethod.h"

#include "security/WKAdminMgr.h"

void WKIsLimitUserViewMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    answerSwitch(out, WKAdminMgr::getAdminMgr()->isLimitUserView());
}
