#pragma once

#include <semaphore.h>

#include <atomic>
#include <deque>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "common/Thread.h"
#include "common/ThreadInfoImplBase.h"

// A fixed number of workers fed from a first-in first-out queue of tasks. Tasks
// start in the order they were added; with more than one worker they may run
// side by side and end in any order. No task ever runs under the pool lock.
class ThreadPool {
  public:
    explicit ThreadPool(int size);
    // Drains the queue and ends every worker before the pool goes away.
    virtual ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    void addTask(const Ref<ThreadInfoImplBase>& task);
    bool isEmpty();
    // Drops every queued task unrun; a task already running is not touched.
    void removeAllTasks();
    // Waits until the queue has drained, then ends the workers. The pool takes
    // no tasks afterwards. Must not be called from one of the pool's own tasks.
    void shutdown();

    // The general pool for background work, made once at start-up.
    static void initThreadPool(int size);
    static ThreadPool* getThreadPool();
    static void cleanupThreadPool();
    // The general pool's size: QN_GENERAL_THREADS, or 13 when it is missing,
    // not a number or 0.
    static int generalPoolSize();

  private:
    friend class ThreadPoolThread;

    void startThreads(int count);
    // The worker loop.
    void wait();
    void waitSemaphore();

    Mutex m_lock;
    std::deque<Ref<ThreadInfoImplBase>> m_queue;
    sem_t m_sem;
    std::vector<Ref<Thread>> m_workers;
    // Raised by each worker as the very last thing it does with the pool, so
    // once it reaches m_size the pool may be destroyed.
    std::atomic<int> m_finished{0};
    // Workers whose thread actually started; a thread that could not be
    // created never counts itself finished and so is not waited for.
    std::atomic<int> m_size{0};
    std::atomic<bool> m_stop{false};
};
