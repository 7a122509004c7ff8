#pragma once

// The states the instances of flows and jobs go through, the words of the
// events and the stored instances alike.

// The states of a flow instance (and of a flow array).
struct WKFlowState {
    enum : int {
        Waiting = 0,
        Running = 1,
        Done = 2,
        Exit = 3,
        Killed = 4,
        Suspended = 5,
        WaitSuspended = 6,
    };
};

// The states of a job instance. A job is complete in Done or Exit, and in
// Killed once the batch system no longer knows it.
struct WKJobState {
    enum : int {
        Unknown = 0,
        Initializing = 1,
        Suspended = 2,
        Waiting = 3,
        WaitSuspended = 4,
        Running = 5,
        RunSuspended = 6,
        Done = 7,
        Killed = 8,
        Exit = 9,
    };
};
