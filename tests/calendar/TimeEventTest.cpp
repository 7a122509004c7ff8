// Time events: the schedule state of a time event, its definition with zones
// and archives, the timer thread and the calendar generator, on the real
// calendar files and cache, a settable clock at TZ=UTC, the real switchboard.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "CalendarStoreTestSupport.h"
#include "batchlib/calexpr/calExpr.h"
#include "calendar/WKCalendarEvent.h"
#include "calendar/WKCalendarEventDef.h"
#include "calendar/WKCalendarException.h"
#include "calendar/WKCalendarGenerator.h"
#include "calendar/WKCalendarSnapshotSchedule.h"
#include "calendar/WKTimeEventManager.h"
#include "calendar/WKTimeInstance.h"
#include "common/ThreadPool.h"
#include "common/WKArchive.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKSnapshotService.h"
#include "daemon/WKSnapshotable.h"
#include "event/WKEventRouter.h"
#include "event/WKEventService.h"
#include "event/WKSubscriber.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "trigger/WKVariableEventDef.h"

using caltest::CalendarStoreTest;
using Texts = std::vector<std::string>;

namespace {

// Monday 15 January 2024, 00:00:30 UTC.
const time_t kMonday = 1705276830;
const int kMondayKey = 20240015;

// Every calendar event published: its definition text.
class Published final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "Published"; }
    void onEvent(WKCalendarEvent* event) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_seen.push_back(event->getDefinition());
    }
    Texts seen() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_seen;
    }

  private:
    std::mutex m_lock;
    Texts m_seen;
};

WKEventRouter<Published, WKCalendarEvent> g_router(&Published::onEvent);
const WKEventRoutingEntry g_entries[] = {{&WKCalendarEvent::runtimeClass, &g_router},
                                         {nullptr, nullptr}};
const WKEventRoutingTable Published::routingTable = {&WKSubscriber::routingTable, g_entries};

int codeOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const WKException& e) {
        return e.getCode();
    }
    return 0;
}

class TimeEvents : public CalendarStoreTest {
  protected:
    TimeEvents() {
        setenv("TZ", "UTC", 1);
        tzset();
        EXPECT_EQ(addCalendar("every", "*", "ann", "ann"), "0");
        EXPECT_EQ(addCalendar("weekdays", "*:mon-fri", "ann", "ann"), "0");
    }
    ~TimeEvents() override {
        WKTimeEventManager::cleanup();
        if (m_switchboard) {
            WKEventService::cleanup();
            WKSnapshotService::cleanup();
            ThreadPool::cleanupThreadPool();
        }
    }

    // The switchboard, the pool and the snapshot service, and a subscriber
    // that sees every calendar event.
    void withSwitchboard() {
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", "1");
        WKEventService::init();
        ThreadPool::initThreadPool(2);
        WKSnapshotService::init();
        m_published = new Published();
        EXPECT_GT(WKEventService::getEventService()->subscribe(
                      &WKCalendarEvent::runtimeClass, Ref<WKFilter>(),
                      Ref<WKSubscriber>(m_published.get())),
                  0);
        m_switchboard = true;
    }
    Texts published() {
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        return m_published->seen();
    }
    static Ref<WKCalendarEventDef> definition(const std::string& text) {
        WKTimeInstance instance;
        instance.fromString(text);
        return new WKCalendarEventDef(instance);
    }

    bool m_switchboard = false;
    Ref<Published> m_published;
};

}  // namespace

TEST_F(TimeEvents, ATokyoEventIsPublishedOnceAtRegistrationAndNotByTheNextPass) {
    withSwitchboard();
    WKTimeEventManager::init();
    WKTimeEventManager* manager = WKTimeEventManager::getTimeEventManager();
    Ref<WKCalendarEventDef> tokyo = definition("weekdays:9:0%5+Asia/Tokyo@ann");
    EXPECT_EQ(tokyo->getAdjustAmount(true), -32400);
    manager->registerEvent(tokyo);
    ASSERT_TRUE(eventually([&] { return m_published->seen().size() == 1; }));
    EXPECT_EQ(published(), Texts{"weekdays:9:0%5+Asia/Tokyo@ann"});
    EXPECT_EQ(tokyo->getAttribute("NextTimeEvent"), "1705363200@GMT+00:00");
    m_clock.set(1705277130);
    manager->runPass();
    EXPECT_EQ(published().size(), 1u);
    // The next morning in Tokyo is published by the pass that reaches it.
    m_clock.set(1705363200);
    manager->runPass();
    EXPECT_EQ(published().size(), 2u);
}

TEST_F(TimeEvents, AdjustmentsBetweenZones) {
    Ref<WKCalendarEventDef> server = definition("every:9:0@ann");
    Ref<WKCalendarEventDef> own = definition("every:9:0+Server@ann");
    EXPECT_EQ(own->getAdjustAmount(true), 0);
    EXPECT_EQ(own->getAdjustAmount(false), 0);
    EXPECT_EQ(server->getAdjustAmount(true), 0);
    EXPECT_EQ(own->adjustToServerTime(-1), -1);
    // The daemon's own zone converts nothing, also in the hour a change of
    // daylight saving passes twice (02:30 in Paris, the second time).
    setenv("TZ", "Europe/Paris", 1);
    tzset();
    EXPECT_EQ(own->adjustToClientTime(1729992600), 1729992600);
    EXPECT_EQ(own->adjustToServerTime(1729992600), 1729992600);
    setenv("TZ", "UTC", 1);
    tzset();

    // A daemon on GMT+01:00 and an event in Bogota (-05:00), neither in DST.
    setenv("TZ", "<+01>-1", 1);
    tzset();
    Ref<WKCalendarEventDef> bogota = definition("every:9:0+America/Bogota@ann");
    EXPECT_EQ(bogota->getAdjustAmount(true), 21600);
    EXPECT_EQ(bogota->getAdjustAmount(false), -21600);
    setenv("TZ", "UTC", 1);
    tzset();

    // Without a zone name the offsets that came with the event serve; an
    // offset that is no number within a day is none.
    Ref<WKCalendarEventDef> offsets = definition("every:9:0@ann");
    offsets->setAttribute("ServerTZoffset", "0");
    offsets->setAttribute("ClientTZoffset", "3600");
    offsets->checkEvent(kMonday, false);
    EXPECT_EQ(offsets->getAdjustAmount(true), -3600);
    EXPECT_EQ(offsets->getAdjustAmount(false), 3600);
    for (const char* wild : {"-9223372036854775808", "99999999999", "3600x", "86401"}) {
        Ref<WKCalendarEventDef> odd = definition("every:9:0@ann");
        odd->setAttribute("ServerTZoffset", "3600");
        odd->setAttribute("ClientTZoffset", wild);
        odd->checkEvent(kMonday, false);
        EXPECT_EQ(odd->getAdjustAmount(true), 0) << wild;
    }
}

// Lord Howe moves its clocks by half an hour: 02:00 standard time becomes
// 02:30 on the first Sunday of October, 02:00 daylight time goes back to
// 01:30 on the first Sunday of April. A 02:30 event is at the zone's real
// offset on every side of those changes.
TEST_F(TimeEvents, ALordHoweEventFollowsTheHalfHourChanges) {
    const struct {
        const char* when;
        time_t now;
        time_t next;
    } cases[] = {
        // 11:00 on 15 January (daylight time, +11:00): 02:30 the next day.
        {"summer", 1705276800, 1705332600},
        // 00:30 on 6 October (+10:30): 02:30 is the very instant of the change.
        {"the October change", 1728136800, 1728142200},
        // 23:00 on 6 April (+11:00): 02:30 comes after the clocks went back.
        {"the April change", 1712404800, 1712419200},
    };
    for (const auto& c : cases) {
        m_clock.set(c.now);
        Ref<WKCalendarEventDef> event = definition("every:2:30%5+Australia/Lord_Howe@ann");
        EXPECT_TRUE(event->checkEvent(c.now, true) == nullptr) << c.when;
        EXPECT_EQ(event->getNextEventServerTime(), c.next) << c.when;
        EXPECT_EQ(event->getAttribute("NextTimeEvent"), std::to_string(c.next) + "@GMT+00:00")
            << c.when;
        // Due at that instant, not a second before.
        EXPECT_TRUE(event->checkEvent(c.next - 1, true) == nullptr) << c.when;
        EXPECT_TRUE(event->checkEvent(c.next, true) != nullptr) << c.when;
    }
}

TEST_F(TimeEvents, OnlyTheEventsZoneInDaylightSaving) {
    // The daemon at UTC; the event's zone in daylight saving (a whole hour
    // more than its raw offset) at the time of the test's clock.
    const struct {
        time_t now;
        const char* zone;
        int64_t offset;
    } cases[] = {
        {1705276830, "Australia/Sydney", 11 * 3600},  // 15 January 2024
        {1720000000, "Europe/Paris", 2 * 3600},       // 3 July 2024
        {1720000000, "America/New_York", -4 * 3600},
        {1705276830, "Europe/Paris", 3600},  // and out of it in winter
    };
    for (const auto& c : cases) {
        m_clock.set(c.now);
        Ref<WKCalendarEventDef> event = definition(std::string("every:9:0+") + c.zone + "@ann");
        EXPECT_EQ(event->getAdjustAmount(true), -c.offset) << c.zone;
        EXPECT_EQ(event->getAdjustAmount(false), c.offset) << c.zone;
    }
}

TEST_F(TimeEvents, OccurrencesOfTimesOfDay) {
    auto at = [](int day, int hour, int minute, int second = 0) {
        return WKTimeInstance::makeTime(day, hour, minute, second);
    };
    const int monday = kMondayKey;
    const int tuesday = kMondayKey + 1;
    bool updated = false;

    // One time of day, 09:00.
    WKTimeInstance nine;
    nine.fromString("every:9:0%10@ann");
    EXPECT_FALSE(nine.checkAndUpdate(at(monday, 8, 59), 859, monday, true, updated));
    EXPECT_EQ(nine.getNextEvent(), at(monday, 9, 0));
    EXPECT_TRUE(nine.checkAndUpdate(at(monday, 9, 0), 900, monday, true, updated));
    EXPECT_EQ(nine.getNextEvent(), at(tuesday, 9, 0));
    EXPECT_FALSE(nine.checkAndUpdate(at(monday, 9, 0, 30), 900, monday, true, updated));
    EXPECT_EQ(nine.getNumOccurrence(), 1);
    // A counted occurrence is not published again by a first evaluation
    // inside its window.
    nine.resetNextEvent();
    EXPECT_FALSE(nine.checkAndUpdate(at(monday, 9, 5), 905, monday, true, updated));

    // 9 and 17 at noon: the window of 09:00 ends by 17:00 whatever its length.
    // (Its 09:00 is published first, so that a later first evaluation keeps
    // what is left of the window instead of publishing it.)
    WKTimeInstance twice;
    twice.fromString("every:9,17:0%600@ann");
    EXPECT_TRUE(twice.checkAndUpdate(at(monday, 9, 0), 900, monday, true, updated));
    twice.resetNextEvent();
    EXPECT_FALSE(twice.checkAndUpdate(at(monday, 12, 0), 1200, monday, true, updated));
    EXPECT_EQ(twice.getLastEvent(), at(monday, 9, 0));
    EXPECT_EQ(twice.getNextEvent(), at(monday, 17, 0));
    EXPECT_EQ(twice.getRemainDuration(), 5 * 3600);

    // 9 and 17 times 0 and 30: four times a day.
    const struct {
        int hhmm;
        int64_t last;
        int64_t next;
    } quarters[] = {
        {910, at(monday, 9, 0), at(monday, 9, 30)},
        {940, at(monday, 9, 30), at(monday, 17, 0)},
        {1710, at(monday, 17, 0), at(monday, 17, 30)},
        {1740, at(monday, 17, 30), at(tuesday, 9, 0)},
    };
    for (const auto& q : quarters) {
        WKTimeInstance four;
        four.fromString("every:9,17:0,30%1@ann");
        four.checkAndUpdate(at(monday, q.hhmm / 100, q.hhmm % 100), q.hhmm, monday, false, updated);
        EXPECT_EQ(four.getLastEvent(), q.last) << q.hhmm;
        EXPECT_EQ(four.getNextEvent(), q.next) << q.hhmm;
    }

    // At most two occurrences.
    WKTimeInstance limited;
    limited.fromString("every:9:0%10#2@ann");
    EXPECT_EQ(limited.getMaxOccurrence(), 2);
    for (int day = 0; day < 2; ++day) {
        limited.checkAndUpdate(at(monday + day, 8, 59), 859, monday + day, true, updated);
        EXPECT_TRUE(
            limited.checkAndUpdate(at(monday + day, 9, 0), 900, monday + day, true, updated));
    }
    EXPECT_FALSE(limited.checkAndUpdate(at(monday + 2, 9, 0), 900, monday + 2, true, updated));
    EXPECT_EQ(limited.getNextEvent(), -1);
}

TEST_F(TimeEvents, TimeEventTexts) {
    ASSERT_EQ(addCalendar("every", "*", "UNKNOWN", "root"), "0");
    WKTimeInstance plain;
    plain.fromString("every:9:0");
    EXPECT_EQ(plain.getUser(), "UNKNOWN");
    EXPECT_EQ(plain.getCalendarId(), "every_____3@UNKNOWN");
    WKTimeInstance middle;
    middle.fromString("every:9:0@lost@ann");
    EXPECT_EQ(middle.toString(), "every:9:0@ann");

    const struct {
        const char* text;
        int code;
        int nested;
    } refused[] = {
        {"x@", 18, 0},
        {"@ann", 18, 0},
        {"every:9:0%0@ann", 18, 18020},
        {"every@ann", 18, 18001},
        {":9:0@ann", 18, 18001},
        {"every:25:0@ann", 18, 18020},
        {"nosuch:9:0@ann", 18, 18003},
        // Zones ICU does not know, which would otherwise run on the daemon's clock.
        {"every:9:0+Mars/Olympus_Mons@ann", 18, 18021},
        {"every:9:0+GMT+99:00@ann", 18, 18021},
        {"every:9:0+@ann", 18, 18021},
        {"every:9:0+../../../../etc/passwd@ann", 18, 18021},
        {"every:9:0+/usr/share/zoneinfo/UTC@ann", 18, 18021},
    };
    WKCalendarGenerator generator;
    for (const auto& r : refused) {
        try {
            generator.parseEvent(r.text);
            ADD_FAILURE() << r.text << " was accepted";
        } catch (const WKCommonException& e) {
            EXPECT_EQ(e.getCode(), r.code) << r.text;
            std::list<WKException> nested = e.getNested();
            EXPECT_EQ(nested.empty() ? 0 : nested.front().getCode(), r.nested) << r.text;
        }
    }
    const std::string longZone = "every:9:0+" + std::string(5000, 'Z') + "@ann";
    EXPECT_EQ(codeOf([&] { generator.parseEvent(longZone); }), 18);
    WKTimeInstance longOne;
    try {
        longOne.fromString(longZone);
        ADD_FAILURE() << "a 5,000-character zone was accepted";
    } catch (const WKCalendarException& e) {
        EXPECT_EQ(e.getCode(), 18021);
        // The refusal names the text and its zone, each cut short.
        ASSERT_EQ(e.getParameters().size(), 2u);
        EXPECT_LT(e.getParameters().front().size(), 200u);
        EXPECT_LT(e.getParameters().back().size(), 200u);
    }
    // Zones ICU knows, its own offset forms and the daemon's zone are taken.
    for (const char* zone : {"Australia/Lord_Howe", "GMT+05:30", "Etc/GMT+5", "UTC", "Server"}) {
        WKTimeInstance known;
        known.fromString(std::string("every:9:0+") + zone + "@ann");
        EXPECT_EQ(known.getTimeZone(), zone);
    }
    // Directly, the calendar layer's own exceptions.
    WKTimeInstance zero;
    EXPECT_EQ(codeOf([&] { zero.fromString("every:9:0%0@ann"); }), 18020);
    // Another generator's definition is refused with both names.
    try {
        generator.registerEvent(Ref<WKEventDef>(new WKVariableEventDef()));
        ADD_FAILURE() << "a variable definition was registered";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 20);
        EXPECT_EQ(e.getParameters(), (Texts{"variable", "CalendarTime_v1"}));
    }
    EXPECT_EQ(WKTimeEventManager::getTimeEventManager()->size(), 0u);
}

TEST_F(TimeEvents, DefinitionsTheirEventsAndArchives) {
    Ref<WKCalendarEventDef> one = definition("every:9:0%5@ann");
    Ref<WKCalendarEventDef> two = definition("every:9:0%5@ann");
    EXPECT_FALSE(one->equals(two.get()));
    EXPECT_TRUE(one->matches(two.get()));
    EXPECT_TRUE(two->matches(one.get()));
    Ref<WKCalendarEventDef> zoned = definition("every:9:0%5+Asia/Tokyo@ann");
    EXPECT_TRUE(one->matches(zoned.get()));
    EXPECT_FALSE(zoned->matches(one.get()));
    EXPECT_EQ(one->getDescription(), "Time event every@ann:9:0%5");
    EXPECT_EQ(one->getAttribute("CalExpr"), "*");

    // Valid while the window lasts, or for good when completed by hand.
    m_clock.set(kMonday + 9 * 3600);
    Ref<WKEvent> event = one->checkEvent(kMonday + 9 * 3600, true);
    ASSERT_NE(event, nullptr);
    int64_t end = one->getLastEventServerTime() + one->getDuration();
    m_clock.set(end);
    EXPECT_TRUE(event->isValid());
    m_clock.set(end + 1);
    EXPECT_FALSE(event->isValid());
    event->setProperty("CompletedManually", "Yes");
    EXPECT_TRUE(event->isValid());

    // A last occurrence before the submission is not shown.
    Ref<WKCalendarEventDef> late = definition("every:9:0%5@ann");
    late->setAttribute("SubmissionTime", std::to_string(kMonday + 10 * 3600));
    late->checkEvent(kMonday + 12 * 3600, false);
    EXPECT_EQ(late->getAttribute("LastTimeEvent"), "null");
    EXPECT_NE(late->getAttribute("NextTimeEvent"), "null");
    one->checkEvent(kMonday + 12 * 3600, false);
    EXPECT_NE(one->getAttribute("LastTimeEvent"), "null");

    // Round trip through an archive.
    std::string path = m_work.file("def.archive");
    {
        WKArchive ar(path, WKArchive::WRITE);
        one->WriteObject(ar);
        ar.close();
    }
    Ref<WKCalendarEventDef> back = new WKCalendarEventDef();
    {
        WKArchive ar(path, WKArchive::READ);
        back->ReadObject(ar);
    }
    EXPECT_EQ(back->getTag(), one->getTag());
    EXPECT_TRUE(back->equals(one.get()));
    EXPECT_EQ(back->getTimeInstance().toString(), "every:9:0%5@ann");
    EXPECT_EQ(back->getLastEvent(), one->getLastEvent());
    EXPECT_EQ(back->getNextEvent(), one->getNextEvent());
    EXPECT_EQ(back->getAttribute("CalExpr"), "*");
    EXPECT_GT(WKCalendarEventDef::newTag(), one->getTag());

    // Damaged archives, each refused with its code.
    std::string text = readFile(path);
    const struct {
        const char* from;
        const char* to;
        int code;
    } damaged[] = {
        {"<WKCalendarEventDef>", "<WKCalendarEventDeX>", 6054},
        {"</WKCalendarEventDef>", "</WKCalendarEventDeX>", 6055},
        {"<WKTimeInstance>", "<WKTimeInstanceX", 6049},
        {"</WKTimeInstance>", "</WKTimeInstanceX", 6050},
    };
    for (const auto& d : damaged) {
        std::string changed = text;
        size_t at = changed.find(d.from);
        ASSERT_NE(at, std::string::npos) << d.from;
        changed.replace(at, strlen(d.from), d.to);
        writeFile(path, changed);
        Ref<WKCalendarEventDef> broken = new WKCalendarEventDef();
        EXPECT_EQ(codeOf([&] {
                      WKArchive ar(path, WKArchive::READ);
                      broken->ReadObject(ar);
                  }),
                  d.code)
            << d.from;
    }
}

TEST_F(TimeEvents, TheManagerSleepsUntilTheEarliestOccurrence) {
    LogCapture log;
    withSwitchboard();
    // 00:00:00: nothing due before 00:01.
    m_clock.set(kMonday - 30);
    WKTimeEventManager::init();
    WKTimeEventManager::startThread();
    WKTimeEventManager* manager = WKTimeEventManager::getTimeEventManager();
    ASSERT_TRUE(eventually([&] { return manager->getCurrentWait() == 31536000; }));
    manager->registerEvent(definition("every:0:1%1@ann"));
    ASSERT_TRUE(eventually([&] { return manager->getCurrentWait() == 60; }));
    EXPECT_EQ(manager->getWakeCount(), 1);
    // The cleanup wakes the thread and returns once it has ended, its closing
    // line written: nothing of the manager logs after it (the thread may
    // still hold the last reference while the daemon's shutdown goes on).
    WKTimeEventManager::cleanup();
    EXPECT_FALSE(WKTimeEventManager::exists());
    const std::string text = log.text();
    const size_t done = text.find("WKTimeEventManager::~WKTimeEventManager() Done sending");
    const size_t ended = text.find("WKTimeEventManager::~WKTimeEventManager() Ended.");
    ASSERT_NE(done, std::string::npos) << text;
    ASSERT_NE(ended, std::string::npos) << text;
    EXPECT_LT(done, ended);
}

TEST_F(TimeEvents, RegistrationsWakesAndSubscriberCounts) {
    withSwitchboard();
    m_clock.set(kMonday - 30);
    WKTimeEventManager::init();
    WKTimeEventManager* manager = WKTimeEventManager::getTimeEventManager();
    // The thread is not running: the wake-up stays pending.
    manager->registerEvent(definition("every:0:2%1@ann"));
    EXPECT_EQ(manager->getWakeCount(), 1);
    EXPECT_EQ(manager->getNewNextTime(), kMonday - 30 + 120);
    manager->registerEvent(definition("every:0:3%1@ann"));
    EXPECT_EQ(manager->getNewNextTime(), kMonday - 30 + 120);
    manager->registerEvent(definition("every:0:1%1@ann"));
    EXPECT_EQ(manager->getNewNextTime(), kMonday - 30 + 60);
    EXPECT_EQ(manager->getWakeCount(), 1);
    // Measured from the start of the last pass.
    manager->runPass();
    EXPECT_EQ(manager->getNextTime(), 60);

    Ref<WKCalendarEventDef> twice = definition("every:0:5%1@ann");
    manager->registerEvent(twice);
    manager->registerEvent(twice);
    EXPECT_EQ(manager->getSubscriberCount(twice->getTag()), 2);
    manager->unregisterEvent(twice);
    EXPECT_EQ(manager->getSubscriberCount(twice->getTag()), 1);
    manager->unregisterEvent(twice);
    EXPECT_EQ(manager->getSubscriberCount(twice->getTag()), 0);
    EXPECT_EQ(codeOf([&] { manager->unregisterEvent(twice); }), 21);

    // A calendar with no further day: dropped after as many passes as it
    // has registrations.
    ASSERT_EQ(addCalendar("once", "(2024/1/15)", "ann", "ann"), "0");
    Ref<WKCalendarEventDef> once = definition("once:0:1%1@ann");
    manager->registerEvent(once);
    manager->registerEvent(once);
    m_clock.set(kMonday + 90);
    manager->runPass();
    EXPECT_FALSE(once->hasNextEvent());
    EXPECT_EQ(once->getAttribute("NextTimeEvent"), "null");
    EXPECT_EQ(manager->getSubscriberCount(once->getTag()), 2);
    manager->runPass();
    EXPECT_EQ(manager->getSubscriberCount(once->getTag()), 1);
    manager->runPass();
    EXPECT_EQ(manager->getSubscriberCount(once->getTag()), 0);
    // Its 00:01 had passed when the clock moved to 00:02: never published.
    Texts seen = published();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "once:0:1%1@ann"), 0);
}

namespace {

class Recorded final : public WKSnapshotable {
  public:
    std::string getName() const override { return "recorded"; }
    void doPrepare() override { ++prepared; }
    void doCommit() override {}
    void doAbort() override {}
    std::atomic<int> prepared{0};
};

}  // namespace

TEST_F(TimeEvents, TheSnapshotScheduleFollowsItsTimeEvents) {
    m_work.write("calendar/Daily_____0@Sys",
                 readFile(std::string(WK_SOURCE_DIR) + "/resources/calendar/Daily_____0@Sys"));
    restart();
    withSwitchboard();
    WKPeriodicManager::init();
    Recorded component;
    WKEventGeneratorBase::registerEventGenerator("CalendarTime_v1", new WKCalendarGenerator());
    auto* schedule = new WKCalendarSnapshotSchedule();
    WKSnapshotService::setSchedule(std::unique_ptr<WKSnapshotSchedule>(schedule));
    WKSnapshotService* service = WKSnapshotService::getSnapshotService();

    // Sunday 23:59: the first snapshot time is a minute away.
    m_clock.set(kMonday - 90);
    service->startup();
    auto subscriptions = schedule->getSubscriptions();
    ASSERT_EQ(subscriptions.size(), 1u);
    std::string text;
    subscriptions.front().second->getDefinition(text);
    EXPECT_EQ(text, "Daily:0:0%30@Sys");
    EXPECT_GT(subscriptions.front().first, 0);

    // At 00:00:30 a pass publishes the time event and a snapshot is taken.
    m_clock.set(kMonday);
    WKTimeEventManager::getTimeEventManager()->runPass();
    ASSERT_TRUE(eventually([&] { return component.prepared.load() == 1; }));
    ASSERT_TRUE(eventually([] {
        return WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_RUNNING;
    }));
    // In recovery, during a snapshot and at shutdown none is taken.
    int day = 1;
    for (int state :
         {WKSnapshotService::STATE_SYSTEM_RECOVERY, WKSnapshotService::STATE_SYSTEM_SNAPSHOT,
          WKSnapshotService::STATE_SYSTEM_SHUTDOWN}) {
        WKSnapshotService::setSystemState(state);
        m_clock.set(kMonday + 86400 * day++);
        WKTimeEventManager::getTimeEventManager()->runPass();
        WKEventService::getEventService()->waitUntilQueueIsEmpty();
        EXPECT_EQ(component.prepared.load(), 1) << state;
    }
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    schedule->unsubscribeAndunregister();
    EXPECT_EQ(WKTimeEventManager::getTimeEventManager()->size(), 0u);

    // Two tokens give two definitions and two subscriptions.
    service->parseAndSubscribe("Daily@Sys:0:0%30,Daily@Sys:12:0%30");
    EXPECT_EQ(schedule->getSubscriptions().size(), 2u);
    EXPECT_EQ(WKTimeEventManager::getTimeEventManager()->size(), 2u);
    schedule->unsubscribeAndunregister();
    // The subscription published today's time, which queued a snapshot on the
    // general pool: it must end before the component it prepares goes.
    WKEventService::getEventService()->waitUntilQueueIsEmpty();
    ThreadPool::cleanupThreadPool();
    WKEventGeneratorBase::cleanupAll();
    WKPeriodicManager::destroy();
}

namespace {

// A time instance archive as an older daemon wrote it: no zone, no id and
// none of the occurrence counts; before 5.4 one more long before the last.
std::string olderInstance(const char* version, const std::string& expression,
                          const std::string& calendar, bool extraLong) {
    auto text = [](const std::string& value) {
        return std::to_string(value.size()) + "\n" + value + "\n";
    };
    return std::string("#") + version + " 0     \n" + text("<WKTimeInstance>") + text(expression) +
           text(calendar) + text("ann") + "2\n300\n1705309200\n1705395600\n0\n" +
           (extraLong ? "0\n" : "") + "0\n" + text("</WKTimeInstance>");
}

}  // namespace

TEST_F(TimeEvents, OlderArchivesAndDamagedEventRecords) {
    const struct {
        const char* version;
        bool extraLong;
    } forms[] = {{"7.000000", false}, {"5.300000", true}};
    for (const auto& form : forms) {
        std::string path = m_work.write(
            "old.archive", olderInstance(form.version, "every:9:0%5", "every", form.extraLong));
        WKTimeInstance instance;
        WKArchive ar(path, WKArchive::READ);
        ar >> instance;
        EXPECT_EQ(instance.toString(), "every:9:0%5@ann") << form.version;
        EXPECT_EQ(instance.getCalendarId(), "every_____1@ann") << form.version;
        EXPECT_EQ(instance.getDuration(), 300);
        EXPECT_EQ(instance.getNextEvent(), 1705395600);
    }
    // A calendar that no longer exists.
    std::string path =
        m_work.write("gone.archive", olderInstance("7.000000", "gone:9:0%5", "gone", false));
    WKTimeInstance gone;
    EXPECT_EQ(codeOf([&] {
                  WKArchive ar(path, WKArchive::READ);
                  ar >> gone;
              }),
              6051);

    // The event's own record around the event base.
    Ref<WKCalendarEventDef> one = definition("every:9:0%5@ann");
    Ref<WKEvent> event = one->createEvent();
    path = m_work.file("event.archive");
    {
        WKArchive ar(path, WKArchive::WRITE);
        event->WriteObject(ar);
        ar.close();
    }
    std::string text = readFile(path);
    const struct {
        const char* from;
        const char* to;
        int code;
    } damaged[] = {{"<WKCalendarEvent>", "<WKCalendarEvenX>", 6052},
                   {"</WKCalendarEvent>", "</WKCalendarEvenX>", 6053}};
    for (const auto& d : damaged) {
        std::string changed = text;
        size_t at = changed.find(d.from);
        ASSERT_NE(at, std::string::npos) << d.from;
        changed.replace(at, strlen(d.from), d.to);
        writeFile(path, changed);
        Ref<WKCalendarEvent> broken = new WKCalendarEvent();
        EXPECT_EQ(codeOf([&] {
                      WKArchive ar(path, WKArchive::READ);
                      broken->ReadObject(ar);
                  }),
                  d.code)
            << d.from;
    }
}

TEST_F(TimeEvents, TheFiscalYearMonthComesFromTheConfiguration) {
    const struct {
        const char* value;
        int month;
    } cases[] = {{"4", 4}, {"0", 0}, {"12", 12}, {"13", 7}, {"-1", 7}, {"abc", 7}, {"", 7}};
    for (const auto& c : cases) {
        WKCfgMgr::getCfgMgr()->setParam("QN_FY_MONTH", c.value);
        WKTimeEventManager::init();
        EXPECT_EQ(getCalFyMonth(), c.month) << c.value;
        WKTimeEventManager::cleanup();
    }
}
