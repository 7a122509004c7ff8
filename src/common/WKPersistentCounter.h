#pragma once

#include <cstdint>
#include <string>

#include "common/Mutex.h"

// A 64-bit counter that survives restarts: every change is written at once to
// a small archive in QN_WORK_DIR "/storage", and the value is read back from
// it when the counter is made. Each returned value is unique and stored
// before it is returned.
class WKPersistentCounter final {
  public:
    // The counter "persistent_counter". Throws WKStorageException 6101 when
    // there is no usable work directory.
    WKPersistentCounter();
    explicit WKPersistentCounter(const std::string& name);
    ~WKPersistentCounter() = default;
    WKPersistentCounter(const WKPersistentCounter&) = delete;
    WKPersistentCounter& operator=(const WKPersistentCounter&) = delete;

    // Change the value, store it and return the new value; a failure to store
    // throws WKStorageException 6111 or 6112 and leaves the file as it was.
    int64_t operator++();
    int64_t operator--();
    int64_t operator()();

  private:
    void _load(const std::string& fileName);
    void _getStorageDir();
    static void _createDir(const std::string& path);
    void _loadCounter();
    void _storeCounter();
    std::string _path() const { return m_storageDir + m_fileName; }

    int64_t m_value = 0;
    Mutex m_lock;
    std::string m_storageDir;
    std::string m_fileName;
};
