// The event log under many submitters, its rollover, and the records that
// other parts of a cluster post.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "SimRecords.h"
#include "batchlib/base/batchErrors.h"
#include "batchlib/events/eventLogFiles.h"
#include "batchlib/events/eventRec.h"
#include "support/Poll.h"

namespace {

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(SimEventLog, ManySubmittersGetUniqueIdsAndWholeLines) {
    SimCluster cluster;
    // Every submission starts a client and a runner: eight submitters of 40
    // jobs each keep the counter and the log under contention without the
    // run outgrowing a test's time on two busy cores.
    const int threads = 8;
    const int each = 40;
    // Held jobs: the submitters write at once, and then every runner writes
    // at once when one kill ends them all.
    std::vector<std::vector<int>> ids(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < each; ++i) {
                SimCluster::Result r = cluster.run(
                    "vqsub",
                    {"-H", "-J", "t" + std::to_string(t) + "." + std::to_string(i), "true"});
                ids[t].push_back(r.exitCode == 0 ? submittedId(r.out) : -1);
            }
        });
    }
    for (std::thread& w : workers) {
        w.join();
    }
    std::set<int> unique;
    std::vector<std::string> all;
    for (const auto& list : ids) {
        for (int id : list) {
            EXPECT_GT(id, 0);
            unique.insert(id);
            all.push_back(std::to_string(id));
        }
    }
    EXPECT_EQ(unique.size(), static_cast<size_t>(threads * each));
    SimCluster::Result kill = cluster.run("vqkill", all);
    EXPECT_EQ(kill.exitCode, 0) << kill.err;
    const size_t lines = static_cast<size_t>(threads * each * 4);
    ASSERT_TRUE(eventually([&] { return cluster.recordLines().size() >= lines; }, 240));
    bool ok = false;
    std::vector<SimRecord> records = readRecords(cluster, &ok);
    EXPECT_TRUE(ok) << "a line the reader refuses";
    EXPECT_EQ(records.size(), lines);
    // Each job's four records, in the order of its life.
    std::map<int, std::vector<int>> types;
    for (const SimRecord& r : records) {
        types[r.jobId].push_back(r.type == EVENT_JOB_STATUS ? 1000 + r.jStatus : r.type);
    }
    const std::vector<int> life = {EVENT_JOB_NEW, 1000 + 0x2, 1000 + 0x20, EVENT_JOB_FINISH};
    EXPECT_EQ(types.size(), unique.size());
    for (const auto& job : types) {
        EXPECT_EQ(job.second, life) << "job " << job.first;
    }
}

TEST(SimEventLog, RolloverLeavesNumberedFilesAndANewLiveFile) {
    SimCluster cluster;
    int first = submittedId(cluster.run("vqsub", {"true"}).out);
    ASSERT_TRUE(waitForFinish(cluster, first));
    std::string live = cluster.eventsFile();
    std::string before = readFile(live);
    ASSERT_EQ(before.substr(0, 12), "#0000000012\n");

    // Midway the tool stops itself: the old live file is file 0, the rolled
    // records wait in the temporary file.
    pid_t roll = cluster.start("vysim-roll", {"-p"});
    int status = 0;
    ASSERT_EQ(waitpid(roll, &status, WUNTRACED), roll);
    ASSERT_TRUE(WIFSTOPPED(status));
    EXPECT_TRUE(exists(live + ".0"));
    EXPECT_TRUE(exists(live + ".tmp"));
    EXPECT_FALSE(exists(live));
    // A submission meanwhile waits for the lock, and its lines go to the new
    // live file.
    pid_t submit = cluster.start("vqsub", {"-J", "during", "true"});
    kill(roll, SIGCONT);
    ASSERT_EQ(waitpid(roll, &status, 0), roll);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(waitpid(submit, &status, 0), submit);
    EXPECT_FALSE(exists(live + ".0"));
    EXPECT_FALSE(exists(live + ".tmp"));

    std::string rolled = readFile(live + ".1");
    size_t firstLine = rolled.find('\n');
    EXPECT_EQ(firstLine + 1, 35U);
    EXPECT_EQ(rolled[0], '#');
    // The records follow at the live file's offset less its own first line
    // plus 35: what the reader moves a position by.
    EXPECT_EQ(rolled.substr(35), before.substr(12));
    ASSERT_TRUE(eventually([&] {
        for (const SimRecord& r : readRecords(cluster)) {
            if (r.type == EVENT_JOB_FINISH && r.jobName == "during") {
                return true;
            }
        }
        return false;
    }));
    std::string now = readFile(live);
    EXPECT_EQ(now.substr(0, 12), "#0000000012\n");
    EXPECT_EQ(atol(now.c_str() + 1), 12);

    // A second roll moves file 1 to file 2.
    SimCluster::Result again = cluster.run("vysim-roll", {});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readFile(live + ".2"), rolled);
    EXPECT_EQ(readFile(live + ".1").substr(35), now.substr(12));
    EXPECT_EQ(readFile(live), "#0000000012\n");
}

TEST(SimEventLog, SignalAndMessageRecordsArePosted) {
    SimCluster cluster;
    int id = submittedId(cluster.run("vqsub", {"-J", "arr[1-2]", "true"}).out);
    ASSERT_TRUE(waitForFinish(cluster, id, 2));
    std::string sid = std::to_string(id);
    ASSERT_EQ(cluster.run("vysim-append", {"-i", "2", "-s", "KILLREQUEUE", sid}).exitCode, 0);
    ASSERT_EQ(
        cluster.run("vysim-append", {"-i", "1", "-m", "4", "-d", "x=1 y=\"two\"", sid}).exitCode,
        0);
    std::vector<SimRecord> records = jobRecords(readRecords(cluster), id);
    ASSERT_GE(records.size(), 2U);
    const SimRecord& signal = records[records.size() - 2];
    EXPECT_EQ(signal.type, EVENT_JOB_SIGNAL);
    EXPECT_EQ(signal.idx, 2);
    EXPECT_EQ(signal.signal, "KILLREQUEUE");
    const SimRecord& message = records.back();
    EXPECT_EQ(message.type, EVENT_JOB_EXT_MSG);
    EXPECT_EQ(message.idx, 1);
    EXPECT_EQ(message.msgIdx, 4);
    EXPECT_EQ(message.desc, "x=1 y=\"two\"");
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"-s", "KILL", "999"}, {"-m", "4", sid}, {sid}}) {
        EXPECT_EQ(cluster.run("vysim-append", bad).exitCode, 255);
    }
}

TEST(SimEventLog, AFortyJobRunReadsBackRecordByRecordAcrossARoll) {
    SimCluster cluster;
    std::vector<std::string> lines;
    std::vector<int> ids;
    const int jobs = 40;
    for (int i = 0; i < jobs; ++i) {
        ids.push_back(
            submittedId(cluster.run("vqsub", {"-J", "run" + std::to_string(i), "true"}).out));
        ASSERT_GT(ids.back(), 0);
        if (i == jobs / 2 - 1) {
            // Half of the run goes to a rolled file.
            for (int id : ids) {
                ASSERT_TRUE(waitForFinish(cluster, id));
            }
            lines = cluster.recordLines();
            SimCluster::Result roll = cluster.run("vysim-roll", {});
            ASSERT_EQ(roll.exitCode, 0) << roll.err;
        }
    }
    // The live file holds the jobs since the roll.
    for (size_t i = jobs / 2; i < ids.size(); ++i) {
        ASSERT_TRUE(waitForFinish(cluster, ids[i]));
    }
    for (const std::string& line : cluster.recordLines()) {
        lines.push_back(line);
    }
    // A job that runs leaves five lines: new, start, two states and finish.
    ASSERT_EQ(lines.size(), static_cast<size_t>(jobs * 5));

    elogSpan span{};
    snprintf(span.dir, sizeof span.dir, "%s", cluster.logDir().c_str());
    span.fromTime = 0;
    span.toTime = INT64_MAX;
    int lineCount = 0;
    elogCursor* cursor = vyq_openelog(&span, &lineCount);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->fileNo, 1);
    size_t read = 0;
    for (eventRec* rec; (rec = vyq_getelogrec(cursor, &lineCount)) != nullptr; ++read) {
        ASSERT_LT(read, lines.size());
        // The line in the file is the one the record writer makes of it.
        char* buffer = nullptr;
        size_t size = 0;
        FILE* out = open_memstream(&buffer, &size);
        EXPECT_EQ(vyq_puteventrec(out, rec), 0);
        fclose(out);
        EXPECT_EQ(std::string(buffer, size), lines[read] + "\n");
        free(buffer);
    }
    EXPECT_EQ(vyqerrno, 47);
    EXPECT_EQ(read, lines.size());
    closeEventLogFile(&cursor->file);
    free(cursor);
}
