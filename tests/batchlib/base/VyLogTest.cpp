/*
 * Opens real log files in temporary directories, writes lines through vy_syslog and reads the
 * files back to check names, masks, rolling and the handling of links. The open log is state of
 * the whole process: opening another one replaces the destination and mask for later lines, so a
 * test opens its own log before it writes. Log classes and the timing level are separate globals,
 * set by parseLogClasses_ and read directly here. Environment variables steer the host part of the
 * file name and the fallback directory.
 */
#include "batchlib/base/vyLog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace {

// A log opened for the program /usr/bin/vqsub on host h1 in a fresh directory.
class VqsubLog {
  public:
    explicit VqsubLog(const char* mask, const char* program = "/usr/bin/vqsub")
        : m_base(strrchr(program, '/') + 1) {
        // Set before the log is opened, so that the file name ends in h1 on any machine.
        setenv("VIRTUAL_HOSTNAME", "h1", 1);
        openLogFiles_(program, m_dir.path().c_str(), 0, mask);
    }
    std::string path() const { return m_dir.file(m_base + ".log.h1"); }
    // The file is read anew on each call, so the text holds the lines written up to then.
    std::string text() const { return readFile(path()); }
    const TempDir& dir() const { return m_dir; }

  private:
    TempDir m_dir;
    std::string m_base;
};

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search moves on by one character, so overlapping matches count too: "aa" is found twice
    // in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

}  // namespace

TEST(VyLog, FileNamedAfterProgramAndHostWithTheMask) {
    VqsubLog log("LOG_INFO");
    // 1 stands for the log file. Further down, 2 is standard error and 0 means that no file is in
    // use.
    EXPECT_EQ(getLogDest_(), 1);
    EXPECT_EQ(getLogPath_(), log.path());
    vy_syslog(LOG_DEBUG, "a debug line");
    vy_syslog(LOG_INFO, "an info line %d", 7);
    std::string text = log.text();
    EXPECT_EQ(text.find("a debug line"), std::string::npos);
    // The 6 is the syslog number of LOG_INFO; LOG_DEBUG is 7 and lies outside the mask.
    EXPECT_NE(text.find(" 6 10.1 an info line 7\n"), std::string::npos) << text;
    struct stat st {};
    ASSERT_EQ(stat(log.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(VyLog, MaskTexts) {
    struct Case {
        const char* mask;
        int value;
        const char* message;  // the one LOG_ERR line written on opening, or null
    };
    // A mask has one bit for each level from 0 up to the named one: LOG_WARNING is 4 and gives 31,
    // LOG_DEBUG is 7 and gives 255, and 2047 covers levels 0 to 10. Names are matched with their
    // case, so "log_debug" is unknown and falls back to 31, as does a null mask.
    const std::vector<Case> cases = {
        {nullptr, 31, nullptr},
        {"LOG_DEBUG3", 2047, nullptr},
        {"LOG_TRACE", 255,
         "Lim not supported the log mask setting of LOG_TRACE. The log mask has now been "
         "automatically set to LOG_DEBUG."},
        {"log_debug", 31,
         "Invalid log mask log_debug defined in the uxt.conf file, system will default to "
         "LOG_WARNING. To change the log mask, modify the UXT_LOG_MASK setting in the uxt.conf "
         "file."},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh directory, so the text holds only what this opening wrote.
        VqsubLog log(c.mask);
        EXPECT_EQ(getLogMask_(), c.value) << (c.mask ? c.mask : "null");
        std::string text = log.text();
        if (c.message == nullptr) {
            EXPECT_EQ(text, "") << c.mask;
        } else {
            // The complaint is written at level 3, which both replacement masks, 31 and 255, let
            // through. It must appear exactly once.
            EXPECT_EQ(countOf(text, " 3 10.1 "), 1u) << text;
            EXPECT_NE(text.find(std::string(" 3 10.1 ") + c.message + "\n"), std::string::npos)
                << text;
        }
    }
    const char* message = nullptr;
    EXPECT_EQ(parseLogMask_(&message, "LOG_ERR"), 15);
    // An accepted name leaves the message pointer untouched.
    EXPECT_EQ(message, nullptr);
}

TEST(VyLog, StandardErrorAndDebugModes) {
    VqsubLog res("LOG_WARNING", "/opt/vyr/res");
    struct stat st {};
    ASSERT_EQ(stat(res.path().c_str(), &st), 0);
    // The file of res is writable for everybody. A usual umask of 022 would turn 0666 into 0644,
    // so the exact bits matter here. The similar name resd does not get this mode.
    EXPECT_EQ(st.st_mode & 0777, 0666u);
    VqsubLog resd("LOG_WARNING", "/opt/vyr/resd");
    ASSERT_EQ(stat(resd.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);

    // With 1 as the third argument and no directory, lines go to standard error.
    openLogFiles_("prog", nullptr, 1, "LOG_ERR");
    EXPECT_EQ(getLogDest_(), 2);
    testing::internal::CaptureStderr();
    vy_syslog(LOG_ERR, "to standard error");
    // LOG_WARNING is 4, and the mask for LOG_ERR, 15, ends at level 3.
    vy_syslog(LOG_WARNING, "filtered out");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(" 3 10.1 to standard error\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("filtered out"), std::string::npos);
}

TEST(VyLog, ClassesAndTimingLevel) {
    // LC_TRACE sets its bit in logclass and also slot 3, while LC2_GPU has a slot only. The
    // unknown word "foo" is passed over, which the count of two set slots confirms, and "3x" is no
    // number, so the timing level is 0.
    parseLogClasses_("LC_TRACE LC2_GPU foo", "3x");
    EXPECT_EQ(logclass, LC_TRACE);
    EXPECT_EQ(logclassArray[3], '1');
    EXPECT_EQ(logclassArray[77], '1');
    int set = 0;
    for (char slot : logclassArray) {
        set += slot == '1';
    }
    EXPECT_EQ(set, 2);
    EXPECT_EQ(timinglevel, 0);

    parseLogClasses_("LC_PIM LC2_MEMORY LC_USER1 LC2_XDRVERSION", "4");
    // The new classes replace the old ones, so LC_TRACE is gone. A class that has a bit sets it
    // under the LC2_ prefix as well, as LC2_XDRVERSION does; LC2_MEMORY adds no bit.
    EXPECT_EQ(logclass, LC_PIM | LC_XDRVERSION);
    EXPECT_EQ(logclassArray[16], '1');
    EXPECT_EQ(logclassArray[17], '1');
    EXPECT_EQ(logclassArray[39], 0);  // slot-only classes need the LC2_ prefix
    EXPECT_EQ(timinglevel, 4);
    int level = 0;
    // Here 0 means that the name was found, whereas 0 from isLogLevelName_ below means that it is
    // no level name.
    EXPECT_EQ(logLevelByName_("LOG_DEBUG2", &level), 0);
    EXPECT_EQ(level, 9);
    EXPECT_STREQ(logLevelName_(4), "LOG_WARNING");
    EXPECT_EQ(isLogLevelName_("LOG_TRACE"), 0);
}

// The configuration read again on one thread while the library's other
// threads test the classes: they see the classes set throughout, never the
// moment of a reset, and (under the thread sanitizer) the write and the
// reads are ordered.
TEST(VyLog, ClassesReadAgainWhileAnotherThreadTestsThem) {
    // The classes are set before the reader starts, so it cannot count the state from before the
    // first parse.
    parseLogClasses_("LC_TRACE LC2_GPU", "2");
    std::atomic<bool> stop{false};
    std::atomic<int> unset{0};
    std::thread reader([&] {
        while (!stop.load()) {
            if ((logclass & LC_TRACE) == 0 || logclassArray[LC2_GPU] != '1' || timinglevel != 2) {
                ++unset;
            }
        }
    });
    for (int round = 0; round < 20000; ++round) {
        // The values are the same in every round, so a difference seen by the reader can only come
        // from the middle of an update.
        parseLogClasses_("LC_TRACE LC2_GPU", "2");
    }
    stop.store(true);
    reader.join();
    EXPECT_EQ(unset.load(), 0);
    // This changes the classes and has to wait for the join, or the reader would count it as a
    // failure.
    parseLogClasses_(nullptr, nullptr);
}

TEST(VyLog, RollingKeepsTheNumberOfFiles) {
    VqsubLog log("LOG_INFO");
    const std::string path = log.path();
    // One byte more than 1 MiB, which puts the file over the maximum of 1 set below.
    writeFile(path, std::string(1048577, 'x'));
    writeFile(path + ".1", "one");
    writeFile(path + ".2", "two");
    writeFile(path + ".3", "three");
    ASSERT_EQ(setLogRoll_(1, 3), 1);
    // The line is written first and the file rolled afterwards, so the line ends up in ".1". The
    // older files each move up by one: "one" to ".2" and "two" to ".3", while "three" is dropped
    // as only three are kept.
    vy_syslog(LOG_INFO, "after the roll");
    EXPECT_EQ(readFile(path + ".3"), "two");
    EXPECT_EQ(readFile(path + ".2"), "one");
    std::string rolled = readFile(path + ".1");
    EXPECT_EQ(rolled.size() > 1048577, true);
    EXPECT_NE(rolled.find("after the roll"), std::string::npos);
    EXPECT_EQ(access(path.c_str(), F_OK), -1);

    // A maximum or a number of 0 never rolls.
    EXPECT_EQ(rollLogFile_(path.c_str(), 0, 3, "vqsub", "h1", nullptr), 0);
    // Twice the maximum in size, so only the number of 0 keeps this file from rolling.
    writeFile(path, std::string(2097152, 'y'));
    EXPECT_EQ(rollLogFile_(path.c_str(), 1, 0, "vqsub", "h1", nullptr), 0);
    EXPECT_EQ(access(path.c_str(), F_OK), 0);
}

TEST(VyLog, SymbolicLinksAreNeverWrittenThrough) {
    VqsubLog log("LOG_INFO");
    TempDir elsewhere;
    std::string target = elsewhere.write("target", "");
    // The link takes the file's place after the log was opened, so the check has to happen when a
    // line is written and not just on opening.
    unlink(log.path().c_str());
    ASSERT_EQ(symlink(target.c_str(), log.path().c_str()), 0);
    vy_syslog(LOG_INFO, "must not reach the target");
    EXPECT_EQ(readFile(target), "");
    EXPECT_EQ(getLogDest_(), 0);

    // Back to a regular file: the next line is written there again.
    unlink(log.path().c_str());
    vy_syslog(LOG_INFO, "a regular file again");
    EXPECT_NE(log.text().find("a regular file again"), std::string::npos);
    // The destination had dropped to 0 and recovers with the write itself; the log is not opened
    // again.
    EXPECT_EQ(getLogDest_(), 1);
}

TEST(VyLog, TemporaryFallbackNeverFollowsAPlantedLink) {
    setenv("VIRTUAL_HOSTNAME", "h1", 1);
    TempDir base;
    TempDir tmp;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // A path below a regular file can never be a directory, so opening fails there whatever rights
    // the user has.
    std::string blocked = base.write("plainfile", "") + "/logs";

    // An unusable directory: the same name in the temporary folder.
    openLogFiles_("/usr/bin/vqsub", blocked.c_str(), 0, "LOG_INFO");
    EXPECT_EQ(getLogDest_(), 1);
    EXPECT_EQ(getLogPath_(), tmp.file("vqsub.log.h1"));
    vy_syslog(LOG_INFO, "in the temporary folder");
    EXPECT_NE(readFile(tmp.file("vqsub.log.h1")).find("in the temporary folder"),
              std::string::npos);

    // A link planted under that name is not followed, nor created through.
    unlink(tmp.file("vqsub.log.h1").c_str());
    std::string victim = base.file("victim");
    // The link's target does not exist yet. An open that followed the link could create it, which
    // the last access() check would notice.
    ASSERT_EQ(symlink(victim.c_str(), tmp.file("vqsub.log.h1").c_str()), 0);
    openLogFiles_("/usr/bin/vqsub", blocked.c_str(), 0, "LOG_INFO");
    EXPECT_EQ(getLogDest_(), 0);
    // With neither place usable there is no log path, and it reads as an empty text.
    EXPECT_STREQ(getLogPath_(), "");
    vy_syslog(LOG_INFO, "to the system log");
    EXPECT_EQ(access(victim.c_str(), F_OK), -1);
    // The directory belongs to this test, so the variable must not stay behind for later ones.
    unsetenv("TMPDIR");
}

TEST(VyLog, ErrnoSurvivesLogging) {
    VqsubLog log("LOG_INFO");
    // Set right before the call, as opening the log may change errno. %m must give the text of
    // this value, and the caller must find the value unchanged afterwards.
    errno = ENOENT;
    vy_syslog(LOG_INFO, "%s: %s() failed, %m.", "f", "open");
    EXPECT_EQ(errno, ENOENT);
    EXPECT_NE(log.text().find(std::string("f: open() failed, ") + strerror(ENOENT) + "."),
              std::string::npos);
    // The count bounds the array, not a null pointer: the null in the middle is skipped without a
    // second blank, and "b" is still reached.
    EXPECT_STREQ(
        argvText_(
            3, std::vector<char*>{const_cast<char*>("a"), nullptr, const_cast<char*>("b")}.data()),
        "a b");
}
