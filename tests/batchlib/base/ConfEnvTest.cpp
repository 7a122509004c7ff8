/*
 * Checks how initenv_ turns vyr.conf, uxt.conf, vyr.sudoers, the environment and a master's load
 * daemon into settings. A caller hands in a table of names with empty values; the library fills it
 * and, on the first call, its own genParams_ and sudoParams_ too. The environment beats the files,
 * and a bad line fails the call without stopping the lines after it. The place of vyr.conf is
 * remembered for the whole process, so resetConfEnv_ has to come before a test can use another
 * folder. The last test covers the lock of the system log.
 */
#include "batchlib/base/confEnv.h"

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/comm/limCalls.h"
#include "batchlib/comm/nameService.h"
#include "batchlib/support/LibLog.h"
#include "lim/LimServer.h"
#include "support/TempDir.h"

namespace {

// A caller's table of the given names, handed in empty; the values the library
// allocated are freed at the end (a value not from malloc would trip the sanitizer).
class CallerTable {
  public:
    // The rows point into the strings of m_names, so the loop runs over the member and not over
    // the parameter it was moved from. m_names must not change afterwards, or the rows would point
    // at freed text.
    explicit CallerTable(std::vector<std::string> names) : m_names(std::move(names)) {
        for (const std::string& name : m_names) {
            m_rows.push_back({name.c_str(), nullptr});
        }
        // The row with a null name marks the end of the table for the library, which is given no
        // count.
        m_rows.push_back({nullptr, nullptr});
    }
    ~CallerTable() {
        for (paramRow& row : m_rows) {
            free(row.paramValue);
        }
    }
    // A copy would free the same values a second time, and its rows would still point at the names
    // of the first table.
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

// Serves both as the rows asked for and as the list of variables removed by clearEnvironment.
const std::vector<std::string> kRows = {"VYR_CONFDIR",  "VYR_SERVERDIR", "VYR_LOGDIR",
                                        "VYR_AUTH",     "VYQ_SHAREDIR",  "VYR_LOG_MASK",
                                        "VYQ_LOCALDIR", "VYR_BINDIR"};

// A variable named like a row would override the file, so leftovers from the shell or from an
// earlier test are removed. The reset then makes the next initenv_ locate vyr.conf anew.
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
    // Each line tries one reading rule: blanks before a key and a comment after a value are
    // dropped, blanks and tabs inside quotes shrink to one space, "#" within quotes is kept, a
    // carriage return is removed, a backslash at the end joins the next line, and a key nobody
    // asked for is ignored. So "  /a   b\tc " becomes "/a b c".
    dir.write("vyr.conf",
              "VYR_ENABLE_UXT=N\n"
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
    // Any nonzero value will do: it shows that a successful call sets vyerrno back to 0.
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
    ASSERT_NE(genParams_[GP_VYR_CONFDIR].paramValue, nullptr);
    EXPECT_STREQ(genParams_[GP_VYR_CONFDIR].paramValue, "/vyr/conf");

    // A later call fills only the caller's table, from the file as it is now.
    dir.write("vyr.conf",
              "VYR_ENABLE_UXT=N\n"
              "VYR_CONFDIR=/changed\nVYR_SERVERDIR=/s\n");
    // The folder may be null now, as the place of the file is already known. genParams_ keeps
    // /vyr/conf from the first call, while the caller's table gets /changed.
    CallerTable again({"VYR_CONFDIR", "VYR_LOGDIR"});
    ASSERT_EQ(initenv_(again.rows(), nullptr), 0);
    EXPECT_EQ(again["VYR_CONFDIR"], "/changed");
    EXPECT_EQ(again["VYR_LOGDIR"], "<unset>");
    EXPECT_STREQ(genParams_[GP_VYR_CONFDIR].paramValue, "/vyr/conf");
    // Without a table there is nothing to fill for the caller, and that is no error.
    EXPECT_EQ(initenv_(nullptr, nullptr), 0);
}

// The name cache writes through the callback initenv_ hands it: a line goes to
// the library's log, a null format is no line.
TEST(ConfEnv, NameCacheLogWritesToTheLibraryLog) {
    clearEnvironment();
    TempDir dir;
    dir.write("vyr.conf", "VYR_ENABLE_UXT=N\nVYR_CONFDIR=" + dir.path() +
                              "\nVYR_SERVERDIR=" + dir.path() + "\n");
    // Has to come first, since this call is what connects the name cache to the library's log.
    ASSERT_EQ(initenv_(nullptr, dir.path().c_str()), 0) << "vyerrno " << vyerrno;
    LibLog log;
    nameCacheLog_(LOG_ERR, "host %s has %d addresses", "h2", 3);
    EXPECT_EQ(log.count("host h2 has 3 addresses"), 1) << log.text();
    const std::string before = log.text();
    const char* none = nullptr;
    nameCacheLog_(LOG_ERR, none);
    EXPECT_EQ(log.text(), before);
    // A line of the name cache's own comes the same way.
    ns_deleteEntryByName_("nosuchhost");
    EXPECT_EQ(log.count("ns_deleteEntryByName_: entry for host nosuchhost doesn't exist in cache"),
              1)
        << log.text();
    // A text that looks like a format is written as it is.
    ns_deleteEntryByName_("odd%shost");
    EXPECT_EQ(log.count("entry for host odd%shost doesn't exist"), 1) << log.text();
}

TEST(ConfEnv, BadLinesFailTheCallButTheOtherLinesApply) {
    clearEnvironment();
    TempDir dir;
    // With a line cut into buffer-sized pieces its tail would read as a line of its own.
    std::string overlong = "VYR_AUTH=" + std::string(8191 - 9, 'a') + "VYR_LOGDIR=evil";
    // Error 68 covers wrong form: blanks around "=", text after the value or after the closing
    // quote, a quote left open, or no "=" at all. Error 25 covers a value or a line that is too
    // long.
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
        dir.write("vyr.conf",
                  "VYR_ENABLE_UXT=N\n"
                  "VYR_CONFDIR=/c\n" +
                      c.line + "\nVYR_SERVERDIR=/s\nVYR_AUTH=ok\n");
        CallerTable table(kRows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1) << c.line.substr(0, 40);
        EXPECT_EQ(vyerrno, c.error) << c.line.substr(0, 40);
        EXPECT_EQ(table["VYR_CONFDIR"], "/c");
        // This line follows the bad one, so an open quote, for instance, must not swallow the
        // lines after it.
        EXPECT_EQ(table["VYR_SERVERDIR"], "/s");
        EXPECT_EQ(table["VYR_AUTH"], "ok");
        EXPECT_EQ(table["VYR_LOGDIR"], "<unset>") << c.line.substr(0, 40);
    }
}

// VYR_SERVERDIR and VYR_BINDIR are missing from the file and come from the environment alone;
// VYR_LOGDIR and VYR_AUTH are in both places and the environment's value is taken.
TEST(ConfEnv, EnvironmentVariablesOfARowsNameWin) {
    clearEnvironment();
    TempDir dir;
    dir.write("vyr.conf",
              "VYR_ENABLE_UXT=N\n"
              "VYR_CONFDIR=/c\nVYR_LOGDIR=/file/log\nVYR_AUTH=eauth\n");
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

    // VYR_SERVERDIR is missing. The call fails with 25, yet the rows that could be read are
    // filled, so a caller has to free them after a failure too.
    dir.write("vyr.conf",
              "VYR_ENABLE_UXT=N\n"
              "VYR_CONFDIR=/c\nVYR_LOGDIR=/l\n");
    {
        CallerTable table(kRows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1);
        EXPECT_EQ(vyerrno, 25);
        EXPECT_EQ(table["VYR_LOGDIR"], "/l");
    }

    resetConfEnv_();
    dir.write("vyr.conf",
              "VYR_ENABLE_UXT=N\n"
              "VYR_SERVERDIR=/s\n");
    {
        CallerTable table(kRows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1);
        EXPECT_EQ(vyerrno, 25);
    }

    // A row that is not empty on entry is refused and left alone.
    resetConfEnv_();
    dir.write("vyr.conf",
              "VYR_ENABLE_UXT=N\n"
              "VYR_CONFDIR=/c\nVYR_SERVERDIR=/s\n");
    // An array on the stack: it must be neither freed nor replaced, so the check further down
    // compares the pointer and not the text.
    char notOurs[] = "caller's";
    paramRow dirty[] = {{"VYR_CONFDIR", notOurs}, {nullptr, nullptr}};
    EXPECT_EQ(initenv_(dirty, dir.path().c_str()), -1);
    EXPECT_EQ(vyerrno, 3);
    EXPECT_EQ(dirty[0].paramValue, notOurs);

    // The library falls back to this file when the given folder has none, so on such a host the
    // missing file could not be tested.
    if (access("/etc/vyr.conf", F_OK) == 0) {
        GTEST_SKIP() << "/etc/vyr.conf exists on this host";
    }
    resetConfEnv_();
    TempDir empty;
    CallerTable table(kRows);
    EXPECT_EQ(initenv_(table.rows(), empty.path().c_str()), -1);
    EXPECT_EQ(vyerrno, 24);
}

// The folder in VYR_ENVDIR is tried first, then the one passed by the caller. In the third case
// VYR_ENVDIR names a folder without the file, and the search moves on to the given folder instead
// of failing.
TEST(ConfEnv, VyrConfIsLocatedOncePerProcess) {
    clearEnvironment();
    TempDir fromEnv;
    TempDir given;
    TempDir emptyDir;
    fromEnv.write("vyr.conf",
                  "VYR_ENABLE_UXT=N\n"
                  "VYR_CONFDIR=/from/env\nVYR_SERVERDIR=/s\n");
    given.write("vyr.conf",
                "VYR_ENABLE_UXT=N\n"
                "VYR_CONFDIR=/given\nVYR_SERVERDIR=/s\n");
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

TEST(ConfEnv, FixtureReadsValuesAndReportsTheFirstBadLine) {
    clearEnvironment();
    // Not one of the names in kRows, so clearEnvironment does not remove it.
    unsetenv("VYR_USER_DOMAIN");
    TempDir dir;
    const std::string good =
        "VYR_ENABLE_UXT=N\n"
        "VYR_CONFDIR=/c\n"
        "VYR_SERVERDIR=/s\n"
        "VYR_AUTH=word\n"
        "VYR_LOGDIR=\"a  b\"\n"
        "VYR_LOG_MASK=\n"
        "UXT_FOO=bar\n"
        "UXT_WORKDIR=/w\n"
        "UXT_CONFDIR=/u\n"
        "VYR_USER_DOMAIN=fromfile\n";
    dir.write("vyr.conf", good + "\n# a comment line\nVYR_TMPDIR = v\nVYR_MG_TIMEOUT=9\n");
    const std::vector<std::string> rows = {"VYR_AUTH",    "VYR_LOGDIR",      "VYR_LOG_MASK",
                                           "VYR_TMPDIR",  "UXT_FOO",         "UXT_WORKDIR",
                                           "UXT_CONFDIR", "VYR_USER_DOMAIN", "VYR_MG_TIMEOUT"};
    {
        CallerTable table(rows);
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1);
        EXPECT_EQ(vyerrno, 68);
        EXPECT_EQ(errLineNum_, 13);
        EXPECT_EQ(table["VYR_AUTH"], "word");
        EXPECT_EQ(table["VYR_LOGDIR"], "a b");
        EXPECT_EQ(table["VYR_LOG_MASK"], "");
        EXPECT_EQ(table["VYR_TMPDIR"], "<unset>");
        EXPECT_EQ(table["VYR_MG_TIMEOUT"], "9");  // the lines after the bad one apply
        // Of the UXT_ keys in this vyr.conf just UXT_WORKDIR is taken; UXT_FOO and UXT_CONFDIR
        // stay unset although they have values there.
        EXPECT_EQ(table["UXT_FOO"], "<unset>");
        EXPECT_EQ(table["UXT_WORKDIR"], "/w");
        EXPECT_EQ(table["UXT_CONFDIR"], "<unset>");
    }

    // An environment variable beats the file even when it is empty.
    resetConfEnv_();
    dir.write("vyr.conf", good);
    setenv("VYR_USER_DOMAIN", "", 1);
    CallerTable table(rows);
    ASSERT_EQ(initenv_(table.rows(), dir.path().c_str()), 0) << "vyerrno " << vyerrno;
    // Back to 0 after a clean read, so a number left from the failed call is not mistaken for a
    // new error.
    EXPECT_EQ(errLineNum_, 0);
    EXPECT_EQ(table["VYR_USER_DOMAIN"], "");
    EXPECT_STREQ(genParams_[GP_VYR_USER_DOMAIN].paramValue, "");
    // The library's own table passes over this key as well, just like the caller's table above.
    EXPECT_EQ(genParams_[GP_UXT_CONFDIR].paramValue, nullptr);
    EXPECT_EQ(uxtEnabled, 0);
    // The defaults of the Kerberos rows, and the twins made equal.
    EXPECT_STREQ(genParams_[GP_VYR_KRB_SERVICE].paramValue, "vyrd");
    // The file sets just VYR_LOGDIR; the row with the UXT_ name takes over its value, "a b".
    EXPECT_STREQ(genParams_[GP_UXT_LOGDIR].paramValue, "a b");
    unsetenv("VYR_USER_DOMAIN");
}

TEST(ConfEnv, OrchestrationLayerNeedsItsOwnFile) {
    clearEnvironment();
    unsetenv("UXT_ENVDIR");
    unsetenv("UXT_CONFDIR");
    TempDir dir;
    // Without VYR_ENABLE_UXT=N in vyr.conf, initenv_ also requires uxt.conf and fails with 113
    // when there is none. That is checked only where /etc/uxt.conf is absent, because it could be
    // found instead.
    dir.write("vyr.conf", "VYR_CONFDIR=/c\nVYR_SERVERDIR=/s\nUXT_WORKDIR=/w\n");
    if (access("/etc/uxt.conf", F_OK) != 0) {
        CallerTable table({"VYR_CONFDIR"});
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), -1);
        EXPECT_EQ(vyerrno, 113);
    }
    // With uxt.conf beside it, its UXT_ keys are read and its VYR_ keys skipped.
    resetConfEnv_();
    dir.write("uxt.conf", "UXT_LIM_PORT=7869\nVYR_CONFDIR=/ignored\nUXT_MASTER_LIST=\"m1 m2\"\n");
    CallerTable table({"VYR_CONFDIR", "UXT_LIM_PORT", "UXT_WORKDIR"});
    ASSERT_EQ(initenv_(table.rows(), dir.path().c_str()), 0) << "vyerrno " << vyerrno;
    // The value comes from vyr.conf, not the /ignored in uxt.conf. UXT_WORKDIR, in contrast, is
    // still accepted from vyr.conf.
    EXPECT_EQ(table["VYR_CONFDIR"], "/c");
    EXPECT_EQ(table["UXT_LIM_PORT"], "7869");
    EXPECT_EQ(table["UXT_WORKDIR"], "/w");
    EXPECT_STREQ(genParams_[GP_VYR_LIM_PORT].paramValue, "7869");  // the UXT_ twin wins
    EXPECT_STREQ(genParams_[GP_VYR_MASTER_LIST].paramValue, "m1 m2");
}

// A file that the group (0640) or others (0604) may read is refused with error 94, but initenv_
// itself still returns 0 and merely leaves the sudo rows unset. With mode 0600 and root as owner
// both ways of reading, through initenv_ and directly through readConfEnv_, give "alice bob".
TEST(ConfEnv, SudoersFileMustBeRootsAlone) {
    clearEnvironment();
    TempDir dir;
    TempDir etc;
    dir.write("vyr.conf", "VYR_ENABLE_UXT=N\nVYR_CONFDIR=/c\nVYR_SERVERDIR=/s\n");
    std::string sudoers = etc.write("vyr.sudoers", "VYR_STARTUP_USERS=\"alice bob\"\n");
    struct Case {
        mode_t mode;
        int error;  // 0: read
    } cases[] = {{0640, 94}, {0604, 94}, {0600, 0}};
    for (const Case& c : cases) {
        if (c.error == 0 && getuid() != 0) {
            // Without root the test's file belongs to another user, and the case that expects the
            // file to be read cannot hold.
            continue;  // only root owns a file root may trust
        }
        resetConfEnv_();
        setSudoersDir_(etc.path().c_str());
        ASSERT_EQ(chmod(sudoers.c_str(), c.mode), 0);
        CallerTable table({"VYR_CONFDIR"});
        ASSERT_EQ(initenv_(table.rows(), dir.path().c_str()), 0) << "vyerrno " << vyerrno;
        const char* users = sudoParams_[SP_VYR_STARTUP_USERS].paramValue;
        paramRow direct[] = {{"VYR_STARTUP_USERS", nullptr}, {nullptr, nullptr}};
        EXPECT_EQ(readConfEnv_(direct, nullptr, sudoers.c_str()), 0);
        if (c.error != 0) {
            EXPECT_EQ(vyerrno, c.error) << std::oct << c.mode;
            EXPECT_EQ(users, nullptr);
            EXPECT_EQ(direct[0].paramValue, nullptr);
        } else {
            EXPECT_STREQ(users, "alice bob");
            EXPECT_STREQ(direct[0].paramValue, "alice bob");
        }
        free(direct[0].paramValue);
    }
}

// VYR_TMPDIR names a plain file in each round, so it is passed over and TMPDIR is tried next. A
// real folder there is used; a plain file or a missing variable leads to /tmp.
TEST(ConfEnv, TemporaryFolderFallsBackToTmpdirThenTmp) {
    TempDir dir;
    TempDir tmp;
    std::string plain = dir.write("plain", "not a folder");
    struct Case {
        std::string tmpdirEnv;
        std::string expected;
    } cases[] = {{tmp.path(), tmp.path()}, {plain, "/tmp"}, {"", "/tmp"}};
    for (const Case& c : cases) {
        clearEnvironment();
        dir.write("vyr.conf",
                  "VYR_ENABLE_UXT=N\nVYR_CONFDIR=/c\nVYR_SERVERDIR=/s\nVYR_TMPDIR=" + plain + "\n");
        if (c.tmpdirEnv.empty()) {
            unsetenv("TMPDIR");
        } else {
            setenv("TMPDIR", c.tmpdirEnv.c_str(), 1);
        }
        ASSERT_EQ(initenv_(nullptr, dir.path().c_str()), 0) << "vyerrno " << vyerrno;
        EXPECT_STREQ(getTmpDir_(), c.expected.c_str());
        // The result is also kept in vyTmpDir_, which has to agree with what getTmpDir_ returns.
        EXPECT_STREQ(vyTmpDir_, c.expected.c_str());
    }
    unsetenv("TMPDIR");
}

TEST(ConfEnv, OverlongFolderNamesAreRefusedNotCut) {
    clearEnvironment();
    // A folder whose "/vyr.conf" would pass the path buffers: cut, it would
    // name another file.
    std::string longDir = "/tmp/" + std::string(260, 'd');
    setenv("VYR_ENVDIR", longDir.c_str(), 1);
    CallerTable table({"VYR_CONFDIR"});
    EXPECT_EQ(initenv_(table.rows(), nullptr), -1);
    // Too long is reported as 25 and not as 24, the error for a file that was not found.
    EXPECT_EQ(vyerrno, 25);
    unsetenv("VYR_ENVDIR");
    resetConfEnv_();
    // The reader has to refuse the name by itself too, as it can be called without initenv_ and
    // its check.
    EXPECT_EQ(readVyrConfParams_(table.rows(), longDir.c_str()), -1);
    EXPECT_EQ(vyerrno, 25);
}

// Two load daemons started by the test play the master. A host asks one only if VYR_GET_CONF says
// lim, in either case of letters, and VYR_SERVER_HOSTS names a host. The answer fills gaps:
// VYR_AUTH arrives from the master, while VYR_CONFDIR stays /c although the master sends
// /master/c.
TEST(ConfEnv, ConfigurationFromTheMasterNeedsALoadDaemon) {
    TempDir dir;
    TempDir logDir;
    // The master's load daemon serves its vyr.conf; the host's own values
    // and the environment win over it.
    LimServer::Options options;
    options.confFileText = "VYR_ENABLE_UXT=N\nVYR_CONFDIR=/master/c\nVYR_AUTH=eauth\n";
    LimServer master(options);
    std::string error;
    ASSERT_TRUE(master.start(&error)) << error;
    // Leaves out VYR_ENABLE_UXT=N, which the host's own file does contain. This mismatch makes the
    // last case fail with -1.
    options.confFileText = "VYR_AUTH=eauth\n";  // the master runs the orchestration layer
    LimServer uxtMaster(options);
    ASSERT_TRUE(uxtMaster.start(&error)) << error;
    setenv("VIRTUAL_HOSTNAME", "localhost", 1);
    // A generous receive time: under a loaded machine a reply can take seconds.
    auto ask = [](int port) {
        return "VYR_SERVER_HOSTS=localhost\nVYR_API_RECVTIMEOUT=10\nVYR_LIM_PORT=" +
               std::to_string(port) + "\n";
    };
    struct Case {
        std::string lines;
        int result;
        std::string auth;
        bool asks;
    } cases[] = {
        {"VYR_GET_CONF=lim\n", 0, "<unset>", false},  // no server hosts: nothing to ask
        {"VYR_GET_CONF=no\n" + ask(master.port()), 0, "<unset>", false},
        {"VYR_GET_CONF=LIM\n" + ask(master.port()), 0, "eauth", true},
        {"VYR_GET_CONF=lim\n" + ask(uxtMaster.port()), -1, "eauth", true},
    };
    for (const Case& c : cases) {
        // A loaded machine may make the call repeat its datagram, so each case
        // only tells whether it asked at all; those that ask come last, so a
        // late repeat cannot count for a case that must not.
        const int before = master.count(19) + uxtMaster.count(19);
        clearEnvironment();
        resetLimCalls_();
        // Has to come after clearEnvironment, which removes VYR_LOGDIR.
        setenv("VYR_LOGDIR", logDir.path().c_str(), 1);
        dir.write("vyr.conf", "VYR_ENABLE_UXT=N\nVYR_CONFDIR=/c\nVYR_SERVERDIR=/s\n" + c.lines);
        CallerTable table({"VYR_CONFDIR", "VYR_AUTH"});
        EXPECT_EQ(initenv_(table.rows(), dir.path().c_str()), c.result) << c.lines;
        // The rows are compared only after a successful call, so the auth value listed for the
        // last case is not checked.
        if (c.result == 0) {
            EXPECT_EQ(table["VYR_CONFDIR"], "/c");
            EXPECT_EQ(table["VYR_AUTH"], c.auth) << c.lines;
        }
        unsetenv("VYR_LOGDIR");
        const int asked = master.count(19) + uxtMaster.count(19) - before;
        if (c.asks) {
            EXPECT_GE(asked, 1) << c.lines;
        } else {
            EXPECT_EQ(asked, 0) << c.lines;
        }
    }
    unsetenv("VIRTUAL_HOSTNAME");
}

// Expects that nothing earlier in the process has called initSysLogLock_, since the library has to
// start as not thread-safe. A second call to it does no harm.
TEST(ThreadLayer, SysLogLockIsRecursiveOnceThreadSafe) {
    EXPECT_EQ(isThreadSafeLib_(), 0);
    sysLogLock_();  // no lock before the switch
    sysLogUnlock_();
    initSysLogLock_();
    initSysLogLock_();
    EXPECT_EQ(isThreadSafeLib_(), 1);
    sysLogLock_();
    // The same thread takes the lock again while holding it. A plain mutex would block here for
    // good; a recursive one counts, and so needs the two unlocks that follow.
    sysLogLock_();
    sysLogUnlock_();
    sysLogUnlock_();
}
