#pragma once

#include "service/WKManualMethod.h"

// Answers WK_AckManualJob: completes the waiting manual job "name" of the
// flow instance "flowid" with "description" and "exitcode" (0 when absent);
// "return" is the manual job manager's answer.
class WKAckManualJobMethod final : public WKManualMethod {
  public:
    WKAckManualJobMethod() : WKManualMethod("WK_AckManualJob") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
