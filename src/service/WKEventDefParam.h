#pragma once

#include <string>

#include "common/Ref.h"

class WKEventDef;
class WKInParams;

// The event definition a request carries in one element: the generator named
// by its attribute "GeneratorType" reads the element's text, and the
// element's other attributes become the definition's. A missing element or
// an unknown generator throws while the parameters are read.
Ref<WKEventDef> readEventDefParam(WKInParams& in, const std::string& name);
