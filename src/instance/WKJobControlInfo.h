#pragma once

#include <atomic>
#include <climits>

#include "common/Ref.h"

class WKFlowInstance;

// What a controller keeps about a job or job array that a user runs alone,
// outside the flow: the subscription that follows the run and the top-level
// instance to mark complete when the run ends.
class WKJobControlInfo {
  public:
    // After a manual completion, in place of a subscription.
    static constexpr int kManuallyCompleted = -100;
    // A run alone taken up again from the stored instance at a start: the
    // instance's own subscriptions follow it, and there is no subscription
    // of the run's own to let go of at its end.
    static constexpr int kCarriedOver = INT_MAX;

    WKJobControlInfo();
    virtual ~WKJobControlInfo();
    WKJobControlInfo(const WKJobControlInfo&) = delete;
    WKJobControlInfo& operator=(const WKJobControlInfo&) = delete;

    // Whether the run has a subscription of its own to let go of.
    bool hasOwnSubscription() const {
        const int id = m_subscriptionId.load();
        return id > 0 && id != kCarriedOver;
    }

    // 0 while nothing is run alone; above 0 while the run is followed. Read
    // without the controller's lock when the instance is stored.
    std::atomic<int> m_subscriptionId{0};
    Ref<WKFlowInstance> m_rootFlowInstance;
};
