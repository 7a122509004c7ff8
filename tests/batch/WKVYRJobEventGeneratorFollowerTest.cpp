// The follower thread of the batch event log: what it publishes through the
// real switchboard as lines reach the log, across a restart, how it wakes and
// stops, and what a failure to read does to the daemon.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "FollowerTestSupport.h"
#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKException.h"
#include "common/WKFile.h"
#include "daemon/WKGenericDaemon.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/Watchdog.h"

using batchtest::jobDef;
using batchtest::proxyDef;
using followtest::describe;
using followtest::FollowerWorld;
using followtest::newLine;
using followtest::startLine;
using followtest::statusLine;
using Texts = std::vector<std::string>;

namespace {

const char* const kJob = "12:alice:f:A";
// A poll so long that only the watch of the folder can wake the follower
// before a test's deadline.
const std::map<std::string, std::string> kLongPoll = {{"QN_VYR_EVENT_POLL", "3600"}};

std::unique_ptr<WKVYRJobEventGenerator> follower() {
    auto made = std::make_unique<WKVYRJobEventGenerator>();
    made->registerEvent(jobDef(kJob, WKJobEventDef::New));
    made->registerEvent(jobDef(kJob, WKJobEventDef::Start));
    made->registerEvent(jobDef(kJob, WKJobEventDef::Done));
    return made;
}

// The position file's offset in the live file once all of it is read.
std::string positionAtEnd(FollowerWorld& world) {
    return std::to_string(WKFile::fileSize(world.live())) + "\n-1\n";
}

bool positionReached(FollowerWorld& world) {
    std::string expected = positionAtEnd(world);
    for (int i = 0; i < 3000; ++i) {
        if (readFile(world.systemFile("vyr.events")).compare(0, expected.size(), expected) == 0) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(Follower, PublishesEachRecordOnceAcrossARestart) {
    LogCapture log;
    FollowerWorld world(kLongPoll);
    world.addInstance(12, "12:alice:f");
    writeFile(world.live(), "#10      \n");
    // The lines are made with the batch library's writers, which share its one
    // error number with the follower's reader: made before any follower runs.
    const std::string new7 = newLine(7, kJob);
    const std::string start7 = startLine(7, {"hostA"});
    const std::string new8 = newLine(8, "12:alice:f:B");
    const std::string done8 = statusLine(8, 0x40, 0);
    {
        auto first = follower();
        first->recover();
        first->startup();
        world.appendLive(new7);
        world.appendLive(start7);
        ASSERT_TRUE(world.waitForDelivered(2));
        ASSERT_TRUE(positionReached(world));
        EXPECT_EQ(readFile(world.systemFile("jobidmap.dat.1")), "7 12:alice:f:A\n");
    }
    // Record 3 comes while no daemon runs; the next one publishes it alone,
    // during its recovery.
    world.appendLive(statusLine(7, 0x40, 0));
    auto second = follower();
    second->recover();
    EXPECT_EQ(describe(world.delivered()), Texts({"New 12:alice:f:A[0]", "Start 12:alice:f:A[0]",
                                                  "Done 12:alice:f:A[0]", "End 12:alice:f:A[0]"}));
    second->startup();
    // A record of a job nobody waits for gives nothing and still moves the
    // position on; by then record 3 would have come again.
    world.appendLive(new8);
    world.appendLive(done8);
    ASSERT_TRUE(positionReached(world));
    EXPECT_EQ(world.delivered().size(), 4u);
    EXPECT_EQ(second->getJobName(8), "");
}

TEST(Follower, WakesWhenTheFolderChangesAndStopsAtOnce) {
    LogCapture log;
    FollowerWorld world(kLongPoll);
    world.addInstance(12, "12:alice:f");
    writeFile(world.live(), "#10      \n");
    // Made before the follower reads (see above).
    const std::string new7 = newLine(7, kJob);
    const std::string start7 = startLine(7, {"hostA"});
    const std::string done7 = statusLine(7, 0x40, 0);
    auto made = follower();
    made->recover();
    made->startup();
    // The poll is an hour: the line arrives because the watch woke the
    // follower.
    world.appendLive(new7);
    ASSERT_TRUE(world.waitForDelivered(1));
    // The folder removed and made again, with a new live file: the new folder
    // is watched, and its file read from its start.
    std::filesystem::remove_all(world.logDir());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::filesystem::create_directories(world.logDir());
    writeFile(world.live(), "#10      \n" + start7);
    ASSERT_TRUE(world.waitForDelivered(2)) << log.text();
    world.appendLive(done7);
    ASSERT_TRUE(world.waitForDelivered(4));
    EXPECT_EQ(describe(world.delivered()), Texts({"New 12:alice:f:A[0]", "Start 12:alice:f:A[0]",
                                                  "Done 12:alice:f:A[0]", "End 12:alice:f:A[0]"}));
    // Cleanup while the follower waits out its hour returns at once.
    Watchdog watchdog("cleanup of an idle follower", 60);
    made->cleanup();
    EXPECT_TRUE(made->isFinished());
}

// A pass empties the folder watch before it reads and reads to the end of
// the log once: a record appended at any moment of a pass, before or after
// its read, is read by it or wakes the next one. Rounds of a few records,
// each round's last record at another moment of the follower's pass, each
// round waited for: with a poll of an hour a last record left unread would
// only be read after the deadline.
TEST(Follower, RecordsAppendedWhileAPassReadsAreEachDeliveredOnceInOrder) {
    LogCapture log;
    FollowerWorld world(kLongPoll);
    world.addInstance(12, "12:alice:f");
    writeFile(world.live(), "#10      \n");
    const int rounds = 100;
    const int perRound = 3;
    std::vector<std::string> lines;
    Texts expected;
    auto made = std::make_unique<WKVYRJobEventGenerator>();
    for (int i = 0; i < rounds * perRound; ++i) {
        const std::string name = "12:alice:f:J" + std::to_string(i);
        made->registerEvent(jobDef(name, WKJobEventDef::New));
        // Made before the follower reads (see above).
        lines.push_back(newLine(100 + i, name));
        expected.push_back("New " + name + "[0]");
    }
    made->recover();
    made->startup();
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < perRound; ++k) {
            world.appendLive(lines[round * perRound + k]);
            // 0 to 600 microseconds apart, a different spacing each round.
            std::this_thread::sleep_for(std::chrono::microseconds((round * 131 + k * 257) % 600));
        }
        ASSERT_TRUE(world.waitForDelivered((round + 1) * perRound))
            << "round " << round << ": " << world.delivered().size() << " delivered";
    }
    ASSERT_TRUE(positionReached(world));
    EXPECT_EQ(describe(world.delivered()), expected);
    made->cleanup();
}

// The test's thread first starts a program before it makes the engine's
// threads, as the daemon's start-up runs the batch system's commands, and then
// recovers and starts the follower: what it recovered must reach
// the follower's thread whole. The follower then matches each record against
// the generator's definitions while the test's thread registers and takes
// out definitions, each after starting a program as a job's submission does.
// Every job's New record is appended once its definition stands and the
// previous job's is gone; each is delivered once, in order, and a record of a
// job taken out gives nothing.
TEST(Follower, DefinitionsChangedWhileTheFollowerMatchesAreTheOnesItsRecordsMeet) {
    ASSERT_EQ(startAndReap("/bin/true"), 0);
    LogCapture log;
    FollowerWorld world(kLongPoll);
    world.addInstance(12, "12:alice:f");
    writeFile(world.live(), "#10      \n");
    auto made = std::make_unique<WKVYRJobEventGenerator>();
    made->recover();
    made->startup();
    constexpr int kJobs = 40;
    Texts expected;
    Ref<WKEventDef> previous;
    for (int i = 0; i < kJobs; ++i) {
        const std::string name = "12:alice:f:J" + std::to_string(i);
        ASSERT_EQ(startAndReap("/bin/true"), 0);
        Ref<WKEventDef> definition = jobDef(name, WKJobEventDef::New);
        made->registerEvent(definition);
        if (previous) {
            made->unregisterEvent(previous);
            // Its second record meets no definition any more.
            world.appendLive(newLine(500 + i, "12:alice:f:J" + std::to_string(i - 1)));
        }
        previous = definition;
        world.appendLive(newLine(100 + i, name));
        expected.push_back("New " + name + "[0]");
        ASSERT_TRUE(world.waitForDelivered(i + 1)) << "job " << i;
    }
    ASSERT_TRUE(positionReached(world));
    EXPECT_EQ(describe(world.delivered()), expected);
    made->cleanup();
}

TEST(Follower, AFolderRemovedAndMadeAgainIsReadWithTheDefaultPoll) {
    LogCapture log;
    FollowerWorld world;
    world.addInstance(12, "12:alice:f");
    writeFile(world.live(), "#10      \n");
    // Made before the follower reads (see above).
    const std::string new7 = newLine(7, kJob);
    auto made = follower();
    EXPECT_EQ(made->getPollInterval(), 5);
    made->recover();
    made->startup();
    std::filesystem::remove_all(world.logDir());
    std::filesystem::create_directories(world.logDir());
    writeFile(world.live(), "#10      \n" + new7);
    ASSERT_TRUE(world.waitForDelivered(1));
    EXPECT_EQ(describe(world.delivered()), Texts({"New 12:alice:f:A[0]"}));
}

TEST(Follower, AFailureToReadStopsTheDaemonWithStatus7) {
    LogCapture log;
    FollowerWorld world(std::map<std::string, std::string>{{"QN_VYR_EVENT_POLL", "1"}});
    // No live file at recovery; once it comes, the reader starts at its end
    // and saves that position, which cannot be written.
    auto made = follower();
    made->recover();
    ASSERT_EQ(mkdir(world.systemFile("vyr.events.update").c_str(), 0755), 0);
    made->startup();
    writeFile(world.live(), "#10      \n");
    for (int i = 0; i < 3000 && !mydaemon->isStopped(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(mydaemon->isStopped());
    EXPECT_EQ(mydaemon->getExitStatus(), 7);
    EXPECT_GE(log.count("Reading the batch event log failed; the daemon stops."), 1);
    // The follower keeps going until it is cleaned up.
    EXPECT_FALSE(made->isFinished());
    made->cleanup();
    EXPECT_TRUE(made->isFinished());
}

// A submission record whose job the map cannot journal does not stop the
// daemon: the job is known at once, its line waits for the journal, and the
// saved position stays before the record until the line is written, so that
// a start meanwhile reads it again and knows the job's later records.
TEST(Follower, ASubmissionTheMapCannotKeepIsReadAgainAfterARestart) {
    LogCapture log;
    FollowerWorld world(kLongPoll);
    world.addInstance(12, "12:alice:f");
    writeFile(world.live(), "#10      \n");
    const std::string new7 = newLine(7, kJob);
    const std::string start7 = startLine(7, {"hostA"});
    {
        auto first = follower();
        first->recover();
        ASSERT_EQ(mkdir(world.systemFile("jobidmap.dat.1").c_str(), 0755), 0);
        first->startup();
        world.appendLive(new7);
        world.appendLive(start7);
        EXPECT_TRUE(eventually([&] { return log.count("lines wait for room") >= 1; }, 30));
        EXPECT_EQ(first->getJobName(7), kJob);
        // The follower reads on (a stop would have ended it).
        EXPECT_FALSE(first->isFinished());
        (void)world.delivered();
        first->cleanup();
        EXPECT_NE(readFile(world.systemFile("vyr.events")).rfind(positionAtEnd(world), 0), 0u);
    }
    ASSERT_EQ(rmdir(world.systemFile("jobidmap.dat.1").c_str()), 0);
    auto second = follower();
    second->recover();
    EXPECT_EQ(second->getJobName(7), kJob);
    EXPECT_EQ(readFile(world.systemFile("jobidmap.dat.1")), "7 12:alice:f:A\n");
    const Texts delivered = describe(world.delivered());
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), "Start 12:alice:f:A[0]");
    EXPECT_TRUE(positionReached(world));
}

// The map's journal stays open between jobs: a snapshot that replaces it
// must not leave the next jobs' lines in the file it replaced, and a line
// the journal cannot take waits and is written before the next job's once
// the journal can be opened again.
TEST(Follower, TheMapJournalKeepsEveryJobAcrossSnapshots) {
    LogCapture log;
    FollowerWorld world;
    const std::string journal = world.systemFile("jobidmap.dat.1");
    {
        auto made = follower();
        made->recover();
        ASSERT_TRUE(made->addJob(7, "12:alice:f:A"));
        made->doPrepare();
        made->doCommit();
        ASSERT_TRUE(made->addJob(8, "12:alice:f:B"));
        EXPECT_EQ(readFile(journal), "7 12:alice:f:A\n8 12:alice:f:B\n");
        ASSERT_EQ(unlink(journal.c_str()), 0);
        ASSERT_EQ(mkdir(journal.c_str(), 0755), 0);
        made->doPrepare();
        EXPECT_THROW(made->doCommit(), WKStorageException);
        made->doAbort();
        EXPECT_FALSE(made->addJob(9, "12:alice:f:C"));
        ASSERT_EQ(rmdir(journal.c_str()), 0);
        EXPECT_TRUE(eventually([&] { return made->journalWritten(); }, 30));
        ASSERT_TRUE(made->addJob(10, "12:alice:f:D"));
    }
    EXPECT_EQ(readFile(journal), "9 12:alice:f:C\n10 12:alice:f:D\n");
    world.addInstance(12, "12:alice:f");
    auto again = follower();
    again->recover();
    EXPECT_EQ(again->getJobName(10), "12:alice:f:D");
}

TEST(Follower, LatchFilesRaiseTheProxyIdCounter) {
    LogCapture log;
    FollowerWorld world;
    auto made = follower();
    // The generator has made the folder; a latch file 7 that cannot be read
    // still counts, and the book is no latch file.
    std::string latches = made->getProxyStorageDir() + "/";
    writeFile(latches + "7.dat", "not an archive\n");
    writeFile(latches + "lastevent.dat", "not a book\n");
    made->recover();
    made->startup();
    Ref<WKJobEventDef> proxy = proxyDef("alice:f:A", WKJobEventDef::Done, "10");
    made->registerProxyEvent(Ref<WKEventDef>(proxy));
    EXPECT_EQ(proxy->getAttribute("ProxyId"), "8");
    EXPECT_TRUE(WKFile::isRegularFile(latches + "8.dat"));
}
