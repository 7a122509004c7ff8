#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/LockRank.h"
#include "common/ReaderWriterLock.h"

// A fixed table of readers-writer locks chosen by the hash of a name, so a
// caller can lock one of many files by its name without a lock per name.
// Different names may share a lock: a thread holding the lock of one name
// asks for no other name's lock until it gives it back.
class WKMutexHeap final {
  public:
    enum Mode { READER = 0, WRITER = 1 };

    explicit WKMutexHeap(int count, int rank = LockRank::kUnranked);
    ~WKMutexHeap() = default;
    WKMutexHeap(const WKMutexHeap&) = delete;
    WKMutexHeap& operator=(const WKMutexHeap&) = delete;

    // Mode 0 takes (gives back) the reader side, 1 the writer side; any
    // other mode does nothing.
    void lock(const std::string& name, int mode);
    void unlock(const std::string& name, int mode);
    // The position of the lock that serves the name.
    int indexOf(const std::string& name) const;

  private:
    std::vector<std::unique_ptr<ReaderWriterLock>> m_locks;
    int m_count;
};
