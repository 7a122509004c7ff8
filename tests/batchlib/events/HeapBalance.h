#pragma once

#include <cstddef>
#include <ctime>

#include "batchlib/events/eventRec.h"

extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

// The bytes the sanitizer's allocator holds, where a sanitizer is linked:
// releasing a record must give back exactly what building it took. The
// leak checker is off for the tests, so this is how a missed block shows.
class HeapBalance {
  public:
    // What is made once on first use stays: the C library's time zone (a
    // copy stamps a time) and the library's type table are made here first.
    HeapBalance() : m_start((tzset(), (void)isJobEventType_(0), now())) {}
    static bool available() { return __sanitizer_get_current_allocated_bytes != nullptr; }
    // Bytes still held since the balance was made.
    long held() const { return static_cast<long>(now()) - static_cast<long>(m_start); }

  private:
    static size_t now() { return available() ? __sanitizer_get_current_allocated_bytes() : 0; }
    size_t m_start;
};
