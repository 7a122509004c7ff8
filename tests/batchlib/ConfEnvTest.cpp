#include "batchlib/base/confEnv.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "support/TempDir.h"

namespace {

// A caller's table of the given names, handed in empty; the values the library
// allocated are freed at the end (a value not from malloc would trip the sanitizer).
class CallerTable {
  public:
    explicit CallerTable(std::vector<std::string> names) : m_names(std::move(names)) {
        for (const std::string& name : m_names) {
            m_rows.push_back({name.c_str(), nullptr});
        }
        m_rows.push_back({nullptr, nullptr});
    }
    ~CallerTable() {
        for (paramRow& row : m_rows) {
            free(row.paramValue);
        }
    }
    CallerTable(const CallerTable&) = delete;
    CallerTable& operator=(const CallerTable&) = delete;

    paramRow* rows() { return m_rows.data(); }
    // The value of a row, "<unset>" when the library left it empty.
    std::string operator[](const std::string& name) const {
        for (const paramRow& row : m_rows) {
            if (row.paramName != nullptr && name == row.paramName) {
                return row.paramValue != nullptr ? row.paramValue : "<unset>";
            }
        }
        return "<no row>";
    }

  private:
    std::vector<std::string> m_names;
    std::vector<paramRow> m_rows;
};

const std::vector<std::string> kRows = {"VYR_CONFDIR",  "VYR_SERVERDIR", "VYR_LOGDIR",
                                        "VYR_AUTH",     "VYQ_SHAREDIR",  "VYR_LOG_MASK",
                                        "VYQ_LOCALDIR", "VYR_BINDIR"};

void clearEnvironment() {
    unsetenv("VYR_ENVDIR");
    for (const std::string& name : kRows) {
        unsetenv(name.c_str());
    }
    resetConfEnv_();
}

}  // namespace

TEST(ConfEnv, ReadsVyrConfIntoTheCallersTable) {
    clearEnvironment();
    TempDir dir;
    dir.write("vyr.conf",
              "# the cluster's settings\n"
              "\n"
              "VYR_CONFDIR=/vyr/conf\n"
              "   VYR_SERVERDIR=/vyr/serv    # where the daemons live\n"
              "VYR_LOGDIR=\"  /a   b\tc \"\n"
              "VYR_AUTH=\n"
              "VYQ_SHAREDIR=\"x#y\"\n"
              "VYR_LOG_MASK=LOG_DEBUG\n"
              "VYR_LOG_MASK=LOG_ERR\r\n"
              "VYQ_LOCALDIR=\"one \\\n"
              "two\"\n"
              "VYR_NOT_ASKED=z\n");
    CallerTable table(kRows);
    vyerrno = 77;
    ASSERT_EQ(initenv_(table.rows(), dir.path().c_str()), 0) << "vyerrno " << vyerrno;
    EXPECT_EQ(vyerrno, 0);
    EXPECT_EQ(table["VYR_CONFDIR"], "/vyr/conf");
    EXPECT_EQ(table["VYR_SERVERDIR"], "/vyr/serv");
    EXPECT_EQ(table["VYR_LOGDIR"], "/a b c");
    EXPECT_EQ(table["VYR_AUTH"], "");
    EXPECT_EQ(table["VYQ_SHAREDIR"], "x#y");
    EXPECT_EQ(table["VYR_LOG_MASK"], "LOG_ERR");  // the last line of a key wins
    EXPECT_EQ(table["VYQ_LOCALDIR"], "one two");
    EXPECT_EQ(table["VYR_BINDIR"], "<unset>");
    ASSERT_NE(getGenParam_("VYR_CONFDIR"), nullptr);
    EXPECT_STREQ(getGenParam_("VYR_CONFDIR"), "/vyr/conf");

    // A later call fills only the caller's table, from the file as it is now.
    dir.write("vyr.conf", "VYR_CONFDIR=/changed\nVYR_SERVERDIR=/s\n");
    CallerTable again({"VYR_CONFDIR", "VYR_LOGDIR"});
    ASSERT_EQ(initenv_(again.rows(), nullptr), 0);
    EXPECT_EQ(again["VYR_CONFDIR"], "/changed");
    EXPECT_EQ(again["VYR_LOGDIR"], "<unset>");
    EXPECT_STREQ(getGenParam_("VYR_CONFDIR"), "/vyr/conf");
    EXPECT_EQ(initenv_(nullptr, nullptr), 0);
}

TEST(ConfEnv, BadLinesFailTheCallButTheOtherLinesApply) {
    clearEnvironment();
    TempDir dir;
    // With a line cut into buffer-sized pieces its tail would read as a line of its own.
    std::string overlong = "VYR_AUTH=" + std::string(8191 - 9, 'a') + "VYR_LOGDIR=evil";
    struct Case {
        std::string line;
        int error;
    } cases[] = {
        {"VYR_LOGDIR = /x", 68},
        {"VYR_LOGDIR= /x", 68},
        {"VYR_LOGDIR =/x", 68},
        {"VYR_LOGDIR=/x extra", 68},
        {"VYR_LOGDIR=\"/x\"extra", 68},
        {"VYR_LOGDIR=\"unterminated", 68},
        {"VYR_LOGDIR", 68},
        {"VYR_LOGDIR=" + std::string(5000, 'x'), 25},
        {overlong, 25},
    };
    for (const Case& c : cases) {
        resetConfEnv_();
        dir.write("vyr.conf", "VYR_CONFDIR=/c\n" + c.line + "\nVYR_SERVERDIR=/s\nVYR_AUTH=ok\n");
        CallerTable table(kRows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1) << c.line.substr(0, 40);
        EXPECT_EQ(vyerrno, c.error) << c.line.substr(0, 40);
        EXPECT_EQ(table["VYR_CONFDIR"], "/c");
        EXPECT_EQ(table["VYR_SERVERDIR"], "/s");
        EXPECT_EQ(table["VYR_AUTH"], "ok");
        EXPECT_EQ(table["VYR_LOGDIR"], "<unset>") << c.line.substr(0, 40);
    }
}

TEST(ConfEnv, EnvironmentVariablesOfARowsNameWin) {
    clearEnvironment();
    TempDir dir;
    dir.write("vyr.conf", "VYR_CONFDIR=/c\nVYR_LOGDIR=/file/log\nVYR_AUTH=eauth\n");
    setenv("VYR_LOGDIR", "/env/log", 1);
    setenv("VYR_AUTH", "", 1);             // even an empty value wins
    setenv("VYR_SERVERDIR", "/env/s", 1);  // and may supply a required row
    setenv("VYR_BINDIR", "/env/bin", 1);
    CallerTable table(kRows);
    ASSERT_EQ(initenv_(table.rows(), dir.path().c_str()), 0) << "vyerrno " << vyerrno;
    EXPECT_EQ(table["VYR_CONFDIR"], "/c");
    EXPECT_EQ(table["VYR_LOGDIR"], "/env/log");
    EXPECT_EQ(table["VYR_AUTH"], "");
    EXPECT_EQ(table["VYR_SERVERDIR"], "/env/s");
    EXPECT_EQ(table["VYR_BINDIR"], "/env/bin");
}

TEST(ConfEnv, MissingDirectoriesFileOrDirtyRowsFail) {
    clearEnvironment();
    TempDir dir;

    dir.write("vyr.conf", "VYR_CONFDIR=/c\nVYR_LOGDIR=/l\n");
    {
        CallerTable table(kRows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1);
        EXPECT_EQ(vyerrno, 25);
        EXPECT_EQ(table["VYR_LOGDIR"], "/l");
    }

    resetConfEnv_();
    dir.write("vyr.conf", "VYR_SERVERDIR=/s\n");
    {
        CallerTable table(kRows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1);
        EXPECT_EQ(vyerrno, 25);
    }

    // A row that is not empty on entry is refused and left alone.
    resetConfEnv_();
    dir.write("vyr.conf", "VYR_CONFDIR=/c\nVYR_SERVERDIR=/s\n");
    char notOurs[] = "caller's";
    paramRow dirty[] = {{"VYR_CONFDIR", notOurs}, {nullptr, nullptr}};
    EXPECT_EQ(initenv_(dirty, dir.path().c_str()), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(dirty[0].paramValue, notOurs);

    if (access("/etc/vyr.conf", F_OK) == 0) {
        GTEST_SKIP() << "/etc/vyr.conf exists on this host";
    }
    resetConfEnv_();
    TempDir empty;
    CallerTable table(kRows);
    EXPECT_EQ(initenv_(table.rows(), empty.path().c_str()), -1);
    EXPECT_EQ(vyerrno, 24);
}

TEST(ConfEnv, VyrConfIsLocatedOncePerProcess) {
    clearEnvironment();
    TempDir fromEnv;
    TempDir given;
    TempDir emptyDir;
    fromEnv.write("vyr.conf", "VYR_CONFDIR=/from/env\nVYR_SERVERDIR=/s\n");
    given.write("vyr.conf", "VYR_CONFDIR=/given\nVYR_SERVERDIR=/s\n");
    struct Case {
        const char* envDir;
        const char* dir;
        const char* expected;
    } cases[] = {
        {fromEnv.path().c_str(), given.path().c_str(), "/from/env"},
        {nullptr, given.path().c_str(), "/given"},
        {emptyDir.path().c_str(), given.path().c_str(), "/given"},
    };
    for (const Case& c : cases) {
        resetConfEnv_();
        if (c.envDir != nullptr) {
            setenv("VYR_ENVDIR", c.envDir, 1);
        } else {
            unsetenv("VYR_ENVDIR");
        }
        CallerTable table({"VYR_CONFDIR"});
        ASSERT_EQ(initenv_(table.rows(), c.dir), 0) << c.expected;
        EXPECT_EQ(table["VYR_CONFDIR"], c.expected);
    }
    // The first location holds for the process, whatever later calls pass.
    CallerTable table({"VYR_CONFDIR"});
    ASSERT_EQ(initenv_(table.rows(), fromEnv.path().c_str()), 0);
    EXPECT_EQ(table["VYR_CONFDIR"], "/given");
}

TEST(ThreadLayer, SysLogLockIsRecursiveOnceThreadSafe) {
    EXPECT_EQ(isThreadSafeLib_(), 0);
    sysLogLock_();  // no lock before the switch
    sysLogUnlock_();
    initSysLogLock_();
    initSysLogLock_();
    EXPECT_EQ(isThreadSafeLib_(), 1);
    sysLogLock_();
    sysLogLock_();
    sysLogUnlock_();
    sysLogUnlock_();
}
