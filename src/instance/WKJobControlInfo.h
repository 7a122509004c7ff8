#pragma once

#include "common/Ref.h"

class WKFlowInstance;

// What a controller keeps about a job or job array that a user runs alone,
// outside the flow: the subscription that follows the run and the top-level
// instance to mark complete when the run ends.
class WKJobControlInfo {
  public:
    // After a manual completion, in place of a subscription.
    static constexpr int kManuallyCompleted = -100;

    WKJobControlInfo();
    virtual ~WKJobControlInfo();
    WKJobControlInfo(const WKJobControlInfo&) = delete;
    WKJobControlInfo& operator=(const WKJobControlInfo&) = delete;

    // 0 while nothing is run alone; above 0 while the run is followed.
    int m_subscriptionId = 0;
    Ref<WKFlowInstance> m_rootFlowInstance;
};
