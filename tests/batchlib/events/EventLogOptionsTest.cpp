// The writers' option word and the output of ready lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "support/TempDir.h"

TEST(EventLogOptions, NegativeValuesLeaveTheWord) {
    // The word starts at 2 so that the -1 has something to leave alone. The 0 further down is
    // stored like other values and does not mean "keep".
    vyq_setEventLogOptions(2);
    vyq_setEventLogOptions(-1);
    EXPECT_EQ(eventLogOptions, 2);
    vyq_setEventLogOptions(0);
    EXPECT_EQ(eventLogOptions, 0);
}

TEST(EventLogOptions, ReadyLinesGetOneLineEnd) {
    TempDir dir;
    std::string path = dir.file("vyq.events");
    FILE* out = fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    vyqerrno = 46;
    EXPECT_EQ(vyq_puteventline(out, nullptr, "abc"), 0);
    EXPECT_EQ(vyq_puteventline(out, nullptr, "def\n"), 0);
    // Neither an empty nor a null text writes a line end of its own, so only the two lines before
    // them show up in the file.
    EXPECT_EQ(vyq_puteventline(out, nullptr, ""), 0);
    EXPECT_EQ(vyq_puteventline(out, nullptr, nullptr), 0);
    fclose(out);
    EXPECT_EQ(readFile(path), "abc\ndef\n");
    // Success does not touch an earlier error number.
    EXPECT_EQ(vyqerrno, 46);
}

TEST(EventLogOptions, FailedWritesAreReported) {
    FILE* full = fopen("/dev/full", "w");
    if (full == nullptr) {
        GTEST_SKIP() << "no /dev/full";
    }
    // Without a stdio buffer the write reaches the device inside the call; a buffered "abc" could
    // fail as late as fclose.
    setvbuf(full, nullptr, _IONBF, 0);
    vyqerrno = 0;
    EXPECT_EQ(vyq_puteventline(full, nullptr, "abc"), -1);
    EXPECT_EQ(vyqerrno, 54);
    fclose(full);
}
