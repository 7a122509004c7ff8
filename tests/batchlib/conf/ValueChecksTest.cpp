/*
 * Checks the tests applied to single configuration values and the reader that fills a keyword
 * table from a "KEY = value" section. The directory checks get writable copies because they may
 * edit the text in place. Section writes its text to a real file, takes the Begin line and the
 * first line, and passes the rest to readHvalues_conf, keeping the result and line number for the
 * test. Values found land in the test's own keywordRow table, which the test releases with
 * freeKeyValues_. Some settings are globals, so tests set or restore them around their checks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/conf/valueChecks.h"
#include "batchlib/support/LibLog.h"
#include "support/TempDir.h"

namespace {

int cwd(const char* value) {
    // The check takes a char pointer and removes leading blanks in place, so it works on a copy
    // and the literals in the tables stay untouched.
    std::string copy = value;
    return checkJobCwdDir(&copy[0], "DEFAULT_JOB_CWD");
}

int spool(const char* value) {
    std::string copy = value;
    return checkSpoolDir(&copy[0]);
}

// A section read from a real file through the configuration handle: the
// Begin line is taken first, as the readers do.
struct Section {
    // The section name passed on is "Parameters" whatever the text says, so messages about a Host
    // section name Parameters too.
    Section(const std::string& text, keywordRow* table, int required) {
        handle = vy_getconf(dir.write("lsb.params", text).c_str());
        EXPECT_NE(handle, nullptr);
        char* begin = getNextLine_conf(handle, &line, 1);
        EXPECT_NE(begin, nullptr);
        char* first = getNextLine_conf(handle, &line, 1);
        // The reader wants the first line as writable text, so it gets a copy; an empty string
        // stands in when there is no further line.
        std::string firstLine = first != nullptr ? first : "";
        result = readHvalues_conf(table, &firstLine[0], handle, &line, required, "Parameters");
    }
    // Frees the handle while dir still exists, since members are destroyed after this body. The
    // table belongs to the test and is not freed here.
    ~Section() { freeConfHandle_(handle); }
    TempDir dir;
    confHandle* handle = nullptr;
    int line = 0;
    int result = 0;
};

}  // namespace

TEST(ValueChecks, DirectoryForms) {
    // A value may hold a UNIX form and a Windows form around one bar; a second bar is refused. The
    // two checks differ in a few places: a relative directory and %Q pass as a working directory
    // but not as a spool directory, and %H with a Windows form is the reverse. With a bar,
    // "tmp|C:\tmp" is refused by both, although "relative/dir" alone is a valid working directory.
    struct Case {
        const char* value;
        int cwd;
        int spool;
    };
    const Case cases[] = {
        {"/tmp|C:\\tmp", 0, 0},
        {"x|C:\\tmp", 0, 0},  // a one-character UNIX form is taken
        {"/tmp|tmp", -1, -1},
        {"/tmp|C:\\tmp|D:\\tmp", -1, -1},
        {"/tmp|\\\\server\\share", 0, 0},
        {"/tmp| C:\\tmp", 0, 0},
        {"tmp|C:\\tmp", -1, -1},
        {"%U/spool", 0, 0},
        {"%Q/spool", 0, -1},
        {"%JG/spool", 0, 0},
        {"relative/dir", 0, -1},
        {"\\\\server\\share", 0, 0},
        {"D:\\spool", 0, 0},
        {"", 0, 0},
        {"%H|C:\\x", -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cwd(c.value), c.cwd) << c.value;
        EXPECT_EQ(spool(c.value), c.spool) << c.value;
    }
    // The slash makes this one character longer than VY_MAX_VALUE_RUN.
    std::string longValue = "/" + std::string(VY_MAX_VALUE_RUN, 'd');
    EXPECT_EQ(cwd(longValue.c_str()), -1);
    EXPECT_EQ(spool(longValue.c_str()), -1);
    EXPECT_EQ(checkSpoolDir(nullptr), -1);
    EXPECT_EQ(checkJobCwdDir(nullptr, "DEFAULT_JOB_CWD"), -1);
}

TEST(ValueChecks, LeadingBlanksAreRemovedInPlace) {
    // An array, not a pointer to a literal, because the check writes to it. The text is moved to
    // the front, so the caller's pointer still marks its start.
    char value[] = "   /home/work";
    EXPECT_EQ(checkJobCwdDir(value, "DEFAULT_JOB_CWD"), 0);
    EXPECT_STREQ(value, "/home/work");
}

TEST(ValueChecks, ExistingSpoolDirectory) {
    TempDir dir;
    // A slash at the end does not stop the directory from being found.
    std::string there = dir.path() + "/";
    EXPECT_EQ(isExistingSpoolDir(&there[0]), 1);
    std::string missing = dir.path() + "/none";
    EXPECT_EQ(isExistingSpoolDir(&missing[0]), 0);
    std::string file = dir.write("plain", "x");
    EXPECT_EQ(isExistingSpoolDir(&file[0]), 0);
    // A server name without a share is no directory.
    std::string server = "\\\\server";
    EXPECT_EQ(isExistingSpoolDir(&server[0]), 0);
}

TEST(ValueChecks, Dequote) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"  \" a b \"  ", "a b"},
        {"\"a\"b\"", "\"a\"b\""},  // another quote inside: kept
        {" plain ", "plain"},
        {"\"", "\""},
    };
    for (const auto& c : cases) {
        // The result is a new string that the caller frees. In the first case the outer blanks go,
        // then the quotes, then the blanks inside them, leaving "a b". A single quote mark cannot
        // be both opening and closing, so it is kept.
        char* got = dequoteValue(c.first);
        EXPECT_STREQ(got, c.second) << c.first;
        free(got);
    }
}

TEST(ValueChecks, RemoveHungJobsFor) {
    // Colons separate clauses, and wait_time belongs to its own clause: in
    // "runlimit,wait_time=5:host_unavail" the 5 is for the run limit, and host_unavail gets 10.
    // That 10 also applies to both parts of "all", while runlimit alone leaves a wait of 0. A
    // value that cannot be understood gives 98, an empty one 35.
    struct Case {
        const char* value;
        int result;
        int run, runWait, host, hostWait;
    };
    const Case cases[] = {
        {"runlimit,wait_time=5:host_unavail", 0, 1, 5, 1, 10},
        {"\"RUNLIMIT\"", 0, 1, 0, 0, 0},
        {"all", 0, 1, 10, 1, 10},
        {" all , wait_time = 3", 0, 1, 3, 1, 3},
        {"host_unavail,wait_time=7", 0, 0, 0, 1, 7},
        {"all,wait_time=0", 98, 0, 0, 0, 0},
        {"runlimit:runlimit", 98, 0, 0, 0, 0},
        {"runlimit::host_unavail", 98, 0, 0, 0, 0},
        {"runlimit,wait=5", 98, 0, 0, 0, 0},
        {"runlimit,wait_time=x", 98, 0, 0, 0, 0},
        {"other", 98, 0, 0, 0, 0},
        {"all,other", 98, 0, 0, 0, 0},
        {"", 35, 0, 0, 0, 0},
        {"\"\"", 35, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // -1 is not a result of any case, so a global that still holds it was not written.
        forceKillRunLimit = forceKillRunLimitTimeout = -1;
        removeJobHostUnavailable = removeJobHostUnavailableTimeout = -1;
        // The same value goes in twice: 0 checks it, 1 also stores it. The result must agree, and
        // a refused value must store nothing even with 1.
        EXPECT_EQ(checkRemoveHungJobsFor(c.value, 0), c.result) << c.value;
        EXPECT_EQ(forceKillRunLimit, -1) << "a check alone changes nothing: " << c.value;
        EXPECT_EQ(checkRemoveHungJobsFor(c.value, 1), c.result) << c.value;
        if (c.result != 0) {
            EXPECT_EQ(forceKillRunLimit, -1) << c.value;
            continue;
        }
        EXPECT_EQ(forceKillRunLimit, c.run) << c.value;
        EXPECT_EQ(forceKillRunLimitTimeout, c.runWait) << c.value;
        EXPECT_EQ(removeJobHostUnavailable, c.host) << c.value;
        EXPECT_EQ(removeJobHostUnavailableTimeout, c.hostWait) << c.value;
    }
    EXPECT_EQ(checkRemoveHungJobsFor(nullptr, 1), 35);
    // An overlong value gives the same code as a missing one.
    EXPECT_EQ(checkRemoveHungJobsFor(std::string(600, 'a').c_str(), 1), 35);
}

TEST(ValueChecks, HorizontalSectionValues) {
    LibLog log;
    keywordRow table[] = {{"RES_REQ", nullptr, -1},
                          {"MBD_SLEEP_TIME", nullptr, -1},
                          {"JOB_SPOOL_DIR", nullptr, -1},
                          {nullptr, nullptr, -1}};
    Section s(
        "Begin Parameters\n"
        "RES_REQ=( a b )\n"
        "MBD_SLEEP_TIME = 10\n"
        "NO_SUCH = 1\n"
        "JOB_SPOOL_DIR\n"
        "JOB_SPOOL_DIR =\n"
        "End Parameters\n",
        table, 0);
    EXPECT_EQ(s.result, 0);
    // The parentheses are removed but the blanks inside them stay, unlike the blanks around the
    // plain 10.
    EXPECT_STREQ(table[0].val, " a b ");
    EXPECT_STREQ(table[1].val, "10");
    EXPECT_EQ(table[2].val, nullptr);
    std::string file = s.dir.file("lsb.params");
    EXPECT_TRUE(log.has("readHvalues_conf: " + file +
                        "(4): bad keyword NO_SUCH in section Parameters, ignoring the line"))
        << log.text();
    EXPECT_TRUE(log.has("readHvalues_conf: " + file +
                        "(5): missing '=' after keyword JOB_SPOOL_DIR, section Parameters "
                        "ignoring the line"));
    EXPECT_TRUE(log.has("readHvalues_conf: " + file +
                        "(6): null value after keyword JOB_SPOOL_DIR, section Parameters ignoring "
                        "the line"));
    // The result above is 0, so this code is the caller's sign that lines were ignored.
    EXPECT_EQ(vyqerrno, 98);
    freeKeyValues_(table);
}

TEST(ValueChecks, AMissingRequiredKeywordFailsTheSection) {
    LibLog log;
    keywordRow table[] = {
        {"HOST_NAME", nullptr, -1}, {"MODEL", nullptr, -1}, {nullptr, nullptr, -1}};
    Section s("Begin Host\nHOST_NAME = h1\nEnd Host\n", table, 1);
    EXPECT_EQ(s.result, -1);
    EXPECT_EQ(table[0].val, nullptr);  // the given value is freed with the section
    EXPECT_TRUE(log.has("readHvalues_conf: " + s.dir.file("lsb.params") +
                        "(3): required keyword MODEL is missing in section Parameters, ignoring "
                        "the section"))
        << log.text();
}

TEST(ValueChecks, PrematureEndOfSection) {
    LibLog log;
    keywordRow table[] = {{"A", nullptr, -1}, {nullptr, nullptr, -1}};
    // There is no End line, so the section fails after A was read, and the test still hands the
    // table to freeKeyValues_.
    Section s("Begin Parameters\nA = 1\n", table, 0);
    EXPECT_EQ(s.result, -1);
    EXPECT_TRUE(log.has("Premature EOF in section Parameters")) << log.text();
    freeKeyValues_(table);
}

// A word longer than the readers' word buffers refuses its line whole (the
// last word of a value too): cut there, the value would be taken as written.
// A long value of ordinary words is kept whole.
TEST(ValueChecks, AnOverlongRunRefusesItsLineTheLastOneToo) {
    LibLog log;
    keywordRow table[] = {{"A", nullptr, -1},
                          {"B", nullptr, -1},
                          {"RES_REQ", nullptr, -1},
                          {"WORDS", nullptr, -1},
                          {nullptr, nullptr, -1}};
    // Ten characters beyond the limit, without a blank, so it counts as one word.
    std::string run(VY_MAX_VALUE_RUN + 10, 'r');
    std::string words;
    // Many short words, more than 5000 characters together: longer than the limit for one word,
    // which must not matter for the whole value.
    while (words.size() < 5000) {
        words += "word" + std::to_string(words.size()) + " ";
    }
    words.pop_back();
    // A has the long word first and B has it last, so both the check inside the value and the one
    // at its end are reached. RES_REQ gets the same word and keeps it.
    Section s(
        "Begin Parameters\n"
        "A = " +
            run +
            " tail\n"
            "B = x " +
            run +
            "\n"
            "RES_REQ = " +
            run +
            "\n"
            "WORDS = " +
            words +
            "\n"
            "End Parameters\n",
        table, 0);
    EXPECT_EQ(s.result, 0);
    EXPECT_EQ(table[0].val, nullptr);
    EXPECT_EQ(table[1].val, nullptr);
    ASSERT_NE(table[2].val, nullptr);
    EXPECT_EQ(strlen(table[2].val), run.size());
    ASSERT_NE(table[3].val, nullptr);
    EXPECT_EQ(table[3].val, words);
    EXPECT_EQ(log.count("the seriate characters of A is too long, the number of seriate "
                        "characters must be less than or equal to 4094"),
              1);
    EXPECT_EQ(log.count("the seriate characters of B is too long"), 1);
    EXPECT_EQ(log.count("the seriate characters of RES_REQ"), 0);
    // Refused, not emptied: no second message for the same line.
    EXPECT_EQ(log.count("null value after keyword"), 0);
    freeKeyValues_(table);
}

TEST(ValueChecks, Switches) {
    EXPECT_EQ(getCpuFrequencySwitch(), 0);
    setCpuFrequencySwitch(1);
    EXPECT_EQ(getCpuFrequencySwitch(), 1);
    // The switch is global and the first check expects 0, so it is put back for a repeated run.
    setCpuFrequencySwitch(0);
    EXPECT_EQ(isDirPlaceholder("%C/x"), 1);
    EXPECT_EQ(isDirPlaceholder("%J/x"), 0);
    // A percent sign with nothing after it must not count as a placeholder.
    EXPECT_EQ(isDirPlaceholder("%"), 0);
}
