#include "event/WKEventService.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/LockRank.h"
#include "common/Mutex.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "daemon/WKGenericDaemon.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKGenFilter.h"
#include "flow/WKEventGeneratorBase.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"
#include "support/event/EventTestSupport.h"

using eventtest::IdleGenerator;
using eventtest::jobEvent;
using eventtest::mark;
using eventtest::OtherEvent;
using eventtest::Recorder;
using eventtest::TestJobDef;
using eventtest::TestJobEvent;

namespace {

const WKRuntimeClass* const kJob = &TestJobEvent::runtimeClass;
const WKRuntimeClass* const kOther = &OtherEvent::runtimeClass;

// The real switchboard with its workers, its event log in a temporary work
// directory.
class Switchboard : public ::testing::Test {
  protected:
    void SetUp() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    }
    void TearDown() override {
        WKEventService::cleanup();
        WKEventGeneratorBase::cleanupAll();
    }
    void start(int workers) {
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", std::to_string(workers));
        WKEventService::init();
    }
    static WKEventService* board() { return WKEventService::getEventService(); }
    static int subscribe(const Ref<Recorder>& who, const WKRuntimeClass* eventClass = kJob,
                         const Ref<WKFilter>& filter = Ref<WKFilter>()) {
        return board()->subscribe(eventClass, filter, Ref<WKSubscriber>(who));
    }
    static Ref<WKFilter> itemFilter(const std::string& item) {
        return new WKGenFilter(Ref<WKEventDef>(new TestJobDef(item, "Done")));
    }
    static void drain(const char* what) {
        Watchdog watchdog(what);
        board()->waitUntilQueueIsEmpty();
    }
    std::string logPath() const { return m_work.path() + "/events/qn.events"; }
    int loggedRecords() const {
        std::string text = readFile(logPath());
        int records = 0;
        for (size_t at = text.find("\nE_O_RECORD\n"); at != std::string::npos;
             at = text.find("\nE_O_RECORD\n", at + 1)) {
            ++records;
        }
        return records;
    }

    TempDir m_work;
};

// The numbers of one publisher's events among those received, in arrival order.
std::vector<int> numbersOf(const std::vector<Ref<WKEvent>>& events, int publisher) {
    std::vector<int> numbers;
    for (const Ref<WKEvent>& event : events) {
        if (mark(event, "P") == publisher) {
            numbers.push_back(mark(event, "N"));
        }
    }
    return numbers;
}

// Ordering and isolation under load.

class SwitchboardOrdering : public Switchboard, public ::testing::WithParamInterface<int> {};

TEST_P(SwitchboardOrdering, EachSubscriberGetsExactlyItsEventsInEveryPublishersOrder) {
    constexpr int kPublishers = 4;
    constexpr int kEvents = 2000;
    start(GetParam());
    // Every third event belongs to no instance, to instance 42 or to 43.
    const int64_t instances[] = {0, 42, 43};
    Ref<Recorder> global = new Recorder(0, "global");
    Ref<Recorder> key42 = new Recorder(42, "key42");
    Ref<Recorder> key43 = new Recorder(43, "key43");
    // The global one through a filter that takes every job's Done.
    ASSERT_GT(subscribe(global, kJob, itemFilter("")), 0);
    ASSERT_GT(subscribe(key42), 0);
    ASSERT_GT(subscribe(key43), 0);
    {
        Watchdog watchdog("4 publishers and the delivery of their events");
        std::vector<std::thread> publishers;
        for (int p = 0; p < kPublishers; ++p) {
            publishers.emplace_back([p, &instances] {
                for (int n = 0; n < kEvents; ++n) {
                    board()->publishEvent(
                        jobEvent(std::to_string(instances[n % 3]) + ":job", p, n));
                }
            });
        }
        for (std::thread& t : publishers) {
            t.join();
        }
        board()->waitUntilQueueIsEmpty();
    }
    for (int p = 0; p < kPublishers; ++p) {
        SCOPED_TRACE("publisher " + std::to_string(p));
        std::vector<int> all;
        std::vector<int> of42;
        std::vector<int> of43;
        for (int n = 0; n < kEvents; ++n) {
            all.push_back(n);
            if (n % 3 == 1) {
                of42.push_back(n);
            } else if (n % 3 == 2) {
                of43.push_back(n);
            }
        }
        EXPECT_EQ(numbersOf(global->events(), p), all);
        EXPECT_EQ(numbersOf(key42->events(), p), of42);
        EXPECT_EQ(numbersOf(key43->events(), p), of43);
    }
    for (const Ref<WKEvent>& event : key43->events()) {
        ASSERT_EQ(event->getEventDef()->getInstanceId(), 43);
    }
    EXPECT_EQ(global->overlaps() + key42->overlaps() + key43->overlaps(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, SwitchboardOrdering, ::testing::Values(1, 5, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "Workers";
                         });

// Subscriptions.

class ThrowingKey final : public WKSubscriber {
  public:
    int64_t getSubscriptionKey() const override { throw std::runtime_error("no key"); }
};

TEST_F(Switchboard, SubscriptionIdsCountFromOneAndAFailedSubscribeGivesNone) {
    start(1);
    Ref<Recorder> a = new Recorder();
    EXPECT_EQ(subscribe(a), 1);
    EXPECT_EQ(board()->subscribe(nullptr, Ref<WKFilter>(), Ref<WKSubscriber>(a)), 0);
    EXPECT_EQ(board()->subscribe(kJob, Ref<WKFilter>(), Ref<WKSubscriber>()), 0);
    EXPECT_EQ(board()->subscribe(kJob, Ref<WKFilter>(), Ref<WKSubscriber>(new ThrowingKey())), 0);
    EXPECT_EQ(subscribe(a), 2);
    EXPECT_TRUE(board()->unsubscribe(1));
    EXPECT_FALSE(board()->unsubscribe(1));
    EXPECT_FALSE(board()->unsubscribe(77));
    EXPECT_EQ(subscribe(a), 3) << "ids are never reused";
}

TEST_F(Switchboard, MatchingFollowsTheEventsOwnClassAndGroups) {
    start(2);
    Ref<Recorder> twice = new Recorder(0, "twice");
    Ref<Recorder> base = new Recorder(0, "base");
    Ref<Recorder> other = new Recorder(0, "other");
    Ref<Recorder> build = new Recorder(12, "build");
    ASSERT_GT(subscribe(twice), 0);
    ASSERT_GT(subscribe(twice), 0);
    // A subscription for a base class sees nothing: matching looks up the
    // event's own class.
    ASSERT_GT(subscribe(base, &WKEvent::runtimeClass), 0);
    ASSERT_GT(subscribe(other, kOther), 0);
    ASSERT_GT(subscribe(build, kJob, itemFilter("12:build")), 0);

    board()->publishEvent(jobEvent("12:build", 0, 1));
    board()->publishEvent(jobEvent("12:test", 0, 2));
    board()->publishEvent(jobEvent("13:build", 0, 3));
    drain("three events");

    std::vector<Ref<WKEvent>> got = twice->events();
    ASSERT_EQ(got.size(), 6u);
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(mark(got[i], "N"), static_cast<int>(i / 2) + 1) << "each event twice, in a row";
    }
    EXPECT_EQ(base->count(), 0u);
    EXPECT_EQ(other->count(), 0u);
    ASSERT_EQ(build->count(), 1u);
    EXPECT_EQ(mark(build->events()[0], "N"), 1);
}

TEST_F(Switchboard, AnItemKeepsTheKeyItWasFiledUnder) {
    start(1);
    Ref<Recorder> moving = new Recorder(42, "moving");
    int id = subscribe(moving);
    ASSERT_GT(id, 0);
    moving->setKey(43);
    board()->publishEvent(jobEvent("42:job", 0, 1));
    drain("an event for 42");
    EXPECT_EQ(moving->count(), 1u) << "still filed under 42";
    EXPECT_TRUE(board()->unsubscribe(id));

    ASSERT_GT(subscribe(moving), 0);  // now under 43
    moving->setKey(44);
    EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(moving)));
    std::list<WKEventService::SubItem> left;
    board()->getSubscriptions(Ref<WKSubscriber>(moving), left);
    EXPECT_TRUE(left.empty());
    board()->publishEvent(jobEvent("43:job", 0, 2));
    drain("an event for 43");
    EXPECT_EQ(moving->count(), 1u);
}

// Subscriptions of two subscribers made in turn, and subscribers let go of
// whole, by their subscriptions' ids or at once, then subscribing again: each
// is handed each event once for every subscription it holds, and nothing
// after it is let go of.
TEST_F(Switchboard, SubscribersLetGoOfAndSubscribingAgainGetEachEventOncePerSubscription) {
    start(2);
    for (bool byIds : {true, false}) {
        SCOPED_TRACE(byIds ? "let go of by ids" : "let go of as a subscriber");
        Ref<Recorder> a = new Recorder(0, "a");
        Ref<Recorder> b = new Recorder(0, "b");
        std::vector<int> ofA;
        ofA.push_back(subscribe(a));
        const int ofB = subscribe(b);
        ofA.push_back(subscribe(a));
        ASSERT_GT(ofA[0], 0);
        ASSERT_GT(ofA[1], 0);
        ASSERT_GT(ofB, 0);
        board()->publishEvent(jobEvent("1:job", 0, 1));
        drain("an event for both");
        EXPECT_EQ(a->count(), 2u);
        EXPECT_EQ(b->count(), 1u);

        // The last subscription made was a's: its book goes while the
        // switchboard may still know it as the last one used.
        if (byIds) {
            EXPECT_TRUE(board()->unsubscribe(ofA[0]));
            EXPECT_TRUE(board()->unsubscribe(ofA[1]));
        } else {
            EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(a)));
        }
        std::list<WKEventService::SubItem> left;
        board()->getSubscriptions(Ref<WKSubscriber>(a), left);
        EXPECT_TRUE(left.empty());
        Ref<Recorder> c = new Recorder(0, "c");
        ASSERT_GT(subscribe(c), 0);
        board()->publishEvent(jobEvent("1:job", 0, 2));
        drain("an event after a was let go of");
        EXPECT_EQ(a->count(), 2u);
        EXPECT_EQ(b->count(), 2u);
        EXPECT_EQ(c->count(), 1u);

        ASSERT_GT(subscribe(a), 0);
        board()->publishEvent(jobEvent("1:job", 0, 3));
        drain("an event after a subscribed again");
        EXPECT_EQ(a->count(), 3u);
        EXPECT_EQ(b->count(), 3u);
        EXPECT_EQ(c->count(), 2u);
        for (const Ref<Recorder>& who : {a, b, c}) {
            EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(who)));
        }
    }
}

// Filters that change the switchboard while it matches.

// Runs the test's action and answers whether the event goes through.
class ActionFilter final : public WKFilter {
  public:
    using Action = std::function<bool(const Ref<WKEvent>&)>;
    explicit ActionFilter(Action action) : m_action(std::move(action)) {}
    bool match(const Ref<WKEvent>& event) override { return m_action(event); }
    Ref<WKEventDef> getEventDef() const override { return Ref<WKEventDef>(); }

  private:
    Action m_action;
};

TEST_F(Switchboard, FiltersThatSubscribePublishAndUnsubscribeInsidePublishFinish) {
    start(5);
    constexpr int kPublishers = 4;
    constexpr int kEvents = 300;
    Ref<Recorder> target = new Recorder(0, "target");
    Ref<Recorder> side = new Recorder(0, "side");
    // Subscribes the side recorder, publishes to it from inside the match (a
    // nested publish), and then unsubscribes again, which needs the lock
    // upgraded after the nested publish has let go of its own hold.
    Ref<WKFilter> busy = new ActionFilter([&side](const Ref<WKEvent>&) {
        int id = subscribe(side, kOther);
        board()->publishEvent(Ref<WKEvent>(new OtherEvent(Ref<WKEventDef>())));
        EXPECT_TRUE(board()->unsubscribe(id));
        return true;
    });
    ASSERT_GT(subscribe(target, kJob, busy), 0);
    {
        Watchdog watchdog("publishers whose filter changes the switchboard");
        std::vector<std::thread> publishers;
        for (int p = 0; p < kPublishers; ++p) {
            publishers.emplace_back([p] {
                for (int n = 0; n < kEvents; ++n) {
                    board()->publishEvent(jobEvent("0:job", p, n));
                }
            });
        }
        for (std::thread& t : publishers) {
            t.join();
        }
        board()->waitUntilQueueIsEmpty();
    }
    EXPECT_EQ(target->count(), static_cast<size_t>(kPublishers * kEvents));
    EXPECT_GE(side->count(), static_cast<size_t>(kPublishers * kEvents));
    std::list<WKEventService::SubItem> left;
    board()->getSubscriptions(Ref<WKSubscriber>(side), left);
    EXPECT_TRUE(left.empty());
}

TEST_F(Switchboard, AFilterMayRemoveItsOwnSubscriptionWhileItIsAsked) {
    start(1);
    Ref<Recorder> leaving = new Recorder(0, "leaving");
    Ref<Recorder> after = new Recorder(0, "after");
    int leavingId = 0;
    // The subscription holds the only reference to the filter.
    leavingId = subscribe(leaving, kJob, Ref<WKFilter>(new ActionFilter([&](const Ref<WKEvent>&) {
                              EXPECT_TRUE(board()->unsubscribe(leavingId));
                              return true;
                          })));
    ASSERT_GT(subscribe(after), 0);
    board()->publishEvent(jobEvent("0:job"));
    drain("one event");
    EXPECT_EQ(leaving->count(), 0u) << "its subscription was gone before the match was made";
    EXPECT_EQ(after->count(), 1u);
}

// One thread is inside a filter, the only holder of it being its
// subscription, when a filter on another thread takes that subscription out.
// The filter it is inside stays whole until it returns (a use after free
// shows under the address sanitizer), and the walk it belongs to goes on.
TEST_F(Switchboard, ASubscriptionTakenOutByAnotherThreadWhileItsFilterIsAskedStaysWhole) {
    start(2);
    for (int round = 0; round < 10; ++round) {
        Ref<Recorder> asked = new Recorder(0, "asked");
        Ref<Recorder> remover = new Recorder(0, "remover");
        Ref<Recorder> side = new Recorder(0, "side");
        Ref<Recorder> after = new Recorder(0, "after");
        std::atomic<bool> inside{false};
        std::atomic<bool> removed{false};
        std::atomic<int> askedId{0};
        // Changes the switchboard until the other thread's removal is done:
        // each change lets go of its hold for a moment, the removal's chance.
        askedId = subscribe(
            asked, kJob,
            Ref<WKFilter>(new ActionFilter([&, text = std::string("whole")](const Ref<WKEvent>&) {
                inside = true;
                EXPECT_TRUE(eventually([&] {
                    EXPECT_TRUE(board()->unsubscribe(subscribe(side)));
                    return removed.load();
                }));
                return text == "whole";
            })));
        ASSERT_GT(askedId.load(), 0);
        ASSERT_GT(subscribe(after), 0);
        ASSERT_GT(
            subscribe(remover, kOther, Ref<WKFilter>(new ActionFilter([&](const Ref<WKEvent>&) {
                          EXPECT_TRUE(eventually([&] { return inside.load(); }));
                          EXPECT_TRUE(board()->unsubscribe(askedId.load()));
                          removed = true;
                          return false;
                      }))),
            0);
        {
            Watchdog watchdog("a filter taken out while another thread asks it");
            std::thread other(
                [] { board()->publishEvent(Ref<WKEvent>(new OtherEvent(Ref<WKEventDef>()))); });
            board()->publishEvent(jobEvent("0:job", 0, round));
            other.join();
            board()->waitUntilQueueIsEmpty();
        }
        EXPECT_EQ(asked->count(), 0u) << "its subscription went before the match was made";
        EXPECT_EQ(after->count(), 1u) << "the walk went on after the filter it was inside";
        EXPECT_EQ(remover->count(), 0u);
        EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(after)));
        EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(remover)));
    }
}

TEST_F(Switchboard, EventsForAJustUnsubscribedSubscriberAreDroppedNotQueued) {
    start(1);
    Ref<Recorder> gone = new Recorder(0, "gone");
    Ref<Recorder> remover = new Recorder(0, "remover");
    // The first subscription matches; the second one's filter, asked later in
    // the same publish, unsubscribes the first subscriber as a whole.
    ASSERT_GT(subscribe(gone), 0);
    ASSERT_GT(subscribe(remover, kJob, Ref<WKFilter>(new ActionFilter([&](const Ref<WKEvent>&) {
                            board()->unsubscribe(Ref<WKSubscriber>(gone));
                            return true;
                        }))),
              0);
    board()->publishEvent(jobEvent("0:job"));
    drain("one event");
    EXPECT_EQ(gone->count(), 0u);
    EXPECT_EQ(remover->count(), 1u);
    // Nothing was left behind for it either.
    board()->publishEvent(jobEvent("0:job"));
    drain("a second event");
    EXPECT_EQ(gone->count(), 0u);
}

TEST_F(Switchboard, SubscribersTakenTogetherGetNothingMoreAndTheirQueuedEventsAreDropped) {
    start(1);
    // The first's handler holds the one worker, so that the others' events
    // wait in their queues when they are taken.
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    Ref<Recorder> holder = new Recorder(0, "holder");
    holder->setAction([&](Recorder&, WKEvent*) {
        entered = true;
        eventually([&] { return release.load(); });
    });
    Ref<Recorder> queued = new Recorder(7, "queued");
    Ref<Recorder> twice = new Recorder(7, "twice");
    Ref<Recorder> never = new Recorder(7, "never subscribed");
    Ref<Recorder> stays = new Recorder(7, "stays");
    ASSERT_GT(subscribe(holder), 0);
    for (const Ref<Recorder>& who : {queued, twice, twice, stays}) {
        ASSERT_GT(subscribe(who), 0);
    }
    board()->publishEvent(jobEvent("0:job"));
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    board()->publishEvent(jobEvent("7:job"));
    const std::vector<Ref<WKSubscriber>> leaving = {
        Ref<WKSubscriber>(holder), Ref<WKSubscriber>(queued), Ref<WKSubscriber>(twice),
        Ref<WKSubscriber>(never), Ref<WKSubscriber>()};
    // The one without a subscription and the empty one count as none.
    EXPECT_EQ(board()->unsubscribe(leaving), 3u);
    release = true;
    drain("the held delivery");
    EXPECT_EQ(holder->count(), 1u);
    EXPECT_EQ(queued->count(), 0u);
    EXPECT_EQ(twice->count(), 0u);
    EXPECT_EQ(stays->count(), 1u);
    board()->publishEvent(jobEvent("0:job"));
    board()->publishEvent(jobEvent("7:job"));
    drain("events after the leave");
    EXPECT_EQ(holder->count(), 1u);
    EXPECT_EQ(queued->count(), 0u);
    EXPECT_EQ(twice->count(), 0u);
    EXPECT_EQ(never->count(), 0u);
    EXPECT_EQ(stays->count(), 2u);
    // Nothing of theirs is left to take.
    EXPECT_EQ(board()->unsubscribe(leaving), 0u);
    EXPECT_FALSE(board()->unsubscribe(Ref<WKSubscriber>(queued)));
}

// Handlers that use the switchboard.

class SwitchboardMidBatch : public Switchboard, public ::testing::WithParamInterface<int64_t> {};

TEST_P(SwitchboardMidBatch, AHandlerThatUnsubscribesItselfDropsWhatIsQueuedBehind) {
    start(1);
    const int64_t key = GetParam();
    const std::string item = std::to_string(key) + ":job";
    std::atomic<bool> entered{false};
    std::atomic<bool> release{false};
    Ref<Recorder> quitter = new Recorder(key, "quitter");
    quitter->setAction([&](Recorder& self, WKEvent*) {
        if (entered.exchange(true)) {
            return;
        }
        eventually([&] { return release.load(); });
        EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(&self)));
    });
    ASSERT_GT(subscribe(quitter), 0);
    board()->publishEvent(jobEvent(item, 0, 0));
    ASSERT_TRUE(eventually([&] { return entered.load(); }));
    // These wait in the queue behind the batch in hand.
    for (int n = 1; n <= 10; ++n) {
        board()->publishEvent(jobEvent(item, 0, n));
    }
    release = true;
    drain("a queue whose subscriber left mid-batch");
    EXPECT_EQ(quitter->count(), 1u);
    board()->publishEvent(jobEvent(item, 0, 11));
    drain("an event for nobody");
    EXPECT_EQ(quitter->count(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Keys, SwitchboardMidBatch, ::testing::Values(0, 7),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return info.param == 0 ? std::string("Global")
                                                    : std::string("Instance");
                         });

TEST_F(Switchboard, HandlersPublishAndSubscribeFromInsideDelivery) {
    start(5);
    constexpr int kChain = 200;
    Ref<Recorder> starter = new Recorder(0, "starter");
    std::vector<Ref<Recorder>> joined;
    std::mutex joinedLock;
    // Each delivery subscribes a new recorder for the next link and publishes it.
    starter->setAction([&](Recorder&, WKEvent* event) {
        int n = std::stoi(event->getProperty("N"));
        if (n >= kChain) {
            return;
        }
        Ref<Recorder> next = new Recorder(0, "link");
        {
            std::lock_guard<std::mutex> lock(joinedLock);
            joined.push_back(next);
        }
        std::string item = "0:link" + std::to_string(n + 1);
        EXPECT_GT(subscribe(next, kJob, itemFilter(item)), 0);
        board()->publishEvent(jobEvent(item, 0, n + 1));
    });
    ASSERT_GT(subscribe(starter), 0);
    {
        Watchdog watchdog("a chain of handlers that subscribe and publish");
        board()->publishEvent(jobEvent("0:link0", 0, 0));
        ASSERT_TRUE(eventually([&] { return starter->count() == kChain + 1; }));
        board()->waitUntilQueueIsEmpty();
    }
    std::lock_guard<std::mutex> lock(joinedLock);
    ASSERT_EQ(joined.size(), static_cast<size_t>(kChain));
    for (const Ref<Recorder>& link : joined) {
        EXPECT_EQ(link->count(), 1u);
    }
}

// The daemon's handlers start programs (a job's submission, a notification)
// and change the subscriber table on the switchboard's workers while other
// threads change it and publish. Each link of the chain starts a program,
// then subscribes the next link and takes its own subscription out; the test's
// thread meanwhile subscribes, publishes to and takes out recorders of its own.
TEST_F(Switchboard, HandlersThatStartProgramsChangeTheTableWhileAnotherThreadChangesIt) {
    start(4);
    constexpr int kChain = 60;
    std::mutex linksLock;
    std::vector<Ref<Recorder>> links;
    std::atomic<int> failedStarts{0};
    std::function<Ref<Recorder>(int)> makeLink = [&](int n) {
        Ref<Recorder> link = new Recorder(0, "link");
        link->setAction([&, n](Recorder& self, WKEvent*) {
            if (startAndReap("/bin/true") != 0) {
                failedStarts.fetch_add(1);
            }
            if (n < kChain) {
                std::string next = "0:link" + std::to_string(n + 1);
                EXPECT_GT(subscribe(makeLink(n + 1), kJob, itemFilter(next)), 0);
                board()->publishEvent(jobEvent(next, 0, n + 1));
            }
            EXPECT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(&self)));
        });
        std::lock_guard<std::mutex> lock(linksLock);
        links.push_back(link);
        return link;
    };
    ASSERT_GT(subscribe(makeLink(0), kJob, itemFilter("0:link0")), 0);
    std::vector<Ref<Recorder>> own;
    {
        Watchdog watchdog("a chain of handlers that start programs", 240);
        board()->publishEvent(jobEvent("0:link0", 0, 0));
        for (int i = 0; i < kChain; ++i) {
            Ref<Recorder> mine = new Recorder(0, "own");
            std::string item = "0:own" + std::to_string(i);
            int id = subscribe(mine, kJob, itemFilter(item));
            ASSERT_GT(id, 0);
            board()->publishEvent(jobEvent(item, 0, i));
            ASSERT_TRUE(eventually([&] { return mine->count() == 1; }));
            EXPECT_TRUE(board()->unsubscribe(id));
            own.push_back(mine);
        }
        ASSERT_TRUE(eventually(
            [&] {
                std::lock_guard<std::mutex> lock(linksLock);
                return links.size() == kChain + 1 && links.back()->count() == 1;
            },
            180));
        board()->waitUntilQueueIsEmpty();
    }
    EXPECT_EQ(failedStarts.load(), 0);
    std::lock_guard<std::mutex> lock(linksLock);
    for (const Ref<Recorder>& link : links) {
        EXPECT_EQ(link->count(), 1u);
    }
    for (const Ref<Recorder>& mine : own) {
        EXPECT_EQ(mine->count(), 1u);
    }
}

// An event counts as delivered only once its worker has let go of it: whoever
// waits for the queue to drain may then end what the event's last release
// still reaches (a calendar's cache). The events of one batch reach a keyed
// subscriber one after another, and each delivery finds the one before it
// held by the test and the recorder alone.
TEST_F(Switchboard, AnEventCountsAsDeliveredOnlyOnceItsWorkerHasLetItGo) {
    start(1);
    constexpr int kEvents = 50;
    std::vector<Ref<WKEvent>> events;
    std::list<Ref<WKEvent>> published;
    for (int i = 0; i < kEvents; ++i) {
        events.push_back(jobEvent("9:job", 0, i));
        published.push_back(events.back());
    }
    std::atomic<int> stillHeld{0};
    std::atomic<bool> letGo{false};
    Ref<Recorder> keyed = new Recorder(9, "keyed");
    keyed->setAction([&](Recorder&, WKEvent* event) {
        const int n = std::stoi(event->getProperty("N"));
        // The first waits until the list the test published is gone.
        while (n == 0 && !letGo.load()) {
            std::this_thread::yield();
        }
        if (n > 0 && events[n - 1]->getCount() != 2) {
            stillHeld.fetch_add(1);
        }
    });
    ASSERT_GT(subscribe(keyed, kJob, itemFilter("9:job")), 0);
    ASSERT_TRUE(board()->publish(published));
    published.clear();
    letGo.store(true);
    drain("a batch to a keyed subscriber");
    EXPECT_EQ(keyed->count(), static_cast<size_t>(kEvents));
    EXPECT_EQ(stillHeld.load(), 0);
    for (const Ref<WKEvent>& event : events) {
        EXPECT_EQ(event->getCount(), 2);
    }
}

TEST_F(Switchboard, AHandlerThatResubscribesItselfIsNeverEnteredTwiceAtOnce) {
    start(16);
    constexpr int kRounds = 300;
    Ref<Recorder> looping = new Recorder(5, "looping");
    Ref<WKFilter> mine = itemFilter("5:loop");
    // Unsubscribing drops the queue while this very delivery runs; the next
    // event, for the new subscription, must still wait for it to end.
    looping->setAction([&](Recorder& self, WKEvent* event) {
        int n = std::stoi(event->getProperty("N"));
        if (n >= kRounds) {
            return;
        }
        Ref<WKSubscriber> me(&self);
        board()->unsubscribe(me);
        EXPECT_GT(board()->subscribe(kJob, mine, me), 0);
        board()->publishEvent(jobEvent("5:loop", 0, n + 1));
        for (int i = 0; i < 50; ++i) {
            std::this_thread::yield();
        }
    });
    ASSERT_GT(subscribe(looping, kJob, mine), 0);
    {
        Watchdog watchdog("a handler that resubscribes itself", 240);
        board()->publishEvent(jobEvent("5:loop", 0, 0));
        ASSERT_TRUE(eventually([&] { return looping->count() == kRounds + 1; }, 180));
        board()->waitUntilQueueIsEmpty();
    }
    EXPECT_EQ(looping->overlaps(), 0);
}

// A subscriber whose every event leads to the next one for itself (a chain of
// jobs, each ending in its own handler): its worker goes on with what arrives
// meanwhile. Its events keep their order, and another subscriber's event is
// still delivered by another worker while the chain holds one.
TEST_F(Switchboard, ASubscriberThatFeedsItselfKeepsItsOrderAndOthersAreServedMeanwhile) {
    start(5);
    constexpr int kChain = 500;
    constexpr int kOtherAt = 100;
    Ref<Recorder> chain = new Recorder(7, "chain");
    Ref<Recorder> other = new Recorder(8, "other");
    std::atomic<bool> otherSeenDuringChain{false};
    chain->setAction([&](Recorder&, WKEvent* event) {
        const int n = std::stoi(event->getProperty("N"));
        if (n == kOtherAt) {
            board()->publishEvent(jobEvent("8:job", 1, 0));
            // The chain's worker is busy right here: only another can deliver.
            otherSeenDuringChain = eventually([&] { return other->count() == 1; }, 30);
        }
        if (n < kChain) {
            board()->publishEvent(jobEvent("7:job", 0, n + 1));
        }
    });
    ASSERT_GT(subscribe(chain), 0);
    ASSERT_GT(subscribe(other), 0);
    {
        Watchdog watchdog("a subscriber that feeds itself");
        board()->publishEvent(jobEvent("7:job", 0, 0));
        ASSERT_TRUE(eventually([&] { return chain->count() == kChain + 1; }));
        board()->waitUntilQueueIsEmpty();
    }
    std::vector<int> expected;
    for (int n = 0; n <= kChain; ++n) {
        expected.push_back(n);
    }
    EXPECT_EQ(numbersOf(chain->events(), 0), expected);
    EXPECT_TRUE(otherSeenDuringChain);
    EXPECT_EQ(other->count(), 1u);
    EXPECT_EQ(chain->overlaps() + other->overlaps(), 0);
}

TEST_F(Switchboard, AHandlersFailureIsLoggedAndDeliveryGoesOn) {
    LogCapture log;
    start(1);
    Ref<Recorder> failing = new Recorder(0, "failing");
    failing->setAction([](Recorder&, WKEvent* event) {
        if (event->getProperty("N") == "1") {
            throw std::runtime_error("handler broke");
        }
        if (event->getProperty("N") == "2") {
            throw WKEngineException(2002, 3);
        }
    });
    ASSERT_GT(subscribe(failing), 0);
    for (int n = 1; n <= 3; ++n) {
        board()->publishEvent(jobEvent("0:job", 0, n));
    }
    drain("three events, two of them failing");
    EXPECT_EQ(failing->count(), 3u);
    EXPECT_TRUE(log.text().find("handler broke") != std::string::npos);
    EXPECT_TRUE(log.has(7, "WKEventService::_publish: subscriber inform threw WKException"));
}

// Waiting for the queue.

std::atomic<int> g_reports{0};
void countReport(const std::string&) {
    ++g_reports;
}

TEST_F(Switchboard, WaitingFromAWorkerOrUnderAnEngineLockIsReportedNotADeadlock) {
    start(2);
    g_reports = 0;
    LockRank::Handler previous = LockRank::setHandler(&countReport);
    Ref<Recorder> waiter = new Recorder(0, "waiter");
    waiter->setAction([](Recorder&, WKEvent*) { board()->waitUntilQueueIsEmpty(); });
    ASSERT_GT(subscribe(waiter), 0);
    board()->publishEvent(jobEvent("0:job"));
    drain("a handler that waits for the queue");
    EXPECT_EQ(waiter->count(), 1u);
    EXPECT_EQ(g_reports.load(), 1);
    if (LockRank::enabled()) {
        Mutex controller(LockRank::controller(0));
        controller.lock();
        board()->waitUntilQueueIsEmpty();
        controller.unlock();
        EXPECT_EQ(g_reports.load(), 2);
    }
    LockRank::setHandler(previous);
}

TEST_F(Switchboard, NothingIsPublishedWhileTheDaemonShutsDown) {
    start(1);
    Ref<Recorder> r = new Recorder();
    ASSERT_GT(subscribe(r), 0);
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_SHUTDOWN);
    board()->publishEvent(jobEvent("0:job"));
    drain("nothing");
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    EXPECT_EQ(r->count(), 0u);
    // A null event in a list leaves the others alone.
    board()->publish({jobEvent("0:job", 0, 1), Ref<WKEvent>(), jobEvent("0:job", 0, 2)});
    drain("two events around a null one");
    EXPECT_EQ(r->count(), 2u);
}

// Workers.

TEST_F(Switchboard, AWorkerCountBelowOneBecomesFiveAndStopThreadsEndsEveryWorker) {
    LogCapture log;
    int before = threadCount();
    start(0);
    EXPECT_EQ(board()->getWorkerCount(), WKEventService::kDefaultWorkers);
    EXPECT_TRUE(log.text().find("QN_EVENTSWITCH_THREAD_COUNT <0> is below 1") != std::string::npos);
    Ref<Recorder> r = new Recorder();
    ASSERT_GT(subscribe(r), 0);
    board()->publishEvent(jobEvent("0:job"));
    drain("one event");
    EXPECT_EQ(r->count(), 1u);
    int running = threadCount();
    EXPECT_GE(running, before + WKEventService::kDefaultWorkers);
    board()->stopThreads();
    // At most: a thread of the test support that was alive at the count may
    // have ended too.
    EXPECT_TRUE(
        eventually([&] { return threadCount() <= running - WKEventService::kDefaultWorkers; }));
    // No worker is left to deliver, and waiting does not hang.
    board()->publishEvent(jobEvent("0:job"));
    drain("an event nobody delivers");
    EXPECT_EQ(r->count(), 1u);
}

// The event log.

TEST_F(Switchboard, OnlyMatchedEventsOfTheRunningStateAreLoggedAndRecoveryRedeliversThem) {
    start(3);
    Ref<Recorder> a = new Recorder(0, "a");
    Ref<Recorder> b = new Recorder(0, "b");
    ASSERT_GT(subscribe(a), 0);
    ASSERT_GT(subscribe(b), 0);
    board()->publishEvent(jobEvent("0:job", 0, 1));  // created
    board()->setState(WKEventService::STATE_REPLAYING);
    board()->publishEvent(jobEvent("0:job", 0, 2));
    board()->setState(WKEventService::STATE_RUNNING);
    for (int n = 3; n <= 6; ++n) {
        board()->publishEvent(jobEvent("0:job", 0, n));
    }
    // No subscription for this class: not logged.
    board()->publishEvent(
        Ref<WKEvent>(new OtherEvent(Ref<WKEventDef>(new TestJobDef("0:x", "Done")))));
    drain("six events");
    EXPECT_EQ(a->count(), 6u);
    EXPECT_EQ(b->count(), 6u);
    EXPECT_EQ(loggedRecords(), 4) << "each matched event once, whatever its subscribers";

    // A fresh switchboard replays them, without logging them again.
    WKEventService::cleanup();
    WKEventGeneratorBase::registerEventGenerator("vyr",
                                                 Ref<WKEventGeneratorBase>(new IdleGenerator()));
    start(3);
    Ref<Recorder> again = new Recorder(0, "again");
    ASSERT_GT(subscribe(again), 0);
    board()->setState(WKEventService::STATE_REPLAYING);
    board()->recover();
    drain("the replayed events");
    board()->setState(WKEventService::STATE_RUNNING);
    std::vector<int> numbers;
    for (const Ref<WKEvent>& event : again->events()) {
        numbers.push_back(mark(event, "N"));
    }
    EXPECT_EQ(numbers, (std::vector<int>{3, 4, 5, 6}));
    EXPECT_EQ(loggedRecords(), 4);
}

TEST_F(Switchboard, AnUnwritableLogHoldsItsEventsUntilTheyCanBeWrittenAndTheDaemonServesOn) {
    LogCapture log;
    start(1);
    // Even root cannot append to a directory.
    ASSERT_EQ(mkdir(logPath().c_str(), 0755), 0);
    Ref<Recorder> r = new Recorder();
    ASSERT_GT(subscribe(r), 0);
    board()->setState(WKEventService::STATE_RUNNING);
    board()->publishEvent(jobEvent("0:job", 0, 1));
    board()->publishEvent(jobEvent("0:job", 0, 2));
    drain("events that cannot be logged yet");
    EXPECT_EQ(r->count(), 2u);
    EXPECT_FALSE(mydaemon->isStopped());
    EXPECT_FALSE(board()->eventsLogged());
    // The way is free again: the held events reach the log, in order, at
    // the next try.
    ASSERT_EQ(rmdir(logPath().c_str()), 0);
    EXPECT_TRUE(eventually([&] { return board()->eventsLogged(); }, 30));
    EXPECT_EQ(loggedRecords(), 2);
    EXPECT_GE(log.count("events that waited for room are in"), 1);
    EXPECT_FALSE(mydaemon->isStopped());
}

}  // namespace
