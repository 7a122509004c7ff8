// Stopping and resuming jobs, holds and their release, and the records of
// each change.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>

#include "SimRecords.h"
#include "batchlib/events/eventRec.h"
#include "support/Poll.h"

namespace {

// The state letter of a process (R, S, T, ...), or 0 when it is gone.
char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) {
        return 0;
    }
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
}

std::vector<int> statusBits(const SimCluster& cluster, int id) {
    std::vector<int> bits;
    for (const SimRecord& r : jobRecords(readRecords(cluster), id)) {
        if (r.type == EVENT_JOB_STATUS) {
            bits.push_back(r.jStatus);
        }
    }
    return bits;
}

}  // namespace

TEST(JobControl, StopAndResumeActOnTheWholeProcessGroup) {
    SimCluster cluster;
    // The job's shell and the sleep it starts are one process group.
    int id = submittedId(cluster.run("vqsub", {"sleep 600 & echo $! > child; wait"}).out);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForStatus(cluster, id, 0x4));
    pid_t leader = atoi(cluster.entryValue(std::to_string(id), "pgid").c_str());
    ASSERT_TRUE(eventually([&] { return !cluster.dir().read("child").empty(); }));
    pid_t child = atoi(cluster.dir().read("child").c_str());

    SimCluster::Result stop = cluster.run("vqstop", {std::to_string(id)});
    ASSERT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_TRUE(eventually([&] { return processState(leader) == 'T'; }));
    EXPECT_TRUE(eventually([&] { return processState(child) == 'T'; }));
    EXPECT_EQ(statusBits(cluster, id), (std::vector<int>{0x4, 0x10}));
    SimCluster::Result twice = cluster.run("vqstop", {std::to_string(id)});
    EXPECT_EQ(twice.exitCode, 255);

    SimCluster::Result resume = cluster.run("vqresume", {std::to_string(id)});
    ASSERT_EQ(resume.exitCode, 0) << resume.err;
    EXPECT_TRUE(eventually([&] { return processState(child) != 'T'; }));
    EXPECT_TRUE(eventually([&] { return processState(leader) != 'T'; }));
    EXPECT_EQ(statusBits(cluster, id), (std::vector<int>{0x4, 0x10, 0x4}));

    // A stopped job is killed too.
    ASSERT_EQ(cluster.run("vqstop", {std::to_string(id)}).exitCode, 0);
    ASSERT_EQ(cluster.run("vqkill", {std::to_string(id)}).exitCode, 0);
    ASSERT_TRUE(waitForFinish(cluster, id));
    EXPECT_EQ(statusBits(cluster, id), (std::vector<int>{0x4, 0x10, 0x4, 0x10, 0x20}));
    EXPECT_TRUE(eventually([&] { return processState(child) == 0 || processState(child) == 'Z'; }));
}

TEST(JobControl, AHeldJobWaitsForItsRelease) {
    SimCluster cluster;
    int id = submittedId(cluster.run("vqsub", {"-H", "-J", "h", "echo ran > out"}).out);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForStatus(cluster, id, 0x2));
    EXPECT_EQ(cluster.entryValue(std::to_string(id), "state"), "2");
    EXPECT_TRUE(cluster.dir().read("out").empty());
    SimCluster::Result resume = cluster.run("vqresume", {"-J", "h"});
    ASSERT_EQ(resume.exitCode, 0) << resume.err;
    ASSERT_TRUE(waitForFinish(cluster, id));
    EXPECT_EQ(cluster.dir().read("out"), "ran\n");
    EXPECT_EQ(statusBits(cluster, id), (std::vector<int>{0x2, 0x1, 0x4, 0x40}));
}

TEST(JobControl, UnknownJobsAndBadIdsAreReported) {
    SimCluster cluster;
    struct Case {
        std::string program;
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {"vqkill", {"999"}, "No matching job found"},
        {"vqstop", {"-J", "nosuch"}, "No matching job found"},
        {"vqresume", {"12x"}, "Bad job ID"},
        {"vqkill", {}, "Usage"},
        {"vqkill", {"-J"}, "requires an argument"},
    };
    for (const Case& c : cases) {
        SimCluster::Result r = cluster.run(c.program, c.args);
        EXPECT_EQ(r.exitCode, 255) << c.program;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.program << ": " << r.err;
    }
}
