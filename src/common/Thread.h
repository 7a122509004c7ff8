#pragma once

#include "common/Ref.h"
#include "common/Referable.h"

class ThreadPool;

// The body of an operating-system thread. Every thread of the daemon is started
// here, detached and with a 1 MiB stack; nothing ever joins one, so a component
// that must know its thread has ended learns it from the body itself.
class Thread : public Referable {
  public:
    Thread() = default;
    virtual ~Thread() = default;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    virtual void run() = 0;

    // Starts a thread that runs thread->run(). The new thread holds its own
    // reference to the object until the body returns, so the object outlives
    // every thread that runs on it whatever its other owners do.
    static void CreateThread(const Ref<Thread>& thread);
    // The same, telling whether the system thread was created.
    [[nodiscard]] static bool startThread(const Ref<Thread>& thread);
};

// A worker of a ThreadPool: its body is the pool's worker loop.
class ThreadPoolThread final : public Thread {
  public:
    explicit ThreadPoolThread(ThreadPool* pool) : m_pool(pool) {}
    ~ThreadPoolThread() override = default;

    void run() override;

  private:
    ThreadPool* m_pool;  // not owned; the pool outlives the loop (see ThreadPool::shutdown)
};
