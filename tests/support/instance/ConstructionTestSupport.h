#pragma once

// What the tests of building, storing and recovering flow instances share:
// generators that read the fixtures' dependency texts into the event model's
// own definitions and record what is registered with them, a flow exception
// generator standing under "flow_except", and a test that reads a fixture
// document, stores it through the flow cache and builds instances of it.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "flow/WKEventGeneratorBase.h"
#include "flow/WKFlow.h"
#include "instance/WKFlowInstance.h"
#include "support/instance/InstanceTestSupport.h"

namespace insttest {

// Reads "Type(item)" texts into job, job array, flow and flow array
// definitions of the event model, and "Type,item[,minutes]" texts into
// exception definitions, by the generator type it stands under; records the
// definitions registered with it. Registrations may come from any thread.
class ParsingGenerator final : public WKEventGeneratorBase {
  public:
    explicit ParsingGenerator(const std::string& type) : m_type(type) {}

    std::string getClassName() const override { return "ParsingGenerator"; }
    void recover() override {}
    void startup() override {}
    void cleanup() override {}
    Ref<WKEventDef> parseEvent(const std::string& text) override;
    using WKEventGeneratorBase::registerEvent;
    void registerEvent(const Ref<WKEventDef>& definition) override;
    void unregisterEvent(const Ref<WKEventDef>& definition) override;
    void registerProxyEvent(const Ref<WKEventDef>& definition) override;
    void unregisterProxyEvent(const Ref<WKEventDef>&) override {}

    // The item names of the definitions registered and not unregistered.
    std::vector<std::string> registeredNames() const;
    std::vector<Ref<WKEventDef>> proxies() const;

  private:
    std::string m_type;
    mutable std::mutex m_lock;
    std::vector<Ref<WKEventDef>> m_registered;
    std::vector<Ref<WKEventDef>> m_proxies;
};

// A fixture document of tests/fixtures/flows read into a definition.
Ref<WKFlow> readFlowFixture(const std::string& file);

// Each test: the instance test's work directory, the XML reader with the
// execution agents and a parsing generator under every generator type the
// fixtures use, and the access tables.
class ConstructionTest : public InstanceTest {
  protected:
    ConstructionTest();
    ~ConstructionTest() override;

    // The fixture read and saved through the flow cache, which gives it and
    // its whole tree a cache tag.
    Ref<WKFlow> saveFixture(const std::string& file);
    // A top-level instance of the definition as the flow manager makes one:
    // the id, the name (the id, ":" and the flow's name), the owner, the
    // built-in variables, then all its work items.
    Ref<WKFlowInstance> build(const Ref<WKFlow>& flow, int id, const std::string& owner = "alice");
    ParsingGenerator& generator(const std::string& type) { return *m_generators.at(type); }

    std::map<std::string, Ref<ParsingGenerator>> m_generators;
};

}  // namespace insttest
