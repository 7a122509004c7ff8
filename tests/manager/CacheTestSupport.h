#pragma once

// What the tests of the finished-instance cache, its files, the filters and
// the removal policies share: a work directory as QN_WORK_DIR with the log
// captured, and records of finished instances built field by field.

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "storage/WKCachedInstance.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace cachetest {

class CacheTest : public ::testing::Test {
  protected:
    CacheTest();

    std::string cacheDir() const { return m_work.path() + "/storage/cache"; }
    std::string cacheFile() const { return cacheDir() + "/Cache"; }

    LogCapture m_log;
    TempDir m_work;
};

// A finished instance of the flow (owner:flow) with its id, state and times.
WKCachedInstance record(long id, const std::string& flow, int state, time_t start, time_t finish,
                        const std::string& owner = "alice");

}  // namespace cachetest
