#pragma once

#include <atomic>
#include <cstdio>
#include <list>
#include <memory>
#include <string>

#include "common/Mutex.h"
#include "common/ThreadEx.h"
#include "common/ThreadPool.h"

class WKUpdateMsg;

// Where components hand their update messages. Real-time updates are not
// supported: the manager logs each call and drops the message, but keeps its
// full lifecycle (and its idle thread) because callers everywhere reach it.
class WKUpdateManager {
  public:
    // Throws WKCommonException 1 when the control channel cannot be made.
    static void init();
    // Throws WKCommonException 2 after message 26001 before init.
    static WKUpdateManager* getUpdateManagerService();
    // Marks recovery as done; called after the last recovery step.
    static void recover();
    // Starts the thread; nothing before init.
    static void startup();
    // Stops the thread and deletes the manager; returns at once when the
    // thread never ran.
    static void cleanup();

    // Always 0; the topic and the message are not used.
    int sendUpdate(const std::string& topic, const WKUpdateMsg& message);
    // Whether anything ever reads a message handed over. While it is false a
    // caller may hand over an empty message instead of composing one on a
    // busy path (the call and its log lines stay the same).
    static constexpr bool kReadsMessages = false;

    virtual ~WKUpdateManager();
    WKUpdateManager(const WKUpdateManager&) = delete;
    WKUpdateManager& operator=(const WKUpdateManager&) = delete;

  private:
    WKUpdateManager();
    // The thread body: waits in 5-second steps until stopped.
    void _sendUpdate();

    std::list<WKUpdateMsg*> m_queue;
    Mutex m_lock;
    bool m_connected = false;
    FILE* m_pipe = nullptr;
    std::unique_ptr<ThreadPool> m_pool;
    ThreadEx m_control;
    std::atomic<bool> m_stop{false};
    // True until a thread is started, so that cleanup never waits for one
    // that does not exist.
    std::atomic<bool> m_threadEnded{true};
};
