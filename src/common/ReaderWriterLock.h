#pragma once

#include "common/Gate.h"
#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/Semaphore.h"

// A writer-preferring readers-writer lock. One writer at a time holds the token
// semaphore; readers wait at the gate while any writer holds or wants the lock.
// Not re-entrant: a reader must not ask again while a writer waits. A ranked
// lock (LockRank) is checked like a ranked Mutex, in either mode.
class ReaderWriterLock final {
  public:
    explicit ReaderWriterLock(int rank = LockRank::kUnranked);
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();
    // A reader becomes the writer without letting go in between for other
    // readers: it waits only until the other readers have left. Two readers
    // upgrading at once are served one after the other, so the second one
    // must expect what the first one changed meanwhile.
    void upgrade();
    // The writer becomes a reader again, without a gap in which another writer
    // could come in first unless one was already waiting.
    void downgrade();

  private:
    int m_rank;
    Mutex m_lock;
    Semaphore m_writerToken;
    Gate m_readerGate;
    int m_writers = 0;
    int m_readers = 0;
};
