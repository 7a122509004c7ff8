#pragma once

#include <vector>

class WKSnapshotable;

// The snapshot service and the daemon's system state. The process-wide parts
// (the component list and the state) exist before the service itself is made.
class WKSnapshotService {
  public:
    enum SystemState {
        STATE_SYSTEM_INIT = 0,
        STATE_SYSTEM_RUNNING = 1,
        STATE_SYSTEM_RECOVERY = 4,
        STATE_SYSTEM_SNAPSHOT = 6,
        STATE_SYSTEM_SHUTDOWN = 10,
    };

    static void registerComponent(WKSnapshotable* component);
    static void unregisterComponent(WKSnapshotable* component);
    // The registered components in registration order.
    static std::vector<WKSnapshotable*> components();

    static int getSystemState();
    static void setSystemState(int state);
    static bool isSnapshotInProgress();
};
