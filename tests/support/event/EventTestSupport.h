#pragma once

// A small job-like definition and event of the tests' own, built the way the
// daemon's definition classes are: own tags around the base form, the base
// text form, instance ids taken from scoped item names.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKArchive.h"
#include "event/WKSubscriber.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"

namespace eventtest {

class TestJobDef final : public WKEventDef {
  public:
    static const WKRuntimeClass runtimeClass;
    static constexpr int kBeginCode = 6058;
    static constexpr int kEndCode = 6059;

    TestJobDef() = default;
    TestJobDef(std::string item, std::string type, std::string generator = "vyr")
        : m_item(std::move(item)), m_type(std::move(type)), m_generator(std::move(generator)) {}

    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;

    int64_t getInstanceId() const override;
    std::string getItemName() const override { return m_item; }
    void getDefinition(std::string& definition) const override {
        definition = m_type + "(" + m_item + ")";
    }
    bool matches(const WKEventDef* other) const override;
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return m_generator; }
    bool isProxy() const override { return getAttribute("IsProxy") == "Yes"; }
    std::string getDescription() const override { return "Job " + m_type + " on " + m_item; }
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override { return new TestJobDef(*this); }
    Ref<WKEventDef> copy() const override { return new TestJobDef(*this); }

  private:
    std::string m_item;
    std::string m_type;
    std::string m_generator;
};

class TestJobEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    TestJobEvent() = default;
    explicit TestJobEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}
    TestJobEvent(const TestJobEvent& other) = default;

    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    bool equals(const WKEvent* other) const override;
    bool notEquals(const WKEvent* other) const override { return !equals(other); }
};

// A second event class, for routing and for filters that must tell classes apart.
class OtherEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    OtherEvent() = default;
    explicit OtherEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}

    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    bool equals(const WKEvent* other) const override { return other == this; }
    bool notEquals(const WKEvent* other) const override { return !equals(other); }
};

// A subscriber that records every TestJobEvent and OtherEvent delivered to it,
// counts a delivery that enters while another one runs, and runs the test's
// action inside each delivery.
class Recorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;
    using Action = std::function<void(Recorder& self, WKEvent* event)>;

    explicit Recorder(int64_t key = 0, std::string name = "Recorder")
        : m_key(key), m_name(std::move(name)) {}

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return m_name; }
    int64_t getSubscriptionKey() const override { return m_key.load(); }
    void setKey(int64_t key) { m_key.store(key); }
    // Set before the recorder is subscribed.
    void setAction(Action action) { m_action = std::move(action); }

    void onJob(TestJobEvent* event) { record(event); }
    void onOther(OtherEvent* event) { record(event); }

    std::vector<Ref<WKEvent>> events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events.size();
    }
    int overlaps() const { return m_overlaps.load(); }

  private:
    void record(WKEvent* event);

    std::atomic<int64_t> m_key;
    std::string m_name;
    Action m_action;
    mutable std::mutex m_lock;
    std::vector<Ref<WKEvent>> m_events;
    std::atomic<int> m_inside{0};
    std::atomic<int> m_overlaps{0};
};

// A generator that only stands in the registry under a type name, so that
// events of that type are replayed from the event log.
class IdleGenerator final : public WKEventGeneratorBase {
  public:
    std::string getClassName() const override { return "IdleGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    Ref<WKEventDef> parseEvent(const std::string& text) override {
        return new TestJobDef(text, "Done");
    }
    void registerEvent(const Ref<WKEventDef>&) override {}
    using WKEventGeneratorBase::registerEvent;
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>&) override {}
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}
};

// A job event on the item (instance id, ":" and a name), marked with the
// publisher and its running number.
Ref<WKEvent> jobEvent(const std::string& item, int publisher = 0, int number = 0);
// The mark of an event made by jobEvent: "P" the publisher, "N" the number.
int mark(const Ref<WKEvent>& event, const char* key);

// One value in the archive's string encoding: its length line and its bytes.
inline std::string archived(const std::string& text) {
    return std::to_string(text.size()) + "\n" + text + "\n";
}

}  // namespace eventtest
