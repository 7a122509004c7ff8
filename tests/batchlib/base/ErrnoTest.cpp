#include "batchlib/base/vyErrno.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/comm/libServices.h"
#include "support/TempDir.h"
#include "support/TestClock.h"

namespace {

std::string textOf(int number, int systemErrno) {
    vyerrno = number;
    errno = systemErrno;
    return vy_errnoText();
}

// Writes through writeLogLine_ and gives the file's text.
class LineFile {
  public:
    LineFile() : m_path(m_dir.file("lines.log")) { m_stream = fopen(m_path.c_str(), "w"); }
    ~LineFile() { fclose(m_stream); }
    void write(int level, const char* format, ...) __attribute__((format(printf, 3, 4))) {
        va_list args;
        va_start(args, format);
        writeLogLine_(level, m_stream, format, args);
        va_end(args);
    }
    std::vector<std::string> lines() const { return readLines(m_path); }

  private:
    TempDir m_dir;
    std::string m_path;
    FILE* m_stream;
};

}  // namespace

TEST(VyErrno, TextsOfTheNumbers) {
    struct Case {
        int number;
        int systemErrno;
        std::string text;
    };
    const std::vector<Case> cases = {
        {7, ECONNREFUSED, std::string("A socket operation has failed: ") + strerror(ECONNREFUSED)},
        {7, 0, "A socket operation has failed: unknown system error 0"},
        {152, 0, "Error 152"},
        {-1, 0, "Error -1"},
        {1000, 0, "Error 1000"},
        {65, 0, "Error 65"},
        {136, 0, ""},
        {24, EIO, "Unable to open file vyr.conf"},
        {5, 0, "LIM is down; try later"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(c.number, c.systemErrno), c.text) << c.number;
    }
    masterLimDown = 1;
    EXPECT_EQ(textOf(5, 0), "Master LIM is down; try later");
    masterLimDown = 0;
}

TEST(VyErrno, EachThreadKeepsItsOwnNumber) {
    vyerrno = 42;
    int seenByNewThread = -1;
    int failureInThread = -1;
    std::thread other([&] {
        seenByNewThread = vyerrno;
        vyerrno = 23;
        failureInThread = vyerrno;
    });
    other.join();
    EXPECT_EQ(seenByNewThread, 0);
    EXPECT_EQ(failureInThread, 23);
    EXPECT_EQ(vyerrno, 42);
    EXPECT_NE(vyerrnoAddr_(), nullptr);
}

TEST(VyErrno, FormatExpansion) {
    char buffer[4096];
    vyerrno = 23;
    const char* expanded = expandErrFmt_(0, "%s: %s() failed. %M.", buffer, sizeof buffer);
    EXPECT_STREQ(expanded, "%s: %s() failed. Memory allocation failed.");

    expanded = expandErrFmt_(ENOENT, "%m then %m", buffer, sizeof buffer);
    EXPECT_EQ(std::string(expanded), std::string(strerror(ENOENT)) + " then %m");
    expanded = expandErrFmt_(ENOENT, "only %k", buffer, sizeof buffer);
    EXPECT_EQ(std::string(expanded), std::string("only ") + strerror(ENOENT));

    const char* plain = "%s: nothing to expand";
    EXPECT_EQ(expandErrFmt_(0, plain, buffer, sizeof buffer), plain);

    // A "%" in the inserted text is printed as it is, never read as a conversion.
    vyerrno = 1000;
    expanded = expandErrFmt_(0, "%M and 100%%", buffer, sizeof buffer);
    EXPECT_STREQ(expanded, "Error 1000 and 100%%");
    vyerrno = 7;
    expanded = expandErrFmt_(0, "x %M", buffer, sizeof buffer);
    EXPECT_EQ(strstr(expanded, "%s"), nullptr);
    // An expansion that does not fit leaves the format as it was.
    char small[16];
    EXPECT_STREQ(expandErrFmt_(0, "%M and more", small, sizeof small), "%M and more");
}

TEST(VyErrno, RepeatedLinesAreCountedNotWritten) {
    TestClock clock(1700000000);
    LineFile file;
    file.write(3, "disk %s is full", "a");
    clock.set(1700000100);
    file.write(3, "disk %s is full", "a");
    clock.set(1700000599);
    file.write(3, "disk %s is full", "a");
    clock.set(1700000700);
    file.write(4, "another message");
    // Written again once 600 seconds have passed since the last written line.
    clock.set(1700001300);
    file.write(4, "another message");
    file.write(-1, "no level");

    std::vector<std::string> lines = file.lines();
    ASSERT_EQ(lines.size(), 5u);
    std::string pid = " " + std::to_string(getpid()) + " ";
    EXPECT_NE(lines[0].find(pid + "3 10.1 disk a is full"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(pid + "Last message repeated 2 time(s)."), std::string::npos)
        << lines[1];
    // The repeat line carries the time of the last repeat.
    EXPECT_EQ(lines[1].substr(0, 20), std::string(timeText_(0, 2, 1700000599)));
    EXPECT_NE(lines[2].find(pid + "4 10.1 another message"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(pid + "4 10.1 another message"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find(pid + "10.1 no level"), std::string::npos) << lines[4];
}
