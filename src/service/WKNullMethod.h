#pragma once

#include "service/WKAccessServiceMethod.h"

// Answers WK_Null: does nothing and succeeds.
class WKNullMethod final : public WKAccessServiceMethod {
  public:
    explicit WKNullMethod(WKAccessService* service) : WKAccessServiceMethod("WK_Null", service) {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
