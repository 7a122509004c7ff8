#include "batchlib/base/logThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/timeSource.h"
#include "batchlib/base/vyLog.h"
#include "batchlib/support/LibLog.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

// The library's clock, moved by the test only: whether a batch is old enough
// to be written depends on it and on nothing else.
std::atomic<time_t> g_now{1700000000};

time_t testClock(time_t* out) {
    time_t now = g_now.load();
    if (out != nullptr) {
        *out = now;
    }
    return now;
}

// A log with the log thread on, on the test's clock.
class ThreadedLog {
  public:
    explicit ThreadedLog(int queueSize = 10000, int discard = 1) {
        setTimeSource(testClock);
        setTimeMode(1);
        EXPECT_EQ(initLogThread_(queueSize, discard), 0);
    }
    ~ThreadedLog() {
        closeLogThread();
        setTimeMode(0);
    }
    bool has(const std::string& what) const { return log.has(what); }
    bool soon(const std::string& what) const {
        return eventually([&] { return log.has(what); });
    }
    LibLog log;
};

}  // namespace

TEST(LogThread, QueueSizeSetting) {
    LibLog log;
    struct Case {
        const char* text;
        int size;
        bool warned;
    } cases[] = {
        {"99", 10000, true},       {"500001", 10000, true}, {"1e4", 10000, true},
        {"10k", 10000, true},      {"", 10000, true},       {"100", 100, false},
        {"500000", 500000, false}, {nullptr, 10000, false},
    };
    int before = 0;
    for (const Case& c : cases) {
        int on = -1;
        int size = -1;
        int discard = -1;
        // A line between the cases: the log writes a repeated line only once.
        vy_syslog(LOG_INFO, "case %s", c.text != nullptr ? c.text : "<null>");
        parseLogThreadParams_("y", c.text, "Y", &on, &size, &discard);
        EXPECT_EQ(size, c.size) << (c.text != nullptr ? c.text : "<null>");
        EXPECT_EQ(on, 1);
        EXPECT_EQ(discard, 1);
        int warnings = log.count(
            "Invalid VYR_LOG_QUEUE_SIZE value defined in the vyr.conf file, system will default "
            "to 10000.");
        EXPECT_EQ(warnings - before, c.warned ? 1 : 0) << (c.text != nullptr ? c.text : "<null>");
        before = warnings;
    }
    int on = -1;
    int size = -1;
    int discard = -1;
    parseLogThreadParams_("N", nullptr, "n", &on, &size, &discard);
    EXPECT_EQ(on, 0);
    EXPECT_EQ(discard, 0);
    parseLogThreadParams_("maybe", nullptr, "perhaps", &on, &size, &discard);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(discard, 1);
    EXPECT_TRUE(log.has("Invalid VYR_LOG_THREAD value"));
    EXPECT_TRUE(log.has("Invalid VYR_DISCARD_LOG value"));
}

TEST(LogThread, InfoLinesWaitForTwoQuietSecondsSevereLinesDoNot) {
    ThreadedLog log;
    vy_syslog(LOG_INFO, "first info line");
    ASSERT_TRUE(log.soon("The log thread is started."));
    // The clock has not moved: the batch is not old enough to be written.
    EXPECT_FALSE(log.has("first info line"));
    g_now += 3;
    EXPECT_TRUE(log.soon("first info line"));

    // A severe line pushes the batch before it, so the order holds.
    vy_syslog(LOG_INFO, "second info line");
    vy_syslog(LOG_ERR, "an error line");
    ASSERT_TRUE(log.soon("an error line"));
    std::string text = log.log.text();
    EXPECT_LT(text.find("second info line"), text.find("an error line"));
    EXPECT_NE(text.find(" 3 10.1 an error line\n"), std::string::npos) << text;

    // A line longer than a batch is queued alone, whatever its level.
    vy_syslog(LOG_INFO, "third info line");
    std::string longLine(5000, 'L');
    vy_syslog(LOG_INFO, "%s", longLine.c_str());
    EXPECT_TRUE(log.soon(longLine));
    EXPECT_TRUE(log.has("third info line"));
}

TEST(LogThread, RepeatsAreCountedPerThread) {
    ThreadedLog log;
    for (int i = 0; i < 3; ++i) {
        vy_syslog(LOG_WARNING, "same text");
    }
    vy_syslog(LOG_ERR, "other text");
    ASSERT_TRUE(log.soon("other text"));
    EXPECT_EQ(log.log.count("same text"), 1);
    EXPECT_TRUE(log.has(" 3 10.1 Last message repeated 2 time(s).\n")) << log.log.text();
}

TEST(LogThread, AfterCloseLinesAreWrittenDirectly) {
    ThreadedLog log;
    vy_syslog(LOG_INFO, "queued before close");
    closeLogThread();
    // Close writes out what was queued, however young.
    EXPECT_TRUE(log.has("queued before close"));
    EXPECT_TRUE(log.has("closeLogThread: the log thread is closed.")) << log.log.text();
    vy_syslog(LOG_INFO, "written directly");
    EXPECT_TRUE(log.has("written directly"));
    closeLogThread();
}

TEST(LogThread, FullQueueDropsAndReports) {
    ThreadedLog log(10000, 1);
    setLogQueueSize_(100);
    vy_syslog(LOG_INFO, "wake the thread");
    ASSERT_TRUE(log.soon("The log thread is started."));
    // The thread parks at its checkpoint: nothing is written meanwhile.
    quiesceBegin_();
    std::string line(3000, 'b');
    for (int i = 0; i < 102; ++i) {
        vy_syslog(LOG_INFO, "%03d %s", i, line.c_str());
    }
    vy_syslog(LOG_ERR, "severe beyond the limit");
    vy_syslog(LOG_INFO, "last info line");
    quiesceEnd_();
    ASSERT_TRUE(log.soon("severe beyond the limit"));
    EXPECT_TRUE(log.soon("messages was dropt from ["));
    std::string text = log.log.text();
    // Each line fills a batch of its own: 100 fit, the batches of lines 100
    // and 101 are dropped; no severe line was lost.
    EXPECT_EQ(text.find("100 bbb"), std::string::npos);
    EXPECT_EQ(text.find("101 bbb"), std::string::npos);
    EXPECT_NE(text.find("099 bbb"), std::string::npos);
    size_t report = text.find("Total 2 messages was dropt");
    EXPECT_NE(report, std::string::npos) << text.substr(text.find("messages was dropt") - 100, 300);
    EXPECT_EQ(text.find("LOG_ERR:"), std::string::npos);
}

TEST(LogThread, Fifo) {
    vyFifo_* first = fifoCreate_();
    vyFifo_* second = fifoCreate_();
    EXPECT_EQ(fifoGet_(first), nullptr);
    EXPECT_EQ(fifoIsEmpty_(first), 1);
    EXPECT_EQ(fifoIsEmpty_(nullptr), -1);
    int a = 1;
    int b = 2;
    int c = 3;
    EXPECT_EQ(fifoPut_(first, &a), 0);
    EXPECT_EQ(fifoPut_(second, &b), 0);
    EXPECT_EQ(fifoPut_(second, &c), 0);
    EXPECT_EQ(fifoAppendAll_(first, second), 1);
    EXPECT_EQ(fifoIsEmpty_(second), 1);
    EXPECT_EQ(fifoAppendAll_(first, second), 0);
    EXPECT_EQ(fifoPut_(second, &a), 0);
    EXPECT_EQ(fifoGet_(second), &a);
    EXPECT_EQ(fifoGet_(first), &a);
    EXPECT_EQ(fifoGet_(first), &b);
    EXPECT_EQ(fifoGet_(first), &c);
    EXPECT_EQ(fifoGet_(first), nullptr);
    EXPECT_EQ(fifoPut_(nullptr, &a), -1);
    fifoDestroy_(first);
    fifoDestroy_(second);
}

TEST(LogThread, RepeatsOfTwoThreadsAreEachWritten) {
    ThreadedLog log;
    std::thread other([] {
        vy_syslog(LOG_WARNING, "shared text");
        vy_syslog(LOG_WARNING, "shared text");
    });
    other.join();
    vy_syslog(LOG_WARNING, "shared text");
    vy_syslog(LOG_ERR, "the end");
    ASSERT_TRUE(log.soon("the end"));
    EXPECT_EQ(log.log.count("shared text"), 2);
}

TEST(LogThread, LogStreamOpensOnlyAPlainFileOfOneLink) {
    TempDir dir;
    std::string plain = dir.write("plain.log", "old\n");
    ASSERT_EQ(symlink(plain.c_str(), dir.file("link.log").c_str()), 0);
    dir.write("twice.log", "");
    ASSERT_EQ(link(dir.file("twice.log").c_str(), dir.file("twice2.log").c_str()), 0);
    struct Case {
        std::string path;
        int result;
    } cases[] = {
        {plain, 0},
        {dir.file("new.log"), 0},
        {dir.file("link.log"), -1},
        {dir.file("twice.log"), -1},
        {dir.path(), -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        FILE* stream = nullptr;
        EXPECT_EQ(openLogStream_(c.path.c_str(), &stream), c.result) << c.path;
        if (stream != nullptr) {
            fputs("appended\n", stream);
            fclose(stream);
        }
    }
    EXPECT_EQ(readFile(plain), "old\nappended\n");
    struct stat st {};
    ASSERT_EQ(stat(dir.file("new.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}
