#include "common/Thread.h"

#include <cxxabi.h>
#include <pthread.h>

#include <cerrno>
#include <memory>

#include "common/ThreadPool.h"
#include "common/logMessage.h"

namespace {

constexpr size_t kStackSize = 1048576;

extern "C" void* threadStart(void* arg) {
    // The reference taken by startThread; released when the body is done.
    std::unique_ptr<Ref<Thread>> holder(static_cast<Ref<Thread>*>(arg));
    try {
        (*holder)->run();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        // A body that throws simply ends its thread.
    }
    return nullptr;
}

}  // namespace

void Thread::CreateThread(const Ref<Thread>& thread) {
    // Failure is logged by startThread; callers of this form do not retry.
    (void)startThread(thread);
}

bool Thread::startThread(const Ref<Thread>& thread) {
    if (!thread) {
        return false;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, kStackSize);
    if (pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) == EOPNOTSUPP) {
        logMessage("Thread", LOG_DEBUG2, "Threads running in Process scope.");
    } else {
        logMessage("Thread", LOG_DEBUG2, "Threads running in System scope.");
    }
    // Nothing joins our threads: detached, they leave nothing behind when they end.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);

    std::unique_ptr<Ref<Thread>> holder(new Ref<Thread>(thread));
    pthread_t id;
    int rc = pthread_create(&id, &attr, threadStart, holder.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        logMessage("Thread", 3, "Thread::CreateThread: pthread_create() error %d", rc);
        return false;
    }
    holder.release();  // now the new thread's
    return true;
}

void ThreadPoolThread::run() {
    m_pool->wait();
}
