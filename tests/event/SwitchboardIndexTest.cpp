// The switchboard files subscriptions under the item name their filter
// demands. These tests hold its deliveries against the plain rule, asked of
// every subscription for every event: the event's class is the subscribed
// one, the subscription is global or of the event's instance, and the filter
// accepts the event. Each subscriber must receive exactly what the rule gives,
// in publication order, whatever the definitions' families and names.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <list>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/WKCfgMgr.h"
#include "daemon/WKSnapshotService.h"
#include "event/WKEventService.h"
#include "event/WKExceptionType.h"
#include "event/WKFlowEvent.h"
#include "event/WKFlowEventDef.h"
#include "event/WKGenFilter.h"
#include "event/WKJobArrayEventDef.h"
#include "event/WKJobEvent.h"
#include "event/WKJobEventDef.h"
#include "event/WKJobExceptionEventDef.h"
#include "flow/WKEventGeneratorBase.h"
#include "flow/WKJobDepConstants.h"
#include "support/TempDir.h"
#include "support/Watchdog.h"

namespace {

// Records every event handed to it, whatever its class.
class Collector final : public WKSubscriber {
  public:
    explicit Collector(int64_t key) : m_key(key) {}
    void __inform(const Ref<WKEvent>& event) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.push_back(event.get());
    }
    int64_t getSubscriptionKey() const override { return m_key; }
    std::string getClassName() const override { return "Collector"; }
    std::vector<const WKEvent*> events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }

  private:
    int64_t m_key;
    mutable std::mutex m_lock;
    std::vector<const WKEvent*> m_events;
};

// Accepts whatever its predicate accepts; no definition, so no item name.
class PredicateFilter final : public WKFilter {
  public:
    explicit PredicateFilter(std::function<bool(const Ref<WKEvent>&)> accept)
        : m_accept(std::move(accept)) {}
    bool match(const Ref<WKEvent>& event) override { return m_accept(event); }
    Ref<WKEventDef> getEventDef() const override { return Ref<WKEventDef>(); }

  private:
    std::function<bool(const Ref<WKEvent>&)> m_accept;
};

struct Subscription {
    int id = 0;
    int64_t key = 0;
    const WKRuntimeClass* eventClass = nullptr;
    Ref<WKFilter> filter;
    Ref<Collector> who;
};

Ref<WKEventDef> job(const std::string& name, int type, const std::string& generator = "vyr") {
    return new WKJobEventDef(name, type, generator);
}
Ref<WKEventDef> jobExit(const std::string& name, const std::string& op, const std::string& value) {
    return new WKJobEventDef(name, op, value, WKJobEventDef::Exit, "vyr");
}
Ref<WKEventDef> flow(const std::string& name, int type) {
    return new WKFlowEventDef(name, type);
}
Ref<WKEventDef> array(const std::string& name, int type) {
    return new WKJobArrayEventDef(name, type);
}
Ref<WKEventDef> exception(const std::string& name) {
    return new WKJobExceptionEventDef(name, WKExceptionType::Misschedule, "");
}

class SwitchboardIndex : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", m_work.path());
        WKCfgMgr::getCfgMgr()->setParam("QN_EVENTSWITCH_THREAD_COUNT", std::to_string(GetParam()));
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
        WKEventService::init();
    }
    void TearDown() override {
        m_subscriptions.clear();
        WKEventService::cleanup();
        WKEventGeneratorBase::cleanupAll();
    }
    static WKEventService* board() { return WKEventService::getEventService(); }

    // Subscribes the collector for the class of the definition's events.
    void subscribe(const Ref<Collector>& who, const Ref<WKEventDef>& definition) {
        Ref<WKEvent> sample = definition->createEvent();
        subscribe(who, sample->getRuntimeClass(), Ref<WKFilter>(new WKGenFilter(definition)));
    }
    void subscribe(const Ref<Collector>& who, const WKRuntimeClass* eventClass,
                   const Ref<WKFilter>& filter) {
        Subscription s;
        s.key = who->getSubscriptionKey();
        s.eventClass = eventClass;
        s.filter = filter;
        s.who = who;
        s.id = board()->subscribe(eventClass, filter, Ref<WKSubscriber>(who));
        ASSERT_GT(s.id, 0);
        m_subscriptions.push_back(s);
    }
    void unsubscribe(size_t index) {
        ASSERT_TRUE(board()->unsubscribe(m_subscriptions[index].id));
        m_subscriptions.erase(m_subscriptions.begin() + static_cast<long>(index));
    }

    // What the plain rule delivers to the collector, in order.
    std::vector<const WKEvent*> expected(const Ref<Collector>& who,
                                         const std::vector<Ref<WKEvent>>& events) const {
        std::vector<const WKEvent*> out;
        for (const Ref<WKEvent>& event : events) {
            const Ref<WKEventDef>& definition = event->getEventDef();
            int64_t instance = definition != nullptr ? definition->getInstanceId() : 0;
            for (const Subscription& s : m_subscriptions) {
                if (s.who != who || s.eventClass != event->getRuntimeClass() ||
                    (s.key != 0 && s.key != instance)) {
                    continue;
                }
                if (s.filter->match(event)) {
                    out.push_back(event.get());
                }
            }
        }
        return out;
    }

    void publishAndCompare(const std::vector<Ref<Collector>>& collectors,
                           const std::vector<Ref<WKEvent>>& events, const char* phase) {
        for (const Ref<Collector>& c : collectors) {
            c->clear();
        }
        {
            Watchdog watchdog(phase);
            for (const Ref<WKEvent>& event : events) {
                board()->publishEvent(event);
            }
            board()->waitUntilQueueIsEmpty();
        }
        size_t delivered = 0;
        for (size_t i = 0; i < collectors.size(); ++i) {
            std::vector<const WKEvent*> want = expected(collectors[i], events);
            EXPECT_EQ(collectors[i]->events(), want) << phase << ": collector " << i;
            delivered += want.size();
        }
        EXPECT_GT(delivered, 0u) << phase << ": the fixture delivers something";
    }

    TempDir m_work;
    std::vector<Subscription> m_subscriptions;
};

TEST_P(SwitchboardIndex, DeliversExactlyWhatEveryFilterAcceptsInPublicationOrder) {
    using C = WKJobDepConstants;
    Ref<Collector> controller7 = new Collector(7);
    Ref<Collector> controller8 = new Collector(8);
    Ref<Collector> global = new Collector(0);
    std::vector<Ref<Collector>> collectors = {controller7, controller8, global};

    // A controller's own jobs, each job awaited in several ways, a name
    // awaited twice by one subscriber, and filters demanding no name between
    // them, so that named and unnamed subscriptions interleave.
    subscribe(controller7, job("7:f:a", WKJobEventDef::Done));
    subscribe(controller7, job("7:f:a", WKJobEventDef::All));
    subscribe(controller7, &WKJobEvent::runtimeClass,
              Ref<WKFilter>(new PredicateFilter([](const Ref<WKEvent>& e) {
                  return e->getEventDef() != nullptr &&
                         e->getEventDef()->getItemName().find(":b") != std::string::npos;
              })));
    subscribe(controller7, jobExit("7:f:b", "==", "3"));
    subscribe(controller7, job("7:f:a", WKJobEventDef::Done, "local"));
    subscribe(controller7, job("7:f:a", WKJobEventDef::Done, "flow"));
    subscribe(controller7, job("7:f:a", WKJobEventDef::Done));
    subscribe(controller7, job("", WKJobEventDef::Start));
    subscribe(controller7, flow("7:f:sub", C::DONE));
    subscribe(controller7, array("7:f:arr", C::DONE));
    subscribe(controller7, array("7:f:arr", C::ELEMENTDONE));
    subscribe(controller7, exception("7:f:a"));
    for (int i = 0; i < 40; ++i) {
        subscribe(controller7, job("7:f:j" + std::to_string(i), WKJobEventDef::Done));
    }
    // Another instance's controller awaiting the same short names.
    subscribe(controller8, job("8:f:a", WKJobEventDef::Done));
    subscribe(controller8, flow("8:f:sub", C::END));
    // Global subscribers: the flow manager's END of every flow, and triggers
    // by name without instance prefix.
    subscribe(global, flow("", C::END));
    subscribe(global, job("", WKJobEventDef::All));
    subscribe(global, flow("nightly", C::DONE));
    subscribe(global, job("7:f:a", WKJobEventDef::Exit));

    std::vector<Ref<WKEvent>> events;
    for (int round = 0; round < 3; ++round) {
        for (const char* name : {"7:f:a", "7:f:b", "8:f:a", "7:f:zzz", "7:f:j7"}) {
            for (int type : {WKJobEventDef::Done, WKJobEventDef::Start, WKJobEventDef::Exit}) {
                events.push_back(job(name, type)->createEvent());
            }
            events.push_back(job(name, WKJobEventDef::Done, "local")->createEvent());
        }
        events.push_back(jobExit("7:f:b", "==", "3")->createEvent());
        events.push_back(jobExit("7:f:b", "==", "4")->createEvent());
        events.push_back(job("", WKJobEventDef::Done)->createEvent());
        for (const char* name : {"7:f:sub", "8:f:sub", "nightly", "9:nightly"}) {
            events.push_back(new WKFlowEvent(name, C::DONE, 7));
            events.push_back(new WKFlowEvent(name, C::END, 8));
        }
        events.push_back(array("7:f:arr", C::DONE)->createEvent());
        events.push_back(array("7:f:arr", C::ELEMENTDONE)->createEvent());
        events.push_back(array("7:f:other", C::DONE)->createEvent());
        events.push_back(exception("7:f:a")->createEvent());
        events.push_back(exception("7:f:b")->createEvent());
        for (int i = 0; i < 40; i += 3) {
            events.push_back(job("7:f:j" + std::to_string(i), WKJobEventDef::Done)->createEvent());
        }
    }
    publishAndCompare(collectors, events, "every family");

    // Subscriptions taken out by id and by subscriber, and made again under
    // the same names: the index finds the new ones and forgets the old.
    unsubscribe(0);
    unsubscribe(5);
    unsubscribe(20);
    subscribe(controller7, job("7:f:a", WKJobEventDef::Done));
    subscribe(controller7, job("7:f:j3", WKJobEventDef::Done));
    ASSERT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(controller8)));
    for (size_t i = m_subscriptions.size(); i-- > 0;) {
        if (m_subscriptions[i].who == controller8) {
            m_subscriptions.erase(m_subscriptions.begin() + static_cast<long>(i));
        }
    }
    subscribe(controller8, job("8:f:a", WKJobEventDef::Exit));
    publishAndCompare(collectors, events, "after unsubscribing and subscribing again");
}

// One subscriber awaiting thousands of names, and events for each from
// several publishers: every publisher's events arrive in its own order.
TEST_P(SwitchboardIndex, ManyNamesKeepEachPublishersOrder) {
    constexpr int kNames = 500;
    constexpr int kPublishers = 3;
    Ref<Collector> controller = new Collector(5);
    for (int i = 0; i < kNames; ++i) {
        subscribe(controller, job("5:f:j" + std::to_string(i), WKJobEventDef::Done));
    }
    std::vector<std::vector<Ref<WKEvent>>> streams(kPublishers);
    for (int p = 0; p < kPublishers; ++p) {
        for (int n = 0; n < kNames; ++n) {
            // Publisher p walks the names from its own starting point.
            int index = (n * 7 + p * 131) % kNames;
            streams[p].push_back(
                job("5:f:j" + std::to_string(index), WKJobEventDef::Done)->createEvent());
        }
    }
    {
        Watchdog watchdog("three publishers over 500 names");
        std::vector<std::thread> publishers;
        for (int p = 0; p < kPublishers; ++p) {
            publishers.emplace_back([&streams, p] {
                for (const Ref<WKEvent>& event : streams[p]) {
                    board()->publishEvent(event);
                }
            });
        }
        for (std::thread& t : publishers) {
            t.join();
        }
        board()->waitUntilQueueIsEmpty();
    }
    std::vector<const WKEvent*> got = controller->events();
    ASSERT_EQ(got.size(), static_cast<size_t>(kPublishers * kNames));
    for (int p = 0; p < kPublishers; ++p) {
        std::vector<const WKEvent*> mine;
        for (const WKEvent* event : got) {
            for (const Ref<WKEvent>& own : streams[p]) {
                if (own.get() == event) {
                    mine.push_back(event);
                    break;
                }
            }
        }
        std::vector<const WKEvent*> want;
        for (const Ref<WKEvent>& own : streams[p]) {
            want.push_back(own.get());
        }
        EXPECT_EQ(mine, want) << "publisher " << p;
    }
}

// Subscriptions on a definition, without a filter object, receive what a
// generic filter on the same definition lets through, in the same order,
// mixed with filter subscriptions of the same names; a copy of one shows the
// definition through its filter.
TEST_P(SwitchboardIndex, DefinitionSubscriptionsReceiveWhatAGenericFilterLetsThrough) {
    using C = WKJobDepConstants;
    Ref<Collector> byDefinition = new Collector(7);
    Ref<Collector> byFilter = new Collector(7);
    Ref<Collector> global = new Collector(0);
    std::vector<Ref<Collector>> collectors = {byDefinition, byFilter, global};
    const std::vector<Ref<WKEventDef>> definitions = {
        job("7:f:a", WKJobEventDef::Done), job("7:f:a", WKJobEventDef::All),
        jobExit("7:f:b", "==", "3"),       job("7:f:a", WKJobEventDef::Done, "local"),
        job("", WKJobEventDef::Start),     flow("7:f:sub", C::DONE),
        array("7:f:arr", C::ELEMENTDONE),  exception("7:f:a"),
        job("7:f:a", WKJobEventDef::Done)};
    for (const Ref<WKEventDef>& definition : definitions) {
        const WKRuntimeClass* eventClass = definition->createEvent()->getRuntimeClass();
        for (const Ref<Collector>& who : {byDefinition, global}) {
            Subscription s;
            s.key = who->getSubscriptionKey();
            s.eventClass = eventClass;
            s.filter = new WKGenFilter(definition);
            s.who = who;
            s.id = board()->subscribeDefinition(eventClass, definition, Ref<WKSubscriber>(who));
            ASSERT_GT(s.id, 0);
            m_subscriptions.push_back(s);
        }
        subscribe(byFilter, definition);
    }
    std::vector<Ref<WKEvent>> events;
    for (int round = 0; round < 2; ++round) {
        for (const char* name : {"7:f:a", "7:f:b", "8:f:a"}) {
            for (int type : {WKJobEventDef::Done, WKJobEventDef::Start, WKJobEventDef::Exit}) {
                events.push_back(job(name, type)->createEvent());
            }
            events.push_back(job(name, WKJobEventDef::Done, "local")->createEvent());
        }
        events.push_back(jobExit("7:f:b", "==", "3")->createEvent());
        events.push_back(jobExit("7:f:b", "==", "4")->createEvent());
        events.push_back(new WKFlowEvent("7:f:sub", C::DONE, 7));
        events.push_back(array("7:f:arr", C::ELEMENTDONE)->createEvent());
        events.push_back(array("7:f:arr", C::DONE)->createEvent());
        events.push_back(exception("7:f:a")->createEvent());
    }
    publishAndCompare(collectors, events, "definitions and filters side by side");
    EXPECT_EQ(byDefinition->events(), byFilter->events());

    std::list<WKEventService::SubItem> copies;
    board()->getSubscriptions(Ref<WKSubscriber>(byDefinition), copies);
    ASSERT_EQ(copies.size(), definitions.size());
    std::vector<WKEventService::SubItem> made(copies.begin(), copies.end());
    std::sort(made.begin(), made.end(),
              [](const auto& a, const auto& b) { return a.m_id < b.m_id; });
    for (size_t i = 0; i < made.size(); ++i) {
        ASSERT_NE(made[i].m_pFilter, nullptr);
        EXPECT_EQ(made[i].m_pFilter->getEventDef(), definitions[i]);
        EXPECT_EQ(made[i].m_key, 7);
    }
    // A definition subscription taken out by id and with its subscriber.
    unsubscribe(0);
    ASSERT_TRUE(board()->unsubscribe(Ref<WKSubscriber>(global)));
    for (size_t i = m_subscriptions.size(); i-- > 0;) {
        if (m_subscriptions[i].who == global) {
            m_subscriptions.erase(m_subscriptions.begin() + static_cast<long>(i));
        }
    }
    publishAndCompare(collectors, events, "after taking some out");
}

// Thousands of subscriptions taken out by id in a scrambled order: each id
// is found until it is taken out and never after, the ids left are all still
// found, and what is left receives exactly its events.
TEST_P(SwitchboardIndex, SubscriptionsTakenOutInAnyOrderLeaveExactlyTheRest) {
    constexpr int kSubscriptions = 2000;
    constexpr int kNames = 300;
    Ref<Collector> controller = new Collector(5);
    Ref<Collector> global = new Collector(0);
    std::vector<Ref<Collector>> collectors = {controller, global};
    for (int i = 0; i < kSubscriptions; ++i) {
        if (i % 50 == 0) {
            subscribe(global, job("", WKJobEventDef::Done));
        } else {
            subscribe(controller, job("5:f:j" + std::to_string(i % kNames),
                                      i % 3 == 0 ? WKJobEventDef::All : WKJobEventDef::Done));
        }
    }
    std::vector<Ref<WKEvent>> events;
    for (int i = 0; i < kNames; ++i) {
        events.push_back(job("5:f:j" + std::to_string(i), WKJobEventDef::Done)->createEvent());
    }
    std::mt19937 scramble(72);
    std::vector<int> gone;
    auto takeOutAllBut = [&](size_t keep, const char* phase) {
        std::shuffle(m_subscriptions.begin(), m_subscriptions.end(), scramble);
        while (m_subscriptions.size() > keep) {
            gone.push_back(m_subscriptions.back().id);
            ASSERT_TRUE(board()->unsubscribe(m_subscriptions.back().id)) << phase;
            m_subscriptions.pop_back();
        }
        for (int id : gone) {
            EXPECT_FALSE(board()->unsubscribe(id)) << phase << ": id " << id << " again";
        }
        publishAndCompare(collectors, events, phase);
    };
    takeOutAllBut(kSubscriptions / 3, "two thirds taken out");
    // The subscriptions left are still found by id: made again, unchanged.
    std::vector<Subscription> left = m_subscriptions;
    for (const Subscription& s : left) {
        ASSERT_TRUE(board()->unsubscribe(s.id));
        m_subscriptions.erase(m_subscriptions.begin());
        subscribe(s.who, s.eventClass, s.filter);
    }
    publishAndCompare(collectors, events, "the rest made again");
    takeOutAllBut(20, "all but twenty taken out");
}

INSTANTIATE_TEST_SUITE_P(Workers, SwitchboardIndex, ::testing::Values(1, 5),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "workers";
                         });

}  // namespace
