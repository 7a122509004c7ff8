// The history files: which file a record goes to, the change to the next
// file by size and age, and what happens to old files then.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "HistoryTestSupport.h"
#include "common/WKFile.h"
#include "security/WKUser.h"
#include "support/LogCapture.h"

using historytest::CollectingCursor;
using historytest::HistoryWork;
using historytest::line;

namespace {

constexpr int64_t kDay = 86400;

WKHistoryRecord record(const std::string& key, const std::string& data = "") {
    return WKHistoryRecord(WKHistoryRecord::FLOW, "u", key, "Started", data);
}

std::vector<std::string> keysOf(HistoryWork& work,
                                const std::string& query = "SELECT * FROM FLOW") {
    CollectingCursor cursor;
    work.log().getHistory(WKUser("root"), query, cursor, false);
    std::vector<std::string> keys;
    for (const WKHistoryRecord& r : cursor.records) {
        keys.push_back(r.getKey());
    }
    return keys;
}

std::vector<std::string> keysIn(const std::string& path) {
    std::vector<std::string> keys;
    for (const std::string& text : readLines(path)) {
        keys.push_back(WKHistoryRecord(text).getKey());
    }
    return keys;
}

using Keys = std::vector<std::string>;

}  // namespace

TEST(HistoryFiles, OnlyNumberedNamesAreHistoryFiles) {
    HistoryWork work;
    const int64_t t = 1700000000;
    work.writeHistory(3, {line(t, "three")});
    work.writeHistory(10, {line(t + 10, "ten")});
    work.dir().write("history/history.log.7.err", line(t + 7, "seven") + "\n");
    work.dir().write("history/history.log.0", line(t + 1, "zero") + "\n");
    work.dir().write("history/history.log.x", line(t + 2, "x") + "\n");
    work.dir().write("history/history.log.-2", line(t + 3, "minus") + "\n");
    work.dir().write("history/history.log.4.old.20240101000000", line(t + 4, "old") + "\n");
    EXPECT_EQ(work.log().getCurrentIndex(), 10);
    EXPECT_EQ(work.log().getCurrentFile(), work.historyFile(10));
    EXPECT_EQ(work.log().getCurrentStartTime(), t + 10);
    // A query without a window reads from the lowest number, 3.
    EXPECT_EQ(keysOf(work), Keys({"three", "ten"}));
}

TEST(HistoryFiles, AnEmptyDirectoryStartsFileOne) {
    HistoryWork work;
    const int64_t before = time(nullptr);
    EXPECT_EQ(work.log().getCurrentIndex(), 1);
    EXPECT_GE(work.log().getCurrentStartTime(), before);
    EXPECT_FALSE(WKFile::isRegularFile(work.historyFile(1)));
    work.log().logHistory(record("first"));
    EXPECT_EQ(keysIn(work.historyFile(1)), Keys({"first"}));
}

TEST(HistoryFiles, ANewFileBeginsAfterTheRecordThatMadeTheCurrentOneTooLargeOrOld) {
    {
        SCOPED_TRACE("size");
        HistoryWork work;
        WKCfgMgr::getCfgMgr()->setParam("QN_HISTORY_SIZE", "100");
        for (const char* key : {"r1", "r2", "r3"}) {
            // Lines of 60 bytes, the newline included.
            WKHistoryRecord sized = record(key, "d");
            sized = record(key, std::string(60 - sized.toLogString().size(), 'd'));
            ASSERT_EQ(sized.toLogString().size() + 1, 60U);
            work.log().logHistory(sized);
        }
        EXPECT_EQ(keysIn(work.historyFile(1)), Keys({"r1", "r2"}));
        EXPECT_EQ(keysIn(work.historyFile(2)), Keys({"r3"}));
    }
    {
        // Records written together split as those written one by one.
        SCOPED_TRACE("size, written together");
        HistoryWork work;
        WKCfgMgr::getCfgMgr()->setParam("QN_HISTORY_SIZE", "100");
        std::vector<WKHistoryRecord> records;
        for (const char* key : {"r1", "r2", "r3", "r4"}) {
            WKHistoryRecord sized = record(key, "d");
            records.push_back(record(key, std::string(60 - sized.toLogString().size(), 'd')));
        }
        work.log().logHistoryRecords(records);
        EXPECT_EQ(keysIn(work.historyFile(1)), Keys({"r1", "r2"}));
        EXPECT_EQ(keysIn(work.historyFile(2)), Keys({"r3", "r4"}));
        work.log().logHistory(record("r5"));
        EXPECT_EQ(keysIn(work.historyFile(3)), Keys({"r5"}));
    }
    {
        SCOPED_TRACE("age");
        HistoryWork work;
        WKCfgMgr::getCfgMgr()->setParam("QN_HISTORY_LIFETIME", "1");
        work.writeHistory(1, {line(time(nullptr) - 7200, "old")});
        work.log().logHistory(record("r1"));
        work.log().logHistory(record("r2"));
        EXPECT_EQ(keysIn(work.historyFile(1)), Keys({"old", "r1"}));
        EXPECT_EQ(keysIn(work.historyFile(2)), Keys({"r2"}));
    }
}

// The current file stays open between records, yet every record lands in
// the file that has the current name when it is written, whole: across
// changes of file, and when the file was moved, removed or replaced since.
TEST(HistoryFiles, EachRecordGoesToTheFileOfTheCurrentNameWhole) {
    HistoryWork work;
    WKCfgMgr::getCfgMgr()->setParam("QN_HISTORY_SIZE", "100");
    // Lines of 60 bytes: two fill a file, the second changes it.
    auto log = [&work](const char* key) {
        WKHistoryRecord sized = record(key, "d");
        work.log().logHistory(record(key, std::string(60 - sized.toLogString().size(), 'd')));
    };
    log("r1");
    const std::string first = work.historyFile(1);
    ASSERT_EQ(rename(first.c_str(), (first + ".moved").c_str()), 0);
    log("r2");
    EXPECT_EQ(keysIn(first), Keys({"r2"}));
    ASSERT_EQ(unlink(first.c_str()), 0);
    log("r3");
    EXPECT_EQ(keysIn(first), Keys({"r3"}));
    // A line of more than 40 bytes: the next record changes the file.
    work.writeHistory(9, {line(time(nullptr), "outside")});
    ASSERT_EQ(rename(work.historyFile(9).c_str(), first.c_str()), 0);
    log("r4");
    log("r5");
    log("r6");
    log("r7");
    EXPECT_EQ(keysIn(first + ".moved"), Keys({"r1"}));
    EXPECT_EQ(keysIn(first), Keys({"outside", "r4"}));
    EXPECT_EQ(keysIn(work.historyFile(2)), Keys({"r5", "r6"}));
    EXPECT_EQ(keysIn(work.historyFile(3)), Keys({"r7"}));
    for (int n = 1; n <= 3; ++n) {
        EXPECT_EQ(readFile(work.historyFile(n)).back(), '\n') << n;
    }
    EXPECT_EQ(work.log().getCurrentIndex(), 3);
}

TEST(HistoryFiles, SettingsBelowOneOrNoNumberKeepTheDefaults) {
    for (const char* value : {"0", "-3", "abc"}) {
        SCOPED_TRACE(value);
        HistoryWork work;
        LogCapture log;
        for (const char* key :
             {"QN_HISTORY_LIFETIME", "QN_HISTORY_SIZE", "QN_HISTORY_CLEAN_PERIOD"}) {
            WKCfgMgr::getCfgMgr()->setParam(key, value);
        }
        work.log();
        EXPECT_EQ(log.count("finished. LifeTime 24, Size 500000, m_bLimitView false, "
                            "CleanPeriod 15\n"),
                  1);
    }
}

// Files 1 to 3 began ten, five and one day ago; the current one is 3 and the
// next record changes the file (QN_HISTORY_SIZE 1). With a clean period of
// two days only file 1 is old enough: its successor began five days ago,
// while file 2's began one day ago. Two files that both began long ago keep
// the newer one.
TEST(HistoryFiles, OldFilesAreRemovedOrArchivedAtTheNextChange) {
    const int64_t now = time(nullptr);
    const struct {
        const char* name;
        std::vector<int64_t> ages;  // days, file 1 first
        std::vector<int> leaving;
    } cases[] = {
        {"three files", {10, 5, 1}, {1}},
        {"never the newest", {10, 5}, {1}},
        {"all recent", {1, 1}, {}},
    };
    for (bool archive : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (archive ? " archived" : " removed"));
            HistoryWork work;
            LogCapture log;
            WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
            cfg->setParam("QN_HISTORY_CLEAN_PERIOD", "2");
            cfg->setParam("QN_HISTORY_SIZE", "1");
            const std::string archiveDir = work.dir().file("archive/deep");
            if (archive) {
                cfg->setParam("QN_HISTORY_ARCHIVE_DIR", archiveDir);
                // An archive file of that number already there is kept aside.
                work.dir().write("archive/deep/history.log.1", "earlier\n");
            }
            const int files = static_cast<int>(c.ages.size());
            for (int n = 1; n <= files; ++n) {
                work.writeHistory(n, {line(now - c.ages[n - 1] * kDay, "f" + std::to_string(n))});
            }
            work.log().logHistory(record("new"));
            EXPECT_EQ(work.log().getCurrentIndex(), files + 1);
            for (int n = 1; n <= files; ++n) {
                bool leaves = std::find(c.leaving.begin(), c.leaving.end(), n) != c.leaving.end();
                EXPECT_EQ(WKFile::isRegularFile(work.historyFile(n)), !leaves) << n;
                std::string archived = archiveDir + "/history.log." + std::to_string(n);
                if (archive && leaves) {
                    EXPECT_EQ(keysIn(archived), Keys({"f" + std::to_string(n)}));
                } else if (archive && n == 1) {
                    EXPECT_EQ(readFile(archived), "earlier\n");
                } else {
                    EXPECT_FALSE(WKFile::isRegularFile(archived)) << n;
                }
            }
            if (archive && !c.leaving.empty()) {
                std::vector<std::string> names = entryNames(archiveDir);
                ASSERT_EQ(names.size(), 2U);
                EXPECT_EQ(names[1].rfind("history.log.1.old.", 0), 0U) << names[1];
                EXPECT_EQ(readFile(archiveDir + "/" + names[1]), "earlier\n");
            }
            // The newest file took the record that changed the file.
            EXPECT_EQ(keysIn(work.historyFile(files)).back(), "new");
        }
    }
}

TEST(HistoryFiles, AnArchiveThatCannotBeMadeKeepsEveryFile) {
    HistoryWork work;
    LogCapture log;
    const int64_t now = time(nullptr);
    WKCfgMgr* cfg = WKCfgMgr::getCfgMgr();
    work.dir().write("plainfile", "x");
    cfg->setParam("QN_HISTORY_ARCHIVE_DIR", work.dir().file("plainfile/archive"));
    cfg->setParam("QN_HISTORY_CLEAN_PERIOD", "1");
    cfg->setParam("QN_HISTORY_SIZE", "1");
    work.writeHistory(1, {line(now - 10 * kDay, "f1")});
    work.writeHistory(2, {line(now - 5 * kDay, "f2")});
    work.log().logHistory(record("r1"));
    work.log().logHistory(record("r2"));
    EXPECT_EQ(work.log().getCurrentIndex(), 4);
    for (int n = 1; n <= 3; ++n) {
        EXPECT_TRUE(WKFile::isRegularFile(work.historyFile(n))) << n;
    }
    EXPECT_EQ(log.count("The history archive directory " + work.dir().file("plainfile/archive") +
                        " is not available"),
              2);
}

TEST(HistoryFiles, AFileThatBeginsWithNoRecordIsSetAsideOnlyByTheChangeOfFile) {
    HistoryWork work;
    const int64_t now = time(nullptr);
    WKCfgMgr::getCfgMgr()->setParam("QN_HISTORY_CLEAN_PERIOD", "2");
    work.writeHistory(1, {line(now - 10 * kDay, "f1")});
    work.writeHistory(2, {"not a record", line(now - 6 * kDay, "f2")});
    work.writeHistory(3, {line(now - 5 * kDay, "f3")});
    work.writeHistory(4, {line(now - 1 * kDay, "f4")});
    // A query leaves the file where it is and still finds the records of a
    // window by the other files.
    EXPECT_EQ(keysOf(work, "SELECT * FROM FLOW WHERE DATE > .-7,"), Keys({"f3", "f4"}));
    EXPECT_EQ(keysOf(work), Keys({"f1", "f2", "f3", "f4"}));
    EXPECT_TRUE(WKFile::isRegularFile(work.historyFile(2)));

    // The change of file sets it aside and removes file 1, whose successor
    // is now file 3 of five days ago.
    WKCfgMgr::getCfgMgr()->setParam("QN_HISTORY_SIZE", "1");
    WKHistoryLogBase::cleanup();
    work.log().logHistory(record("new"));
    EXPECT_TRUE(WKFile::isRegularFile(work.historyFile(2) + ".err"));
    EXPECT_FALSE(WKFile::isRegularFile(work.historyFile(2)));
    EXPECT_FALSE(WKFile::isRegularFile(work.historyFile(1)));
    EXPECT_TRUE(WKFile::isRegularFile(work.historyFile(3)));
    EXPECT_EQ(keysOf(work), Keys({"f3", "f4", "new"}));
}

TEST(HistoryFiles, AnUnreadableFileDoesNotHideTheFileBeforeTheWindow) {
    // Files 1 to 5; file 4 begins with no record, so where its time span
    // begins is unknown and file 3 may hold records of the window.
    HistoryWork work;
    const int64_t now = time(nullptr);
    work.writeHistory(1, {line(now - 10 * kDay, "f1")});
    work.writeHistory(2, {line(now - 9 * kDay, "f2")});
    work.writeHistory(3, {line(now - 8 * kDay, "f3"), line(now - 5 * kDay / 2, "f3-late")});
    work.writeHistory(4, {"not a record", line(now - 2 * kDay, "f4")});
    work.writeHistory(5, {line(now - kDay, "f5")});
    EXPECT_EQ(keysOf(work, "SELECT * FROM FLOW WHERE DATE > .-3,"), Keys({"f3-late", "f5"}));
}

TEST(HistoryFiles, AnAppendCutShortLeavesNoPartOfItsLine) {
    HistoryWork work;
    work.writeHistory(1, {line(1700000000, "before")});
    const long size = WKFile::fileSize(work.historyFile(1));
    work.log();
    // The file may grow by only a few bytes: the next line is cut short.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = static_cast<rlim_t>(size + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    work.log().logHistory(record("lost"));
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
    EXPECT_EQ(WKFile::fileSize(work.historyFile(1)), size);
    // The record that could not be written waited, whole, for room: it
    // goes first with the next one.
    work.log().logHistory(record("after"));
    EXPECT_EQ(keysIn(work.historyFile(1)), Keys({"before", "lost", "after"}));
}

TEST(HistoryFiles, ALastLineWithoutNewlineIsNotReadAndIsEndedAtStart) {
    HistoryWork work;
    work.writeHistory(1, {line(1700000000, "whole")});
    work.log();
    // An append under way: the line has no newline yet.
    std::ofstream(work.historyFile(1), std::ios::app) << line(1700000001, "cut");
    EXPECT_EQ(keysOf(work), Keys({"whole"}));

    // A daemon that starts on such a file (its append was cut short) ends the
    // line first, so the next record stands on a line of its own.
    WKHistoryLogBase::cleanup();
    work.log().logHistory(record("next"));
    EXPECT_EQ(keysIn(work.historyFile(1)), Keys({"whole", "cut", "next"}));
}

TEST(HistoryFiles, ARecordThatCannotBeWrittenIsLostWithoutStoppingTheCaller) {
    HistoryWork work;
    LogCapture log;
    ASSERT_EQ(mkdir(work.historyDir().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(work.historyFile(1).c_str(), 0755), 0);
    work.log().logHistory(record("lost"));
    EXPECT_GE(log.count("Cannot open " + work.historyFile(1) + " for appending"), 1);
}
