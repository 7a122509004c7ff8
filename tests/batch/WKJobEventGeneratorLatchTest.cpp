// Proxy definitions of the job event generators: their latch files, the
// last-event book and the latch event, on the library's clock set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <list>
#include <string>
#include <vector>

#include "BatchTestSupport.h"
#include "batch/WKJobEventGenerator.h"
#include "batch/WKVYRJobEventGenerator.h"
#include "common/WKArchive.h"
#include "common/WKFile.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "support/LogCapture.h"
#include "support/Watchdog.h"

using batchtest::jobDef;
using batchtest::JobEventRecorder;
using batchtest::proxyDef;
using batchtest::TestClock;
using batchtest::TestJobGenerator;
using batchtest::WorkDir;
using Events = std::list<Ref<WKEvent>>;

namespace {

// The second at which the job ends in every test; later clock settings are offsets from it.
constexpr time_t kJobEnded = 1700000000;

// Members are built before SetUp() runs, so the work directory is configured and the clock stands
// at kJobEnded before the event service starts.
class ProxyLatch : public ::testing::Test {
  protected:
    void SetUp() override {
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
        WKEventService::init();
        ASSERT_NE(WKEventService::getEventService()->subscribe(
                      &WKJobEvent::runtimeClass, Ref<WKFilter>(), Ref<WKSubscriber>(m_recorder)),
                  0);
    }
    void TearDown() override { WKEventService::cleanup(); }

    // The latch events delivered so far.
    std::vector<Ref<WKEvent>> delivered() {
        // The recorder is never emptied, so the result holds every event since SetUp(), not just
        // those since the last call.
        Watchdog watchdog("switchboard drain");
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        return m_recorder->events();
    }

    // The job's Done event as its generator's subclass hands it on, at the
    // clock's time.
    static void jobDone(WKJobEventGenerator& generator, const std::string& job) {
        // The event goes straight to checkProxyEvent() and is not published here, so a recorded
        // event comes from the generator under test.
        Ref<WKEvent> done = new WKJobEvent(job, WKJobEventDef::Done, 17, 64, 0, 0, 0.0, 0.0, 0.0);
        Events events{done};
        generator.checkProxyEvent(events, done);
    }

    // Throws when the latch directory does not exist. The names are sorted because directory
    // iteration has no defined order.
    std::vector<std::string> latchFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_work.latchDir())) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    LogCapture m_log;
    WorkDir m_work;
    TestClock m_clock{kJobEnded};
    Ref<JobEventRecorder> m_recorder = new JobEventRecorder();
};

}  // namespace

TEST_F(ProxyLatch, LatchesAJobEventWithinTheTriggersWindow) {
    // minutesAgo is the time between the job's event and the second registration; since is passed
    // on as the last argument of registerEvent().
    struct Case {
        const char* what;
        time_t minutesAgo;
        const char* duration;
        long since;
        bool latched;
    };
    // The window excludes its far end: after 5 minutes 300 s lie within 600 s, after 10 minutes
    // 600 s no longer do. A since value equal to the event's time rules the event out, while one
    // second earlier lets it in.
    const std::vector<Case> cases = {
        {"5 minutes of 10", 5, "10", 0, true},
        {"10 minutes of 10", 10, "10", 0, false},
        {"15 minutes of 10", 15, "10", 0, false},
        {"instantiated at the event", 5, "10", kJobEnded, false},
        {"instantiated before the event", 5, "10", kJobEnded - 1, true},
        {"no window", 5, "0", 0, false},
        {"empty window", 5, "", 0, false},
        {"window no number", 5, "10m", 0, false},
        {"no earlier instance", 5, "10", -1, false},
    };
    // Running total over the cases, as they share one recorder: 1 after the first case, still 1
    // through the fourth, 2 from the fifth on.
    size_t latches = 0;
    for (const Case& c : cases) {
        // The previous case moved the clock forward; without the reset this job event would get a
        // later stamp than kJobEnded.
        m_clock.set(kJobEnded);
        TestJobGenerator generator;
        generator.startup();
        generator.registerProxyEvent(proxyDef("u:f:j", WKJobEventDef::Done, c.duration));
        // The definition names u:f:j without an instance id, yet the event of 4:u:f:j has to match
        // it.
        jobDone(generator, "4:u:f:j");

        m_clock.set(kJobEnded + c.minutesAgo * 60);
        // A separate definition object, so the check below can tell that the latch event carries
        // the one registered last and not the proxy's.
        Ref<WKJobEventDef> again = proxyDef("u:f:j", WKJobEventDef::Done, c.duration);
        generator.registerEvent(Ref<WKEventDef>(again), true, c.since);
        std::vector<Ref<WKEvent>> events = delivered();
        latches += c.latched ? 1 : 0;
        ASSERT_EQ(events.size(), latches) << c.what;
        if (c.latched) {
            const Ref<WKEvent>& latch = events.back();
            EXPECT_EQ(latch->getEventDef(), Ref<WKEventDef>(again)) << c.what;
            EXPECT_EQ(latch->getProperty("Source"), "4:u:f:j") << c.what;
            // The stamp is the time of the job's event, although the clock has moved on by then.
            EXPECT_EQ(again->getAttribute("LastEvent"), std::to_string(kJobEnded)) << c.what;
        }
    }
}

TEST_F(ProxyLatch, KeepsLatchFilesAndTheLastEventBook) {
    TestJobGenerator generator;
    Ref<WKJobEventDef> trigger = proxyDef("u:f:j", WKJobEventDef::Done, "10");
    // Before the generator runs, proxy registrations are not taken.
    generator.registerProxyEvent(Ref<WKEventDef>(trigger));
    // The directory must already be there, or latchFiles() would throw; only the files are absent.
    EXPECT_TRUE(latchFiles().empty());

    generator.startup();
    generator.registerProxyEvent(Ref<WKEventDef>(trigger));
    // Not a proxy definition, so it gets no latch file: the listing below shows 1.dat alone beside
    // the book.
    generator.registerProxyEvent(Ref<WKEventDef>(jobDef("1:u:f:k", WKJobEventDef::Done)));
    EXPECT_EQ(trigger->getAttribute("ProxyId"), "1");
    EXPECT_EQ(latchFiles(), (std::vector<std::string>{"1.dat", "lastevent.dat"}));
    std::string book = m_work.latchDir() + "/lastevent.dat";
    // Each text in the book follows its length: "Done(u:f:j)" has 11 characters, and 0 with an
    // empty line means no event so far. The stamp 1700000000 later turns that into 10 and its
    // digits.
    EXPECT_NE(readFile(book).find("11\nDone(u:f:j)\n0\n\n"), std::string::npos) << readFile(book);

    // The job's event stamps the book and the latch file.
    jobDone(generator, "4:u:f:j");
    std::string stamp = std::to_string(kJobEnded);
    EXPECT_NE(readFile(book).find("11\nDone(u:f:j)\n10\n" + stamp + "\n"), std::string::npos)
        << readFile(book);
    {
        // The block ends the archive's life before the latch file is dropped further down.
        WKArchive ar(m_work.latchDir() + "/1.dat", WKArchive::READ);
        Ref<WKEventDef> latched;
        ar >> latched;
        ASSERT_NE(latched, nullptr);
        EXPECT_EQ(latched->getAttribute("LastEvent"), stamp);
        EXPECT_EQ(latched->getAttribute("Source"), "4:u:f:j");
        EXPECT_TRUE(latched->isProxy());
    }

    // Unregistering drops the latch file; the book keeps its line.
    generator.unregisterProxyEvent(Ref<WKEventDef>(trigger));
    EXPECT_EQ(latchFiles(), std::vector<std::string>{"lastevent.dat"});
    EXPECT_NE(readFile(book).find("Done(u:f:j)\n10\n" + stamp + "\n"), std::string::npos);
}

TEST_F(ProxyLatch, RecoveryReadsTheLatchesBackAndLatchesAgain) {
    {
        // Leaves 1.dat for u:f:j, which has seen its event, and 2.dat for u:f:k, which has not.
        // The block destroys this generator before the second one reads the directory.
        WKVYRJobEventGenerator first;
        first.recover();
        first.startup();
        first.registerProxyEvent(proxyDef("u:f:j", WKJobEventDef::Done, "10"));
        first.registerProxyEvent(proxyDef("u:f:k", WKJobEventDef::Start, "10"));
        jobDone(first, "4:u:f:j");
    }
    // Only a positive number and ".dat" names a latch file: a temporary file
    // of an interrupted update and strays stay unread.
    for (const char* stray : {"7.dat.update", "9x.dat", "0.dat", "-3.dat", "12.DAT", ".dat"}) {
        // The content is no archive, so an attempt to load one of these would show up in the log
        // count checked below.
        writeFile(m_work.latchDir() + "/" + stray, "not an archive\n");
    }
    // Two minutes after the event, well inside the window of ten.
    m_clock.set(kJobEnded + 120);
    WKVYRJobEventGenerator second;
    second.recover();
    second.startup();
    EXPECT_EQ(m_log.count("loadLatchEvent: Unable to read"), 0);

    Ref<WKJobEventDef> again = proxyDef("u:f:j", WKJobEventDef::Done, "10");
    // This generator was never handed the job's event, so the latch can only come from what it
    // read back from disk.
    second.registerEvent(Ref<WKEventDef>(again));
    std::vector<Ref<WKEvent>> events = delivered();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->getProperty("Source"), "4:u:f:j");

    // New proxy ids continue above the highest latch file.
    Ref<WKJobEventDef> next = proxyDef("u:f:m", WKJobEventDef::Done, "10");
    second.registerProxyEvent(Ref<WKEventDef>(next));
    // The highest id on disk is 2; the strays starting with 7 and 9 do not count.
    EXPECT_EQ(next->getAttribute("ProxyId"), "3");
    EXPECT_TRUE(WKFile::isRegularFile(m_work.latchDir() + "/3.dat"));
}
