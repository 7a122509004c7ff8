#pragma once

#include "daemon/WKServiceMethod.h"

// The base of the other-batch configuration method; it keeps only the request name.
class WKOtherBatchCfgMethod : public WKServiceMethod {
  public:
    using WKServiceMethod::WKServiceMethod;
};
