// The variable manager's store as it is kept: every stored change in the
// variable log and, on behalf of a user, in the history; the log replayed at
// a restart (also the numbered files of the older layout and a rewrite that
// was not moved in place), rewritten without the scopes of removed
// instances; and the variable files that jobs leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "TriggerTestSupport.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "security/WKUser.h"

using trigtest::VariableTest;

namespace {

using Map = WKVariableMgr::VariableMap;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

}  // namespace

TEST_F(VariableTest, StoredChangesReachTheLogAndTheUsersChangesTheHistory) {
    WKUser root("root");
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "DAY=mon", root));
    ASSERT_TRUE(mgr()->addAndStoreVariables("0", "OLD=1", root));
    ASSERT_TRUE(mgr()->addAndStoreVariables("17:daily", "DAY=mon;RUN=2", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables("17:daily", "RUN", root));
    ASSERT_TRUE(mgr()->removeAndEraseVariables("", "DAY", root));
    EXPECT_EQ(linesOf(logText()), (std::vector<std::string>{
                                      "add 0 QN_GLOBAL_VARIABLE_LIST=DAY=mon",
                                      // "0" is the global scope, written in the flow form.
                                      "add 0 QN_FLOW_VARIABLE_LIST=OLD=1",
                                      "add 17:daily QN_FLOW_VARIABLE_LIST=DAY=mon;RUN=2",
                                      "remove 17:daily QN_FLOW_VARIABLE_LIST=RUN",
                                      "remove 0 QN_GLOBAL_VARIABLE_LIST=DAY",
                                  }));
    EXPECT_EQ(mgr()->getVariableValues(""), (Map{{"OLD", "1"}}));
    EXPECT_EQ(mgr()->getVariableValues("17:daily"), (Map{{"DAY", "mon"}}));
    // Changes without a user (jobs, the engine) write no record.
    EXPECT_EQ(m_history->records(), (std::vector<std::string>{
                                        "0|root|daemon|Add global variables DAY=mon",
                                        "3|root|0|Add user variables OLD=1",
                                        "3|root|17:daily|Remove user variables RUN",
                                        "0|root|daemon|Remove global variables DAY",
                                    }));
}

TEST_F(VariableTest, ListsAreTakenInOrderUpToTheFirstBadEntry) {
    struct Case {
        const char* list;
        bool add;
        bool ok;
        Map after;
    };
    // Each case starts from A=0 and B=0 in the scope.
    const Case cases[] = {
        {"A=1;2B=3", true, false, {{"A", "1"}, {"B", "0"}}},
        {"A=1;", true, true, {{"A", "1"}, {"B", "0"}}},
        {"A=1;;B=2", true, false, {{"A", "1"}, {"B", "0"}}},
        {"A=b=c", true, true, {{"A", "b=c"}, {"B", "0"}}},
        {"A=1;B", true, false, {{"A", "1"}, {"B", "0"}}},
        {"A=x\ty", true, false, {{"A", "0"}, {"B", "0"}}},
        {"L[1]=v", true, true, {{"A", "0"}, {"B", "0"}, {"L[1]", "v"}}},
        {"A;C;B", false, false, {{"B", "0"}}},
        {"A;B;", false, true, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(mgr()->addAndStoreVariables("5:f", "A=0;B=0", WKUser()));
        if (c.after.count("L[1]") == 0) {
            (void)mgr()->removeVariables("5:f", "L[1]");
        }
        size_t before = logText().size();
        bool ok = c.add ? mgr()->addAndStoreVariables("5:f", c.list, WKUser())
                        : mgr()->removeAndEraseVariables("5:f", c.list, WKUser());
        EXPECT_EQ(ok, c.ok) << c.list;
        EXPECT_EQ(mgr()->getVariableValues("5:f"), c.after) << c.list;
        // A refused list leaves no record: what it set is lost at a restart.
        EXPECT_EQ(logText().size() > before, c.ok) << c.list;
    }
}

TEST_F(VariableTest, AScopeThatWouldForgeARecordIsRefused) {
    for (const char* scope : {"5:f 0", "5:f\nadd", "5:\tf"}) {
        size_t before = logText().size();
        EXPECT_FALSE(mgr()->addAndStoreVariables(scope, "A=1", WKUser())) << scope;
        EXPECT_FALSE(mgr()->removeAndEraseVariables(scope, "A", WKUser())) << scope;
        EXPECT_TRUE(mgr()->getVariableValues(scope).empty()) << scope;
        EXPECT_EQ(logText().size(), before) << scope;
    }
}

TEST_F(VariableTest, ARestartReplaysTheLog) {
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "a=1;KEEP=yes", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("17:daily", "DAY=mon;RUN=2", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables("", "a", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables("17:daily", "RUN", WKUser()));
    // A damaged line costs only itself.
    writeFile(logFile(),
              logText() + "garbage\nadd 17:daily\n\nadd 18:x QN_FLOW_VARIABLE_LIST=Z=9\n");
    restart();
    EXPECT_EQ(mgr()->getVariableValues(""), (Map{{"KEEP", "yes"}}));
    EXPECT_EQ(mgr()->getVariableValues("17:daily"), (Map{{"DAY", "mon"}}));
    EXPECT_EQ(mgr()->getVariableValues("18:x"), (Map{{"Z", "9"}}));
    EXPECT_EQ(m_log.count("is no variable record; skipped"), 3);
}

TEST_F(VariableTest, NumberedFilesOfTheOlderLayoutAreReplayedFromTheFirstThatHoldsRecords) {
    WKVariableMgr::cleanup();
    (void)unlink(logFile().c_str());
    writeFile(logFile() + ".3", "");
    writeFile(logFile() + ".4",
              "add 0 QN_GLOBAL_VARIABLE_LIST=a=1\nadd 9:f QN_FLOW_VARIABLE_LIST=X=1;Y=2\n"
              "remove 0 QN_GLOBAL_VARIABLE_LIST=a\n");
    WKVariableMgr::init();
    EXPECT_TRUE(mgr()->hasNumberedLogs());
    WKVariableMgr::recover();
    EXPECT_TRUE(mgr()->getVariableValues("").empty());
    EXPECT_EQ(mgr()->getVariableValues("9:f"), (Map{{"X", "1"}, {"Y", "2"}}));
    EXPECT_FALSE(WKFile::isRegularFile(logFile() + ".4"));
    EXPECT_TRUE(WKFile::isRegularFile(logFile() + ".3"));

    // Once a log exists the numbered files are no longer read.
    mgr()->compressLog(nullptr, false);
    writeFile(logFile() + ".5", "add 0 QN_GLOBAL_VARIABLE_LIST=late=1\n");
    restart();
    EXPECT_FALSE(mgr()->hasNumberedLogs());
    EXPECT_EQ(mgr()->getVariableValues("9:f"), (Map{{"X", "1"}, {"Y", "2"}}));
    EXPECT_TRUE(mgr()->getVariableValues("").empty());
}

TEST_F(VariableTest, ARewriteThatWasNotMovedInPlaceIsReplayed) {
    WKVariableMgr::cleanup();
    (void)unlink(logFile().c_str());
    writeFile(logFile() + ".update", "add 0 QN_GLOBAL_VARIABLE_LIST=a=1\n");
    WKVariableMgr::init();
    WKVariableMgr::recover();
    EXPECT_EQ(mgr()->getVariableValues(""), (Map{{"a", "1"}}));
}

TEST_F(VariableTest, CompressionKeepsOrDropsTheScopesOfTheListedInstances) {
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "B=2;A=1", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("17:daily", "Y=2;X=1", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("17:daily:load(3)", "I=3", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("18:other", "Z=1", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("170:near", "N=1", WKUser()));
    ASSERT_TRUE(mgr()->removeAndEraseVariables("170:near", "N", WKUser()));

    std::set<std::string> ids = {"17", "170"};
    mgr()->compressLog(&ids, true);
    // Scopes in byte order: "0" sorts before ":".
    EXPECT_EQ(logText(),
              "add 0 QN_GLOBAL_VARIABLE_LIST=A=1\n"
              "add 0 QN_GLOBAL_VARIABLE_LIST=B=2\n"
              "add 170:near QN_FLOW_VARIABLE_LIST=\n"
              "add 17:daily QN_FLOW_VARIABLE_LIST=X=1;Y=2;\n"
              "add 17:daily:load(3) QN_FLOW_VARIABLE_LIST=I=3;\n");
    EXPECT_TRUE(mgr()->getVariableValues("18:other").empty());
    EXPECT_FALSE(WKFile::isRegularFile(logFile() + ".update"));

    // Removal mode: the listed instances go.
    ids = {"17"};
    mgr()->compressLog(&ids, false);
    EXPECT_EQ(logText(),
              "add 0 QN_GLOBAL_VARIABLE_LIST=A=1\n"
              "add 0 QN_GLOBAL_VARIABLE_LIST=B=2\n"
              "add 170:near QN_FLOW_VARIABLE_LIST=\n");
    restart();
    EXPECT_TRUE(mgr()->getVariableValues("17:daily").empty());
    EXPECT_EQ(mgr()->getVariableValues(""), (Map{{"A", "1"}, {"B", "2"}}));
    // Appends go on in the log's own file.
    ASSERT_TRUE(mgr()->addAndStoreVariables("", "C=3", WKUser()));
    EXPECT_NE(logText().find("add 0 QN_GLOBAL_VARIABLE_LIST=C=3\n"), std::string::npos);
}

TEST_F(VariableTest, ACompressionThatCannotWriteChangesNothingAFailedMoveStillDrops) {
    ASSERT_TRUE(mgr()->addAndStoreVariables("17:a", "X=1", WKUser()));
    ASSERT_TRUE(mgr()->addAndStoreVariables("18:b", "Y=1", WKUser()));
    std::string before = logText();
    std::set<std::string> keep = {"17"};

    // The rewrite cannot be opened: log and memory stay.
    ASSERT_EQ(mkdir((logFile() + ".update").c_str(), 0755), 0);
    mgr()->compressLog(&keep, true);
    EXPECT_EQ(logText(), before);
    EXPECT_EQ(mgr()->getVariableValues("18:b"), (Map{{"Y", "1"}}));
    ASSERT_EQ(rmdir((logFile() + ".update").c_str()), 0);

    // The rewrite cannot be moved over the log: the scopes still go from memory.
    ASSERT_EQ(unlink(logFile().c_str()), 0);
    ASSERT_EQ(mkdir(logFile().c_str(), 0755), 0);
    writeFile(logFile() + "/keep", "");
    mgr()->compressLog(&keep, true);
    EXPECT_TRUE(mgr()->getVariableValues("18:b").empty());
    EXPECT_EQ(mgr()->getVariableValues("17:a"), (Map{{"X", "1"}}));
    EXPECT_EQ(m_log.count((WKI18NMsg(26017, 3) << logFile() + ".update" << logFile()).getText()),
              1);
}

TEST_F(VariableTest, FoldersAreMadeWithTheirOwnModesAndTheMaskIsLeftAlone) {
    WKVariableMgr::cleanup();
    TempDir other;
    std::string work = other.file("w");
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work);
    mode_t previous = umask(027);
    WKVariableMgr::init();
    mode_t after = umask(previous);
    EXPECT_EQ(after, 027);
    struct stat info {};
    ASSERT_EQ(stat((work + "/var_comm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755);
    ASSERT_EQ(stat((work + "/variable").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755);
    EXPECT_EQ(mgr()->getVarCommDir(), work + "/var_comm");
    WKVariableMgr::cleanup();
    // One an older version left open to every account is closed.
    ASSERT_EQ(chmod((work + "/var_comm").c_str(), 01777), 0);
    WKVariableMgr::init();
    ASSERT_EQ(stat((work + "/var_comm").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755);
    WKVariableMgr::cleanup();

    // A work directory that cannot be had stops the daemon.
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", "");
    try {
        WKVariableMgr::init();
        ADD_FAILURE() << "no exception";
    } catch (const WKVariableMgrException& e) {
        EXPECT_EQ(e.getCode(), 24001);
    }
    writeFile(other.file("file"), "");
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", other.file("file"));
    EXPECT_THROW(WKVariableMgr::init(), WKVariableMgrException);
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
    WKVariableMgr::init();
}

TEST_F(VariableTest, TheCleanUpPeriodFallsBackToADay) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, 24}, {"0", 24}, {"-1", 24}, {"abc", 24}, {"6", 6}};
    for (const auto& c : cases) {
        WKVariableMgr::cleanup();
        if (c.first != nullptr) {
            WKCfgMgr::getCfgMgr()->setParam("QN_VARIABLE_CLEANUP_PERIOD", c.first);
        }
        WKVariableMgr::init();
        EXPECT_EQ(WKVariableMgr::getVariableCleanupPeriod(), c.second)
            << (c.first != nullptr ? c.first : "unset");
        EXPECT_TRUE(m_log.has(7, "WKVariableMgr::_getConFigParams(): m_variableCleanupPeriod=<" +
                                     std::to_string(c.second) + "> m_defaultValueIsEmpty=<false>"));
    }
}

// Variable files.

class VariableFile : public VariableTest {
  protected:
    std::string path(const std::string& name) const {
        return mgr()->getVarCommDir() + "/flowvar." + name;
    }
};

TEST_F(VariableFile, LinesOfAJobsFileAreSetAndTheFileGoes) {
    std::string file = path("17@daily@load");
    writeFile(file, "# results\n\n  COUNT=12 \n\"STATE=done;SIZE=3\"\n# A=3\nbad line\nLAST=1");
    mgr()->processVarFile("17:daily", file);
    EXPECT_EQ(mgr()->getVariableValues("17:daily"),
              (Map{{"COUNT", "12"}, {"LAST", "1"}, {"SIZE", "3"}, {"STATE", "done"}}));
    EXPECT_FALSE(WKFile::isRegularFile(file));
    EXPECT_NE(logText().find("add 17:daily QN_FLOW_VARIABLE_LIST=STATE=done;SIZE=3\n"),
              std::string::npos);
    // No file: nothing happens.
    mgr()->processVarFile("17:daily", path("none"));
    EXPECT_EQ(m_log.count((WKI18NMsg(26021, 3) << path("none")).getText()), 0);
}

TEST_F(VariableFile, OnlyARegularFileOfTheJobsOwnIsRead) {
    std::string target = m_work.file("secret");
    writeFile(target, "X=stolen\n");
    struct Case {
        const char* name;
        std::string (*make)(const std::string& path, const std::string& target);
    };
    const Case cases[] = {
        {"link",
         [](const std::string& p, const std::string& t) {
             EXPECT_EQ(symlink(t.c_str(), p.c_str()), 0);
             return p;
         }},
        {"hardlink",
         [](const std::string& p, const std::string& t) {
             EXPECT_EQ(link(t.c_str(), p.c_str()), 0);
             return p;
         }},
        {"large",
         [](const std::string& p, const std::string&) {
             writeFile(p, "X=" + std::string(WKVariableMgr::kMaxVarFileSize, 'x') + "\n");
             return p;
         }},
        {"folder",
         [](const std::string& p, const std::string&) {
             EXPECT_EQ(mkdir(p.c_str(), 0755), 0);
             return p;
         }},
    };
    for (const Case& c : cases) {
        std::string file = c.make(path(c.name), target);
        mgr()->processVarFile("17:daily", file);
        EXPECT_TRUE(mgr()->getVariableValues("17:daily").empty()) << c.name;
        EXPECT_EQ(m_log.count((WKI18NMsg(26021, 3) << file).getText()), 1) << c.name;
        struct stat info {};
        EXPECT_EQ(lstat(file.c_str(), &info), 0) << c.name << ": left in place";
    }
    EXPECT_EQ(readFile(target), "X=stolen\n");
}

// The file made for a job that the job left empty goes, unread.
TEST_F(VariableFile, AnEmptyFileOfTheJobGoesUnread) {
    std::string own = path("own");
    writeFile(own, "");
    mgr()->processVarFile("17:daily", own, "root");
    EXPECT_FALSE(WKFile::isRegularFile(own));
    EXPECT_TRUE(mgr()->getVariableValues("17:daily").empty());
    EXPECT_EQ(m_log.count((WKI18NMsg(26021, 3) << own).getText()), 0);
}

// Another user's file, full or empty, is no job's but that user's.
TEST_F(VariableFile, AnotherUsersFileIsTakenOnlyAsTheJobsUser) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    const struct {
        const char* content;
        const char* scope;
        Map taken;
    } cases[] = {{"FROM=nobody\n", "17:daily", Map{{"FROM", "nobody"}}}, {"", "18:daily", Map{}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        std::string file = path("other");
        writeFile(file, c.content);
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        mgr()->processVarFile(c.scope, file, "root");
        EXPECT_TRUE(mgr()->getVariableValues(c.scope).empty());
        EXPECT_TRUE(WKFile::isRegularFile(file));
        mgr()->processVarFile(c.scope, file, "nobody");
        EXPECT_EQ(mgr()->getVariableValues(c.scope), c.taken);
        EXPECT_FALSE(WKFile::isRegularFile(file));
    }
}

// Where a job's account has its files: var_comm for the daemon's own account
// (and for every job of a daemon that is not root, which runs them all as
// itself), a folder of the account's own in it for any other; a name that no
// account has never leads anywhere else.
TEST_F(VariableFile, AnAccountsFilesLieInItsOwnFolderOfVarComm) {
    const std::string comm = mgr()->getVarCommDir();
    const bool root = getuid() == 0;
    const std::pair<const char*, std::string> cases[] = {
        {"", comm},
        {"root", comm},
        {"nobody", root ? comm + "/nobody" : comm},
        {"wk.user-2_x", root ? comm + "/wk.user-2_x" : comm},
        {"..", comm},
        {"../../etc", comm},
        {"a/b", comm},
        {".hidden", comm},
        {"-rf", comm},
        {"DOMAIN\\user", comm},
    };
    for (const auto& [user, folder] : cases) {
        EXPECT_EQ(mgr()->getVarCommDir(user), folder) << user;
    }
}

// The daemon makes a job's file of another account in that account's
// folder, making the folder (the account's, 0700) first; what lay there
// under either name from a version that let every account write var_comm
// (a folder with a file in it, a file, a link) goes aside or away, and is
// never written through.
TEST_F(VariableFile, AJobsFileIsMadeWhateverLayUnderItsNames) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "making another account's files needs root";
    }
    const std::string comm = mgr()->getVarCommDir();
    const std::string target = m_work.file("elsewhere");
    struct Case {
        const char* name;
        // What lies at the account's folder (at), or at the file in it.
        bool atFolder;
        void (*plant)(const std::string& at, const std::string& target);
    };
    const Case cases[] = {
        {"no folder yet", true, [](const std::string&, const std::string&) {}},
        {"the account's folder", false, [](const std::string&, const std::string&) {}},
        {"folder at the file", false,
         [](const std::string& at, const std::string&) {
             ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
             writeFile(at + "/inside", "kept\n");
         }},
        {"link at the file", false,
         [](const std::string& at, const std::string& target) {
             ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
         }},
        {"file at the folder", true,
         [](const std::string& at, const std::string&) { writeFile(at, "x\n"); }},
        {"link at the folder", true,
         [](const std::string& at, const std::string& target) {
             ASSERT_EQ(mkdir(target.c_str(), 0777), 0);
             ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0);
         }},
        {"another's folder at the folder", true,
         [](const std::string& at, const std::string&) {
             ASSERT_EQ(mkdir(at.c_str(), 0777), 0);
             ASSERT_EQ(chown(at.c_str(), 1, 1), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a manager that knows no folder yet.
        WKVariableMgr::cleanup();
        (void)std::filesystem::remove_all(comm);
        (void)std::filesystem::remove_all(target);
        WKVariableMgr::init();
        const std::string folder = mgr()->getVarCommDir("nobody");
        ASSERT_EQ(folder, comm + "/nobody");
        const std::string file = folder + "/flowvar.5@root@f@j";
        if (!c.atFolder) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        c.plant(c.atFolder ? folder : file, target);
        ASSERT_TRUE(mgr()->makeVarFile(file, "nobody"));
        struct stat info {};
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        ASSERT_EQ(lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, 65534u);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        EXPECT_EQ(readFile(file), "");
        // Nothing was made or written through a link.
        EXPECT_FALSE(WKFile::isRegularFile(target));
        // A folder goes aside whole, in the folder it lay in.
        if (std::string(c.name) == "folder at the file") {
            bool kept = false;
            for (const std::string& name : entryNames(folder)) {
                kept = kept || (name.rfind("@aside.", 0) == 0 &&
                                readFile(folder + "/" + name + "/inside") == "kept\n");
            }
            EXPECT_TRUE(kept);
        }
        // And the job's file is taken from there when the job ends.
        writeFile(file, "FROM=nobody\n");
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
        mgr()->processVarFile("5:root:f", file, "nobody");
        EXPECT_EQ(mgr()->getVariableValues("5:root:f"), (Map{{"FROM", "nobody"}}));
        (void)mgr()->removeAndEraseVariables("5:root:f", "FROM", WKUser());
    }
    struct stat info {};
    ASSERT_EQ(stat(comm.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
}
