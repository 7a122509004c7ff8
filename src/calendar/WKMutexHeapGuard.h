#pragma once

#include <string>

#include "calendar/WKMutexHeap.h"

// Holds the lock of a name in a WKMutexHeap for a scope, in reader (0) or
// writer (1) mode. A null heap neither locks nor unlocks.
class WKMutexHeapGuard {
  public:
    WKMutexHeapGuard(WKMutexHeap* heap, const std::string& name, int mode);
    virtual ~WKMutexHeapGuard();
    WKMutexHeapGuard(const WKMutexHeapGuard&) = delete;
    WKMutexHeapGuard& operator=(const WKMutexHeapGuard&) = delete;

  private:
    WKMutexHeap* m_heap;
    std::string m_name;
    int m_mode;
};
