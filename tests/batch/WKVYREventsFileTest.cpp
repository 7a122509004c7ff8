// The reader of the batch event log: its saved position, where it starts, and
// how it follows rollovers, on real event-log files of a work directory.
#include "batch/WKVYREventsFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "FollowerTestSupport.h"
#include "common/WKCfgMgr.h"
#include "common/WKFile.h"
#include "support/LogCapture.h"

using followtest::appendText;
using followtest::FollowerWorld;
using followtest::newLine;

namespace {

// Rollovers in tests are made at once: no waiting for them to finish.
const std::map<std::string, std::string> kShortWaits = {{"QN_VYR_ROLLOVER_POLL", "1"},
                                                        {"QN_VYR_ROLLOVER_MIN_WAIT", "0"},
                                                        {"QN_VYR_ROLLOVER_SETTLE", "0"}};

// The first line of the live file: "#" and the offset where reading begins,
// padded to ten bytes, so that reading begins right after it.
const std::string kLiveHeader = "#10      \n";
// The first line of a rolled file the batch system writes: 35 bytes.
const std::string kRolledHeader = "#" + std::string(33, 'r') + "\n";

int inodeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_ino) : -1;
}

// Replaces a file by a new one (a new inode), as the batch system does.
void replaceFile(const std::string& path, const std::string& text) {
    writeFile(path + ".new", text);
    ASSERT_EQ(rename((path + ".new").c_str(), path.c_str()), 0);
}

// The batch job id of the next record, -1 when none is ready.
int nextJob(WKVYREventsFile& reader) {
    eventRec* record = reader.nextRecord();
    return record == nullptr ? -1 : record->eventLog.jobNewRec.jobId;
}

class EventsFile : public ::testing::Test {
  protected:
    LogCapture m_log;
    FollowerWorld m_world{kShortWaits};
};

}  // namespace

TEST_F(EventsFile, SavesSevenNumbersAndAnEmptyLineAfterEachRecord) {
    // The position of the last run: rolled file 2, before a record that ends
    // at byte 5120; inodes as remembered then.
    std::string record = newLine(1, "12:alice:f:A");
    size_t before = 5120 - record.size();
    writeFile(m_world.logDir() + "vyq.events.2",
              "#" + std::string(before - 2, 'x') + "\n" + record);
    writeFile(m_world.live(), kLiveHeader);
    writeFile(m_world.systemFile("vyr.events"),
              std::to_string(before) + "\n2\n0\n11\n-1\n-1\n12\n\n");

    WKVYREventsFile reader;
    reader.recover();
    EXPECT_EQ(nextJob(reader), 1);
    reader.update();
    EXPECT_EQ(readFile(m_world.systemFile("vyr.events")), "5120\n2\n0\n11\n-1\n-1\n12\n\n");
    // No temporary file is left beside it.
    EXPECT_FALSE(WKFile::isRegularFile(m_world.systemFile("vyr.events.update")));
}

TEST_F(EventsFile, WithoutAPositionStartsAtTheEndWhenNoFlowRunsElseAtTheOldestFile) {
    std::string old = newLine(1, "1:u:f:j");
    writeFile(m_world.logDir() + "vyq.events.1", kRolledHeader + old);
    writeFile(m_world.live(), kLiveHeader + newLine(2, "1:u:f:j"));
    {
        // No instance is active: the old records are skipped and the end of
        // the live file is saved at once.
        WKVYREventsFile reader;
        reader.recover();
        long size = WKFile::fileSize(m_world.live());
        EXPECT_EQ(readFile(m_world.systemFile("vyr.events")),
                  std::to_string(size) + "\n-1\n10\n" + std::to_string(inodeOf(m_world.live())) +
                      "\n-1\n-1\n" + std::to_string(inodeOf(m_world.logDir() + "vyq.events.1")) +
                      "\n\n");
        EXPECT_EQ(nextJob(reader), -1);
        m_world.appendLive(newLine(3, "1:u:f:j"));
        EXPECT_EQ(nextJob(reader), 3);
    }
    ASSERT_EQ(unlink(m_world.systemFile("vyr.events").c_str()), 0);
    // With an active instance every file is read, the oldest first; the live
    // file from the offset its first line names.
    m_world.addInstance(1, "1:u:f");
    WKVYREventsFile reader;
    reader.recover();
    std::vector<int> jobs;
    for (int job = nextJob(reader); job != -1; job = nextJob(reader)) {
        jobs.push_back(job);
    }
    EXPECT_EQ(jobs, (std::vector<int>{1, 2, 3}));
}

TEST_F(EventsFile, BeginsTheLiveFileWhereItsFirstLineSays) {
    m_world.addInstance(1, "1:u:f");
    std::string skipped = newLine(1, "1:u:f:j");
    // "#" and the offset of the second record, which follows the first: the
    // offset counts the header's own digits.
    std::string header;
    for (size_t digits = 1; header.empty(); ++digits) {
        std::string offset = std::to_string(digits + 2 + skipped.size());
        if (offset.size() == digits) {
            header = "#" + offset + "\n";
        }
    }
    struct Case {
        std::string text;
        int first;
    };
    const std::vector<Case> cases = {
        {header + skipped + newLine(2, "1:u:f:j"), 2},
        // A first line without "#" is read from byte 0, and is itself a record.
        {skipped + newLine(2, "1:u:f:j"), 1},
    };
    for (const Case& c : cases) {
        writeFile(m_world.live(), c.text);
        (void)unlink(m_world.systemFile("vyr.events").c_str());
        WKVYREventsFile reader;
        reader.recover();
        EXPECT_EQ(nextJob(reader), c.first) << c.text;
    }
}

TEST_F(EventsFile, TakesOnlyWholeLinesAtTheEndOfTheLiveFile) {
    m_world.addInstance(1, "1:u:f");
    writeFile(m_world.live(), kLiveHeader);
    WKVYREventsFile reader;
    reader.recover();
    std::string line = newLine(4, "1:u:f:longer_name_than_most");
    // A line still being written never reads as a shorter record.
    appendText(m_world.live(), line.substr(0, line.size() - 9));
    EXPECT_EQ(nextJob(reader), -1);
    EXPECT_EQ(nextJob(reader), -1);
    appendText(m_world.live(), line.substr(line.size() - 9));
    eventRec* record = reader.nextRecord();
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->eventLog.jobNewRec.jobName, "1:u:f:longer_name_than_most");
    // A whole line that cannot be read is read again while it is the last,
    // and passed over once another follows.
    appendText(m_world.live(), "\"JOB_NEW\" \"10.1\" broken\n");
    EXPECT_EQ(nextJob(reader), -1);
    m_world.appendLive(newLine(5, "1:u:f:j"));
    EXPECT_EQ(nextJob(reader), 5);
}

TEST_F(EventsFile, ReadsWhatIsAppendedAfterTheEndOfTheLiveFileWasFound) {
    m_world.addInstance(1, "1:u:f");
    std::string rec1 = newLine(1, "1:u:f:j");
    writeFile(m_world.live(), kLiveHeader + rec1);
    WKVYREventsFile reader;
    reader.recover();
    ASSERT_EQ(nextJob(reader), 1);
    // The end found after a whole record, again and again: the reader stays
    // where it is, and each record the batch system appends meanwhile comes
    // next, whole and once.
    for (int job = 2; job <= 4; ++job) {
        SCOPED_TRACE(job);
        EXPECT_EQ(nextJob(reader), -1);
        EXPECT_EQ(nextJob(reader), -1);
        const int64_t before = reader.getOffset();
        const std::string line = newLine(job, "1:u:f:j");
        m_world.appendLive(line);
        EXPECT_EQ(nextJob(reader), job);
        EXPECT_EQ(reader.getOffset(), before + static_cast<int64_t>(line.size()));
    }
    EXPECT_EQ(nextJob(reader), -1);
}

TEST_F(EventsFile, FollowsARolloverOfTheLiveFileIntoRolledFileOne) {
    m_world.addInstance(1, "1:u:f");
    std::string rec1 = newLine(1, "1:u:f:j");
    std::string rec2 = newLine(2, "1:u:f:j");
    writeFile(m_world.live(), kLiveHeader + rec1 + rec2);
    WKVYREventsFile reader;
    reader.recover();
    ASSERT_EQ(nextJob(reader), 1);
    EXPECT_EQ(reader.getOffset(), static_cast<int64_t>(10 + rec1.size()));
    writeFile(m_world.logDir() + "vyq.events.1", kRolledHeader + rec1 + rec2);
    replaceFile(m_world.live(), kLiveHeader + newLine(3, "1:u:f:j"));
    // The live file read so far is still open: rec2 comes from it, and the
    // rollover is noticed where that file ends.
    ASSERT_EQ(nextJob(reader), 2);
    EXPECT_EQ(reader.getIndex(), -1);
    EXPECT_EQ(reader.getOffset(), static_cast<int64_t>(10 + rec1.size() + rec2.size()));
    // A restart from the position saved then follows the rollover and goes
    // on after rec2, as the reader itself does: offset O = P + len(rec1) +
    // len(rec2) with P = 10 lies at O - P + 35 of the rolled file.
    reader.update();
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "restarted" : "read on");
        WKVYREventsFile again;
        if (restarted) {
            again.recover();
            EXPECT_EQ(again.getIndex(), 1);
            EXPECT_EQ(again.getOffset(), static_cast<int64_t>(35 + rec1.size() + rec2.size()));
        }
        WKVYREventsFile& next = restarted ? again : reader;
        // Then the newer live file, from its first line's offset.
        EXPECT_EQ(nextJob(next), 3);
        EXPECT_EQ(next.getIndex(), -1);
        EXPECT_EQ(nextJob(next), -1);
    }
}

TEST_F(EventsFile, TwoRolloversWhileFileThreeIsReadGoOnInFileFive) {
    m_world.addInstance(1, "1:u:f");
    std::string dir = m_world.logDir();
    std::string recA = newLine(1, "1:u:f:j");
    writeFile(dir + "vyq.events.3", kRolledHeader + recA + newLine(2, "1:u:f:j"));
    writeFile(dir + "vyq.events.2", kRolledHeader + newLine(3, "1:u:f:j"));
    writeFile(dir + "vyq.events.1", kRolledHeader + newLine(4, "1:u:f:j"));
    writeFile(m_world.live(), kLiveHeader + newLine(5, "1:u:f:j"));
    WKVYREventsFile reader;
    reader.recover();
    ASSERT_EQ(nextJob(reader), 1);
    ASSERT_EQ(reader.getIndex(), 3);
    // Two rollovers: every rolled file moves up by two, two new ones come.
    for (int n : {3, 2, 1}) {
        ASSERT_EQ(rename((dir + "vyq.events." + std::to_string(n)).c_str(),
                         (dir + "vyq.events." + std::to_string(n + 2)).c_str()),
                  0);
    }
    writeFile(dir + "vyq.events.2", kRolledHeader + newLine(6, "1:u:f:j"));
    writeFile(dir + "vyq.events.1", kRolledHeader + newLine(7, "1:u:f:j"));
    replaceFile(m_world.live(), kLiveHeader + newLine(8, "1:u:f:j"));
    std::vector<int> jobs;
    for (int job = nextJob(reader); job != -1; job = nextJob(reader)) {
        jobs.push_back(job);
    }
    EXPECT_EQ(jobs, (std::vector<int>{2, 3, 4, 6, 7, 8}));
}

TEST_F(EventsFile, ARolloverWhileTheDaemonWasDownIsFollowedAtRecovery) {
    m_world.addInstance(1, "1:u:f");
    std::string rec1 = newLine(1, "1:u:f:j");
    std::string rec2 = newLine(2, "1:u:f:j");
    writeFile(m_world.live(), kLiveHeader + rec1 + rec2);
    {
        WKVYREventsFile reader;
        reader.recover();
        ASSERT_EQ(nextJob(reader), 1);
        reader.update();
    }
    writeFile(m_world.logDir() + "vyq.events.1", kRolledHeader + rec1 + rec2);
    replaceFile(m_world.live(), kLiveHeader + newLine(3, "1:u:f:j"));
    WKVYREventsFile reader;
    reader.recover();
    EXPECT_EQ(reader.getIndex(), 1);
    EXPECT_EQ(nextJob(reader), 2);
    EXPECT_EQ(nextJob(reader), 3);
}

TEST_F(EventsFile, WithoutTheShareFolderThereIsNoEventLog) {
    m_world.addInstance(1, "1:u:f");
    WKCfgMgr::getCfgMgr()->setParam("VYQ_SHAREDIR", "");
    WKVYREventsFile reader;
    EXPECT_EQ(reader.getEventsDir(), "");
    EXPECT_EQ(m_log.count("VYQ_SHAREDIR is not configured: there is no batch event log to follow."),
              1);
    // Never the daemon's working folder: nothing is read and no position saved.
    reader.recover();
    EXPECT_EQ(nextJob(reader), -1);
    EXPECT_FALSE(WKFile::isRegularFile(m_world.systemFile("vyr.events")));
}
