// Records of the batch event log to job events, the job-id map with its
// journal and snapshot, and the list of jobs killed with requeue: records as
// the batch library reads them from lines its writers made.
#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "FollowerTestSupport.h"
#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKCfgMgr.h"
#include "common/WKFile.h"
#include "flow/WKJob.h"
#include "flow/WKVariableMgr.h"
#include "instance/WKJobArrayInstanceInfo.h"
#include "instance/WKJobInstance.h"
#include "support/LogCapture.h"

using batchtest::jobDef;
using followtest::describe;
using followtest::extMsgLine;
using followtest::FollowerWorld;
using followtest::newLine;
using followtest::parsed;
using followtest::Range;
using followtest::signalLine;
using followtest::startLine;
using followtest::statusLine;
using Texts = std::vector<std::string>;

namespace {

const char* const kJob = "12:alice:f:A";
const char* const kRange = "12:alice:f:A%1";
const int kExit = 0x20;
const int kDone = 0x40;
const int kPDone = 0x80;
const int kPErr = 0x100;

// The job events one record gives, described.
Texts convert(WKVYRJobEventGenerator& generator, const std::string& line,
              bool* listChanged = nullptr) {
    std::list<Ref<WKEvent>> events;
    bool changed = generator.eventRecToJobEvents(parsed(line), events);
    if (listChanged != nullptr) {
        *listChanged = changed;
    }
    return describe(std::vector<Ref<WKEvent>>(events.begin(), events.end()));
}

class Records : public ::testing::Test {
  protected:
    void SetUp() override { m_instance = m_world.addInstance(12, "12:alice:f"); }

    // A generator that waits for kJob, with the map knowing it as batch job 7.
    std::unique_ptr<WKVYRJobEventGenerator> generator() {
        auto made = std::make_unique<WKVYRJobEventGenerator>();
        made->registerEvent(jobDef(kJob, WKJobEventDef::Done));
        EXPECT_TRUE(made->addJob(7, kJob));
        return made;
    }

    // A generator that waits for the one batch array (kRange) of the job
    // array A, whose index range the instance holds, as batch job 8.
    std::unique_ptr<WKVYRJobEventGenerator> arrayGenerator(const std::string& indexRange) {
        Ref<WKJob> job = new WKJob("vyr");
        auto record = std::make_unique<WKJobArrayInstanceInfo>();
        record->m_jobInstance = new WKJobInstance(job, "12:alice:f:A");
        Ref<WKJobInstance> submission = new WKJobInstance(job, kRange);
        submission->setIndexList(indexRange);
        record->m_rangeJobInstances.push_back(submission);
        m_instance->getJobArrayMap()["alice:f:A"] = std::move(record);
        auto made = std::make_unique<WKVYRJobEventGenerator>();
        made->registerEvent(jobDef(kRange, WKJobEventDef::Done));
        EXPECT_TRUE(made->addJob(8, kRange));
        return made;
    }

    LogCapture m_log;
    FollowerWorld m_world;
    Ref<WKFlowInstance> m_instance;
};

}  // namespace

TEST_F(Records, ASubmissionJournalsTheJobAndASnapshotRewritesTheMap) {
    WKVYRJobEventGenerator generator;
    generator.registerEvent(jobDef(kJob, WKJobEventDef::Done));
    std::string map = m_world.systemFile("jobidmap.dat.1");
    // An array job is entered under its name without the index part.
    EXPECT_EQ(convert(generator, newLine(7, std::string(kJob) + "[1-3]")),
              Texts({"New 12:alice:f:A[0]"}));
    EXPECT_EQ(readFile(map), "7 12:alice:f:A\n");
    // Nobody waits for this one: no event, no line.
    EXPECT_EQ(convert(generator, newLine(8, "12:alice:f:B")), Texts());
    (void)convert(generator, newLine(3, kJob));
    EXPECT_EQ(readFile(map), "7 12:alice:f:A\n3 12:alice:f:A\n");
    EXPECT_EQ(generator.getJobName(3), kJob);
    EXPECT_EQ(generator.getJobName(8), "");

    // Abort leaves the map file as it was.
    generator.doPrepare();
    generator.doAbort();
    EXPECT_FALSE(WKFile::isRegularFile(map + ".update"));
    EXPECT_EQ(readFile(map), "7 12:alice:f:A\n3 12:alice:f:A\n");
    // A snapshot writes it anew in id order and drops the old form.
    writeFile(m_world.systemFile("jobidmap.dat"), "<Map>\n0\n</Map>\n");
    generator.doPrepare();
    generator.doCommit();
    EXPECT_EQ(readFile(map), "3 12:alice:f:A\n7 12:alice:f:A\n");
    EXPECT_FALSE(WKFile::isRegularFile(m_world.systemFile("jobidmap.dat")));
    EXPECT_FALSE(WKFile::isRegularFile(map + ".update"));

    // A new submission record of id 3 for a job nobody waits for drops the
    // stale name; the last registration of a name drops its lowest id.
    EXPECT_TRUE(generator.removeJob(3, "12:alice:f:Z"));
    EXPECT_EQ(generator.getJobName(3), "");
    EXPECT_TRUE(generator.removeJob(kJob));
    EXPECT_EQ(generator.getJobName(7), "");
}

TEST_F(Records, TheMapIsReadBackFromItsJournal) {
    struct Case {
        std::string file;
        std::map<int, std::string> map;
        int broken;
    };
    const std::vector<Case> cases = {
        // A later line of an id wins.
        {"7 12:alice:f:A\n7 12:alice:f:B\n", {{7, "12:alice:f:B"}}, 0},
        // Jobs of instances that are no longer stored are skipped.
        {"5 99:bob:g:C\n6 12:alice:f:D\n", {{6, "12:alice:f:D"}}, 0},
        // A last line cut short by a crash is passed over, not taken as broken.
        {"7 12:alice:f:A\n8 12:alice:f:B", {{7, "12:alice:f:A"}}, 0},
        // A broken line ends the reading; what came before stays.
        {"7 12:alice:f:A\n8 12:alice:f:B\nbroken\n9 12:alice:f:C\n",
         {{7, "12:alice:f:A"}, {8, "12:alice:f:B"}},
         1},
    };
    for (const Case& c : cases) {
        writeFile(m_world.systemFile("jobidmap.dat.1"), c.file);
        int before = m_log.count("is broken");
        WKVYRJobEventGenerator generator;
        generator.loadJobIdMap();
        EXPECT_EQ(generator.jobIdMap(), c.map) << c.file;
        EXPECT_EQ(m_log.count("is broken") - before, c.broken) << c.file;
    }
}

TEST_F(Records, AKillWithRequeueHidesTheExitThatFollowsOnce) {
    auto made = generator();
    bool changed = false;
    EXPECT_EQ(convert(*made, signalLine(7, "KILLREQUEUE"), &changed),
              Texts({"Signal 12:alice:f:A[0]"}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(made->killRequeueJobs(), std::list<std::string>{kJob});
    EXPECT_TRUE(made->persistKillRequeueJobList());
    {
        WKVYRJobEventGenerator reloaded;
        reloaded.loadKillRequeueJobList();
        EXPECT_EQ(reloaded.killRequeueJobs(), std::list<std::string>{kJob});
    }
    const int exit130 = 130 << 8;
    EXPECT_EQ(convert(*made, statusLine(7, kExit, exit130), &changed), Texts());
    EXPECT_TRUE(changed);
    EXPECT_TRUE(made->killRequeueJobs().empty());
    EXPECT_EQ(convert(*made, statusLine(7, kExit, exit130), &changed),
              Texts({"Exit 12:alice:f:A[0] 130", "End 12:alice:f:A[0]"}));
    EXPECT_FALSE(changed);
}

TEST_F(Records, TheStatusBitThatEndsAJobFollowsTheSetting) {
    struct Case {
        const char* statDone;
        int status;
        Texts events;
    };
    const std::vector<Case> cases = {
        {"true", kDone, {"Done 12:alice:f:A[0]", "End 12:alice:f:A[0]"}},
        {"true", kDone | kPErr, {}},
        {"true", kPDone, {}},
        {"false", kDone, {}},
        {"false", kDone | kPDone, {"Done 12:alice:f:A[0]", "End 12:alice:f:A[0]"}},
        {"false", kPErr, {"Exit 12:alice:f:A[0] 1", "End 12:alice:f:A[0]"}},
    };
    for (const Case& c : cases) {
        WKCfgMgr::getCfgMgr()->setParam("QN_JOB_STAT_DONE", c.statDone);
        auto made = generator();
        EXPECT_EQ(convert(*made, statusLine(7, c.status, 0)), c.events)
            << c.statDone << " " << c.status;
    }
}

TEST_F(Records, AnArrayRecordGivesTheDoneOfEachElementLastFirstAndNoEnd) {
    auto made = arrayGenerator("[1-9:1]");
    // A range with step 0 would never end: it is skipped.
    EXPECT_EQ(
        convert(*made, statusLine(8, kDone, 0, -1, {Range{1, 5, 2}, Range{8, 9, 0}})),
        Texts({"Done 12:alice:f:A%1[5]", "Done 12:alice:f:A%1[3]", "Done 12:alice:f:A%1[1]"}));
    EXPECT_EQ(m_log.count("index range 8-9 with step 0 skipped"), 1);
}

// The ranges of a record name only the elements the job has: a range of the
// whole int span is cut to the job's own index range at once, whatever the
// two steps.
TEST_F(Records, ARecordsRangesAreBoundedByTheJobsOwnIndexRange) {
    struct Case {
        const char* jobRange;
        std::vector<Range> ranges;
        Texts signals;
    };
    const std::vector<Case> cases = {
        {"[1-3:1]", {Range{1, 2147483647, 1}}, {"1", "2", "3"}},
        {"[1-3]", {Range{-2147483647, 2147483647, 1}}, {"1", "2", "3"}},
        {"[2-20:3]", {Range{1, 2147483647, 2}}, {"5", "11", "17"}},
        {"[1-2147483647:1000000000]", {Range{1, 2147483647, 1}}, {"1", "1000000001", "2000000001"}},
        {"[5-9:1]", {Range{1, 4, 1}, Range{9, 2147483647, 7}, Range{6, 6, 1}}, {"9", "6"}},
        {"[7]", {Range{1, 2147483647, 1}}, {"7"}},
        {"", {Range{1, 2147483647, 1}}, {}},
    };
    for (const Case& c : cases) {
        auto made = arrayGenerator(c.jobRange);
        Texts expected;
        for (const std::string& index : c.signals) {
            expected.push_back("Signal 12:alice:f:A%1[" + index + "]");
        }
        EXPECT_EQ(convert(*made, signalLine(8, "SIGSTOP", -1, c.ranges)), expected) << c.jobRange;
    }
}

TEST_F(Records, StartsExitsOfZeroAndRequeues) {
    auto made = generator();
    struct Case {
        std::string line;
        Texts events;
    };
    const std::vector<Case> cases = {
        {startLine(7, {"hostA", "hostB"}), {"Start 12:alice:f:A[0]"}},
        // Killed by vqkill -r: exit 0 is reported as 130.
        {statusLine(7, kExit, 0, 0, {}, 8), {"Exit 12:alice:f:A[0] 130", "End 12:alice:f:A[0]"}},
        // Exit 0 of a job that never started is an exit with 0 ...
        {statusLine(7, kExit, 0), {"Exit 12:alice:f:A[0] 0", "End 12:alice:f:A[0]"}},
        // ... unless the reason says otherwise.
        {statusLine(7, kExit, 0, 0, {}, 0, 0x10), {}},
        {followtest::requeueLine(7), {"Requeue 12:alice:f:A[0]"}},
        // Records of jobs the map does not know give nothing.
        {statusLine(8, kDone, 0), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert(*made, c.line), c.events) << c.line;
    }
    // A Start event carries the first execution host.
    std::list<Ref<WKEvent>> events;
    (void)made->eventRecToJobEvents(parsed(startLine(7, {"hostA", "hostB"})), events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(dynamic_cast<WKJobEvent&>(*events.front()).getExecHost(), "hostA");
}

// The follower holds no instance: whether a job's instance is still there
// is asked of the instance directory when the job's exit arrives, and the
// exit of a job whose instance is gone gives nothing.
TEST_F(Records, TheExitOfAJobWhoseInstanceIsGoneGivesNothing) {
    auto made = generator();
    made->registerEvent(jobDef("13:alice:f:B", WKJobEventDef::Done));
    ASSERT_TRUE(made->addJob(9, "13:alice:f:B"));

    EXPECT_EQ(convert(*made, statusLine(7, kExit, 3 << 8)),
              Texts({"Exit 12:alice:f:A[0] 3", "End 12:alice:f:A[0]"}));
    EXPECT_EQ(convert(*made, statusLine(9, kExit, 3 << 8)), Texts());
    EXPECT_EQ(m_log.count("Flow instance [13] not found"), 1);
}

TEST_F(Records, MessagesOfAJobSetAndRemoveVariablesInTheirScope) {
    auto made = generator();
    WKVariableMgr* variables = WKVariableMgr::getVariableMgr();
    (void)convert(*made, extMsgLine(7, 4, "X=1"));
    EXPECT_EQ(variables->getVariableValues("12:alice:f")["X"], "1");
    // The parent of a top-level flow is the flow itself.
    (void)convert(*made, extMsgLine(7, 6, "P=2"));
    EXPECT_EQ(variables->getVariableValues("12:alice:f")["P"], "2");
    (void)convert(*made, extMsgLine(7, 5, "G=3"));
    EXPECT_EQ(variables->getVariableValues("")["G"], "3");
    (void)convert(*made, extMsgLine(7, 7, "E=4", 3));
    EXPECT_EQ(variables->getVariableValues("12:alice:f:A[3]")["E"], "4");
    // Other message numbers are no variables.
    (void)convert(*made, extMsgLine(7, 2, "N=5"));
    EXPECT_EQ(variables->getVariableValues("12:alice:f").count("N"), 0u);
    // A text without "=" names variables to remove.
    (void)convert(*made, extMsgLine(7, 4, "X"));
    EXPECT_EQ(variables->getVariableValues("12:alice:f").count("X"), 0u);
}
