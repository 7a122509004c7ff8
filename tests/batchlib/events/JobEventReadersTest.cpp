// The job-event readers: which lines belong to wanted jobs, and the walk
// from the rolled files to the current one across a log switch.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventRec.h"
#include "batchlib/events/jobEventReaders.h"
#include "support/TempDir.h"
#include "support/records/EventRecords.h"

using namespace wktest;

namespace {

std::string line(const char* label) {
    // The sample lines are loaded once and shared by all calls. An unknown label fails the test
    // and yields an empty line.
    static const auto lines = labelledLines("batchlib/event-lines.txt");
    auto found = lines.find(label);
    EXPECT_NE(found, lines.end()) << label;
    return found == lines.end() ? std::string() : found->second;
}

// The record times of every record the file reader hands out.
std::vector<int64_t> handedOut(const std::string& path, int count, std::vector<int64_t> ids,
                               char** clusters = nullptr) {
    FILE* file = fopen(path.c_str(), "r");
    EXPECT_NE(file, nullptr);
    std::vector<int64_t> times;
    // One slot more than there are ids, so that data() points at a real element even when no id is
    // given.
    std::vector<jobIdList> found(ids.size() + 1, jobIdList{0, nullptr});
    int lineCount = 0;
    while (eventRec* rec = vyqGetNextJobRecFromFile(file, &lineCount, count, ids.data(), clusters,
                                                    found.data(), nullptr)) {
        times.push_back(rec->eventTime);
    }
    // The loop stops at any null, so this check tells the regular end of the file from an error.
    EXPECT_EQ(vyqerrno, 47);
    fclose(file);
    for (jobIdList& list : found) {
        free(list.ids);
    }
    return times;
}

}  // namespace

TEST(JobEventReaders, WantedJobsAreMatchedByTheirNumberInEachType) {
    TempDir dir;
    std::string path = dir.file("vyq.events.1");
    // JOB_SWITCH carries the job second; the version-3 requeue line names
    // job 4242 as well; a queue record is no job event at all.
    std::string requeueV3 = line("JOB_REQUEUE/10.1");
    // The quoted version is six characters long, quotes included. Each altered line also gets its
    // own time, because the expected lists tell records apart by time alone.
    requeueV3.replace(requeueV3.find("\"10.1\""), 6, "\"3.0\"");
    requeueV3.replace(requeueV3.find("1700000400"), 10, "1700000401");
    std::string other = line("JOB_REQUEUE/10.1");
    other.replace(other.find("4242"), 4, "4343");
    other.replace(other.find("1700000400"), 10, "1700000402");
    writeFile(path, "#1\n" + line("JOB_SWITCH/10.1") + "\n" + line("JOB_REQUEUE/10.1") + "\n" +
                        requeueV3 + "\n" + other + "\n" + line("JOB_MODIFY2/10.1") + "\n" +
                        line("JOB_DATA_STAGE/10.1") + "\n" + line("VQH_UNREPORTED_STATUS/10.1") +
                        "\n" + line("QUEUE_CTRL/10.1") + "\n");

    // Count 0 hands out every job event.
    EXPECT_EQ(handedOut(path, 0, {}), (std::vector<int64_t>{1700000650, 1700000400, 1700000401,
                                                            1700000402, 1700000680, 1700000750}));
    // Compared with count 0, just 1700000402 is missing, the requeue of job 4343. The times stand
    // in file order and are not sorted.
    EXPECT_EQ(handedOut(path, 1, {4242}),
              (std::vector<int64_t>{1700000650, 1700000400, 1700000401, 1700000680, 1700000750}));
    EXPECT_EQ(handedOut(path, 1, {1001}), (std::vector<int64_t>{}));
    // A job submitted in another cluster is only followed under its local id,
    // but a version-3 line knows no clusters: it is matched by number.
    char* clusters[] = {strdup("elsewhere")};
    EXPECT_EQ(handedOut(path, 1, {4242}, clusters), (std::vector<int64_t>{1700000401}));
    free(clusters[0]);
}

// Job 5 of cluster A arrives here as local job 77. The reader learns 77 from the JOB_NEW record
// and then hands out the requeue of 77, but not that of local job 5, which is a different job that
// happens to share the number.
TEST(JobEventReaders, AForwardedJobIsFollowedUnderItsLocalId) {
    TempDir dir;
    std::string path = dir.file("vyq.events.1");
    eventRec fresh = buildRecord(EVENT_JOB_NEW);
    fresh.eventTime = 1700000001;
    fresh.eventLog.jobNewRec.jobId = 77;
    fresh.eventLog.jobNewRec.idx = 0;
    // The record owns this string on the heap, so the old one is freed and the new one comes from
    // strdup, ready for freeLogRec.
    free(fresh.eventLog.jobNewRec.srcCluster);
    fresh.eventLog.jobNewRec.srcCluster = strdup("A");
    fresh.eventLog.jobNewRec.srcJobId = 5;
    std::string forwarded = recordLine(fresh);
    freeLogRec(&fresh);
    // Trailing newlines are cut off because the file text below adds its own.
    while (!forwarded.empty() && forwarded.back() == '\n') {
        forwarded.pop_back();
    }
    auto requeue = [](int job, int64_t time) {
        return "\"JOB_REQUEUE\" \"10.1\" " + std::to_string(time) + " " + std::to_string(job) +
               " 3 1";
    };
    writeFile(path, forwarded + "\n" + requeue(77, 1700000002) + "\n" + requeue(5, 1700000003) +
                        "\n" + line("JOB_NEW/10.1") + "\n" + requeue(77, 1700000004) + "\n");
    FILE* file = fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    int64_t ids[] = {5};
    char* clusters[] = {strdup("A")};
    char* copies[] = {strdup("A")};
    // Starts with no ids but with room for sizeOfJobId of them, where the reader stores the local
    // ids it learns. The list is freed through the struct at the end.
    jobIdList found[] = {{0, static_cast<int64_t*>(calloc(sizeOfJobId, sizeof(int64_t)))}};
    std::vector<int64_t> times;
    int lineCount = 0;
    while (eventRec* rec =
               vyqGetNextJobRecFromFile(file, &lineCount, 1, ids, clusters, found, copies)) {
        times.push_back(rec->eventTime);
    }
    fclose(file);
    // Neither the sample JOB_NEW nor the later requeue of 77, at 1700000004, may be handed out.
    EXPECT_EQ(times, (std::vector<int64_t>{1700000001, 1700000002}));
    ASSERT_EQ(found[0].count, 1);
    EXPECT_EQ(found[0].ids[0], 77);
    EXPECT_STREQ(clusters[0], "A");
    free(found[0].ids);
    free(clusters[0]);
    free(copies[0]);
}

TEST(JobEventReaders, AfterRolledFileOneTheReaderWaitsForALogSwitchToEnd) {
    TempDir dir;
    auto requeue = [](int64_t time) {
        return "\"JOB_REQUEUE\" \"10.1\" " + std::to_string(time) + " 4242 3 1\n";
    };
    // Each file holds one record with its own time, so the time shows which file a record came
    // from: 10 for the rolled file, 20 for the current one. The empty file 0 marks a log switch
    // under way.
    writeFile(dir.file("vyq.events.1"), "#1700000000\n" + requeue(1700000010));
    writeFile(dir.file("vyq.events"), "#0\n" + requeue(1700000020));
    writeFile(dir.file("vyq.events.0"), "");

    elogCursor cursor{};
    snprintf(cursor.path, sizeof cursor.path, "%s", dir.file("vyq.events.1").c_str());
    cursor.file = fopen(cursor.path, "r");
    // The cursor starts on rolled file 1, already open, and walks down to file 0.
    cursor.fileNo = 1;
    cursor.lastFileNo = 0;
    // These variables are shared by the whole process, so the test sets them to known values and
    // puts maxOpenFiles back to 0 at the end.
    maxOpenFiles = 1;
    lastEventFileCtime = -1;
    int64_t ids[] = {4242};
    int lineCount = 0;
    eventRec* rec =
        vyqGetNextJobEvent(&cursor, &lineCount, 1, ids, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->eventTime, 1700000010);

    // Both flags are atomic because the reader thread and the test thread use them at the same
    // time.
    std::atomic<bool> switched{false};
    std::atomic<bool> doneBeforeSwitch{false};
    int64_t nextTime = 0;
    std::thread reader([&] {
        eventRec* next =
            vyqGetNextJobEvent(&cursor, &lineCount, 1, ids, nullptr, nullptr, nullptr, nullptr);
        // Taken as soon as the call returns: true means the reader did not wait for the switch.
        doneBeforeSwitch = !switched;
        // A null record becomes -1, so the time comparison below fails instead of the thread
        // reading through a null pointer.
        nextTime = next != nullptr ? next->eventTime : -1;
    });
    // Give the reader a moment to reach the file under switch; it must not
    // move on while the file is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The switch: the current file becomes rolled file 1, a new current file.
    ASSERT_EQ(rename(dir.file("vyq.events").c_str(), dir.file("vyq.events.1").c_str()), 0);
    // The new current file must be complete before file 0 goes, since the reader may move on at
    // that moment.
    writeFile(dir.file("vyq.events"), "#0\n" + requeue(1700000030));
    // Set before the unlink. The other way round, a reader released at once could still see false
    // and be reported as too early.
    switched = true;
    ASSERT_EQ(unlink(dir.file("vyq.events.0").c_str()), 0);
    // nextTime is a plain variable, so it may be read only after the join.
    reader.join();
    EXPECT_FALSE(doneBeforeSwitch);
    // The record of time 20 now lies in the new file 1. A reader that went straight on to the
    // current file would return 30 and lose it.
    EXPECT_EQ(nextTime, 1700000020);
    EXPECT_EQ(maxOpenFiles, -1);

    // Then the current file, then the end.
    rec = vyqGetNextJobEvent(&cursor, &lineCount, 1, ids, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->eventTime, 1700000030);
    EXPECT_EQ(vyqGetNextJobEvent(&cursor, &lineCount, 1, ids, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(vyqerrno, 47);
    closeEventLogFile(&cursor.file);
    // Later tests in the same process must not start with the -1 left by the walk.
    maxOpenFiles = 0;
}
