#pragma once

#include <string>

#include "daemon/WKServiceMethod.h"

class WKCalendarService;

// The base of the calendar requests: each checks the caller's rights with
// the service's access rule and works through the calendar cache and the
// registered calendar storage, whose locks are all it relies on.
class WKCalendarServiceMethod : public WKServiceMethod {
  public:
    WKCalendarServiceMethod(const std::string& name, WKCalendarService* service)
        : WKServiceMethod(name), m_service(service) {}

  protected:
    static constexpr const char* kSource = "WKCalendarService";

    WKCalendarService* m_service;
};
