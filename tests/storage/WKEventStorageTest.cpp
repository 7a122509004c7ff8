#include "event/WKEventStorage.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKRuntimeClass.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "flow/WKEventGeneratorBase.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "support/event/EventTestSupport.h"
#include "support/flow/TestEventModel.h"

using eventtest::IdleGenerator;
using eventtest::jobEvent;
using eventtest::mark;
using eventtest::Recorder;
using eventtest::TestJobDef;
using eventtest::TestJobEvent;

namespace {

// An event that names its definition twice, so that its record refers back to
// an object written earlier in the same record.
class TwinEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    TwinEvent() = default;
    explicit TwinEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef), m_twin(eventDef) {}

    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive& ar) override {
        WKEvent::WriteObject(ar);
        ar << m_twin;
    }
    void ReadObject(WKArchive& ar) override {
        WKEvent::ReadObject(ar);
        ar >> m_twin;
    }
    bool equals(const WKEvent* other) const override { return other == this; }
    bool notEquals(const WKEvent* other) const override { return other != this; }

    Ref<WKEventDef> m_twin;
};

const WKRuntimeClass TwinEvent::runtimeClass = {"TwinEvent", &WKEvent::runtimeClass,
                                                &WKCreatePersistent<TwinEvent>};
const WKRuntimeClassInit g_twinRegistration(&TwinEvent::runtimeClass);

// Keeps every event it is asked about and lets none through.
class Catcher final : public WKFilter {
  public:
    bool match(const Ref<WKEvent>& event) override {
        caught.push_back(event);
        return false;
    }
    Ref<WKEventDef> getEventDef() const override { return Ref<WKEventDef>(); }

    std::vector<Ref<WKEvent>> caught;
};

// The switchboard owns the event log; the tests reach the log through it, as
// the daemon's callers do.
class EventLog : public ::testing::Test {
  protected:
    void SetUp() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", "2");
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
        WKEventGeneratorBase::registerEventGenerator(
            "vyr", Ref<WKEventGeneratorBase>(new IdleGenerator()));
        WKEventService::init();
    }
    void TearDown() override {
        WKEventService::cleanup();
        WKEventGeneratorBase::cleanupAll();
        // The process's own generators, for the tests that follow.
        registerTestGenerators();
    }
    static WKEventStorage& storage() {
        return WKEventService::getEventService()->getEventStorage();
    }
    std::string logPath() const { return m_work.path() + "/events/qn.events"; }
    // The log's part of a snapshot: the prepare, then the commit.
    static void snapshot() {
        storage().doPrepare();
        storage().doCommit();
    }

    // A fresh switchboard, as at the next start, replays the log to a new
    // recorder; the numbers of the job events it received, in order.
    std::vector<int> replayedNumbers() {
        WKEventService::cleanup();
        WKEventService::init();
        WKEventService* board = WKEventService::getEventService();
        Ref<Recorder> recorder = new Recorder();
        EXPECT_GT(board->subscribe(&TestJobEvent::runtimeClass, Ref<WKFilter>(),
                                   Ref<WKSubscriber>(recorder)),
                  0);
        board->setState(WKEventService::STATE_REPLAYING);
        {
            Watchdog watchdog("a replay");
            board->recover();
            board->waitUntilQueueIsEmpty();
        }
        std::vector<int> numbers;
        for (const Ref<WKEvent>& event : recorder->events()) {
            numbers.push_back(mark(event, "N"));
        }
        return numbers;
    }

    TempDir m_work;
};

// The records of a log read strictly, as a whole: -1 when one is damaged or
// cut off.
int strictRecordCount(const std::string& path) {
    WKArchive ar(path, WKArchive::READ);
    int records = 0;
    for (;;) {
        ar.restartObjectNumbering();
        Ref<WKEvent> event;
        try {
            ar >> event;
        } catch (const WKStorageException& e) {
            return e.getCode() == 6005 ? records : -1;
        }
        std::string terminator;
        try {
            ar >> terminator;
        } catch (const WKStorageException&) {
            return -1;
        }
        if (event == nullptr || terminator != "E_O_RECORD") {
            return -1;
        }
        ++records;
    }
}

TEST_F(EventLog, EachAppendIsOneRecordEndedByItsTerminator) {
    LogCapture log;
    storage().replay();
    EXPECT_TRUE(
        log.has(7, "WKEventStorage::_readLogFile(): cannot open " + logPath() + " for read."));
    storage().logEvent(jobEvent("12:build", 0, 1));
    storage().logEvent(jobEvent("12:test", 0, 2));
    std::string text = readFile(logPath());
    // One first line (version and time), then the two records.
    ASSERT_EQ(text.compare(0, 7, "#10.201"), 0) << text.substr(0, 40);
    EXPECT_EQ(text.find("#10.201", 1), std::string::npos);
    size_t first = text.find("\n10\nE_O_RECORD\n");
    ASSERT_NE(first, std::string::npos);
    size_t second = text.find("\n10\nE_O_RECORD\n", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(second + 15, text.size());
    EXPECT_LT(text.find("12:build"), first);
    EXPECT_GT(text.find("12:test"), first);
    EXPECT_EQ(strictRecordCount(logPath()), 2);
}

struct DamageCase {
    const char* name;
    // The second event's generator type.
    const char* secondGenerator;
    std::function<void(std::string&)> damage;
    std::vector<int> replayed;
};

TEST_F(EventLog, ReplayPublishesEveryGoodRecordInFileOrder) {
    const DamageCase cases[] = {
        {"intact", "vyr", [](std::string&) {}, {1, 2, 3}},
        {"the last record cut off",
         "vyr",
         [](std::string& text) { text.resize(text.size() - 30); },
         {1, 2}},
        {"the middle record damaged",
         "vyr",
         [](std::string& text) {
             size_t second = text.find("<WKEvent>", text.find("<WKEvent>") + 1);
             text.replace(second, 9, "<WKEvenX>");
         },
         {1, 3}},
        {"a generator no longer registered", "gone", [](std::string&) {}, {1, 3}},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(logPath().c_str());
        storage().logEvent(jobEvent("1:a", 0, 1));
        Ref<WKEvent> second =
            new TestJobEvent(Ref<WKEventDef>(new TestJobDef("1:b", "Done", c.secondGenerator)));
        second->setProperty("P", "0");
        second->setProperty("N", "2");
        storage().logEvent(second);
        storage().logEvent(jobEvent("1:c", 0, 3));
        std::string text = readFile(logPath());
        c.damage(text);
        writeFile(logPath(), text);
        EXPECT_EQ(replayedNumbers(), c.replayed);
    }
}

TEST_F(EventLog, EachRecordIsReadWithItsOwnObjectNumbers) {
    storage().logEvent(Ref<WKEvent>(new TwinEvent(Ref<WKEventDef>(new TestJobDef("1:a", "Done")))));
    storage().logEvent(Ref<WKEvent>(new TwinEvent(Ref<WKEventDef>(new TestJobDef("2:b", "Done")))));
    WKEventService::cleanup();
    WKEventService::init();
    Ref<Catcher> catcher = new Catcher();
    ASSERT_GT(
        WKEventService::getEventService()->subscribe(
            &TwinEvent::runtimeClass, Ref<WKFilter>(catcher), Ref<WKSubscriber>(new Recorder())),
        0);
    WKEventService::getEventService()->recover();
    ASSERT_EQ(catcher->caught.size(), 2u);
    const char* items[] = {"1:a", "2:b"};
    for (size_t i = 0; i < 2; ++i) {
        auto* twin = dynamic_cast<TwinEvent*>(catcher->caught[i].get());
        ASSERT_NE(twin, nullptr);
        EXPECT_EQ(twin->getEventDef()->getItemName(), items[i]);
        EXPECT_EQ(twin->m_twin.get(), twin->getEventDef().get()) << "the record's own definition";
    }
}

TEST_F(EventLog, ACommitMovesTheLogToBakAndAnAbortLeavesItAlone) {
    std::string bak = logPath() + ".bak";
    storage().logEvent(jobEvent("1:a", 0, 1));
    storage().doPrepare();
    storage().doAbort();
    EXPECT_EQ(strictRecordCount(logPath()), 1);

    // A commit without a prepare has nothing to move.
    storage().doCommit();
    EXPECT_EQ(strictRecordCount(logPath()), 1);

    snapshot();
    EXPECT_FALSE(WKFile::isRegularFile(logPath()));
    EXPECT_EQ(strictRecordCount(bak), 1);
    snapshot();  // no log: the ".bak" stays
    EXPECT_EQ(strictRecordCount(bak), 1);

    storage().logEvent(jobEvent("1:b", 0, 2));
    storage().logEvent(jobEvent("1:c", 0, 3));
    snapshot();
    EXPECT_EQ(strictRecordCount(bak), 2);
    storage().logEvent(jobEvent("1:d", 0, 4));
    EXPECT_EQ(replayedNumbers(), std::vector<int>{4});
}

// The log stays open between records; one moved or removed by someone else
// is not written to any more: the next record starts the file the path names.
// A carried event (a rerun waiting for its delay) starts the next log. A
// move cut short at any step is undone (cut in the prepare) or finished (cut
// in the commit) at the next start, as the snapshot's markers tell it: the
// carried event is in the log that start replays, whatever the step.
TEST_F(EventLog, ACarriedEventOutlivesAMoveCutShortAtAnyStep) {
    struct Crash {};
    const std::string next = logPath() + ".new";
    const struct {
        const char* step;
        std::vector<int> replayed;
    } cases[] = {{"prepared", {1, 2}}, {"moved", {1, 3}}, {"started", {1, 3}}, {"", {1, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("cut when the move is ") + c.step);
        for (const std::string& file : {logPath(), logPath() + ".bak", next}) {
            unlink(file.c_str());
        }
        WKEventService::cleanup();
        WKEventService::init();
        // The log holds the carried event (1) and another (2); its source
        // still names the first.
        storage().logCarriedEvent(jobEvent("1:a", 0, 1));
        storage().logEvent(jobEvent("1:b", 0, 2));
        storage().addCarryOver([] { return std::list<Ref<WKEvent>>{jobEvent("1:a", 0, 1)}; });
        const std::string step = c.step;
        storage().setMoveObserver([step](const char* now) {
            if (step == now) {
                throw Crash{};
            }
        });
        bool committing = false;
        try {
            storage().doPrepare();
            // Between the prepare and the commit: a carried event (3) goes
            // to the next log as well, another (4) only to this one.
            storage().logCarriedEvent(jobEvent("1:c", 0, 3));
            storage().logEvent(jobEvent("1:d", 0, 4));
            committing = true;
            storage().doCommit();
        } catch (const Crash&) {
        }
        // The next start: a fresh log object aborts a cut prepare, commits
        // a cut commit again.
        WKEventService::cleanup();
        WKEventService::init();
        if (committing) {
            storage().doCommit();
        } else {
            storage().doAbort();
        }
        EXPECT_FALSE(WKFile::isRegularFile(next));
        EXPECT_EQ(replayedNumbers(), c.replayed);
    }
}

TEST_F(EventLog, ALogMovedOrRemovedBehindItsBackIsFollowedByANewOne) {
    const std::string aside = logPath() + ".aside";
    storage().logEvent(jobEvent("1:a", 0, 1));
    ASSERT_EQ(rename(logPath().c_str(), aside.c_str()), 0);
    storage().logEvent(jobEvent("1:b", 0, 2));
    EXPECT_EQ(strictRecordCount(aside), 1);
    EXPECT_EQ(strictRecordCount(logPath()), 1);

    ASSERT_EQ(unlink(logPath().c_str()), 0);
    storage().logEvent(jobEvent("1:c", 0, 3));
    storage().logEvent(jobEvent("1:d", 0, 4));
    EXPECT_EQ(replayedNumbers(), (std::vector<int>{3, 4}));

    // Replaced by another file put in its place; a mere change of its mode
    // leaves it the log.
    const std::string other = logPath() + ".other";
    writeFile(other, "");
    ASSERT_EQ(rename(other.c_str(), logPath().c_str()), 0);
    storage().logEvent(jobEvent("1:e", 0, 5));
    ASSERT_EQ(chmod(logPath().c_str(), 0600), 0);
    storage().logEvent(jobEvent("1:f", 0, 6));
    EXPECT_EQ(replayedNumbers(), (std::vector<int>{5, 6}));
}

TEST_F(EventLog, ACommitNeverSplitsARecordBetweenTheOldLogAndTheNew) {
    constexpr int kAppenders = 4;
    constexpr int kEvents = 150;
    std::string bak = logPath() + ".bak";
    std::atomic<int> running{kAppenders};
    int moved = 0;
    {
        Watchdog watchdog("appends during commits");
        std::vector<std::thread> appenders;
        for (int p = 0; p < kAppenders; ++p) {
            appenders.emplace_back([&, p] {
                for (int n = 0; n < kEvents; ++n) {
                    storage().logEvent(jobEvent("1:job", p, n));
                }
                --running;
            });
        }
        while (running.load() > 0) {
            snapshot();
            if (WKFile::isRegularFile(bak)) {
                int records = strictRecordCount(bak);
                ASSERT_GE(records, 0) << "a commit split a record";
                moved += records;
                unlink(bak.c_str());
            }
        }
        for (std::thread& t : appenders) {
            t.join();
        }
    }
    int left = WKFile::isRegularFile(logPath()) ? strictRecordCount(logPath()) : 0;
    ASSERT_GE(left, 0);
    EXPECT_EQ(moved + left, kAppenders * kEvents);
}

TEST_F(EventLog, AFailedAppendLeavesNoPartOfItsRecord) {
    storage().logEvent(jobEvent("1:a", 0, 1));
    struct stat before {};
    ASSERT_EQ(stat(logPath().c_str(), &before), 0);
    // The file may grow by a few bytes only: the next record's write fails
    // part of the way.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = static_cast<rlim_t>(before.st_size) + 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Ref<WKEvent> big = jobEvent("1:b", 0, 2);
    big->setRuntimeInfo(std::string(4096, 'x'));
    EXPECT_THROW(storage().logEvent(big), WKStorageException);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
    struct stat after {};
    ASSERT_EQ(stat(logPath().c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    storage().logEvent(jobEvent("1:c", 0, 3));
    EXPECT_EQ(replayedNumbers(), (std::vector<int>{1, 3}));
}

TEST_F(EventLog, AnUnwritableLogThrowsAStorageException) {
    ASSERT_EQ(mkdir(logPath().c_str(), 0755), 0);
    EXPECT_THROW(storage().logEvent(jobEvent("1:a")), WKStorageException);
}

TEST(EventLogPlace, TheWorkDirectoryMustBeConfiguredAndTheEventsDirectoryMade) {
    TempDir work;
    WKCfgMgr::init();  // a configuration without QN_WORK_DIR
    try {
        WKEventStorage storage;
        ADD_FAILURE() << "made without a work directory";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6001);
    }
    // A file where the events directory belongs.
    WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work.path());
    work.write("events", "not a directory");
    try {
        WKEventStorage storage;
        ADD_FAILURE() << "made without its events directory";
    } catch (const WKStorageException& e) {
        EXPECT_EQ(e.getCode(), 6113);
    }
}

}  // namespace
