#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/TempDir.h"

namespace daemonflows {

// A daemon on the embedded default, stopped and started again by the test on
// the same folders, whose jobs write their lines into a markers file that
// every account may write; a failure shows the logs of every run.
class StoppedDaemonTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string out = m_files.file("out");
        mkdir(out.c_str(), 0777);
        chmod(out.c_str(), 0777);
        m_markers = out + "/markers";
        m_daemon = std::make_unique<DaemonRunner>(rootDemoOptions());
    }
    void TearDown() override {
        if (m_daemon->running()) {
            m_daemon->stop(SIGKILL);
        }
    }

    bool start() { return startKeepingLogs(*m_daemon, m_runs); }
    std::string logs() const { return logsOfEveryRun(*m_daemon, m_runs); }
    std::string info(long id) const { return instanceInfo(*m_daemon, id); }

    TempDir m_files;
    std::string m_markers;
    std::unique_ptr<DaemonRunner> m_daemon;
    int m_runs = 0;
};

}  // namespace daemonflows
