/*
 * Locks on construction and unlocks on destruction, with its own copy of name and mode so both
 * pick the same lock.
 */
#include "calendar/WKMutexHeapGuard.h"

WKMutexHeapGuard::WKMutexHeapGuard(WKMutexHeap* heap, const std::string& name, int mode)
    : m_heap(heap), m_name(name), m_mode(mode) {
    if (m_heap != nullptr) {
        m_heap->lock(m_name, m_mode);
    }
}

WKMutexHeapGuard::~WKMutexHeapGuard() {
    if (m_heap != nullptr) {
        m_heap->unlock(m_name, m_mode);
    }
}
