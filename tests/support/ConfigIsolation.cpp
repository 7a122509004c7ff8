// The configuration is one per process: a test that sets parameters would
// leave them to every later test of its binary. Each test gets back the
// parameters it started with, so a binary run as one process behaves as its
// tests do one by one.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/WKCfgMgr.h"

namespace {
class ConfigIsolation : public ::testing::EmptyTestEventListener {
  public:
    // Tests read the log file as soon as they have logged: the loggers they
    // make write every line at once unless a test asks for the buffer.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        WKCfgMgr::getCfgMgr()->setParam("QN_LOG_FLUSH_INTERVAL", "0");
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        m_saved = WKCfgMgr::getCfgMgr()->allParams();
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        WKCfgMgr::getCfgMgr()->replaceParams(m_saved);
    }

  private:
    std::map<std::string, std::string> m_saved;
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ConfigIsolation);
    return true;
}();
}  // namespace
