#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_IsLimitFlowChartView: whether QN_LIMIT_FLOW_CHART_VIEW is on.
class WKIsLimitFlowChartViewMethod final : public WKAccessServiceMethod {
  public:
    explicit WKIsLimitFlowChartViewMethod(WKAccessService* service)
        : WKAccessServiceMethod("WK_IsLimitFlowChartView", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
