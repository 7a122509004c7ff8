#pragma once

class WKPseudoFlowDef;

// Writes the summary record of one flow definition into the element its writer is bound to.
class WKPseudoFlowDefSerializer {
  public:
    virtual ~WKPseudoFlowDefSerializer() = default;
    virtual void serialize(const WKPseudoFlowDef& flow) = 0;
};
