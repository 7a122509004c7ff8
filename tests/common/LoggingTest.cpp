/*
 * Sends lines through the logger and reads back what reached the log file or standard error. Most
 * tests make a temporary directory, point a file logger at it with a mask name, log, and compare
 * the file with patterns built for the writing process and thread. Logger, mask, filters and
 * parameters are reached through static calls, so a setting lasts beyond the line that makes it,
 * and parameters are set before useFileLogger(). The later tests cover buffering, where the moment
 * a line is written depends on its level, a timer, a fork or cleanup.
 */
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "common/WKFileLogger.h"
#include "common/WKLogger.h"
#include "common/logLevelOn.h"
#include "common/logMessage.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/common/LogTestSupport.h"

using logtest::lines;
using logtest::logFile;
using logtest::useFileLogger;

namespace {
// The time text, process id, thread id, level and text, separated by blanks.
std::string linePattern(int level, const std::string& text) {
    // Inserts the ids of the calling thread, so it fits only lines written by that same thread.
    // The text goes into the expression unescaped; callers pass words without special characters.
    return R"(\d{4} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} )" + std::to_string(getpid()) + " " +
           std::to_string(syscall(SYS_gettid)) + " " + std::to_string(level) + " " + text;
}
}  // namespace

TEST(Logging, LinesLandInTheHostFileWithTimePidThreadLevelAndText) {
    TempDir dir;
    useFileLogger(dir.path(), "LOG_INFO");
    EXPECT_EQ(WKLogger::getLogger()->getLevel(), 6);
    // A lower number is more severe, and a line passes when its level is at most the mask. Of the
    // five messages here two arrive: 7 is above 6, the null source is dropped although level 3
    // would pass, and the last 3 is above the lowered mask of 2.
    logMessage(__FILE__, 6, "written at the mask %d", 42);
    logMessage(__FILE__, 7, "above the mask");
    logMessage(nullptr, 3, "no source");
    logMessage("src/common/WKFile.cpp", 3, "an error");
    WKLogger::setLogLevel(2);
    logMessage(__FILE__, 3, "above the lowered mask");

    std::vector<std::string> got = lines(readFile(logFile(dir.path())));
    // Must stop the test on a mismatch, because the lines below index into the vector.
    ASSERT_EQ(got.size(), 2u) << readFile(logFile(dir.path()));
    EXPECT_TRUE(std::regex_match(got[0], std::regex(linePattern(6, "written at the mask 42"))))
        << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex(linePattern(3, "an error")))) << got[1];
}

// The test callers make before building a costly line says exactly what
// logMessage does: a line is written when, and only when, the test passes,
// also once the mask is changed at run time.
TEST(Logging, TheLevelTestAgreesWithWhatIsWritten) {
    TempDir dir;
    useFileLogger(dir.path(), "LOG_INFO");
    int written = 0;
    // The masks go up and then down. With levels 0 to 10 they let through 7, 10 and 3 lines, 20 in
    // all.
    for (int mask : {6, 9, 2}) {
        WKLogger::setLogLevel(mask);
        for (int level = 0; level <= LOG_DEBUG3; ++level) {
            EXPECT_EQ(logLevelOn(level), level <= mask) << "mask " << mask << " level " << level;
            logMessage(__FILE__, level, "mask %d level %d", mask, level);
            written += level <= mask ? 1 : 0;
        }
    }
    std::vector<std::string> got = lines(readFile(logFile(dir.path())));
    ASSERT_EQ(got.size(), static_cast<size_t>(written));
    // The last line to pass is the highest level allowed by the last mask, which shows that
    // lowering it took effect at once.
    EXPECT_NE(got.back().find("mask 2 level 2"), std::string::npos) << got.back();
}

// The process and thread ids of a line are those of the writer at the time:
// a forked child, and every other thread, name themselves, not whoever wrote
// a line before them.
TEST(Logging, ALineNamesTheProcessAndThreadThatWroteIt) {
    TempDir dir;
    useFileLogger(dir.path(), "LOG_INFO");
    logMessage(__FILE__, 6, "from the parent");
    long otherThread = 0;
    std::thread other([&otherThread] {
        // Kept for the pattern below, as the id can only be asked for on the thread itself. The
        // join makes it readable here.
        otherThread = syscall(SYS_gettid);
        logMessage(__FILE__, 6, "from another thread");
    });
    other.join();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        logMessage(__FILE__, 6, "from the child");
        // _exit ends the child without exit handlers or static destructors, and keeps it from
        // running on through the rest of the parent's tests.
        _exit(0);
    }
    int status = 0;
    // Waiting here fixes the order of the lines: the child's is written before the parent's next
    // one.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    logMessage(__FILE__, 6, "from the parent again");

    std::vector<std::string> got = lines(readFile(logFile(dir.path())));
    ASSERT_EQ(got.size(), 4u) << readFile(logFile(dir.path()));
    const std::string stamp = R"(\d{4} [A-Z][a-z]{2} \d{2} \d{2}:\d{2}:\d{2} )";
    const std::string self = std::to_string(getpid()) + " " + std::to_string(syscall(SYS_gettid));
    // The child's number appears twice because the one thread of a forked process has a thread id
    // equal to its process id.
    const std::string expected[] = {
        stamp + self + " 6 from the parent",
        stamp + std::to_string(getpid()) + " " + std::to_string(otherThread) +
            " 6 from another thread",
        stamp + std::to_string(child) + " " + std::to_string(child) + " 6 from the child",
        stamp + self + " 6 from the parent again"};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(std::regex_match(got[i], std::regex(expected[i]))) << got[i];
    }
}

TEST(Logging, MaskNamesMustMatchExactly) {
    struct Row {
        const char* value;
        int mask;
    };
    // Names that do not match, by case, as a number or through a trailing blank, give mask 4, the
    // same as with no name set.
    const Row rows[] = {{"LOG_EMERG", 0}, {"LOG_ERR", 3}, {"LOG_DEBUG3", 10},
                        {"log_debug", 4}, {"7", 4},       {"LOG_DEBUG ", 4}};
    TempDir dir;
    for (const Row& row : rows) {
        useFileLogger(dir.path(), row.value);
        EXPECT_EQ(WKLogger::getLogger()->getLevel(), row.mask) << row.value;
    }
}

TEST(Logging, DebugLevelThreeWritesToStandardErrorEvenWithALogDirectory) {
    TempDir dir;
    // Set before useFileLogger(), so the value is in place when the logger is set up.
    WKCfgMgr::getCfgMgr()->setParam("QN_DEBUG_LEVEL", "3");
    useFileLogger(dir.path(), "LOG_WARNING");
    std::string captured;
    {
        // Declared after the directory that holds its file, so it is destroyed first. finish()
        // hands over the text while the capture still exists.
        logtest::StderrCapture capture(dir.file("stderr.txt"));
        logMessage(__FILE__, 4, "to the terminal");
        logMessage(__FILE__, 5, "dropped");
        logMessage(__FILE__, 1, "%s", std::string(10000, 'y').c_str());
        captured = capture.finish();
    }
    std::vector<std::string> got = lines(captured);
    ASSERT_EQ(got.size(), 2u) << captured;
    EXPECT_TRUE(std::regex_match(got[0], std::regex(linePattern(4, "to the terminal")))) << got[0];
    // The formatted text itself is cut to 8191 characters.
    size_t text = got[1].find(" 1 y");
    ASSERT_NE(text, std::string::npos);
    EXPECT_TRUE(std::regex_match(got[1].substr(0, text + 4), std::regex(linePattern(1, "y"))));
    EXPECT_EQ(got[1].substr(text + 3), std::string(8191, 'y'));
    // With this debug level the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(logFile(dir.path())));
}

TEST(Logging, OnlyTheFirstPercentMBecomesTheErrorText) {
    TempDir dir;
    useFileLogger(dir.path(), "LOG_WARNING");
    errno = ENOENT;
    // Only the first %m is replaced; the second stays as typed, while %d%% still formats to 100%.
    // The argument list therefore has to fit the other conversions alone.
    logMessage(__FILE__, 3, "open: %m, again %m, %d%%", 100);
    EXPECT_EQ(errno, ENOENT) << "logging leaves errno alone";
    errno = EACCES;
    // Here %m comes after a conversion that takes an argument, so replacing it must not shift the
    // arguments.
    logMessage(__FILE__, 3, "%s: %m", "WKFile::fileSize()");
    std::vector<std::string> got = lines(readFile(logFile(dir.path())));
    ASSERT_EQ(got.size(), 2u);
    std::string expected = std::string("open: ") + strerror(ENOENT) + ", again %m, 100%";
    // Only the tail is compared, as the time and ids before it vary.
    EXPECT_EQ(got[0].substr(got[0].size() - expected.size()), expected);
    std::string second = std::string("WKFile::fileSize(): ") + strerror(EACCES);
    EXPECT_EQ(got[1].substr(got[1].size() - second.size()), second);
}

TEST(Logging, FilterModes) {
    // One filter setting and one source. A null list means the setter is not called, whereas an
    // empty string calls it with an empty list, which lets nothing through in its mode.
    struct Row {
        const char* what;
        int mode;
        const char* categories;  // null: not set
        const char* classes;     // null: not set
        const char* source;
        bool written;
    };
    // Mode 0 looks the source up in the chosen groups, mode 1 in the listed classes, mode 2
    // ignores both lists, and the unknown mode 7 writes nothing. Directories and extension do not
    // take part in the match, nor does case: "a/b.c/WKFile" matches WKFile although the only dot
    // is in a directory name.
    const Row rows[] = {
        {"groups: member", 0, "Flow", nullptr, "src/manager/WKFlowManager.cpp", true},
        {"groups: not a member", 0, "Flow", nullptr, "src/common/WKArchive.cpp", false},
        {"groups: lower case", 0, "flow", nullptr, "WKFlowManager.cpp", true},
        {"groups: source case", 0, "Common", nullptr, "wkarchive.cpp", true},
        {"groups: dotted source", 0, "COMMON", nullptr, "/x/osal.win32.cpp", true},
        {"groups: empty list", 0, "", nullptr, "WKFlowManager.cpp", false},
        {"classes: listed", 1, nullptr, "WKArchive, WKFile", "a/b/WKFile.cpp", true},
        {"classes: no dot", 1, nullptr, "WKArchive,WKFile", "a/b.c/WKFile", true},
        {"classes: case", 1, nullptr, "wkarchive", "WKArchive.cpp", true},
        {"classes: not listed", 1, nullptr, "WKArchive", "WKFlow.cpp", false},
        {"classes: empty list", 1, nullptr, "", "WKArchive.cpp", false},
        {"none: lists ignored", 2, "Flow", "WKFlow", "WKArchive.cpp", true},
        {"unknown mode", 7, "Common", "WKArchive", "WKArchive.cpp", false},
    };
    TempDir dir;
    useFileLogger(dir.path(), "LOG_WARNING");
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.categories != nullptr) {
            (void)WKLogger::setClassCategory(row.categories);
        }
        if (row.classes != nullptr) {
            ASSERT_TRUE(WKLogger::setClassList(row.classes));
        }
        WKLogger::setFilterMode(row.mode);
        EXPECT_EQ(WKLogger::getFilterMode(), row.mode);
        // All rows write to one file, so the running number is what tells this row's line from
        // earlier ones.
        std::string text = "row " + std::to_string(++n) + " end";
        logMessage(row.source, 3, "%s", text.c_str());
        WKLogger::setFilterMode(WKLogger::FILTER_NONE);
        std::string content = readFile(logFile(dir.path()));
        // Checks both ways: the line must be there when expected and missing otherwise.
        EXPECT_EQ(content.find(" " + text + "\n") != std::string::npos, row.written);
        // Reset both lists for the next row.
        ASSERT_TRUE(WKLogger::setClassList(""));
        ASSERT_TRUE(WKLogger::setClassCategory(""));
    }
}

TEST(Logging, UnknownCategoryIsReportedAndTheKnownOneKept) {
    TempDir dir;
    useFileLogger(dir.path(), "LOG_NOTICE");
    // A null list is refused without a log line; the single line counted below comes from the
    // unknown group.
    EXPECT_FALSE(WKLogger::setClassCategory(nullptr));
    EXPECT_FALSE(WKLogger::setClassList(nullptr));
    // Returns false because of the unknown name, but the valid name in the same list still takes
    // effect.
    EXPECT_FALSE(WKLogger::setClassCategory("Common, NoSuchGroup"));
    EXPECT_TRUE(WKLogger::isCategorySet("common"));
    EXPECT_FALSE(WKLogger::isCategorySet("NoSuchGroup"));
    EXPECT_EQ(WKLogger::getFilterMode(), WKLogger::FILTER_NONE) << "the call leaves the mode";
    // A new list replaces the old one, so Common is no longer set afterwards. Blanks separate
    // names as well as commas do.
    EXPECT_TRUE(WKLogger::setClassCategory("eem Calendar"));
    EXPECT_TRUE(WKLogger::isCategorySet("EEM"));
    EXPECT_FALSE(WKLogger::isCategorySet("Common"));

    std::string content = readFile(logFile(dir.path()));
    std::vector<std::string> got = lines(content);
    ASSERT_EQ(got.size(), 1u) << content;
    // The report has level 5, which is why the test runs with LOG_NOTICE: a mask of 4 would drop
    // it.
    EXPECT_NE(got[0].find(" 5 WKLogger::setClassCategory: "), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("NoSuchGroup"), std::string::npos) << got[0];

    EXPECT_EQ(WKLogger::getCategoryClasses(""), nullptr);
    // The whole name must match, so "Flows" finds nothing, while "datastorage" below shows that
    // case does not matter.
    EXPECT_EQ(WKLogger::getCategoryClasses("Flows"), nullptr);
    ASSERT_NE(WKLogger::getCategoryClasses("datastorage"), nullptr);
    EXPECT_EQ(WKLogger::getCategoryClasses("datastorage")->front(), "WKCountedReaderWriterLock");
}

TEST(Logging, LongTextIsCutInTheFileLine) {
    TempDir dir;
    useFileLogger(dir.path(), "LOG_WARNING");
    logMessage(__FILE__, 3, "%s", std::string(10000, 'z').c_str());
    logMessage(__FILE__, 3, "short");
    std::string content = readFile(logFile(dir.path()));
    std::vector<std::string> got = lines(content);
    ASSERT_EQ(got.size(), 2u);
    // In the file the limit covers the whole line, time and ids included; on standard error it
    // covers the text alone.
    EXPECT_EQ(got[0].size(), 4094u);
    EXPECT_EQ(got[0].back(), 'z');
    // Each line is followed by exactly one newline, so the cut one still ends properly and the
    // next does not run into it.
    EXPECT_EQ(content.size(), got[0].size() + 1 + got[1].size() + 1);
    EXPECT_TRUE(std::regex_match(got[1], std::regex(linePattern(3, "short"))));
}

TEST(Logging, MissingLogDirectoryCostsOnlyTheLine) {
    TempDir dir;
    std::string missing = dir.file("no/such/dir");
    useFileLogger(missing, "LOG_DEBUG3");
    // A file logger is built even though its directory is missing, and it keeps the path it would
    // use.
    auto* logger = dynamic_cast<WKFileLogger*>(WKLogger::getLogger());
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger->getPath(), logFile(missing));
    // The line goes to the system log; the next line tries the file again.
    logMessage(__FILE__, 9, "to the system log");
    logMessage(__FILE__, 3, "%s", "again");
    // The logger does not create directories itself; the test does so below.
    EXPECT_FALSE(std::filesystem::exists(dir.file("no")));
    std::filesystem::create_directories(missing);
    logMessage(__FILE__, 3, "now the file exists");
    std::vector<std::string> got = lines(readFile(logFile(missing)));
    // The file starts to work without setting the logger up again, but the two earlier messages
    // are not written to it afterwards.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find(" 3 now the file exists"), std::string::npos);
}

TEST(Logging, NoDirectoryMeansNoFileAndCleanupLeavesNone) {
    WKLogger::init();
    auto* logger = dynamic_cast<WKFileLogger*>(WKLogger::getLogger());
    ASSERT_NE(logger, nullptr);
    // With no directory set the path is empty, and the level is 4.
    EXPECT_EQ(logger->getPath(), "");
    EXPECT_EQ(logger->getLevel(), 4);
    logMessage(__FILE__, 3, "to the system log");
    WKLogger::cleanup();
    // A message after cleanup builds a new logger on first use.
    logMessage(__FILE__, 3, "after cleanup");
    EXPECT_NE(WKLogger::getLogger(), nullptr);

    TempDir dir;
    // Built directly, apart from the shared logger, to check the file name: the given name, a dot
    // and the host name. An empty name gives the same path as logFile().
    WKFileLogger named(4, dir.path(), 1, "vyrlog");
    EXPECT_EQ(named.getPath(), dir.path() + "/vyrlog." + logtest::hostName());
    WKFileLogger unnamed(4, dir.path(), 1, "");
    EXPECT_EQ(unnamed.getPath(), logFile(dir.path()));
}

// As shipped, lines wait in a buffer: a severe line takes the waiting ones out
// with it, in order, and without one the writer thread writes them out within
// its interval; whatever is still held is written at cleanup.
TEST(Logging, HeldLinesComeOutInOrderWithASevereLineWithinTheIntervalAndAtCleanup) {
    TempDir dir;
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_FLUSH_INTERVAL", "1000");
    useFileLogger(dir.path(), "LOG_INFO");
    logMessage(__FILE__, 6, "held one");
    logMessage(__FILE__, 4, "held two");
    logMessage(__FILE__, 3, "severe");
    // Read at once without polling, so the severe line must have been written, along with the two
    // before it, by the time logMessage() returned.
    std::vector<std::string> got = lines(readFile(logFile(dir.path())));
    ASSERT_EQ(got.size(), 3u) << readFile(logFile(dir.path()));
    EXPECT_TRUE(std::regex_match(got[0], std::regex(linePattern(6, "held one")))) << got[0];
    EXPECT_TRUE(std::regex_match(got[1], std::regex(linePattern(4, "held two")))) << got[1];
    EXPECT_TRUE(std::regex_match(got[2], std::regex(linePattern(3, "severe")))) << got[2];

    logMessage(__FILE__, 6, "by the timer");
    // Level 6 does not push the buffer out and no severe line follows, so only the writer thread
    // can bring this line to the file. That takes time, hence the polling.
    EXPECT_TRUE(eventually(
        [&] {
            return readFile(logFile(dir.path())).find(" 6 by the timer\n") != std::string::npos;
        },
        30));

    for (int i = 0; i < 3; ++i) {
        logMessage(__FILE__, 6, "at cleanup %d", i);
    }
    // Nothing severe was logged since, so cleanup has to write what is left before the file is
    // read.
    WKLogger::cleanup();
    got = lines(readFile(logFile(dir.path())));
    // Three lines from the first part, one by the timer and three at cleanup. The last three
    // therefore start at index 4.
    ASSERT_EQ(got.size(), 7u) << readFile(logFile(dir.path()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::regex_match(got[4 + i],
                                     std::regex(linePattern(6, "at cleanup " + std::to_string(i)))))
            << got[4 + i];
    }
}

// Lines held when the process forks are written once, by the parent, before
// the child's; a child that logs buffers and writes its own lines.
TEST(Logging, HeldLinesAreWrittenOnceAcrossAFork) {
    TempDir dir;
    WKCfgMgr::getCfgMgr()->setParam("QN_LOG_FLUSH_INTERVAL", "1000");
    useFileLogger(dir.path(), "LOG_INFO");
    // Still in the buffer at the fork, and the child gets a copy of the process memory. If both
    // copies were written the file would have four lines instead of three.
    logMessage(__FILE__, 6, "held before the fork");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        logMessage(__FILE__, 6, "from the child");
        // Needed because _exit runs no cleanup: without it the child's buffered line would be
        // lost.
        WKLogger::flushAll();
        _exit(0);
    }
    int status = 0;
    // The child has flushed and ended before the parent logs again, which makes the order of the
    // last two lines certain.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    logMessage(__FILE__, 6, "after the child");
    // Writes the parent's last line, which is not severe and could otherwise still be held when
    // the file is read.
    WKLogger::cleanup();
    std::vector<std::string> got = lines(readFile(logFile(dir.path())));
    ASSERT_EQ(got.size(), 3u) << readFile(logFile(dir.path()));
    EXPECT_NE(got[0].find(" 6 held before the fork"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find(" 6 from the child"), std::string::npos) << got[1];
    EXPECT_NE(got[2].find(" 6 after the child"), std::string::npos) << got[2];
}
