#pragma once

#include "service/WKJobServiceMethod.h"

// Answers WK_RunJobArrayInstance: runs a job array of an instance by hand, all of it or only its
// exited elements.
class WKRunJobArrayMethod final : public WKJobServiceMethod {
  public:
    explicit WKRunJobArrayMethod(WKJobService* service)
        : WKJobServiceMethod("WK_RunJobArrayInstance", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
