// The library's own time(): every call of time() in the program comes here.
#include "batchlib/base/timeSource.h"

#include <sys/time.h>

#include <atomic>

namespace {
std::atomic<int> g_timeMode{0};
std::atomic<vyTimeSource_> g_timeSource{nullptr};
}  // namespace

void setTimeMode(int mode) {
    g_timeMode.store(mode);
}

int getTimeMode(void) {
    return g_timeMode.load();
}

void setTimeSource(vyTimeSource_ source) {
    g_timeSource.store(source);
}

time_t systemTime_(time_t* out) {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    time_t now = static_cast<time_t>(tv.tv_sec);
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

time_t timeFromSource_(time_t* out) {
    vyTimeSource_ source = g_timeSource.load();
    if (source != nullptr) {
        return source(out);
    }
    return systemTime_(out);
}

extern "C" time_t time(time_t* out) noexcept {
    time_t now = getTimeMode() == 1 ? timeFromSource_(out) : systemTime_(nullptr);
    if (out != nullptr) {
        *out = now;
    }
    return now;
}
