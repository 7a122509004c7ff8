#include "common/ThreadPool.h"

#include <unistd.h>

#include <cerrno>
#include <new>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/logMessage.h"

namespace {

Mutex g_generalLock;
std::atomic<ThreadPool*> g_generalPool{nullptr};

// Counts the worker finished however its loop is left; nothing after it may
// touch the pool, which its owner is then free to delete.
class FinishedGuard final {
  public:
    explicit FinishedGuard(std::atomic<int>& finished) : m_finished(finished) {}
    ~FinishedGuard() {
        logMessage("ThreadPool", LOG_DEBUG3, "ThreadPool::wait(): thread finished");
        m_finished.fetch_add(1);
    }
    FinishedGuard(const FinishedGuard&) = delete;
    FinishedGuard& operator=(const FinishedGuard&) = delete;

  private:
    std::atomic<int>& m_finished;
};

}  // namespace

ThreadPool::ThreadPool(int size) {
    sem_init(&m_sem, 0, 0);
    try {
        startThreads(size);
    } catch (...) {
        // The workers already running still read the pool: end them first.
        shutdown();
        sem_destroy(&m_sem);
        throw;
    }
}

ThreadPool::~ThreadPool() {
    shutdown();
    m_workers.clear();
    sem_destroy(&m_sem);
}

void ThreadPool::startThreads(int count) {
    for (int i = 0; i < count; ++i) {
        Thread* raw = new (std::nothrow) ThreadPoolThread(this);
        if (raw == nullptr) {
            throw WKCommonException(1, 3);
        }
        Ref<Thread> worker(raw);
        if (Thread::startThread(worker)) {
            m_size.fetch_add(1);
        }
        m_workers.push_back(worker);
    }
}

void ThreadPool::addTask(const Ref<ThreadInfoImplBase>& task) {
    {
        MutexGuard guard(m_lock);
        m_queue.push_back(task);
    }
    sem_post(&m_sem);
}

bool ThreadPool::isEmpty() {
    MutexGuard guard(m_lock);
    return m_queue.empty();
}

void ThreadPool::removeAllTasks() {
    std::deque<Ref<ThreadInfoImplBase>> dropped;
    {
        MutexGuard guard(m_lock);
        dropped.swap(m_queue);
    }
    // Released outside the lock: a task's destructor may well use the pool.
}

void ThreadPool::shutdown() {
    // Queued tasks run first; a pool none of whose threads could be started
    // would never drain, and its queue is dropped with the pool.
    while (!isEmpty() && m_finished.load() < m_size.load()) {
        sleep(2);
    }
    m_stop.store(true);
    // A worker needs at most one wake-up to see the stop flag; one running a
    // task sees it when the task ends. The posts are repeated because a worker
    // may swallow a wake-up on its way into the wait; the short pause keeps the
    // loop from spinning while a long task finishes.
    while (m_finished.load() < m_size.load()) {
        sem_post(&m_sem);
        usleep(10000);
    }
}

void ThreadPool::waitSemaphore() {
    while (sem_wait(&m_sem) != 0 && errno == EINTR) {
    }
}

void ThreadPool::wait() {
    FinishedGuard finished(m_finished);
    while (!m_stop.load()) {
        Ref<ThreadInfoImplBase> current;
        try {
            logMessage("ThreadPool", LOG_DEBUG3, "ThreadPool::wait(): calling m_sem.Wait()");
            waitSemaphore();
            logMessage("ThreadPool", LOG_DEBUG3, "ThreadPool::wait(): done m_sem.Wait()");
            MutexGuard guard(m_lock);
            if (!m_queue.empty()) {
                current = m_queue.front();
                m_queue.pop_front();
            } else {
                logMessage("ThreadPool", LOG_DEBUG2, "ThreadPool::wait(): Thread Shutting Down");
            }
        } catch (abi::__forced_unwind&) {
            throw;
        } catch (...) {
            continue;
        }
        if (current) {
            current->execute();
        }
    }
}

void ThreadPool::initThreadPool(int size) {
    MutexGuard guard(g_generalLock);
    if (g_generalPool.load() != nullptr) {
        return;
    }
    ThreadPool* pool = new (std::nothrow) ThreadPool(size);
    if (pool == nullptr) {
        throw WKCommonException(1, 3);
    }
    g_generalPool.store(pool);
}

ThreadPool* ThreadPool::getThreadPool() {
    ThreadPool* pool = g_generalPool.load();
    if (pool == nullptr) {
        throwSingletonMissing("ThreadPool", "ThreadPool::getThreadPool", __LINE__);
    }
    return pool;
}

void ThreadPool::cleanupThreadPool() {
    MutexGuard guard(g_generalLock);
    delete g_generalPool.exchange(nullptr);
}

int ThreadPool::generalPoolSize() {
    return WKSettings::QN_GENERAL_THREADS.value();
}
