#pragma once

#include <string>

#include "common/Mutex.h"
#include "common/WKLogger.h"

// Writes one line per message: to standard error at debug level 3, to the file
// "wksrv.log." + host name in QN_LOGDIR, or to the system log without a file.
// The file is opened and closed for every line, so it may be moved at any time.
class WKFileLogger final : public WKLogger {
  public:
    WKFileLogger(int mask, int debugLevel);
    WKFileLogger(int mask, const std::string& directory, int debugLevel);
    WKFileLogger(int mask, const std::string& directory, int debugLevel,
                 const std::string& programName);
    ~WKFileLogger() override = default;

    void write(int level, const std::string& text) override;
    void changeOwner();

    const std::string& getPath() const { return m_path; }

  private:
    Mutex m_writeLock;
    std::string m_path;
    int m_debugLevel;
    char m_line[4096];
};
