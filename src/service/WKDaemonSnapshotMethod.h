#pragma once

#include "daemon/WKServiceMethod.h"

// Answers WK_Snapshot: queues a snapshot at once.
class WKDaemonSnapshotMethod final : public WKServiceMethod {
  public:
    WKDaemonSnapshotMethod() : WKServiceMethod("WK_Snapshot") {}
    void invoke(WKInParams& in, WKOutParams& out, WKUser* caller, double clientVersion) override;
};
