#pragma once

#include <ctime>

#include "common/Mutex.h"

// The one process-wide time lock: every conversion of the C library's time
// functions in this program runs under it, because those functions share state.
class WKSystemSyncMgr {
  public:
    virtual ~WKSystemSyncMgr() = default;

    static void init();
    static WKSystemSyncMgr* getSystemSyncMgr();

    static size_t strftime(char* buffer, size_t size, const char* format, const struct tm* tm);
    static time_t mktime(struct tm* tm);
    static char* ctime(const time_t* t, char* buffer);
    static struct tm* gmtime(const time_t* t, struct tm* out);
    static struct tm* localtime(const time_t* t, struct tm* out);

    Mutex& lock() { return m_lock; }

  private:
    WKSystemSyncMgr() = default;
    Mutex m_lock;
};

// Holds the time lock for one C library call.
class WKSystemSyncGuard {
  public:
    WKSystemSyncGuard();
    virtual ~WKSystemSyncGuard();
    WKSystemSyncGuard(const WKSystemSyncGuard&) = delete;
    WKSystemSyncGuard& operator=(const WKSystemSyncGuard&) = delete;
};
