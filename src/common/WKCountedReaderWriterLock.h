#pragma once

#include "common/ReaderWriterLock.h"
#include "common/Referable.h"

// A readers-writer lock with a user count; the storages keep one per flow or
// instance and drop the entry when the count returns to 0.
class WKCountedReaderWriterLock final : public Referable {
  public:
    WKCountedReaderWriterLock() : Referable(0) {}

    void readLock() { m_lock.readLock(); }
    void readUnlock() { m_lock.readUnlock(); }
    void writeLock() { m_lock.writeLock(); }
    void writeUnlock() { m_lock.writeUnlock(); }

    int addRef() { return ref(); }
    int release() { return unref(); }

  private:
    ReaderWriterLock m_lock;
};
