#include "common/WKRunOrder.h"

#include <atomic>
#include <chrono>

namespace {
std::atomic<int64_t> g_last{0};
thread_local int64_t t_applying = 0;

int64_t clockMicros() {
    // The real clock, not the daemon's notion of the time (which a test may
    // hold still): the marks only have to grow.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}
}  // namespace

int64_t WKRunOrder::next() {
    const int64_t now = clockMicros();
    int64_t last = g_last.load();
    int64_t mark = 0;
    do {
        mark = now > last ? now : last + 1;
    } while (!g_last.compare_exchange_weak(last, mark));
    return mark;
}

void WKRunOrder::observe(int64_t mark) {
    int64_t last = g_last.load();
    while (mark > last && !g_last.compare_exchange_weak(last, mark)) {
    }
}

int64_t WKRunOrder::now() {
    return t_applying > 0 ? t_applying : next();
}

WKRunOrder::Applying::Applying(int64_t mark) : m_outer(t_applying) {
    // What an event sets off stands where the event does.
    if (m_outer == 0) {
        t_applying = mark;
    }
}

WKRunOrder::Applying::~Applying() {
    t_applying = m_outer;
}
