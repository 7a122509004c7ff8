#pragma once

// A small job-like definition and event of the tests' own, built the way the
// daemon's definition classes are: own tags around the base form, the base
// text form, instance ids taken from scoped item names.

#include <string>

#include "common/Ref.h"
#include "common/WKArchive.h"
#include "event/WKEvent.h"
#include "event/WKEventDef.h"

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

// One value in the archive's string encoding: its length line and its bytes.
inline std::string archived(const std::string& text) {
    return std::to_string(text.size()) + "\n" + text + "\n";
}

}  // namespace eventtest
