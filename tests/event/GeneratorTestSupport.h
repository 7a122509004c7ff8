#pragma once

// What the tests of the job array and flow event generators share: a work
// directory as QN_WORK_DIR, the log, the real switchboard with one worker and
// a subscriber that records every flow and job array event in the order it
// is delivered, a filter that refuses events of one condition type, and
// small readers of what the generators publish and store.

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "common/Ref.h"
#include "common/WKException.h"
#include "event/WKFlowEvent.h"
#include "event/WKJobArrayEvent.h"
#include "event/WKSubscriber.h"
#include "flow/WKConditionEventDef.h"
#include "flow/WKEvent.h"
#include "flow/WKEventDef.h"
#include "flow/WKEventFilter.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"
#include "support/TestClock.h"

namespace gentest {

// Records the dependency events the switchboard delivers to it.
class DependencyRecorder final : public WKSubscriber {
  public:
    static const WKEventRoutingTable routingTable;

    const WKEventRoutingTable* getRoutingTable() const override { return &routingTable; }
    std::string getClassName() const override { return "DependencyRecorder"; }

    void onFlow(WKFlowEvent* event) { record(event); }
    void onJobArray(WKJobArrayEvent* event) { record(event); }
    std::vector<Ref<WKEvent>> events() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_events;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.clear();
    }

  private:
    void record(WKEvent* event) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_events.emplace_back(event);
    }

    mutable std::mutex m_lock;
    std::vector<Ref<WKEvent>> m_events;
};

// Refuses the events whose definition is of the condition type.
class RefuseType final : public WKEventFilter {
  public:
    explicit RefuseType(int type) : m_type(type) {}
    bool passedFilter(const Ref<WKEvent>& event) override;

  private:
    int m_type;
};

// Each test: its own work directory, the log, and the switchboard with one
// worker (so the recorder sees the events in publication order) and the
// recorder subscribed to flow and job array events.
class GeneratorTest : public ::testing::Test {
  protected:
    GeneratorTest();
    ~GeneratorTest() override;

    // The events delivered since the last call, once the queue is empty.
    std::vector<Ref<WKEvent>> delivered();
    // delivered(), each as its definition's text with the "Source" property
    // after a "@" when it has one: Numexit(12:A,>=,1)@12:A.
    std::vector<std::string> deliveredTexts();
    std::string proxyDir(const std::string& folder) const {
        return m_work.file("proxy_storage/" + folder);
    }
    // The definition a latch file holds; none when it cannot be read.
    static Ref<WKEventDef> readLatch(const std::string& path);

    LogCapture m_log;
    TempDir m_work;
    Ref<DependencyRecorder> m_recorder = new DependencyRecorder();
};

std::string definitionText(const WKEventDef& eventDef);

// The clock of the tests: when the watched items end.
constexpr time_t kNow = 1700000000;

// One case of the latch window: the proxy's "TimeDuration", the since of its
// registration, and whether an occurrence 10 minutes before the registration
// (at kNow) is published again.
struct LatchCase {
    const char* duration;
    long since;
    bool latched;
};
const std::vector<LatchCase>& latchCases();

// The tests of one generator class, which keeps its proxies in the folder.
template <class Generator>
class GeneratorFixture : public GeneratorTest {
  protected:
    explicit GeneratorFixture(const char* folder) : m_folder(folder) {}

    // The definition of the text, registered.
    Ref<WKEventDef> reg(const std::string& text) {
        Ref<WKEventDef> def = m_gen->parseEvent(text);
        m_gen->registerEvent(def);
        return def;
    }
    // A trigger of a published flow: a proxy with its window.
    Ref<WKEventDef> proxy(const std::string& text, const std::string& minutes) {
        Ref<WKEventDef> def = m_gen->parseEvent(text);
        def->setAttribute("IsProxy", "Yes");
        def->setAttribute("TimeDuration", minutes);
        return def;
    }
    std::string latchFile(const std::string& name) const { return proxyDir(m_folder) + "/" + name; }
    std::string book() const { return readFile(latchFile("lastevent.dat")); }
    // A text and the parts it is read as.
    struct ReadCase {
        const char* text;
        int type;
        const char* name;
        const char* op;
        const char* value;
    };
    void expectRead(std::initializer_list<ReadCase> cases) {
        for (const ReadCase& c : cases) {
            Ref<WKEventDef> def = m_gen->parseEvent(c.text);
            const auto& condition = dynamic_cast<const WKConditionEventDef&>(*def);
            EXPECT_EQ(condition.getEventType(), c.type) << c.text;
            EXPECT_EQ(condition.getItemName(), c.name) << c.text;
            EXPECT_EQ(condition.getOperator(), c.op) << c.text;
            EXPECT_EQ(condition.getValue(), c.value) << c.text;
        }
    }
    // For every latch case, a fresh generator with a started proxy of the
    // text sees the occurrence at kNow; 10 minutes later the proxy's
    // definition registered again with the case's since brings the latch
    // event (delivered as the text) or nothing.
    void expectLatchWindow(const std::string& text, const std::function<void(Generator&)>& occur,
                           const std::string& latch) {
        for (const LatchCase& c : latchCases()) {
            m_clock.set(kNow);
            Ref<Generator> generator = new Generator();
            generator->startup();
            generator->registerProxyEvent(proxy(text, c.duration));
            occur(*generator);
            delivered();
            m_clock.set(kNow + 600);
            generator->registerEvent(proxy(text, c.duration), true, c.since);
            EXPECT_EQ(deliveredTexts(),
                      c.latched ? std::vector<std::string>{latch} : std::vector<std::string>{})
                << c.duration << " since " << c.since;
        }
    }
    // Each text is refused with WKCommonException 18.
    void expectRefused(std::initializer_list<const char*> texts) {
        for (const char* text : texts) {
            try {
                m_gen->parseEvent(text);
                ADD_FAILURE() << text << " was read";
            } catch (const WKCommonException& e) {
                EXPECT_EQ(e.getCode(), 18) << text;
            }
        }
    }

    TestClock m_clock{kNow};
    const char* m_folder;
    Ref<Generator> m_gen = new Generator();
};

}  // namespace gentest
