#pragma once

#include "common/Ref.h"
#include "instance/WKActivityExceptionWatch.h"

class WKFlowInstance;

// The flow exception generator ("flow_except") as the controller sees it: an
// activity watch that also brings restored instances up to date.
class WKFlowExceptionWatch : public virtual WKActivityExceptionWatch {
  public:
    // Brings a restored instance's record up to its stored state.
    virtual void updateFlowInstance(const Ref<WKFlowInstance>& instance) = 0;
};
