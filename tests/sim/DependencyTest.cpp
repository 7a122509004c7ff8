// Job arrays and dependency conditions: elements run with their index, and a
// job waits until its condition holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Depend.h"
#include "SimRecords.h"
#include "batchlib/events/eventRec.h"
#include "support/Poll.h"

namespace {

// The position in the log of the first record of the job that matches.
int positionOf(const std::vector<SimRecord>& all, int id, int type, int idx = -1) {
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].jobId == id && all[i].type == type && (idx < 0 || all[i].idx == idx)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

TEST(JobArray, ElementsRunWithTheirIndex) {
    SimCluster cluster;
    int id = submittedId(
        cluster.run("vqsub", {"-J", "n[1-3:1]", "-o", "out.%I", "echo $VYQ_JOBINDEX $VYQ_JOBNAME"})
            .out);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(waitForFinish(cluster, id, 3));
    std::vector<SimRecord> records = jobRecords(readRecords(cluster), id);
    ASSERT_EQ(records.front().type, EVENT_JOB_NEW);
    EXPECT_EQ(records.front().jobName, "n[1-3:1]");
    EXPECT_EQ(records.front().idx, 0);
    for (int idx = 1; idx <= 3; ++idx) {
        std::string i = std::to_string(idx);
        EXPECT_EQ(cluster.dir().read("out." + i), i + " n[" + i + "]\n");
        std::vector<SimRecord> all = readRecords(cluster);
        EXPECT_GE(positionOf(all, id, EVENT_JOB_START, idx), 0) << describe(records);
        EXPECT_GT(positionOf(all, id, EVENT_JOB_FINISH, idx),
                  positionOf(all, id, EVENT_JOB_START, idx));
    }
    EXPECT_EQ(records.size(), 1U + 3U * 4U) << describe(records);
    // The index lists a name may hold.
    struct Case {
        std::string name;
        int elements;
    } lists[] = {{"m[2,5-9:2]", 4}, {"k[7]", 1}};
    for (const Case& c : lists) {
        int other = submittedId(cluster.run("vqsub", {"-J", c.name, "true"}).out);
        ASSERT_TRUE(waitForFinish(cluster, other, c.elements)) << c.name;
    }
}

TEST(Dependency, AJobWaitsUntilItsConditionHolds) {
    SimCluster cluster;
    // a and the elements of b wait for files the test makes.
    int a = submittedId(
        cluster.run("vqsub", {"-J", "a", "until [ -f go.a ]; do sleep 0.05; done"}).out);
    int b = submittedId(
        cluster.run("vqsub", {"-J", "b[1-2]", "until [ -f go.$VYQ_JOBINDEX ]; do sleep 0.05; done"})
            .out);
    int c = submittedId(
        cluster.run("vqsub", {"-J", "c", "-w", "done(\"a\")&&done(\"b%*\")", "echo c > c.out"})
            .out);
    ASSERT_GT(c, 0);
    cluster.dir().write("go.a", "");
    cluster.dir().write("go.1", "");
    ASSERT_TRUE(waitForFinish(cluster, a));
    ASSERT_TRUE(waitForFinish(cluster, b, 1));
    // Only when b's last element is done may c run.
    cluster.dir().write("go.2", "");
    ASSERT_TRUE(waitForFinish(cluster, b, 2));
    ASSERT_TRUE(waitForFinish(cluster, c));
    EXPECT_EQ(cluster.dir().read("c.out"), "c\n");
    std::vector<SimRecord> all = readRecords(cluster);
    int cStart = positionOf(all, c, EVENT_JOB_START);
    EXPECT_GT(cStart, positionOf(all, a, EVENT_JOB_FINISH)) << describe(all);
    EXPECT_GT(cStart, positionOf(all, b, EVENT_JOB_FINISH, 1)) << describe(all);
    EXPECT_GT(cStart, positionOf(all, b, EVENT_JOB_FINISH, 2)) << describe(all);
}

TEST(Dependency, ConditionsOfEndedJobsDecideAtOnce) {
    SimCluster cluster;
    int ok = submittedId(cluster.run("vqsub", {"-J", "ok", "true"}).out);
    int bad = submittedId(cluster.run("vqsub", {"-J", "bad", "exit 3"}).out);
    int arr = submittedId(cluster.run("vqsub", {"-J", "arr[1-2]", "exit $VYQ_JOBINDEX"}).out);
    ASSERT_TRUE(waitForFinish(cluster, ok));
    ASSERT_TRUE(waitForFinish(cluster, bad));
    ASSERT_TRUE(waitForFinish(cluster, arr, 2));
    struct Case {
        std::string condition;
        bool runs;
    } cases[] = {
        {"done(ok)", true},
        {"done(\"bad\")", false},
        {"exit(bad)", true},
        {"exit(\"bad\", 3)", true},
        {"exit(bad, >= 4)", false},
        {"ended(bad) && !done(bad)", true},
        {"done(ok) || done(bad)", true},
        {"(done(ok) && done(bad)) || exit(arr[*])", true},
        {"done(arr[2])", false},
        {"exit(arr[1], 1)", true},
        {"done(nosuchjob)", false},
        {"done(" + std::to_string(ok) + ")", true},
        {"ok", true},
    };
    std::vector<std::pair<int, bool>> submitted;
    for (const Case& c : cases) {
        SimCluster::Result r = cluster.run("vqsub", {"-w", c.condition, "true"});
        ASSERT_EQ(r.exitCode, 0) << c.condition << ": " << r.err;
        submitted.emplace_back(submittedId(r.out), c.runs);
    }
    // A job that runs is done; one that may not stays pending meanwhile.
    for (size_t i = 0; i < submitted.size(); ++i) {
        if (submitted[i].second) {
            EXPECT_TRUE(waitForFinish(cluster, submitted[i].first)) << cases[i].condition;
        }
    }
    for (size_t i = 0; i < submitted.size(); ++i) {
        if (!submitted[i].second) {
            EXPECT_EQ(cluster.entryValue(std::to_string(submitted[i].first), "state"), "1")
                << cases[i].condition;
        }
    }
}

// "[*]" between two job arrays of one size pairs their elements: each element
// of the waiting array runs once the element of the same place has ended, and
// an array of another size is refused at its submission.
TEST(Dependency, AnArrayWaitsElementByElementOnAnArrayOfItsSize) {
    SimCluster cluster;
    int a = submittedId(
        cluster.run("vqsub", {"-J", "a[1-3]", "until [ -f go.$VYQ_JOBINDEX ]; do sleep 0.05; done"})
            .out);
    ASSERT_GT(a, 0);
    SimCluster::Result r = cluster.run(
        "vqsub", {"-J", "b[1-3]", "-w", "done(\"a[*]\")", "echo $VYQ_JOBINDEX > b.$VYQ_JOBINDEX"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    int b = submittedId(r.out);
    // A plain job on "[*]" still waits for every element.
    int c = submittedId(cluster.run("vqsub", {"-J", "c", "-w", "done(\"a[*]\")", "true"}).out);
    ASSERT_GT(c, 0);
    cluster.dir().write("go.2", "");
    ASSERT_TRUE(waitForFinish(cluster, b, 1));
    EXPECT_EQ(cluster.dir().read("b.2"), "2\n");
    for (const char* element : {".1", ".3"}) {
        EXPECT_EQ(cluster.entryValue(std::to_string(b) + element, "state"), "1") << element;
    }
    EXPECT_EQ(cluster.entryValue(std::to_string(c), "state"), "1");
    // Two elements cannot pair with three.
    r = cluster.run("vqsub", {"-J", "d[1-2]", "-w", "done(\"a[*]\")", "true"});
    EXPECT_NE(r.exitCode, 0) << r.out;
    EXPECT_NE(r.err.find("Dependent job arrays must be the same size"), std::string::npos) << r.err;
    cluster.dir().write("go.1", "");
    cluster.dir().write("go.3", "");
    ASSERT_TRUE(waitForFinish(cluster, b, 3));
    ASSERT_TRUE(waitForFinish(cluster, c));
    std::vector<SimRecord> all = readRecords(cluster);
    for (int idx = 1; idx <= 3; ++idx) {
        EXPECT_GT(positionOf(all, b, EVENT_JOB_START, idx),
                  positionOf(all, a, EVENT_JOB_FINISH, idx))
            << describe(all);
    }
}

// started holds for a job, or for each element, that runs or has run: not
// for one that waits, is held before it ran, or does not exist. Between two
// arrays of one size a "[*]" name asks it of the element of the same place.
TEST(Dependency, StartedHoldsForWhatRunsOrHasRun) {
    auto entry = [](int id, int idx, const std::string& name, int state) {
        vysim::JobEntry e;
        e.id = id;
        e.idx = idx;
        e.name = name;
        e.state = state;
        return e;
    };
    const std::vector<vysim::JobEntry> table = {
        entry(1, 0, "pend", vysim::kPend),     entry(2, 0, "held", vysim::kPsusp),
        entry(3, 0, "run", vysim::kRun),       entry(4, 0, "stopped", vysim::kUsusp),
        entry(5, 0, "done", vysim::kDone),     entry(6, 0, "exit", vysim::kExit),
        entry(7, 1, "arr[1-2]", vysim::kRun),  entry(7, 2, "arr[1-2]", vysim::kPend),
        entry(8, 1, "own[1-2]", vysim::kPend), entry(8, 2, "own[1-2]", vysim::kPend),
        entry(9, 0, "plain", vysim::kPend),
    };
    const vysim::JobEntry& plain = table[10];
    const struct {
        std::string condition;
        const vysim::JobEntry* waiting;
        bool met;
    } cases[] = {
        {"started(pend)", &plain, false},
        {"started(\"held\")", &plain, false},
        {"started(run)", &plain, true},
        {"started(stopped)", &plain, true},
        {"started(done)", &plain, true},
        {"started(exit)", &plain, true},
        {"started(nosuchjob)", &plain, false},
        {"started(run) && !started(pend)", &plain, true},
        // A plain job asks it of every element; an element of an array of
        // the same size, of its partner alone.
        {"started(\"arr[*]\")", &plain, false},
        {"started(\"arr[1]\")", &plain, true},
        {"started(\"arr[*]\")", &table[8], true},
        {"started(\"arr[*]\")", &table[9], false},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_TRUE(vysim::checkCondition(c.condition, error)) << c.condition << ": " << error;
        EXPECT_EQ(vysim::conditionMet(c.condition, table, *c.waiting), c.met) << c.condition;
    }
    // Only exit takes an exit code.
    std::string error;
    EXPECT_FALSE(vysim::checkCondition("started(run, 0)", error));
    EXPECT_NE(error.find("only exit takes an exit code"), std::string::npos) << error;
}
