// The configuration, the environment and the working directory are one per
// process: a test that sets parameters or variables, or moves into a folder it
// then removes, would leave them to every later test of its binary. Each test
// gets back the parameters, the environment and the directory it started
// with, so a binary run as one process behaves as its tests do one by one.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>

#include "common/WKCfgMgr.h"

extern char** environ;

namespace {

std::map<std::string, std::string> environment() {
    std::map<std::string, std::string> values;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const size_t equals = text.find('=');
        if (equals != std::string::npos) {
            values[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    return values;
}

// Only what changed is written back: most tests change nothing, and a thread
// a test left behind may still be reading the environment.
void restoreEnvironment(const std::map<std::string, std::string>& saved) {
    for (const auto& [name, value] : environment()) {
        if (saved.count(name) == 0) {
            unsetenv(name.c_str());
        }
    }
    const std::map<std::string, std::string> now = environment();
    for (const auto& [name, value] : saved) {
        auto it = now.find(name);
        if (it == now.end() || it->second != value) {
            setenv(name.c_str(), value.c_str(), 1);
        }
    }
}

class ConfigIsolation : public ::testing::EmptyTestEventListener {
  public:
    // Tests read the log file as soon as they have logged: the loggers they
    // make write every line at once unless a test asks for the buffer.
    void OnTestProgramStart(const ::testing::UnitTest&) override {
        WKCfgMgr::getCfgMgr()->setParam("QN_LOG_FLUSH_INTERVAL", "0");
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        m_saved = WKCfgMgr::getCfgMgr()->allParams();
        m_environment = environment();
        char here[PATH_MAX];
        m_directory = getcwd(here, sizeof here) != nullptr ? here : "";
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        WKCfgMgr::getCfgMgr()->replaceParams(m_saved);
        restoreEnvironment(m_environment);
        if (!m_directory.empty() && chdir(m_directory.c_str()) != 0) {
            ADD_FAILURE() << "cannot go back to " << m_directory;
        }
    }

  private:
    std::map<std::string, std::string> m_saved;
    std::map<std::string, std::string> m_environment;
    std::string m_directory;
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ConfigIsolation);
    return true;
}();
}  // namespace
