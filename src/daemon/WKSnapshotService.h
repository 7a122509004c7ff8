#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "common/Gate.h"
#include "daemon/WKSnapshotSchedule.h"

class WKSnapshotable;

// Saves the state files of every registered component together, in two
// phases: every component prepares, and only when all have prepared does each
// commit; when one fails, the ones that prepared abort. The marker files
// "snapshot.prepare" and "snapshot.commit" under QN_WORK_DIR "/system/" record
// how far a snapshot got, so that the next start finishes or abandons one that
// was interrupted. The service also keeps the daemon's system state.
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
    // Whether the daemon is stopping: from the moment its shutdown sets the
    // state to 10, through the last snapshot (state 6 meanwhile), on. Work
    // whose start the restart makes anyway (the further elements of a flow
    // array) is not started from then on: the last snapshot would wait for
    // its events to be delivered, and a large array's would run to its end.
    static bool isShuttingDown();
    // The stop's last snapshot has this long: a daemon given seconds to stop
    // (a service manager kills it after its time) cannot write the state of
    // hundreds of thousands of changed instances first. What the snapshot
    // does not save by then, the next start rebuilds from what is already on
    // the disk (the event log, which an abandoned snapshot leaves whole, and
    // the instance files), as it does after a kill.
    static constexpr std::chrono::seconds kLastSnapshotTime{3};
    // During the stop's last snapshot: when its time is up (false, and the
    // time left as it was, at any other time).
    [[nodiscard]] static bool lastSnapshotDeadline(std::chrono::steady_clock::time_point& until);
    // Whether the stop's last snapshot is running and its time is up.
    [[nodiscard]] static bool isLastSnapshotOverdue();
    // A component whose prepare of the stop's last snapshot could not end in
    // time: message 26655 with its name, and the exception that abandons the
    // snapshot.
    [[noreturn]] static void giveUpLastSnapshot(const std::string& component);

    static void init();
    // Throws WKCommonException 2 when there is no service (after message 26001
    // unless the daemon is shutting down).
    static WKSnapshotService* getSnapshotService();
    // Shutdown: state 10, a last snapshot on the calling thread when the
    // daemon had reached the running state (after any snapshot still running
    // on the pool), the schedule unregistered, the service forgotten.
    static void cleanup();
    // The engine's calendar schedule; none until it is installed.
    static void setSchedule(std::unique_ptr<WKSnapshotSchedule> schedule);

    // Returns when no snapshot is running. Static because the gate outlives
    // the service: a follower woken by the shutdown's last snapshot may still
    // be leaving the wait when the service is deleted.
    static void waitForSnapshot();
    // One snapshot; returns at once when one is already running.
    void systemSnapshot();
    // The first recovery step: aborts the components after an interrupted
    // prepare, commits them after an interrupted commit; then state 4.
    void recover();
    // Subscribes the schedule of QN_DATACAPTURE_TIME; then state 1.
    void startup();
    void parseAndSubscribe(const std::string& text);
    // The schedule's handler: a valid event while the daemon runs queues a
    // snapshot. A null event is one that did not come.
    void processTimeEvent(const WKSnapshotSchedule::Event* event);
    // Pauses the periodic-task manager and hands a snapshot to the general
    // pool, which resumes the manager when the snapshot ends.
    void queueSnapshot();

    // "Daily:0:0%30" and "Sys" of "Daily@Sys:0:0%30"; both empty without "@"
    // or ":".
    static void splitExpression(const std::string& token, std::string& expression,
                                std::string& user);

    const std::string& getPrepareMarker() const { return m_prepareMarker; }
    const std::string& getCommitMarker() const { return m_commitMarker; }

    virtual ~WKSnapshotService() = default;
    WKSnapshotService(const WKSnapshotService&) = delete;
    WKSnapshotService& operator=(const WKSnapshotService&) = delete;

  private:
    WKSnapshotService();

    // The task the general pool runs: a snapshot of the service, if it still exists.
    static void runQueuedSnapshot();
    [[nodiscard]] bool prepareAll(const std::vector<WKSnapshotable*>& list);
    // False when a component failed to commit: the commit marker then stays.
    bool commitAll(const std::vector<WKSnapshotable*>& list);
    void abortAll(const std::vector<WKSnapshotable*>& list, size_t count);
    void endSnapshot(bool shuttingDown);
    void removeMarker(const std::string& path, const char* operation);

    std::string m_systemDir;
    std::string m_prepareMarker;
    std::string m_commitMarker;
};
