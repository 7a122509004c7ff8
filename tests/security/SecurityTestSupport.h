#pragma once

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <string>

#include "batchlib/base/timeSource.h"
#include "common/WKCfgMgr.h"
#include "common/WKMsgMgr.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"
#include "support/common/LogTestSupport.h"

// What the security tests share: a log file with the catalogue texts, the
// test accounts that scripts/test.sh makes, and a clock the test sets.
namespace sectest {

using ::haveTestAccounts;

#define WK_REQUIRE_ROOT()                                                  \
    if (getuid() != 0) {                                                   \
        GTEST_SKIP() << "the ticket renewal manager exists only for root"; \
    }

// A work folder with the message catalogue and a log file at every level.
class LoggedFolder {
  public:
    LoggedFolder() {
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        const std::string home = m_dir.file("home");
        mkdir(home.c_str(), 0755);
        mkdir((home + "/10.2").c_str(), 0755);
        if (symlink(WK_SOURCE_DIR "/resources", (home + "/10.2/resources").c_str()) != 0) {
            ADD_FAILURE() << "cannot link the catalogue";
        }
        cfg->setParam("QN_HOME", home);
        cfg->setParam("QN_VERSION", "10.2");
        cfg->setParam("QN_WORK_DIR", m_dir.file("work"));
        mkdir(m_dir.file("work").c_str(), 0755);
        WKMsgMgr::cleanup();
        WKMsgMgr::init();
        logtest::useFileLogger(m_dir.path(), "LOG_DEBUG3");
    }

    const TempDir& dir() const { return m_dir; }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    std::string log() const { return readFile(logtest::logFile(m_dir.path())); }
    bool logHas(const std::string& text) const { return log().find(text) != std::string::npos; }

  private:
    TempDir m_dir;
};

// The process's time() comes from here while a test sets it.
inline std::atomic<time_t>& testNow() {
    static std::atomic<time_t> now{0};
    return now;
}

inline time_t testClock(time_t* out) {
    time_t now = testNow().load();
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

inline void setNow(time_t now) {
    testNow().store(now);
    setTimeSource(&testClock);
    setTimeMode(1);
}

// Counts the lines of a file that hold the text.
inline int countLines(const std::string& path, const std::string& text) {
    int count = 0;
    for (const std::string& line : logtest::lines(readFile(path))) {
        if (line.find(text) != std::string::npos) {
            ++count;
        }
    }
    return count;
}

}  // namespace sectest
