#pragma once

#include <string>

#include "daemon/WKServiceMethod.h"
#include "trigger/WKManualJobManager.h"

// The base of the manual job requests: each reads its parameters, asks the
// manual job manager, which checks the caller's rights itself, and answers
// with what it said. Made only while the manager exists: its getter throws
// WKCommonException 2 otherwise, and the service is not made.
class WKManualMethod : public WKServiceMethod {
  public:
    explicit WKManualMethod(const std::string& name)
        : WKServiceMethod(name), m_manager(WKManualJobManager::getManualJobManager()) {}

  protected:
    static constexpr const char* kSource = "WKManualService";

    WKManualJobManager* m_manager;
};
