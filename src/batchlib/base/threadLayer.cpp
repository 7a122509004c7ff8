#include "batchlib/base/threadLayer.h"

#include <pthread.h>

#include <atomic>

namespace {
std::atomic<int> g_threadSafe{0};
pthread_mutex_t g_sysLogCs;
pthread_once_t g_once = PTHREAD_ONCE_INIT;

void createSysLogCs() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&g_sysLogCs, &attr);
    pthread_mutexattr_destroy(&attr);
}
}  // namespace

void initSysLogLock_(void) {
    pthread_once(&g_once, createSysLogCs);
    g_threadSafe.store(1);
}

int isThreadSafeLib_(void) {
    return g_threadSafe.load();
}

void sysLogLock_(void) {
    if (isThreadSafeLib_()) {
        pthread_mutex_lock(&g_sysLogCs);
    }
}

void sysLogUnlock_(void) {
    if (isThreadSafeLib_()) {
        pthread_mutex_unlock(&g_sysLogCs);
    }
}
