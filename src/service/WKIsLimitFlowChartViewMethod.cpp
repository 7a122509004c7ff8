#include "service/WKIsLimitFlowChartViewMethod.h"

#include "security/WKAdminMgr.h"

void WKIsLimitFlowChartViewMethod::invoke(WKInParams&, WKOutParams& out, WKUser*, double) {
    answerSwitch(out, WKAdminMgr::getAdminMgr()->isLimitFlowChartView());
}
