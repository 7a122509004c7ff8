#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "common/Gate.h"
#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/ThreadEx.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"

// Runs registered thread tasks every so many seconds on one timer thread, so
// that components needing a periodic pass do not each keep a timer of their
// own. Methods run one after the other; a long one delays the rest. The
// snapshot service pauses the manager for the length of every snapshot.
//
// Periods count in units of a second. The unit is a setting so that a test
// can run many periods in a moment instead of waiting whole seconds; the
// timer itself counts milliseconds, so no fraction of a pass is lost.
class WKPeriodicManager {
  public:
    static void init();
    // Throws WKCommonException code 2 when init was never called.
    static WKPeriodicManager* getPeriodicManager();
    // Starts the timer thread; does nothing before init or after cleanup.
    static void start();
    // Ends the timer thread and waits for it. The manager stays, inert.
    static void cleanup();
    // Cleans up and deletes the manager, for the end of the process.
    static void destroy();

    // The first call comes one period after registration; a negative period
    // counts as 0, which means every pass. A null task is refused.
    void registerMethod(const std::string& name, const Ref<ThreadInfoImplBase>& task, long period);
    // Removes the first method of that name only.
    void unregisterMethod(const std::string& name);
    // Returns once no method runs; none starts until resume.
    void pause();
    void resume();
    // Whether a pause or a stop waits for the running method: one that goes
    // on for a while asks, and gives the thread back.
    bool pauseOrStopAsked() const { return m_paused.load() || m_stop.load(); }

    static constexpr long kDefaultUnitMilliseconds = 1000;
    // How often a stop looks whether the body has ended.
    static constexpr long kStopLookMs = 10;
    // The length of one period unit; applies to the methods registered
    // afterwards. A value of 0 or less is ignored.
    void setUnitMilliseconds(long milliseconds);
    long getUnitMilliseconds() const { return m_unitMilliseconds.load(); }

    virtual ~WKPeriodicManager();
    WKPeriodicManager(const WKPeriodicManager&) = delete;
    WKPeriodicManager& operator=(const WKPeriodicManager&) = delete;

  private:
    struct MethodRecord {
        std::string name;
        int64_t period = 0;     // milliseconds
        int64_t remaining = 0;  // milliseconds; below 0 when the method is late
        Ref<ThreadInfoImplBase> task;
        uint64_t id = 0;  // finds the record again after its task ran unlocked
    };

    WKPeriodicManager();

    void startBody();
    void stopBody();
    // The timer body.
    void invokeMethods();
    void runPasses();
    void runDueMethods(int64_t waited);
    // false when the manager is stopping and no method may start.
    bool passGate();
    // How long pause and cleanup sleep between looks at the timer thread:
    // one unit, at most a second.
    void sleepOneLook() const;

    std::list<MethodRecord> m_methods;
    // Guards the list, so a method may be registered or removed at any time.
    Mutex m_lock;
    std::unique_ptr<ThreadPool> m_pool;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stopped{true};
    ThreadEx m_control;
    std::atomic<bool> m_idle{true};
    Gate m_gate;
    // Set before the gate closes, so that a timer thread already past the gate
    // sees the pause before it marks itself busy and steps back.
    std::atomic<bool> m_paused{false};
    uint64_t m_nextId = 0;
    std::atomic<long> m_unitMilliseconds{kDefaultUnitMilliseconds};
};
