#pragma once

#include <map>
#include <memory>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/WKCountedReaderWriterLock.h"

// The per-key readers-writer locks of a storage: an entry exists while a
// caller holds or waits for the lock of its key. The table's own Mutex guards
// only the entries; a caller waits for a key's lock after releasing it, so
// waiting for one key never blocks the others. The storages reach it through
// their _writeLock/_readLock pairs, which WKStorageLockGuard calls.
template <class Key>
class WKStorageLockTable final {
  public:
    WKStorageLockTable() = default;
    WKStorageLockTable(const WKStorageLockTable&) = delete;
    WKStorageLockTable& operator=(const WKStorageLockTable&) = delete;

    void lock(const Key& key, bool write) {
        WKCountedReaderWriterLock* entry = nullptr;
        {
            MutexGuard guard(m_lock);
            std::unique_ptr<WKCountedReaderWriterLock>& slot = m_locks[key];
            if (slot == nullptr) {
                slot = std::make_unique<WKCountedReaderWriterLock>();
            }
            slot->addRef();
            entry = slot.get();
        }
        if (write) {
            entry->writeLock();
        } else {
            entry->readLock();
        }
    }

    // False when the key has no entry: nobody locked it.
    [[nodiscard]] bool unlock(const Key& key, bool write) {
        WKCountedReaderWriterLock* entry = nullptr;
        {
            MutexGuard guard(m_lock);
            auto it = m_locks.find(key);
            if (it == m_locks.end()) {
                return false;
            }
            entry = it->second.get();
        }
        // The entry stays while our count is on it.
        if (write) {
            entry->writeUnlock();
        } else {
            entry->readUnlock();
        }
        MutexGuard guard(m_lock);
        auto it = m_locks.find(key);
        if (it != m_locks.end() && it->second->release() <= 0) {
            m_locks.erase(it);
        }
        return true;
    }

    // Held by a storage for a whole directory listing.
    Mutex& tableLock() { return m_lock; }

  private:
    std::map<Key, std::unique_ptr<WKCountedReaderWriterLock>> m_locks;
    Mutex m_lock{LockRank::kStorage};
};
