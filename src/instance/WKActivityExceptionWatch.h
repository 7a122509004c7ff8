#pragma once

#include <string>

#include "common/Referable.h"
#include "instance/WKEventState.h"

// What the controller asks of the exception generators that watch sub-flows
// ("flow_except") and flow arrays ("flowarray_except") as a whole. They sit
// above the instances: the controller finds them by those names and reaches
// them through this.
class WKActivityExceptionWatch : public virtual Referable {
  public:
    virtual ~WKActivityExceptionWatch() = default;

    // Enters the activity's calendar dependencies (watched for Misschedule
    // under "And") and the link nodes whose Misschedule it shares.
    virtual void registerActivity(const std::string& activity, const WKEventStateList* dependencies,
                                  const std::string& combineType) = 0;
    // Forgets everything of the activity: its watches, timers and links.
    virtual void unregisterActivity(const std::string& activity) = 0;
};
