#pragma once

#include "common/Ref.h"

class WKFlow;

// Writes one flow definition into the element its writer is bound to.
class WKFlowSerializer {
  public:
    virtual ~WKFlowSerializer() = default;
    virtual void serialize(const Ref<WKFlow>& flow) = 0;
};
