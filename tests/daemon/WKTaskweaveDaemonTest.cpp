// The daemon's command line: the option helpers and what init enters into the
// configuration.

#include "daemon/WKTaskweaveDaemon.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "common/WKCfgMgr.h"

namespace {

// An argument vector that outlives the call.
class Args {
  public:
    explicit Args(std::vector<std::string> args) : m_args(std::move(args)) {
        m_args.insert(m_args.begin(), "wksrv");
        for (std::string& a : m_args) {
            m_argv.push_back(a.data());
        }
        m_argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(m_args.size()); }
    char** argv() { return m_argv.data(); }

  private:
    std::vector<std::string> m_args;
    std::vector<char*> m_argv;
};

TEST(DaemonOptions, HelpersMatchTheSecondCharacterAndTakeTheNextArgument) {
    struct Case {
        std::vector<std::string> args;
        char letter;
        bool has;
        bool got;
        std::string value;  // after "unchanged"
    };
    const std::vector<Case> cases = {
        {{"-d", "/x"}, 'd', true, true, "/x"},
        {{"-dxyz", "/x"}, 'd', true, true, "/x"},
        {{"-p"}, 'p', true, false, "unchanged"},
        {{"-p", "-5"}, 'p', true, true, "-5"},
        {{"-p", "1", "-p", "2"}, 'p', true, true, "1"},
        {{"p", "1"}, 'p', false, false, "unchanged"},
        {{"x", "-"}, 'p', false, false, "unchanged"},
        {{}, 'd', false, false, "unchanged"},
    };
    for (const Case& c : cases) {
        Args args(c.args);
        std::string value = "unchanged";
        std::string trace;
        for (const std::string& a : c.args) {
            trace += a + " ";
        }
        SCOPED_TRACE(trace + c.letter);
        EXPECT_EQ(c.has, WKGenericDaemon::hasOption(args.argc(), args.argv(), c.letter));
        EXPECT_EQ(c.got, WKGenericDaemon::getOption(args.argc(), args.argv(), c.letter, value));
        EXPECT_EQ(c.value, value);
    }
    Args numbers({"-p", "12ab", "-q", "x"});
    int n = 7;
    EXPECT_TRUE(WKGenericDaemon::getIntOption(numbers.argc(), numbers.argv(), 'p', n));
    EXPECT_EQ(12, n);
    EXPECT_TRUE(WKGenericDaemon::getIntOption(numbers.argc(), numbers.argv(), 'q', n));
    EXPECT_EQ(0, n);
    EXPECT_FALSE(WKGenericDaemon::getIntOption(numbers.argc(), numbers.argv(), 'z', n));
    EXPECT_EQ(0, n);
}

TEST(DaemonOptions, InitEntersTheCommandLineIntoTheConfiguration) {
    const char* kUnset = "<unset>";
    struct Case {
        std::vector<std::string> args;
        const char* envdir;  // QN_ENVDIR in the environment, or null
        std::string expectEnvdir;
        std::string expectPort;
        std::string expectDebug;
    };
    const std::vector<Case> cases = {
        {{"-p"}, nullptr, "/etc", kUnset, kUnset},
        {{"-p", "-5"}, nullptr, "/etc", kUnset, kUnset},
        {{"-p", "0"}, nullptr, "/etc", "0", kUnset},
        {{"-p", "12ab"}, nullptr, "/etc", "12", kUnset},
        {{"-p", "abc"}, nullptr, "/etc", "0", kUnset},
        {{"-d"}, nullptr, "/etc", kUnset, kUnset},
        {{"-d"}, "/from/env", "/from/env", kUnset, kUnset},
        {{"-d", "x"}, "/from/env", "x", kUnset, kUnset},
        {{"-4", "-1"}, nullptr, "/etc", kUnset, "4"},
        {{"-3", "-2"}, nullptr, "/etc", kUnset, "3"},
        {{"-12"}, nullptr, "/etc", kUnset, "1"},
        {{"-5", "-0"}, nullptr, "/etc", kUnset, kUnset},
        {{"-d", "/e", "-p", "7", "-2"}, nullptr, "/e", "7", "2"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args) {
            trace += a + " ";
        }
        SCOPED_TRACE(trace);
        if (c.envdir != nullptr) {
            setenv("QN_ENVDIR", c.envdir, 1);
        } else {
            unsetenv("QN_ENVDIR");
        }
        Args args(c.args);
        WKTaskweaveDaemon daemon("Quelm");
        daemon.init(args.argc(), args.argv());
        WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
        auto value = [cfg, kUnset](const char* key) {
            std::string v;
            return cfg->getParam(key, v) ? v : std::string(kUnset);
        };
        EXPECT_EQ(c.expectEnvdir, value("QN_ENVDIR"));
        EXPECT_EQ(c.expectPort, value("QN_PORT"));
        EXPECT_EQ(c.expectDebug, value("QN_DEBUG_LEVEL"));
    }
}

}  // namespace
