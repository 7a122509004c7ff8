#include "calendar/WKMutexHeap.h"

#include <cstdint>

WKMutexHeap::WKMutexHeap(int count, int rank) : m_count(count < 1 ? 1 : count) {
    m_locks.reserve(m_count);
    for (int i = 0; i < m_count; ++i) {
        m_locks.push_back(std::make_unique<ReaderWriterLock>(rank));
    }
}

int WKMutexHeap::indexOf(const std::string& name) const {
    uint64_t h = 0;
    for (char c : name) {
        // Each byte counts as a signed char widened to 64 bits, as stored
        // names have always been hashed: names with bytes above 127 must keep
        // choosing the lock they chose before.
        h = (h * 2) ^ static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
    }
    return static_cast<int>(h % static_cast<uint64_t>(m_count));
}

void WKMutexHeap::lock(const std::string& name, int mode) {
    ReaderWriterLock& chosen = *m_locks[indexOf(name)];
    if (mode == READER) {
        chosen.readLock();
    } else if (mode == WRITER) {
        chosen.writeLock();
    }
}

void WKMutexHeap::unlock(const std::string& name, int mode) {
    ReaderWriterLock& chosen = *m_locks[indexOf(name)];
    if (mode == READER) {
        chosen.readUnlock();
    } else if (mode == WRITER) {
        chosen.writeUnlock();
    }
}
