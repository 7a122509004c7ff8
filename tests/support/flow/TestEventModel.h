#pragma once

#include <string>
#include <vector>

#include "common/Ref.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventGeneratorBase.h"

// Small stand-ins for the event model's definitions and generators, accepting
// exactly the textual forms the real generators read: a type word, "(", the
// item's full name and ")", with an operator and values after commas for
// counted and exit conditions ("Done(u:f:j)", "Exit(u:f:j,>,0)"); the
// exception forms "Overrun,u:f:j,10" and "CannotRun,u:f:j"; calendar and file
// texts taken whole. Job array texts become the event model's own job array
// definitions, whose condition codes the flow model reads.

// The pieces of a definition text.
struct TestEventText {
    std::string type;  // the type word, upper-cased
    std::string item;
    std::string op;
    std::string value;
    std::string whole;

    static TestEventText parse(const std::string& text);
};

class TestEventDef final : public WKEventDef {
  public:
    static const WKRuntimeClass runtimeClass;

    TestEventDef() = default;
    TestEventDef(const std::string& generatorType, const std::string& text);
    TestEventDef(const TestEventDef& other) = default;

    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    void WriteObject(WKArchive& ar) override;
    void ReadObject(WKArchive& ar) override;

    std::string getItemName() const override { return m_text.item; }
    void setItemName(const std::string& name) override { m_text.item = name; }
    bool isExpired() const override { return getAttribute("Expired") == "Yes"; }
    void getDefinition(std::string& text) const override { text = m_text.whole; }
    bool matches(const WKEventDef* other) const override { return equals(other); }
    bool equals(const WKEventDef* other) const override;
    std::string getGeneratorType() const override { return m_generatorType; }
    bool isProxy() const override { return getAttribute("IsProxy") == "Yes"; }
    std::string getDescription() const override { return m_text.whole; }
    Ref<WKEvent> createEvent() override;
    Ref<WKEventDef> clone() const override { return Ref<WKEventDef>(new TestEventDef(*this)); }
    // A dynamic-flow definition stands for the static one of the same text.
    Ref<WKEventDef> copy() const override;
    std::string getTimeRangeText() const override { return getAttribute("TimeRange"); }

    const TestEventText& text() const { return m_text; }

  private:
    std::string m_generatorType;
    TestEventText m_text;
};

// An occurrence of a test definition.
class TestEvent final : public WKEvent {
  public:
    static const WKRuntimeClass runtimeClass;

    TestEvent() = default;
    explicit TestEvent(const Ref<WKEventDef>& eventDef) : WKEvent(eventDef) {}

    const WKRuntimeClass* getRuntimeClass() const override { return &runtimeClass; }
    bool equals(const WKEvent* other) const override { return other == this; }
    bool notEquals(const WKEvent* other) const override { return !equals(other); }
};

class TestGenerator final : public WKEventGeneratorBase {
  public:
    TestGenerator(const std::string& type, std::vector<std::string> words)
        : m_type(type), m_words(std::move(words)) {}

    std::string getClassName() const override { return "TestGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    // Throws WKCommonException 18 for a text of another form.
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>&) override {}
    void unregisterEvent(const Ref<WKEventDef>&) override {}
    void registerProxyEvent(const Ref<WKEventDef>& definition) override {
        proxies.push_back(definition);
    }
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    std::vector<Ref<WKEventDef>> proxies;

  private:
    std::string m_type;
    // The type words accepted; none means any non-empty text is taken whole.
    std::vector<std::string> m_words;
};

// Registers the test generators under every type name the fixtures use. Safe
// to call more than once.
void registerTestGenerators();

// A definition parsed by the generator of that type.
Ref<WKEventDef> testEvent(const std::string& generatorType, const std::string& text);
