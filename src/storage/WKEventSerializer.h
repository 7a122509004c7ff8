#pragma once

#include "common/Ref.h"

class WKEvent;

// Writes one received event with its definition into the element its writer is bound to.
class WKEventSerializer {
  public:
    virtual ~WKEventSerializer() = default;
    virtual void serialize(const Ref<WKEvent>& event) = 0;
};
