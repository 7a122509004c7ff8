#pragma once

#include <string>

#include "daemon/WKServiceMethod.h"

class WKCalendarUIService;

// The base of the requests that show which days a calendar gives.
class WKCalendarUIServiceMethod : public WKServiceMethod {
  public:
    WKCalendarUIServiceMethod(const std::string& name, WKCalendarUIService* service)
        : WKServiceMethod(name), m_service(service) {}

  protected:
    static constexpr const char* kSource = "WKCalendarUIService";

    WKCalendarUIService* m_service;
};
