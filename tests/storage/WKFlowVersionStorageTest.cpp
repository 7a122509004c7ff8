// Version histories: one file per flow name, a record per submitted version,
// old formats converted.
#include "storage/WKFlowVersionStorage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <list>
#include <string>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "flow/WKFlowVersionHistory.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

WKFlowVersion version(const std::string& text, const std::string& user, int64_t time,
                      const std::string& comment = "") {
    WKFlowVersion v(text);
    v.setUser(WKUser(user));
    v.setSubmissionTime(time);
    v.setComments(comment);
    return v;
}

// "text|user|time|comment" of each record, oldest first.
std::vector<std::string> summary(const std::list<WKFlowVersion>& versions) {
    std::vector<std::string> out;
    for (const WKFlowVersion& v : versions) {
        out.push_back(v.getVersion() + "|" + v.getUser().getName() + "|" +
                      std::to_string(v.getSubmissionTime()) + "|" + v.getComments());
    }
    return out;
}

// One value in the archive's text form.
std::string text(const std::string& value) {
    return std::to_string(value.size()) + "\n" + value + "\n";
}

// A record as releases of a format wrote it: with or without its user.
std::string oldRecord(const std::string& versionText, const std::string* user, long time) {
    std::string record = text("<WKFlowVersion>") + text(versionText);
    if (user != nullptr) {
        record += text("<WKUser>") + text(*user) + text("") + text("</WKUser>");
    }
    return record + std::to_string(time) + "\n" + text("") + text("</WKFlowVersion>") +
           text("E_O_RECORD");
}

class VersionHistory : public ::testing::Test {
  protected:
    void SetUp() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        WKFlowVersionStorage::init();
    }
    void TearDown() override { WKFlowVersionStorage::cleanup(); }

    static WKFlowVersionStorage* storage() { return WKFlowVersionStorage::getFlowVersionStorage(); }
    std::string path(const std::string& name) const {
        return m_work.path() + "/storage/flow_storage/" + name + ".ver";
    }
    std::vector<std::string> history(const std::string& name) {
        std::list<WKFlowVersion> versions;
        storage()->getVersionHistory(name, versions);
        return summary(versions);
    }

    TempDir m_work;
};

TEST_F(VersionHistory, EveryVersionIsAppendedAsOneRecord) {
    EXPECT_EQ(storage()->getDirectory(), m_work.path() + "/storage/flow_storage/");
    ASSERT_TRUE(storage()->addVersion("payroll", version("1.0", "alice", 1700000000, "first")));
    ASSERT_TRUE(storage()->addVersion("payroll", version("1.1", "bob", 1700000100)));
    const std::string file = readFile(path("payroll"));
    EXPECT_EQ(file.compare(0, 11, "#10.201000 "), 0);
    EXPECT_EQ(file.find("#10.201", 1), std::string::npos);
    EXPECT_EQ(history("payroll"),
              (std::vector<std::string>{"1.0|alice|1700000000|first", "1.1|bob|1700000100|"}));
    // The records append to what the caller's list holds.
    std::list<WKFlowVersion> versions{version("9.9", "x", 1)};
    storage()->getVersionHistory("payroll", versions);
    EXPECT_EQ(versions.size(), 3u);

    storage()->deleteVersionHistory("payroll");
    EXPECT_FALSE(WKFile::isRegularFile(path("payroll")));
    storage()->deleteVersionHistory("payroll");  // a missing file is no error
}

TEST_F(VersionHistory, TheDefinitionCacheReachesThisStorageAsTheCurrentHistory) {
    WKFlowVersionHistory* current = WKFlowVersionHistory::getHistory();
    ASSERT_EQ(current, storage());
    ASSERT_TRUE(current->addVersion("payroll", version("1.0", "alice", 1700000000)));
    EXPECT_EQ(history("payroll"), std::vector<std::string>{"1.0|alice|1700000000|"});
    current->deleteVersionHistory("payroll");
    EXPECT_TRUE(history("payroll").empty());
}

TEST_F(VersionHistory, AMissingFileLeavesTheListAloneAndADamagedRecordOnlyItself) {
    LogCapture log;
    EXPECT_TRUE(history("nothing").empty());
    EXPECT_TRUE(log.has(7, "WKFlowVersionStorage::getVersionHistory(): Cannot open " +
                               path("nothing") + " for read."));
    for (const char* v : {"1.0", "1.1", "1.2"}) {
        ASSERT_TRUE(storage()->addVersion("payroll", version(v, "alice", 1700000000)));
    }
    std::string file = readFile(path("payroll"));
    size_t second = file.find("<WKFlowVersion>", file.find("<WKFlowVersion>") + 1);
    file.replace(second, 15, "<WKFlowVersioX>");
    writeFile(path("payroll"), file);
    EXPECT_EQ(history("payroll"),
              (std::vector<std::string>{"1.0|alice|1700000000|", "1.2|alice|1700000000|"}));
    // A history cut inside its last record keeps the records before it.
    writeFile(path("payroll"), file.substr(0, file.size() - 20));
    EXPECT_EQ(history("payroll"), (std::vector<std::string>{"1.0|alice|1700000000|"}));
}

TEST_F(VersionHistory, RecoveryWritesAVersionOnlyIntoAnEmptyHistory) {
    EXPECT_TRUE(storage()->recoverVersion("payroll", version("2.0", "alice", 1700000000)));
    EXPECT_FALSE(storage()->recoverVersion("payroll", version("3.0", "alice", 1700000000)));
    EXPECT_EQ(history("payroll"), std::vector<std::string>{"2.0|alice|1700000000|"});
}

TEST_F(VersionHistory, OldFormatsAreConvertedWithTheGivenUserWhereTheyHaveNone) {
    const std::string carol = "carol";
    struct Case {
        const char* format;
        bool withUsers;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"9.120000", false, {"1.0|admin|1600000000|", "1.1|admin|1600000100|"}},
        {"9.100000", false, {"1.0|admin|1600000000|", "1.1|admin|1600000100|"}},
        {"9.107000", true, {"1.0|carol|1600000000|", "1.1|carol|1600000100|"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string* user = c.withUsers ? &carol : nullptr;
        writeFile(path("old"), std::string("#") + c.format + " 1600000000     \n" +
                                   oldRecord("1.0", user, 1600000000) +
                                   oldRecord("1.1", user, 1600000100));
        EXPECT_NEAR(storage()->getFormatVersion("old"), atof(c.format), 0.000001);
        storage()->updateVersion("old", WKUser("admin"));
        EXPECT_NEAR(storage()->getFormatVersion("old"), 10.201, 0.000001);
        EXPECT_EQ(history("old"), c.expected);
        EXPECT_FALSE(WKFile::isRegularFile(path("old") + ".old"));
    }
    // A current file stays as it is.
    const std::string current = readFile(path("old"));
    storage()->updateVersion("old", WKUser("someone"));
    EXPECT_EQ(readFile(path("old")), current);
    // Without a file the format cannot be told.
    EXPECT_THROW(storage()->updateVersion("none", WKUser("admin")), WKStorageException);
}

TEST_F(VersionHistory, AConversionThatCannotWriteLeavesTheOldHistoryInPlace) {
    const std::string old = "#9.120000 1600000000     \n" + oldRecord("1.0", nullptr, 1600000000);
    writeFile(path("old"), old);
    // The new file may not grow beyond a few bytes: its first record fails.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    storage()->updateVersion("old", WKUser("admin"));
    bool appended = storage()->addVersion("other", version("1.0", "alice", 1));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(readFile(path("old")), old);
    EXPECT_FALSE(WKFile::isRegularFile(path("old") + ".old"));
    // A failed append reports false and leaves no part of its record.
    EXPECT_FALSE(appended);
    EXPECT_TRUE(history("other").empty());
}

TEST(VersionHistoryPlace, TheWorkDirectoryMustBeConfiguredAndTheStorageCreated) {
    WKFlowVersionStorage::cleanup();
    EXPECT_THROW(WKFlowVersionStorage::getFlowVersionStorage(), WKCommonException);
    EXPECT_THROW(WKFlowVersionHistory::getHistory(), WKCommonException);
    WKCfgMgr::init();
    try {
        WKFlowVersionStorage::init();
        ADD_FAILURE() << "made without a work directory";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6101);
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{"QN_WORK_DIR"});
    }
    TempDir work;
    work.write("storage", "not a directory");
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work.path());
    try {
        WKFlowVersionStorage::init();
        ADD_FAILURE() << "made without its directory";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6101);
        EXPECT_EQ(e.getParameters(), std::vector<std::string>{work.path() + "/storage"});
    }
    // Failed creations leave no history current.
    EXPECT_THROW(WKFlowVersionHistory::getHistory(), WKCommonException);
}

}  // namespace
