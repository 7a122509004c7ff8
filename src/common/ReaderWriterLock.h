#pragma once

#include <semaphore.h>

#include "common/Gate.h"
#include "common/Mutex.h"

// A writer-preferring readers-writer lock. One writer at a time holds the token
// semaphore; readers wait at the gate while any writer holds or wants the lock.
// Not re-entrant: a reader must not ask again while a writer waits.
class ReaderWriterLock final {
  public:
    ReaderWriterLock();
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void readLock();
    void readUnlock();
    void writeLock();
    void writeUnlock();

  private:
    Mutex m_lock;
    sem_t m_writerToken;
    Gate m_readerGate;
    int m_writers = 0;
    int m_readers = 0;
};
