#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/Ref.h"
#include "event/WKEventRouter.h"
#include "event/WKSubscriber.h"
#include "support/event/EventTestSupport.h"

using eventtest::OtherEvent;
using eventtest::TestJobDef;
using eventtest::TestJobEvent;

namespace {

// A job event class below TestJobEvent's level, to show that routing looks at
// the exact class only.
class DerivedOtherEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;
    DerivedOtherEvent() : WKEvent(Ref<WKEventDef>()) {}
    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    bool equals(const WKEvent* other) const override { return other == this; }
    bool notEquals(const WKEvent* other) const override { return !equals(other); }
};
const WKRuntimeClass DerivedOtherEvent::runtimeClass = {"DerivedOtherEvent",
                                                        &OtherEvent::runtimeClass, nullptr};

// A base subscriber that handles job events and other events, and a derived
// one that takes job events to a function of its own.
class BaseSubscriber : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "BaseSubscriber"; }

    void onJobInBase(TestJobEvent* event) {
        calls.push_back("base job " + event->getRuntimeInfo());
    }
    void onOther(OtherEvent* event) { calls.push_back("base other " + event->getRuntimeInfo()); }

    std::vector<std::string> calls;
};

class DerivedSubscriber final : public BaseSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    int64_t getSubscriptionKey() const override { return 42; }

    void onJob(TestJobEvent* event) { calls.push_back("derived job " + event->getRuntimeInfo()); }
};

WKEventRouter<BaseSubscriber, TestJobEvent> g_baseJob(&BaseSubscriber::onJobInBase);
WKEventRouter<BaseSubscriber, OtherEvent> g_baseOther(&BaseSubscriber::onOther);
const WKEventRoutingEntry g_baseEntries[] = {{&TestJobEvent::runtimeClass, &g_baseJob},
                                             {&OtherEvent::runtimeClass, &g_baseOther},
                                             {nullptr, nullptr}};
const WKEventRoutingTable BaseSubscriber::routingTable = {&WKSubscriber::routingTable,
                                                          g_baseEntries};

WKEventRouter<DerivedSubscriber, TestJobEvent> g_derivedJob(&DerivedSubscriber::onJob);
const WKEventRoutingEntry g_derivedEntries[] = {{&TestJobEvent::runtimeClass, &g_derivedJob},
                                                {nullptr, nullptr}};
const WKEventRoutingTable DerivedSubscriber::routingTable = {&BaseSubscriber::routingTable,
                                                             g_derivedEntries};

Ref<WKEvent> withInfo(WKEvent* event, const std::string& info) {
    Ref<WKEvent> held = event;
    held->setRuntimeInfo(info);
    return held;
}

}  // namespace

TEST(WKSubscriber, RoutesByExactClassDerivedTablesFirst) {
    Ref<DerivedSubscriber> derived = new DerivedSubscriber();
    Ref<BaseSubscriber> base = new BaseSubscriber();
    Ref<WKEventDef> def = new TestJobDef("1:a", "Done");
    std::vector<Ref<WKEvent>> events = {
        withInfo(new TestJobEvent(def), "1"),
        withInfo(new OtherEvent(def), "2"),
        withInfo(new DerivedOtherEvent(), "3"),  // a subclass of a routed class: not routed
        Ref<WKEvent>(),
    };
    for (const Ref<WKEvent>& event : events) {
        derived->__inform(event);
        base->__inform(event);
    }
    EXPECT_EQ(derived->calls, (std::vector<std::string>{"derived job 1", "base other 2"}));
    EXPECT_EQ(base->calls, (std::vector<std::string>{"base job 1", "base other 2"}));
    EXPECT_EQ(derived->getSubscriptionKey(), 42);
    EXPECT_EQ(derived->getClassName(), "BaseSubscriber");
}

TEST(WKSubscriber, BaseRoutesNothing) {
    class Plain final : public WKSubscriber {};
    Ref<Plain> plain = new Plain();
    plain->__inform(new TestJobEvent(Ref<WKEventDef>()));
    EXPECT_EQ(plain->getRoutingTable(), &WKSubscriber::routingTable);
    EXPECT_EQ(plain->getClassName(), "Unknown");
    EXPECT_EQ(plain->getSubscriptionKey(), 0);
}
