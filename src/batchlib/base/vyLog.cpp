#include "batchlib/base/vyLog.h"

#include <syslog.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "batchlib/base/threadLayer.h"

int logclass = 0;

namespace {
std::atomic<int> g_logMask{0};
std::atomic<int> g_logDest{0};
}  // namespace

int vy_syslog(int level, const char* format, ...) {
    if (level < 0 || level > 30 || (g_logMask.load() & (1 << level)) == 0) {
        return 0;
    }
    int savedErrno = errno;
    char text[32768];
    va_list args;
    va_start(args, format);
    errno = savedErrno;
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    sysLogLock_();
    if (g_logDest.load() == 2) {
        fprintf(stderr, "%s\n", text);
    } else {
        syslog(level > LOG_DEBUG ? LOG_DEBUG : level, "%s", text);
    }
    sysLogUnlock_();
    errno = savedErrno;
    return 0;
}

void setSyslogMask_(int mask) {
    g_logMask.store(mask);
}

int getLogMask_(void) {
    return g_logMask.load();
}

void setLogDest_(int dest) {
    g_logDest.store(dest);
}

int getLogDest_(void) {
    return g_logDest.load();
}
