#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/WKException.h"
#include "storage/WKStorageLockGuard.h"

namespace {

// A storage whose unlock finds no lock entry, as a key released twice would.
class TestStorage {
  public:
    void _writeLock(const std::string& key) { calls.push_back("writeLock " + key); }
    void _readLock(const std::string& key) { calls.push_back("readLock " + key); }
    void _writeUnlock(const std::string& key) {
        calls.push_back("writeUnlock " + key);
        if (failUnlock) {
            throw WKStorageException(6102, 3);
        }
    }
    void _readUnlock(const std::string& key) {
        calls.push_back("readUnlock " + key);
        if (failUnlock) {
            throw WKStorageException(6102, 3);
        }
    }

    bool failUnlock = false;
    std::vector<std::string> calls;
};

using TestGuard = WKStorageLockGuard<TestStorage, std::string>;

TEST(WKStorageLockGuardTest, TakesAndReleasesTheLockOfItsMode) {
    TestStorage storage;
    std::string key = "flow%%%%%1";
    {
        TestGuard write(key, 1, storage);
        TestGuard read(key, 0, storage);
    }
    EXPECT_EQ(storage.calls,
              (std::vector<std::string>{"writeLock flow%%%%%1", "readLock flow%%%%%1",
                                        "readUnlock flow%%%%%1", "writeUnlock flow%%%%%1"}));
}

TEST(WKStorageLockGuardTest, AFailedReleaseIsLoggedNotThrown) {
    TestStorage storage;
    storage.failUnlock = true;
    std::string key = "k";
    EXPECT_NO_THROW({ TestGuard guard(key, 1, storage); });
    // While another exception unwinds the scope, a throwing destructor would end
    // the process; the caller must see its own exception instead.
    try {
        TestGuard guard(key, 2, storage);
        throw WKEngineException(2005, 3);
    } catch (const WKEngineException& e) {
        EXPECT_EQ(e.getCode(), 2005);
    }
    EXPECT_EQ(storage.calls.back(), "readUnlock k");
}

}  // namespace
