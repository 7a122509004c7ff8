#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <thread>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/ThreadEx.h"
#include "trigger/WKFileEventDef.h"

class WKEvent;

// Watches the registered file conditions by polling: one thread lets every
// definition look at the file system each QN_FILEAGENT_SENSITIVITY seconds
// and publishes the file events they made through the switchboard. One agent
// per process, from the file event generator's construction to its cleanup.
//
// Definitions are registered by their id, so copies that share an id share
// one registration (and the first one's states). A poll holds the agent's
// lock from the first definition's check to the last: the agent's lock comes
// before a definition's. Events are published after it is let go.
class WKFileAgent final {
  public:
    static void init();
    // WKCommonException 2 (after message 26001) when there is none.
    static WKFileAgent* getFileAgent();
    // Starts the polling thread. WKCommonException 2 without an agent,
    // WKFileException 14008 when the control channel cannot be opened.
    static void startup();
    // Stops the thread, waits for it to finish its poll, and deletes the
    // agent with its registrations. Nothing without an agent.
    static void cleanup();
    static void recover();

    // The settings the arrival check reads: the seconds between polls and
    // whether a file rewritten in place counts as arrived again. The
    // defaults when there is no agent.
    static int sensitivity();
    static bool useTimestamp();

    ~WKFileAgent();
    WKFileAgent(const WKFileAgent&) = delete;
    WKFileAgent& operator=(const WKFileAgent&) = delete;

    void registerEvent(const Ref<WKFileEventDef>& definition);
    // WKCommonException 21 (severity 8) for an id that is not registered.
    void unregisterEvent(const Ref<WKFileEventDef>& definition);
    // One poll: every registered definition checks, in id order, and the
    // events they made are published in that order. A definition whose check
    // fails costs only itself.
    void publishEvents_();
    // The number of registrations of the id (0 when none).
    int getRegistrationCount(int64_t id);

  private:
    struct Registration {
        Ref<WKFileEventDef> definition;
        int count = 0;
    };

    WKFileAgent(int sensitivity, bool useTimestamp);
    // The thread's body.
    void Run();
    void getEventsToPublish_(const Ref<WKFileEventDef>& definition, std::list<Ref<WKEvent>>& events,
                             WKFileEventDef::Listings& listings);

    int m_sensitivity;
    bool m_useTimestamp;
    ThreadEx m_control;
    std::thread m_thread;
    std::map<int64_t, Registration> m_registrations;
    Mutex m_mutex{LockRank::kGenerator};
};
