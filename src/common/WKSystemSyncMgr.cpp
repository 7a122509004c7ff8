#include "common/WKSystemSyncMgr.h"

#include <atomic>

namespace {
std::atomic<WKSystemSyncMgr*> g_instance{nullptr};

// Objects built during static initialisation (the daemon object among them)
// may already log, and every log line takes the time lock; a creation lock
// made on first use cannot be caught before its own constructor has run.
Mutex& creationLock() {
    static Mutex* lock = new Mutex();
    return *lock;
}
}  // namespace

void WKSystemSyncMgr::init() {
    getSystemSyncMgr();
}

WKSystemSyncMgr* WKSystemSyncMgr::getSystemSyncMgr() {
    WKSystemSyncMgr* mgr = g_instance.load(std::memory_order_acquire);
    if (mgr == nullptr) {
        MutexGuard guard(creationLock());
        mgr = g_instance.load(std::memory_order_relaxed);
        if (mgr == nullptr) {
            mgr = new WKSystemSyncMgr();
            g_instance.store(mgr, std::memory_order_release);
        }
    }
    return mgr;
}

WKSystemSyncGuard::WKSystemSyncGuard() {
    WKSystemSyncMgr::getSystemSyncMgr()->lock().lock();
}

WKSystemSyncGuard::~WKSystemSyncGuard() {
    WKSystemSyncMgr::getSystemSyncMgr()->lock().unlock();
}

size_t WKSystemSyncMgr::strftime(char* buffer, size_t size, const char* format,
                                 const struct tm* tm) {
    WKSystemSyncGuard guard;
    return ::strftime(buffer, size, format, tm);
}

time_t WKSystemSyncMgr::mktime(struct tm* tm) {
    WKSystemSyncGuard guard;
    return ::mktime(tm);
}

char* WKSystemSyncMgr::ctime(const time_t* t, char* buffer) {
    WKSystemSyncGuard guard;
    return ::ctime_r(t, buffer);
}

struct tm* WKSystemSyncMgr::gmtime(const time_t* t, struct tm* out) {
    WKSystemSyncGuard guard;
    return ::gmtime_r(t, out);
}

struct tm* WKSystemSyncMgr::localtime(const time_t* t, struct tm* out) {
    WKSystemSyncGuard guard;
    return ::localtime_r(t, out);
}
