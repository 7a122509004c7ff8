#pragma once

#include "common/Ref.h"

class WKFlowInstance;

// Writes the report of one flow instance into the element its writer is bound to.
class WKFlowInstanceSerializer {
  public:
    virtual ~WKFlowInstanceSerializer() = default;
    virtual void serialize(const Ref<WKFlowInstance>& instance) = 0;
};
