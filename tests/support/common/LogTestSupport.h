#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKLogger.h"
#include "support/TempDir.h"

// Helpers of the tests that read what the logger wrote.
namespace logtest {

inline std::string hostName() {
    char host[128];
    memset(host, 0, sizeof host);
    gethostname(host, sizeof host - 1);
    return host;
}

inline std::string logFile(const std::string& dir) {
    return dir + "/wksrv.log." + hostName();
}

// Configures a file logger in dir with the given QN_LOG_MASK name and installs it.
inline void useFileLogger(const std::string& dir, const std::string& mask) {
    WKCfgMgr::getCfgMgr()->setParam("QN_LOGDIR", dir);
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_MASK", mask);
    WKLogger::init();
}

inline std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        out.push_back(line);
    }
    return out;
}

// Sends this process's standard error into a file until finish().
class StderrCapture {
  public:
    explicit StderrCapture(std::string path) : m_path(std::move(path)) {
        fflush(stderr);
        m_saved = dup(2);
        int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    std::string finish() {
        if (m_saved >= 0) {
            fflush(stderr);
            dup2(m_saved, 2);
            close(m_saved);
            m_saved = -1;
        }
        return readFile(m_path);
    }

  private:
    std::string m_path;
    int m_saved = -1;
};

}  // namespace logtest
