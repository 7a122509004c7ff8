#pragma once

#include <exception>

#include "common/WKException.h"
#include "common/logMessage.h"

// Holds one key's lock of a storage for a scope: the write lock in mode 1, the
// read lock in any other mode. The storage's unlock can fail (a key without a
// lock entry); a destructor must not throw, least of all while another
// exception unwinds the stack, so the failure is logged and the scope ends.
// The storages name their own guards after this one:
//   using WKFlowStorageLockGuard = WKStorageLockGuard<WKFlowStorage, std::string>;
template <class Storage, class Key>
class WKStorageLockGuard final {
  public:
    static constexpr int kWriteMode = 1;

    WKStorageLockGuard(const Key& key, int mode, Storage& storage)
        : m_key(key), m_mode(mode), m_storage(storage) {
        if (m_mode == kWriteMode) {
            m_storage._writeLock(m_key);
        } else {
            m_storage._readLock(m_key);
        }
    }

    ~WKStorageLockGuard() {
        try {
            if (m_mode == kWriteMode) {
                m_storage._writeUnlock(m_key);
            } else {
                m_storage._readUnlock(m_key);
            }
        } catch (const WKException& e) {
            logMessage(__FILE__, 3, "WKStorageLockGuard: releasing a lock failed (exception %d)",
                       e.getCode());
            e.log();
        } catch (const std::exception& e) {
            logMessage(__FILE__, 3, "WKStorageLockGuard: releasing a lock failed: %s", e.what());
        }
    }

    WKStorageLockGuard(const WKStorageLockGuard&) = delete;
    WKStorageLockGuard& operator=(const WKStorageLockGuard&) = delete;

  private:
    const Key& m_key;
    int m_mode;
    Storage& m_storage;
};
