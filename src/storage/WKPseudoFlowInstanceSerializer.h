#pragma once

class WKPseudoFlowInstance;

// Writes the summary record of one flow instance into the element its writer is bound to.
class WKPseudoFlowInstanceSerializer {
  public:
    virtual ~WKPseudoFlowInstanceSerializer() = default;
    virtual void serialize(const WKPseudoFlowInstance& instance) = 0;
};
