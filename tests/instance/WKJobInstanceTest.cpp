// The run of one job: its states, marks, options, index lists, handlers,
// reset and archive across format versions.
#include "instance/WKJobInstance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>

#include "common/WKArchive.h"
#include "common/WKException.h"
#include "common/WKRunOrder.h"
#include "event/WKExceptionType.h"
#include "event/WKJobExceptionEventDef.h"
#include "flow/WKExceptionHandler.h"
#include "support/Watchdog.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::fixture;
using insttest::InstanceTest;
using insttest::makeJob;
using insttest::thrownCode;

namespace {

// Gives the archive tests a job whose definition can be found again: a record read back needs a
// stored flow under the definition's tag that holds a job of the same name.
class JobInstance : public InstanceTest {
  protected:
    // A new instance of alice's job "payroll:extract" of instance 12, its
    // flow stored under the tag, as a read archive finds it.
    Ref<WKJobInstance> storedExtract(const std::string& tag) {
        Ref<WKJob> definition = makeJob("vyr", "payroll:extract", {{"UserName", "alice"}});
        // The tag on the definition and the tag the flow is stored under must be the same, or
        // reading the job back fails with 6110.
        definition->setFlowTag(tag);
        Ref<WKFlow> flow = new WKFlow("payroll");
        flow->addJob(definition);
        (void)storeFlow(tag, flow);
        return new WKJobInstance(definition, "12:payroll:extract");
    }
};

// Each call makes a new object, so a handler found with it was found by comparing values, not
// pointers. The item takes part in that comparison: "12:f:j" and "12:f:other" are not equal.
Ref<WKEventDef> overrun(const std::string& item) {
    return new WKJobExceptionEventDef(item, WKExceptionType::Overrun, "10");
}

// Sends a job through a file and returns the new instance made from it. A second call with the
// same path replaces the first record, which the tests use to compare a job before and after a
// reset.
Ref<WKJobInstance> writeAndRead(const Ref<WKJobInstance>& job, const std::string& path) {
    {
        WKArchive out(path, WKArchive::WRITE);
        out << job;
        // The writer is closed and gone before the same path is opened for reading, so the reader
        // finds the complete record.
        out.close();
    }
    WKArchive in(path, WKArchive::READ);
    Ref<WKJobInstance> read;
    in >> read;
    return read;
}

}  // namespace

TEST_F(JobInstance, StartsWaitingPendingAndWithoutBatchJob) {
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:j"), "12:f:j");
    EXPECT_EQ(job->getState(), WKJobState::Waiting);
    // Job id 0 stands for no batch job, while a missing submission process is -1.
    EXPECT_EQ(job->getJobId(), 0);
    EXPECT_EQ(job->getSubmissionPid(), -1);
    EXPECT_TRUE(job->isPending());
    EXPECT_FALSE(job->isCompleted());
    EXPECT_FALSE(job->isOnHold());
    EXPECT_EQ(job->getName(), "12:f:j");
    EXPECT_EQ(job->getJobName(), "f:j");
    // A time of 0 or less means the job has not started.
    EXPECT_LE(job->getStartTime().getTime(), 0);
    // A job instance stands for a definition.
    EXPECT_EQ(thrownCode<WKEngineException>([] { WKJobInstance(Ref<WKJob>(), "x"); }), 2005);
}

// Done (7) counts as complete with or without a batch job id. Killed (8) counts only when the id
// is 0 or negative: with id 42 the batch job may still be ending, so the instance is not complete
// yet.
TEST_F(JobInstance, IsCompleteInDoneExitAndKilledWithoutBatchJob) {
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "f:j"), "12:f:j");
    struct Case {
        int state;
        int jobId;
        bool complete;
    };
    const Case cases[] = {{7, 0, true},   {7, 42, true},  {9, 42, true}, {8, 0, true},
                          {8, -1, true},  {8, 42, false}, {3, 0, false}, {4, 0, false},
                          {5, 42, false}, {6, 42, false}, {0, 0, false}};
    // One instance serves all cases, so the answer must follow the present state and id and must
    // not stick from an earlier case.
    for (const Case& c : cases) {
        job->setState(c.state);
        job->setJobId(c.jobId);
        EXPECT_EQ(job->isCompleted(), c.complete) << c.state << " " << c.jobId;
    }
}

TEST_F(JobInstance, NamesItsStates) {
    // The states 2, 4 and 6 share the name "Suspended", so a name cannot be turned back into its
    // number. Numbers outside the range, such as 10 and -1, give "Unknown" like 0 does.
    const std::pair<int, const char*> names[] = {
        {0, "Unknown"},   {1, "Initilizing"}, {2, "Suspended"}, {3, "Waiting"},
        {4, "Suspended"}, {5, "Running"},     {6, "Suspended"}, {7, "Done"},
        {8, "Killed"},    {9, "Exit"},        {10, "Unknown"},  {-1, "Unknown"}};
    for (const auto& name : names) {
        EXPECT_EQ(WKJobInstance::getStateName(name.first), name.second) << name.first;
    }
    // The localized names come from the message catalogue. The comparison is with the catalogue's
    // own text, so it holds in whatever language the messages are; a state without a name, such as
    // 42, has a message too.
    EXPECT_EQ(WKJobInstance::getLocalizedStateName(5), WKI18NMsg(26322, 0).getText());
    EXPECT_EQ(WKJobInstance::getLocalizedStateName(4), WKI18NMsg(26326, 0).getText());
    EXPECT_EQ(WKJobInstance::getLocalizedStateName(42), WKI18NMsg(26327, 0).getText());
}

TEST_F(JobInstance, TakesHoldAndArrayKindFromItsDefinition) {
    // The attribute is compared with its case: "Yes" holds the job, "yes" does not.
    Ref<WKJobInstance> held = new WKJobInstance(makeJob("vyr", "a", {{"OnHold", "Yes"}}), "1:a");
    Ref<WKJobInstance> lower = new WKJobInstance(makeJob("vyr", "b", {{"OnHold", "yes"}}), "1:b");
    EXPECT_TRUE(held->isOnHold());
    EXPECT_FALSE(lower->isOnHold());
    // The definition gives only the first value; from then on hold and release decide.
    held->release();
    EXPECT_FALSE(held->isOnHold());
    held->hold();
    EXPECT_TRUE(held->isOnHold());
}

TEST_F(JobInstance, OwnOptionsWinOverTheDefinition) {
    Ref<WKJobInstance> job =
        new WKJobInstance(makeJob("vyr", "j", {{"OtherOption", "-q day"}}), "1:j");
    EXPECT_EQ(job->getOtherOption(), "-q day");
    job->setOtherOption("-q night");
    EXPECT_EQ(job->getOtherOption(), "-q night");
    // An empty text takes the instance's own option away instead of overriding with nothing, so
    // the definition's "-q day" shows again. An instance therefore cannot blank out an option its
    // definition sets.
    job->setOtherOption("");
    EXPECT_EQ(job->getOtherOption(), "-q day");
    // With neither an own value nor one in the definition, the option is empty.
    EXPECT_EQ(job->getPreSubmitJob(), "");
    EXPECT_EQ(job->getDependentJob(), "");
}

TEST_F(JobInstance, CountsTheElementsOfItsIndexList) {
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "arr"), "12:arr%1");
    // The count is taken from the bounds and the step: "[1-10:2]" names 1, 3, 5, 7 and 9, which
    // makes 5. A text without a range, such as "[5]", counts 0. In the last list the upper end is
    // held at 2147483647, and (2147483647 - 1) / 100000000 is 21 whole steps, so with the first
    // index the count is 22.
    const std::pair<const char*, int> lists[] = {
        {"[1-10:2]", 5},
        {"[4-4:1]", 1},
        // A list without a step counts in steps of 1.
        {"[3-7]", 5},
        // A step of 0 or less names no index and ends the count at once.
        {"[1-10:0]", 0},
        {"[1-10:-2]", 0},
        {"[10-1:1]", 0},
        {"", 0},
        {"[x]", 0},
        {"[5]", 0},
        // Bounded: the ends are held inside 32 bits, the count inside int.
        {"[1-2147483647:1]", INT_MAX},
        {"[-2147483648-2147483647:1]", INT_MAX},
        {"[1-99999999999999999999:100000000]", 22},
    };
    for (const auto& list : lists) {
        // The same job takes list after list, so the count must follow the newest list, also from
        // a good one to an unreadable one.
        job->setIndexList(list.first);
        EXPECT_EQ(job->getElementCount(), list.second) << list.first;
    }
    // The last list set is not empty, and that one is still in place here.
    EXPECT_TRUE(job->hasIndexList());
}

TEST_F(JobInstance, ReadsUserIndexesFromItsDefinition) {
    // An empty or unreadable entry becomes 0 and is not dropped, so the other entries keep their
    // positions: "2,,x,7" gives four values.
    Ref<WKJobInstance> job = new WKJobInstance(
        makeJob("vyr", "arr", {{"userSpecifiedJobArrayIndex", "2,,x,7"}}), "12:arr");
    EXPECT_EQ(job->getUserSpecifiedIndexesFromDefinition(), (std::vector<int>{2, 0, 0, 7}));
    // Without the attribute the result is an empty list, not a list with a single 0.
    Ref<WKJobInstance> none = new WKJobInstance(makeJob("vyr", "b"), "12:b");
    EXPECT_TRUE(none->getUserSpecifiedIndexesFromDefinition().empty());
}

TEST_F(JobInstance, StartPointMarks) {
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "arr"), "12:arr");
    // Naming the indexes to run also marks the job as a starting point, without a call to
    // setStartingPoint.
    job->setUserSpecifiedJobArrayIndex({3, 5});
    EXPECT_TRUE(job->isStartingPoint());
    EXPECT_EQ(job->getUserSpecifiedJobArrayIndex(), (std::vector<int>{3, 5}));
    // Takes back both effects of the call above, the indexes and the mark.
    job->unsetStartingPointIndexes();
    EXPECT_FALSE(job->isStartingPoint());
    EXPECT_TRUE(job->getUserSpecifiedJobArrayIndex().empty());
    // Asking for the exited elements marks the job as a starting point in the same way, and taking
    // the request back clears the mark again.
    job->setRunExitedElements(true);
    EXPECT_TRUE(job->isStartingPoint());
    EXPECT_TRUE(job->getRunExitedElements());
    job->unsetRunExitedElements();
    EXPECT_FALSE(job->isStartingPoint());
    EXPECT_FALSE(job->getRunExitedElements());
    // Begins with the opposite mark, so that the end of the sequence shows both marks cleared:
    // setting and unsetting the starting point does not bring the earlier mark back.
    job->setNotStartingPoint();
    job->setStartingPoint();
    job->unsetStartingPoint();
    EXPECT_FALSE(job->isStartingPoint());
    EXPECT_FALSE(job->isNotStartingPoint());
}

TEST_F(JobInstance, CopiesAndUpdatesItsOwnExceptionHandlers) {
    Ref<WKJob> definition = makeJob("vyr", "f:j");
    WKExceptionHandlerList given;
    // The first two entries have equal event definitions but different handlers, and the third
    // differs in its exception type. An update meant for the first must therefore reach the second
    // and pass over the third.
    given.emplace_back(overrun("12:f:j"), WKExceptionHandler(1, 5, 3));
    given.emplace_back(overrun("12:f:j"), WKExceptionHandler(0, 0, 3));
    given.emplace_back(new WKJobExceptionEventDef("12:f:j", WKExceptionType::CannotRun, ""),
                       WKExceptionHandler(0, 0, 3));
    definition->setExceptionHandlers(given);
    Ref<WKJobInstance> job = new WKJobInstance(definition, "12:f:j");
    WKExceptionHandlerList handlers = job->getExceptionHandlers();
    ASSERT_EQ(handlers.size(), 3u);
    // Never shared with the definition.
    EXPECT_NE(handlers.front().first, definition->getExceptionHandlers().front().first);

    // Both handlers whose definitions equal the given one take the count.
    job->updateHandlerInfo(overrun("12:f:j"), 4);
    handlers = job->getExceptionHandlers();
    auto it = handlers.begin();
    // The list keeps the order in which the handlers were given, so the positions can be checked
    // one by one.
    EXPECT_EQ((it++)->second.getTimes(), 4);
    EXPECT_EQ((it++)->second.getTimes(), 4);
    EXPECT_EQ(it->second.getTimes(), 0);
    // One line is logged for each handler changed, hence two for one call.
    EXPECT_EQ(m_log.count("WKJobInstance::updateHandlerInfo: set job retry for 12:f:j: 4"), 2);
    // A definition equal to none changes nothing and logs nothing.
    job->updateHandlerInfo(overrun("12:f:other"), 9);
    EXPECT_EQ(m_log.count("set job retry for 12:f:j: 9"), 0);

    // The setter copies in the same way as the constructor does.
    job->setExceptionHandlers(definition->getExceptionHandlers());
    EXPECT_EQ(job->getExceptionHandlers().size(), 3u);
    EXPECT_NE(job->getExceptionHandlers().front().first,
              definition->getExceptionHandlers().front().first);
}

TEST_F(JobInstance, ResetReturnsToWaitingAndKeepsWhatARunDoesNotChange) {
    // The two types differ in one point only: reset clears the completion description of a manual
    // job and keeps that of the other.
    for (const char* type : {"manual", "vyr"}) {
        Ref<WKJobInstance> job = new WKJobInstance(makeJob(type, "j"), "12:j");
        // Each field gets a value unlike its initial one, so a field that reset forgets would show
        // below.
        job->setJobId(42);
        job->setState(WKJobState::Exit);
        job->setStatusCode(3);
        job->setStartTime(WKDateTime(1000));
        job->setFinishTime(WKDateTime(2000));
        job->setCPUUsage(1.5);
        job->setMemoryUsage(2.5);
        job->setSwapUsage(3.5);
        job->setExecHost("hostA");
        job->setVqsubErrorToEmail("queue closed");
        job->setStartingPoint();
        job->setSubmissionPid(77);
        job->setLimitRequeued(true);
        job->setPending(false);
        job->setCompletionDescription("done by hand");
        job->setOnHold(true);
        job->setRerunPending(true);
        job->setOwner("alice");
        // Setting fields does not count as a run; only reset moves the number.
        EXPECT_EQ(job->getRun(), 0);

        // Takes the job out of Exit without building a new instance: the results of the old run
        // are cleared, while the hold, the pending rerun and the owner stay.
        job->reset();
        // Another run, counted.
        EXPECT_EQ(job->getRun(), 1);
        EXPECT_EQ(job->getJobId(), 0) << type;
        EXPECT_EQ(job->getState(), WKJobState::Waiting);
        EXPECT_EQ(job->getStatusCode(), 0);
        EXPECT_LE(job->getStartTime().getTime(), 0);
        EXPECT_LE(job->getFinishTime().getTime(), 0);
        EXPECT_EQ(job->getCPUUsage(), 0);
        EXPECT_EQ(job->getMemoryUsage(), 0);
        EXPECT_EQ(job->getSwapUsage(), 0);
        EXPECT_EQ(job->getExecHost(), "");
        EXPECT_EQ(job->getVqsubErrorToEmail(), "");
        EXPECT_FALSE(job->isStartingPoint());
        // Back to -1, the value of a new instance, and not to 0.
        EXPECT_EQ(job->getSubmissionPid(), -1);
        EXPECT_FALSE(job->isLimitRequeued());
        EXPECT_TRUE(job->isPending());
        // Kept.
        EXPECT_TRUE(job->isOnHold());
        EXPECT_TRUE(job->isRerunPending());
        EXPECT_EQ(job->getOwner(), "alice");
        EXPECT_EQ(job->getCompletionDescription(),
                  std::string(type) == "manual" ? "" : "done by hand");
    }
}

// Fills the job with values that differ from those of a new instance, so a value left out of the
// record, or read in the wrong order, fails its own check.
TEST_F(JobInstance, CurrentArchiveRoundTripsEveryValue) {
    Ref<WKJob> definition = makeJob("vyr", "payroll:extract", {{"UserName", "alice"}});
    definition->setFlowTag("payroll%%%%%3");
    WKExceptionHandlerList handlers;
    handlers.emplace_back(overrun("12:payroll:extract"), WKExceptionHandler(1, 5, 3));
    definition->setExceptionHandlers(handlers);
    Ref<WKFlow> flow = new WKFlow("payroll");
    flow->addJob(definition);
    Ref<WKJob> stored;
    // Fetches the definition out of the stored flow, to be compared by pointer with the one the
    // reader picks.
    ASSERT_TRUE(storeFlow("payroll%%%%%3", flow)->getJob("payroll:extract", stored));

    // The instance copies the handlers here, so the definition must have them before this line.
    Ref<WKJobInstance> job = new WKJobInstance(definition, "12:payroll:extract");
    job->setExecHost("hostA");
    job->setJobId(4711);
    job->setVqsubErrorToEmail("error line");
    job->setOwner("bob");
    job->setState(WKJobState::Done);
    job->setStatusCode(3);
    job->setStartTime(WKDateTime(1243857600));
    job->setFinishTime(WKDateTime(1243861200));
    job->setCPUUsage(12.25);
    job->setUserCPUUsage(10.5);
    job->setSubmissionPid(321);
    job->setMemoryUsage(2048);
    job->setSwapUsage(512);
    job->setDetail("DONE on host");
    // The texts, numbers and flags set here all differ from one another where they can, so that
    // two neighbouring values swapped in the record would be noticed.
    job->setCompletionDescription("ok");
    job->setIndexList("[1-10:2]");
    job->setUserSpecifiedJobArrayIndex({3, 5});  // also the start point
    job->setPending(false);
    job->setOnHold(true);
    job->setOtherOption("-q night");
    job->setPreSubmitJob("done(7)");
    job->setDependentJob("12:other");
    job->setElementDependency("done(12:a[1])");
    job->setSubmissionCmd("vqsub -q night ./run.sh");
    job->setJobWorkDir("/home/bob");
    job->setInputData("in.csv");
    job->setOutputData("out.csv");
    // The request for exited elements and the list of indexes are kept side by side; setting one
    // does not clear the other.
    job->setRunExitedElements(true);
    job->setRun(3);
    // Changes the instance's copy only. Reading a count of 2 below proves that the handlers come
    // from the record, as those of the definition still have 0.
    job->updateHandlerInfo(overrun("12:payroll:extract"), 2);

    Ref<WKJobInstance> read = writeAndRead(job, m_work.file("job.dat"));
    ASSERT_NE(read, nullptr);
    // The stored definition of the tag, as a restarted daemon holds it.
    EXPECT_EQ(read->getJob(), stored);
    EXPECT_EQ(read->getJobName(), "payroll:extract");
    EXPECT_EQ(read->getName(), "12:payroll:extract");
    EXPECT_EQ(read->getExecHost(), "hostA");
    EXPECT_EQ(read->getJobId(), 4711);
    EXPECT_EQ(read->getVqsubErrorToEmail(), "error line");
    EXPECT_EQ(read->getOwner(), "bob");
    EXPECT_EQ(read->getState(), WKJobState::Done);
    EXPECT_EQ(read->getStatusCode(), 3);
    EXPECT_EQ(read->getStartTime().getTime(), 1243857600);
    EXPECT_EQ(read->getFinishTime().getTime(), 1243861200);
    EXPECT_DOUBLE_EQ(read->getCPUUsage(), 12.25);
    EXPECT_DOUBLE_EQ(read->getUserCPUUsage(), 10.5);
    EXPECT_EQ(read->getSubmissionPid(), 321);
    EXPECT_DOUBLE_EQ(read->getMemoryUsage(), 2048);
    EXPECT_DOUBLE_EQ(read->getSwapUsage(), 512);
    EXPECT_EQ(read->getDetail(), "DONE on host");
    ASSERT_EQ(read->getExceptionHandlers().size(), 1u);
    EXPECT_EQ(read->getExceptionHandlers().front().second.getTimes(), 2);
    EXPECT_EQ(read->getExceptionHandlers().front().second.getAction(), 1);
    EXPECT_EQ(read->getCompletionDescription(), "ok");
    EXPECT_EQ(read->getIndexList(), "[1-10:2]");
    EXPECT_TRUE(read->isStartingPoint());
    // Was not set above, so it must come back false next to the starting point mark, which is
    // true.
    EXPECT_FALSE(read->isInAllElements());
    EXPECT_FALSE(read->isPending());
    EXPECT_TRUE(read->isOnHold());
    EXPECT_EQ(read->getOtherOption(), "-q night");
    EXPECT_EQ(read->getPreSubmitJob(), "done(7)");
    EXPECT_EQ(read->getDependentJob(), "12:other");
    EXPECT_EQ(read->getElementDependency(), "done(12:a[1])");
    EXPECT_EQ(read->getSubmissionCmd(), "vqsub -q night ./run.sh");
    EXPECT_EQ(read->getJobWorkDir(), "/home/bob");
    EXPECT_EQ(read->getInputData(), "in.csv");
    EXPECT_EQ(read->getOutputData(), "out.csv");
    EXPECT_TRUE(read->getRunExitedElements());
    EXPECT_EQ(read->getUserSpecifiedJobArrayIndex(), (std::vector<int>{3, 5}));
    EXPECT_EQ(read->getRun(), 3);
    // State 7 in the log line is Done.
    EXPECT_TRUE(m_log.has(10, "WKJobInstance:read job 12:payroll:extract has state 7"));
}

// A job in its first run is written as earlier releases wrote it (they read
// it back), and reads as the first run; a job that has run again keeps its
// run's number.
TEST_F(JobInstance, OnlyAJobThatHasRunAgainHasItsRunWritten) {
    // Not reset yet, so its run number is 0 and the field must be missing from the record.
    Ref<WKJobInstance> job = storedExtract("payroll%%%%%3");
    const std::string path = m_work.file("job.dat");
    Ref<WKJobInstance> read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRun(), 0);
    // The raw text is searched as well, because a written 0 would read back just the same. On
    // failure the whole record is printed.
    EXPECT_EQ(readFile(path).find("<Run>"), std::string::npos) << readFile(path);
    // Two resets give run 2, which tells a counter from a mere flag.
    job->reset();
    job->reset();
    read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRun(), 2);
}

// Where a run began and ended in the daemon's order comes back from the
// archive, behind the run's number or alone; a record without them (an
// earlier release's, and a job never reset) reads them as unknown, not as
// the marks of the instance the reader makes.
TEST_F(JobInstance, TheMarksOfItsRunInTheDaemonsOrderSurviveTheArchive) {
    Ref<WKJobInstance> job = storedExtract("payroll%%%%%3");
    const std::string path = m_work.file("job.dat");
    Ref<WKJobInstance> read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    // 0 stands for unknown in both marks. The reader has to set it itself when the fields are
    // missing, since the instance it makes may carry a mark of its own.
    EXPECT_EQ(read->getRunBegan(), 0);
    EXPECT_EQ(read->getEndOrder(), 0);
    EXPECT_EQ(readFile(path).find("<RunBegan>"), std::string::npos) << readFile(path);

    // Takes a mark just before the reset, so the mark of the new run must be a later one.
    const int64_t before = WKRunOrder::next();
    job->reset();
    const int64_t began = job->getRunBegan();
    EXPECT_GT(began, before);
    // Sets the end ahead of the marks handed out so far, as a record from an earlier daemon may
    // hold one that the present order has not reached.
    job->setEndOrder(began + 5);
    read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getRun(), 1);
    EXPECT_EQ(read->getRunBegan(), began);
    EXPECT_EQ(read->getEndOrder(), began + 5);
    // The marks taken after reading come after those read.
    EXPECT_GT(WKRunOrder::next(), began + 5);
    // A reset begins a run after the one it replaces, and forgets its end.
    read->reset();
    EXPECT_GT(read->getRunBegan(), began + 5);
    EXPECT_EQ(read->getEndOrder(), 0);
    EXPECT_EQ(read->getRun(), 2);
}

// A run asked for by hand is known as such across the archive, so that a
// start after a crash can hand it over again; a record without the mark (an
// earlier release's, or any other run's) holds none, and the next reset
// begins a run that is not by hand.
TEST_F(JobInstance, ARunByHandSurvivesTheArchiveUntilTheNextReset) {
    Ref<WKJobInstance> job = storedExtract("payroll%%%%%3");
    const std::string path = m_work.file("job.dat");
    Ref<WKJobInstance> read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->isRunByHand());
    // The field is left out when the mark is not set, so the record keeps the form that earlier
    // releases read.
    EXPECT_EQ(readFile(path).find("<RunByHand>"), std::string::npos) << readFile(path);

    // The reset comes first because it clears the mark; the other way round the run would lose it.
    job->reset();
    job->setRunByHand(true);
    // Gives the record a field behind the mark, to show that reading the mark does not shift what
    // follows it.
    job->setEndOrder(job->getRunBegan() + 1);
    read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->isRunByHand());
    // The fields after it read as written.
    EXPECT_EQ(read->getRun(), 1);
    EXPECT_EQ(read->getEndOrder(), job->getRunBegan() + 1);
    read->reset();
    EXPECT_FALSE(read->isRunByHand());
    // Writes the instance that was itself read and then reset, so a mark left in the record would
    // come back here.
    read = writeAndRead(read, path);
    ASSERT_NE(read, nullptr);
    EXPECT_FALSE(read->isRunByHand());
}

// The batch jobs of the runs a reset replaced are known as such, the last
// few only, across the archive; a job never reset has none, nor does its
// record, and reading a record leaves the job without them as it was.
TEST_F(JobInstance, TheBatchJobsOfReplacedRunsSurviveTheArchiveAndTheResets) {
    Ref<WKJobInstance> job = storedExtract("payroll%%%%%4");
    const std::string path = m_work.file("job.dat");
    // 40 is the batch job of the present run. It becomes a former one only when a reset replaces
    // the run, so it is not listed yet.
    job->setJobId(40);
    Ref<WKJobInstance> read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->getFormerJobIds().empty());
    EXPECT_FALSE(read->isFormerJobId(40));
    EXPECT_EQ(readFile(path).find("<FormerJobIds>"), std::string::npos) << readFile(path);

    // Two runs more than the list can hold, so that the two oldest ids must fall out.
    const int runs = static_cast<int>(WKJobInstance::kMostFormerJobIds) + 2;
    for (int run = 0; run < runs; ++run) {
        // Replaces the id before each reset, so 40 is overwritten without ever having been reset
        // and does not enter the list. The ids kept start from 41.
        job->setJobId(41 + run);
        job->reset();
        EXPECT_EQ(job->getJobId(), 0);
    }
    // A reset without a batch job adds none.
    job->reset();
    std::vector<int> kept;
    // The first id kept is 41 + runs - kMostFormerJobIds, which is 43 as runs is two more than the
    // limit; 41 and 42 are gone. The list runs from the oldest to the newest.
    for (int id = 41 + runs - static_cast<int>(WKJobInstance::kMostFormerJobIds); id < 41 + runs;
         ++id) {
        kept.push_back(id);
    }
    EXPECT_EQ(job->getFormerJobIds(), kept);
    read = writeAndRead(job, path);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getFormerJobIds(), kept);
    EXPECT_EQ(read->getEndOrder(), 0);
    // Checks both sides of the limit on the instance read back: 40, 41 and 42 are unknown, the ids
    // from 43 on are known.
    for (int id = 40; id < 41 + runs; ++id) {
        EXPECT_EQ(read->isFormerJobId(id), id >= kept.front()) << id;
    }
    // 0 means no batch job, so it must not match as a former one.
    EXPECT_FALSE(read->isFormerJobId(0));
}

// While an event is applied, a run begun anew takes that event's place in
// the order, so that the events made after it reach the run.
TEST_F(JobInstance, ARunBegunByAnEventStandsWhereTheEventDoes) {
    Ref<WKJob> definition = makeJob("vyr", "payroll:extract", {{"UserName", "alice"}});
    Ref<WKJobInstance> job = new WKJobInstance(definition, "12:payroll:extract");
    // Two marks in order: the event being applied, and one made after it but before the run
    // begins.
    const int64_t applied = WKRunOrder::next();
    const int64_t later = WKRunOrder::next();
    {
        // The reset uses the event's mark only while this object lives, so the braces set the
        // limit of its effect.
        const WKRunOrder::Applying scope(applied);
        job->reset();
    }
    EXPECT_EQ(job->getRunBegan(), applied);
    // With a fresh mark the run would begin after the later event, and that event would be taken
    // for one from before the run and be missed.
    EXPECT_FALSE(WKRunOrder::before(later, job->getRunBegan()));
    // Outside the scope the reset takes a new mark, which lies after the later event, so that
    // event now belongs before the run.
    job->reset();
    EXPECT_TRUE(WKRunOrder::before(later, job->getRunBegan()));
}

TEST_F(JobInstance, RecordedVariablesSurviveTheArchive) {
    Ref<WKJob> definition =
        makeJob("script", "f:j", {{"JobEnvVars", "A=1"}, {"FlowEnvVars", "B=2"}});
    definition->setFlowTag("f%%%%%1");
    Ref<WKFlow> flow = new WKFlow("f");
    flow->addJob(definition);
    (void)storeFlow("f%%%%%1", flow);
    // The scope "12" is the number in front of the job's name, and the empty scope holds the
    // global variables.
    setVariable("12", "U", "u1");
    setVariable("", "G", "g1");
    Ref<WKJobInstance> job = new WKJobInstance(definition, "12:f:j");
    // Takes the variables into the instance; the record then carries these values and does not
    // depend on what the scopes hold when it is read.
    job->recordVariables();
    Ref<WKJobInstance> read = writeAndRead(job, m_work.file("vars.dat"));
    EXPECT_EQ(read->getUserVariables(), job->getUserVariables());
    // The variables of the job and of the flow are merged into one map, and the references to the
    // two attributes do not remain apart.
    EXPECT_EQ(read->getEnvVariables(), (WKJobInstance::VariableMap{{"A", "1"}, {"B", "2"}}));
    EXPECT_EQ(read->getGlobalVariables(), (WKJobInstance::VariableMap{{"G", "g1"}}));
}

TEST_F(JobInstance, OlderArchivesReadThroughTheirVersionGates) {
    Ref<WKJob> extract = makeJob("vyr", "payroll:extract", {{"UserName", "alice"}});
    extract->setFlowTag("payroll%%%%%3");
    Ref<WKFlow> flow = new WKFlow("payroll");
    flow->addJob(extract);
    // Replaces the local definition by the one in the store, because the checks below compare
    // pointers with what the reader finds.
    ASSERT_TRUE(storeFlow("payroll%%%%%3", flow)->getJob("payroll:extract", extract));

    {
        // 8.0: tag and name; the owner from the definition; nothing of 8.2 on.
        WKArchive in(fixture("jobinstance-8.0.dat"), WKArchive::READ);
        Ref<WKJobInstance> job;
        in >> job;
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->getJob(), extract);
        EXPECT_EQ(job->getName(), "12:payroll:extract");
        EXPECT_EQ(job->getExecHost(), "hostA");
        EXPECT_EQ(job->getJobId(), 4711);
        // This record has no owner of its own, so the UserName of the definition steps in.
        EXPECT_EQ(job->getOwner(), "alice");
        EXPECT_EQ(job->getState(), WKJobState::Done);
        EXPECT_DOUBLE_EQ(job->getCPUUsage(), 12.5);
        EXPECT_DOUBLE_EQ(job->getMemoryUsage(), 2048);
        EXPECT_DOUBLE_EQ(job->getSwapUsage(), 512);
        EXPECT_EQ(job->getUserVariables(), (WKJobInstance::VariableMap{{"RUN", "full"}}));
        EXPECT_EQ(job->getEnvVariables(), (WKJobInstance::VariableMap{{"SOURCE", "hr"}}));
        EXPECT_FALSE(job->isPending());
        // Values 7, 14, 15, 18, 19 and 28 to 38 keep their initial values.
        EXPECT_EQ(job->getVqsubErrorToEmail(), "");
        EXPECT_EQ(job->getUserCPUUsage(), 0);
        // A value missing from the record keeps what the constructor gave it, here -1 and not 0.
        EXPECT_EQ(job->getSubmissionPid(), -1);
        EXPECT_EQ(job->getDetail(), "");
        EXPECT_TRUE(job->getGlobalVariables().empty());
        EXPECT_FALSE(job->isOnHold());
        EXPECT_EQ(job->getElementDependency(), "");
        EXPECT_EQ(job->getSubmissionCmd(), "");
        EXPECT_FALSE(job->getRunExitedElements());
        EXPECT_TRUE(job->getUserSpecifiedJobArrayIndex().empty());
    }
    {
        // 5.21: tag and name already, no index list yet.
        WKArchive in(fixture("jobinstance-5.21.dat"), WKArchive::READ);
        Ref<WKJobInstance> job;
        in >> job;
        // Found through the stored flow, just like the newer record.
        EXPECT_EQ(job->getJob(), extract);
        EXPECT_EQ(job->getState(), WKJobState::Exit);
        EXPECT_EQ(job->getStatusCode(), 3);
        EXPECT_EQ(job->getCompletionDescription(), "acknowledged by operator");
        EXPECT_EQ(job->getIndexList(), "");
        EXPECT_TRUE(job->isPending());
    }
    {
        // 5.3: the definition itself is in the record, and its hold applies.
        WKArchive in(fixture("jobinstance-5.3.dat"), WKArchive::READ);
        Ref<WKJobInstance> job;
        in >> job;
        ASSERT_NE(job, nullptr);
        // No flow with this job is stored, so the name can only come from the definition inside
        // the record. No lookup by tag may take place for this version.
        EXPECT_EQ(job->getJob()->getName(), "payroll:legacy");
        EXPECT_EQ(job->getJobName(), "payroll:legacy");
        EXPECT_EQ(job->getName(), "7:payroll:legacy");
        EXPECT_EQ(job->getOwner(), "carol");
        EXPECT_TRUE(job->isOnHold());
        EXPECT_EQ(job->getState(), WKJobState::Killed);
        EXPECT_EQ(job->getJobId(), 99);
    }
}

TEST_F(JobInstance, ArchiveFailuresCarryTheirCodes) {
    Ref<WKJob> definition = makeJob("vyr", "payroll:extract");
    definition->setFlowTag("payroll%%%%%3");
    // Writing needs no stored flow: the record is made here while the store has none under the
    // tag. Only reading looks it up.
    Ref<WKJobInstance> job = new WKJobInstance(definition, "12:payroll:extract");
    {
        WKArchive out(m_work.file("job.dat"), WKArchive::WRITE);
        out << job;
        out.close();
    }
    // Reads a record and lets the exception pass to the caller, which compares its code.
    auto read = [this](const std::string& name) {
        WKArchive in(m_work.file(name), WKArchive::READ);
        Ref<WKJobInstance> job;
        in >> job;
    };
    // No stored flow under the tag.
    EXPECT_EQ(thrownCode<WKStorageException>([&] { read("job.dat"); }), 6110);
    // The flow is there, but not the job.
    Ref<WKFlow> flow = new WKFlow("payroll");
    // A flow under the right tag but with another job gives a code of its own, so a missing flow
    // and a missing job can be told apart.
    flow->addJob(makeJob("vyr", "payroll:other"));
    (void)storeFlow("payroll%%%%%3", flow);
    EXPECT_EQ(thrownCode<WKStorageException>([&] { read("job.dat"); }), 6116);

    // From here on the lookup succeeds, so the codes below can only come from the damaged texts.
    flow->addJob(definition);
    (void)storeFlow("payroll%%%%%3", flow);
    // Each case damages its own copy of the good record, so that one fault does not hide another.
    std::string text = m_work.read("job.dat");
    std::string begin = text;
    // The new tag is as long as the old one, so the rest of the record stays in its place. If the
    // tag were not found, replace would throw std::out_of_range and the test would fail instead of
    // passing over an undamaged record.
    begin.replace(begin.find("<WKJobInstance>"), 15, "<WKJobInstancX>");
    m_work.write("begin.dat", begin);
    EXPECT_EQ(thrownCode<WKStorageException>([&] { read("begin.dat"); }), 6046);
    std::string end = text;
    end.replace(end.find("</WKJobInstance>"), 16, "</WKJobInstancX>");
    m_work.write("end.dat", end);
    EXPECT_EQ(thrownCode<WKStorageException>([&] { read("end.dat"); }), 6047);
    std::string vector = text;
    // Changes the first vector in the record; the tags around the instance are intact, so the
    // failure comes from inside it.
    vector.replace(vector.find("<Vector>"), 8, "<Vectox>");
    m_work.write("vector.dat", vector);
    EXPECT_EQ(thrownCode<WKStorageException>([&] { read("vector.dat"); }), 6014);
}

TEST_F(JobInstance, SharedTextsLeaveOnlyAsCopiesUnderConcurrentChange) {
    // An agent reads while the controller writes: every reader sees one
    // whole value, never a text being replaced under it.
    Ref<WKJobInstance> job = new WKJobInstance(makeJob("vyr", "j"), "12:j");
    // The two texts differ in length and in letter, so a mixture of them, or one cut short, equals
    // neither.
    const std::string a(200, 'a');
    const std::string b(300, 'b');
    std::atomic<bool> torn{false};
    Watchdog watchdog("job instance texts");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            job->setExecHost(i % 2 ? a : b);
            // The two texts run against each other, the command taking b when the host takes a, so
            // both fields change at every step.
            job->setSubmissionCmd(i % 2 ? b : a);
            job->setIndexList(i % 2 ? "[1-5:1]" : "[2-8:2]");
        }
    });
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            std::string host = job->getExecHost();
            std::string command = job->getSubmissionCmd();
            // Empty is allowed because the reader may come before the first write.
            if ((!host.empty() && host != a && host != b) ||
                (!command.empty() && command != a && command != b)) {
                torn = true;
            }
            int count = job->getElementCount();
            // "[1-5:1]" has 5 elements and "[2-8:2]" has 4, and 0 is the count before a list is
            // set. A mixture would show: "[1-5:2]" would give 3 and "[2-8:1]" would give 7.
            if (count != 0 && count != 4 && count != 5) {
                torn = true;
            }
        }
    });
    // Both threads use the locals of this test by reference, so they must end before the flag is
    // read and the locals go.
    writer.join();
    reader.join();
    EXPECT_FALSE(torn.load());
}

// A report reads a job's fields in one go: the values the getters give, the
// effective options among them, and a text being replaced meanwhile comes
// whole, old or new.
TEST_F(JobInstance, ReportFieldsAreTheGettersValues) {
    // The dependency stands only in the definition and is not set on the instance in either round,
    // so the report has to fall back to the definition as the getter does.
    Ref<WKJobInstance> job =
        new WKJobInstance(makeJob("vyr", "j", {{"DependentJob", "-w done(a)"}}), "12:j");
    // One object serves both rounds, so the second read must overwrite what the first left in it.
    WKJobInstance::ReportFields fields;
    // A fresh job, and again one that has every field of its own.
    for (int round = 0; round < 2; ++round) {
        if (round == 1) {
            job->setJobId(417);
            job->setOwner("u");
            job->setState(WKJobState::Exit);
            job->setDetail("detail");
            job->setStatusCode(3);
            job->setStartTime(WKDateTime(1700000000));
            job->setFinishTime(WKDateTime(1700000060));
            job->setCPUUsage(1.5);
            job->setUserCPUUsage(1.25);
            job->setMemoryUsage(2048);
            job->setSwapUsage(4096);
            job->setSubmissionPid(99);
            job->setCompletionDescription("ended");
            job->setPending(false);
            job->setStartingPoint();
            job->hold();
            job->setOtherOption("-q night");
            job->setPreSubmitJob("pre");
            job->setInputData("in");
            job->setOutputData("out");
        }
        job->readReportFields(fields);
        SCOPED_TRACE(round);
        // The same definition object, not an equal one.
        EXPECT_EQ(fields.job.get(), job->getJob().get());
        EXPECT_EQ(fields.name, job->getName());
        EXPECT_EQ(fields.owner, job->getOwner());
        EXPECT_EQ(fields.detail, job->getDetail());
        EXPECT_EQ(fields.completionDescription, job->getCompletionDescription());
        EXPECT_EQ(fields.otherOption, job->getOtherOption());
        EXPECT_EQ(fields.dependentJob, job->getDependentJob());
        EXPECT_EQ(fields.preSubmitJob, job->getPreSubmitJob());
        EXPECT_EQ(fields.inputData, job->getInputData());
        EXPECT_EQ(fields.outputData, job->getOutputData());
        EXPECT_EQ(fields.startTime.getTime(), job->getStartTime().getTime());
        EXPECT_EQ(fields.finishTime.getTime(), job->getFinishTime().getTime());
        // Exact comparison is right here, since both sides are the same stored number and nothing
        // is computed.
        EXPECT_EQ(fields.cpuUsage, job->getCPUUsage());
        EXPECT_EQ(fields.userCpuUsage, job->getUserCPUUsage());
        EXPECT_EQ(fields.memoryUsage, job->getMemoryUsage());
        EXPECT_EQ(fields.swapUsage, job->getSwapUsage());
        EXPECT_EQ(fields.jobId, job->getJobId());
        EXPECT_EQ(fields.state, job->getState());
        EXPECT_EQ(fields.statusCode, job->getStatusCode());
        EXPECT_EQ(fields.submissionPid, job->getSubmissionPid());
        EXPECT_EQ(fields.pending, job->isPending());
        EXPECT_EQ(fields.startingPoint, job->isStartingPoint());
        EXPECT_EQ(fields.inAllElements, job->isInAllElements());
        EXPECT_EQ(fields.onHold, job->isOnHold());
    }
    // The loop compares the report only with the getters, which would agree even if both were
    // wrong. These two check fixed texts: one from the definition, one of the instance's own.
    EXPECT_EQ(fields.dependentJob, "-w done(a)");
    EXPECT_EQ(fields.otherOption, "-q night");

    const std::string a(200, 'a');
    const std::string b(300, 'b');
    // Both texts start as one of the two known values before the threads run. The reader therefore
    // never meets "detail", "-q night" or an empty text, and the check below needs no exception
    // for them.
    job->setDetail(a);
    job->setOtherOption(a);
    std::atomic<bool> torn{false};
    Watchdog watchdog("job report fields");
    std::thread writer([&] {
        for (int i = 0; i < 2000; ++i) {
            job->setDetail(i % 2 ? a : b);
            job->setOtherOption(i % 2 ? b : a);
        }
    });
    std::thread reader([&] {
        // The same object is filled again and again, so a text of the last read must be replaced
        // whole by the next.
        WKJobInstance::ReportFields seen;
        for (int i = 0; i < 2000; ++i) {
            job->readReportFields(seen);
            // Each text is checked on its own. The writer sets them in two calls, so a report
            // between the two may rightly show both from different steps.
            if ((seen.detail != a && seen.detail != b) ||
                (seen.otherOption != a && seen.otherOption != b)) {
                torn = true;
            }
        }
    });
    writer.join();
    reader.join();
    EXPECT_FALSE(torn.load());
}
