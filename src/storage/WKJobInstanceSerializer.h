#pragma once

#include "common/Ref.h"

class WKJobInstance;

// Writes one job instance into the element its writer is bound to.
class WKJobInstanceSerializer {
  public:
    virtual ~WKJobInstanceSerializer() = default;
    virtual void serialize(const Ref<WKJobInstance>& instance) = 0;
};
