#pragma once

#include <functional>

// The fixed order in which the daemon sets itself up, recovers, starts and shuts
// down. The daemon frame owns the order and writes its own step log lines; the
// subsystems above it (the engine, the services) hand in what each step does for
// them through one registration function called by main. A slot left empty is a
// step whose subsystem is not part of this build.
class WKStartupSlots final {
  public:
    enum Slot {
        // Set-up, in initApp after the configuration and the listening socket.
        CREATE_ADMIN_MANAGER,  // administrators (before the identity switch)
        CREATE_TIMER,          // the timer singleton
        CREATE_CLUSTER_INFO,   // cluster membership
        CREATE_ARM,            // response-time measurement
        START_SIGNAL_HANDLER,  // the signal thread
        CREATE_NOTIFICATION_AGENTS,
        // The execution monitors' port, beside the request port: a daemon that
        // cannot have it does not start.
        OPEN_MONITOR_PORT,
        CREATE_HOUSEKEEPING,  // the daemon's house-keeping object
        CREATE_VARIABLE_MANAGER,
        CREATE_STORAGES,  // flow and flow-instance storages
        CREATE_HISTORY_LOG,
        TAKE_LOCK_FILE,
        CREATE_BATCH_CONFIG,  // batch configuration queries
        CREATE_EAUTH_MANAGERS,
        CREATE_ENGINE_MANAGERS,  // switchboard, scheduler, flow manager, handler managers
        CREATE_EVENT_GENERATORS,
        CREATE_EXECUTION_AGENTS,
        CREATE_LATE_COMPONENTS,  // mailer, snapshot service, update manager, ticket renewal
        // Recovery: ten logged steps and the work between them.
        RECOVER_SNAPSHOT_SERVICE,
        RECOVER_FLOW_CACHE,
        RECOVER_FLOW_INSTANCE_CACHE,
        RECOVER_USER_VARIABLES,
        RECOVER_MAILER,
        RECOVER_EXCEPTION_HANDLERS,
        RECOVER_FLOW_MANAGER,
        RECOVER_SCHEDULER,
        RECOVER_INSTANCE_MANAGER,
        RECOVER_EVENT_SWITCHBOARD,
        WAIT_EVENT_QUEUE_EMPTY,  // blocks until the switchboard has delivered everything
        RECOVER_EVENT_GENERATORS,
        RECOVER_AGENTS,  // update manager and notification agents
        // Start of operation.
        REGISTER_PERIODIC_TASKS,  // house-keeping and the administrator refresh
        START_COMPONENTS,         // variables, flow manager, scheduler, mailer, reruns
        START_EXECUTION_MONITOR,
        START_GENERATORS_AND_AGENTS,
        REGISTER_SERVICES,  // the client request services
        START_SNAPSHOT_SCHEDULE,
        START_UPDATE_MANAGER,
        BUILD_ACCESS_TABLES,  // run before recovery: restored instances check access
        WRITE_STARTUP_RECORD,
        // Shutdown, before the foundation is taken apart.
        SHUTDOWN_SNAPSHOT,  // the last snapshot
        SHUTDOWN_ENGINE,    // everything the engine created, in its order
        SHUTDOWN_LATE,      // records and the lock file
        SLOT_COUNT
    };

    using Step = std::function<void()>;

    // Appends a step to a slot; a slot may hold several, run in the order added.
    static void add(Slot slot, Step step);
    // Runs a slot's steps in order; an exception leaves the caller.
    static void run(Slot slot);
    static bool isFilled(Slot slot);
    // Forgets every step (tests build several daemons in one process).
    static void clear();
};
