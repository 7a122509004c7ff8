#pragma once

#include "daemon/WKServiceMethod.h"

// The base of the server information methods; it keeps only the request name.
class WKServerInfoMethod : public WKServiceMethod {
  public:
    using WKServiceMethod::WKServiceMethod;
};
