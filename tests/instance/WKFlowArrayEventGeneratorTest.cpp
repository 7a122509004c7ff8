// The flow array generator as the listener of real arrays: what an array's
// start, failed set-up and end publish, in which order, what its filters hold
// back, and the condition texts it reads.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "FlowArrayTestSupport.h"
#include "event/WKDynamicFlowArrayEventGenerator.h"
#include "event/WKEventService.h"
#include "event/WKFlowArrayEventDef.h"
#include "flow/WKEventFilter.h"
#include "flow/WKJobDepConstants.h"
#include "instance/WKFlowArrayInstanceSubject.h"
#include "instance/WKFlowInstance.h"

using fatest::FlowArrayTest;
using insttest::thrownCode;
using Texts = std::vector<std::string>;

namespace {

class FlowArrayGenerator : public FlowArrayTest {
  protected:
    void registerCondition(const std::string& text) {
        m_arrayEvents->registerEvent(m_arrayEvents->parseEvent(text));
    }
    // The text the generator gives the event of a condition.
    std::string textOf(const std::string& condition) {
        std::string text;
        m_arrayEvents->parseEvent(condition)->getDefinition(text);
        return text;
    }
    std::string textOf(const std::string& name, int type) {
        std::string text;
        WKFlowArrayEventDef(name, type).getDefinition(text);
        return text;
    }
    // An array of three elements in the states given, the array itself in
    // the state and with the exit code given, without running anything.
    Ref<WKFlowArrayInstance> arrayIn(int state, int exitCode, const std::vector<int>& elements) {
        Ref<WKFlowArrayInstance> array = makeArray("1", std::to_string(elements.size()));
        std::vector<Ref<WKFlowInstance>> made;
        for (size_t i = 0; i < elements.size(); ++i) {
            Ref<WKFlowInstance> element = instance("12:fa(" + std::to_string(i + 1) + ")");
            element->setState(elements[i]);
            made.push_back(element);
        }
        array->setElements(1, static_cast<int>(elements.size()), made);
        array->setState(state);
        array->setExitCode(exitCode);
        return array;
    }
};

}  // namespace

TEST_F(FlowArrayGenerator, AnExitingArrayPublishesItsEndsThenItsCopiesThenItsConditions) {
    registerCondition("NUMEXIT(12:fa) >= 1");
    registerCondition("END(alice:fa)");
    registerCondition("NUMDONE(12:fa) >= 3");
    registerCondition("EXIT(alice:fa) != 0");
    registerCondition("FAIL(12:fa)");
    registerCondition("DONE(12:other)");
    Ref<fatest::FlowArrayEventRecorder> recorder = recordFlowArrayEvents();
    Ref<WKFlowArrayInstance> array = makeArray("1", "3");
    ASSERT_TRUE(array->setupArrayElements(false));
    array->start();
    endElement(array->getElement(1), WKFlowState::Done, 0);
    endElement(array->getElement(2), WKFlowState::Done, 0);
    endElement(array->getElement(3), WKFlowState::Exit, 2);
    drain("the array's events");
    ASSERT_EQ(array->getState(), WKFlowState::Exit);
    EXPECT_EQ(
        recorder->received(),
        (Texts{textOf("12:fa", WKJobDepConstants::NEW),
               // The terminal event, END and the copies of both.
               textOf("12:fa", WKJobDepConstants::EXIT), textOf("12:fa", WKJobDepConstants::END),
               textOf("END(alice:fa)"), textOf("EXIT(alice:fa) != 0"),
               // The registered conditions that hold, in registration order
               // (END is no counted condition: its copy went out above).
               textOf("NUMEXIT(12:fa) >= 1"), textOf("EXIT(alice:fa) != 0"),
               textOf("FAIL(12:fa)")}));
    array->cleanup();
}

TEST_F(FlowArrayGenerator, WhatTheStateAndTheFiltersLetThrough) {
    registerCondition("FAIL(12:fa)");
    registerCondition("NUMDONE(12:fa) >= 1");
    registerCondition("END(alice:fa)");
    const int done = WKFlowState::Done;
    const int exit = WKFlowState::Exit;
    struct Case {
        const char* what;
        int state;
        int exitCode;
        const char* refused;  // the filter refuses events whose text holds it
        Texts published;
    };
    const std::vector<Case> cases = {
        {"a Done array: no FAIL",
         done,
         0,
         nullptr,
         {textOf("12:fa", WKJobDepConstants::DONE), textOf("12:fa", WKJobDepConstants::END),
          textOf("END(alice:fa)"), textOf("NUMDONE(12:fa) >= 1")}},
        {"a refused condition drops all", done, 0, "NUMDONE", {}},
        {"a refused END drops all", exit, 1, "END(", {}},
        {"a refused terminal event leaves END",
         exit,
         1,
         "EXIT(",
         {textOf("12:fa", WKJobDepConstants::END), textOf("END(alice:fa)"), textOf("FAIL(12:fa)"),
          textOf("NUMDONE(12:fa) >= 1")}},
        {"a Suspended array: nothing", WKFlowState::Suspended, 0, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ref<fatest::FlowArrayEventRecorder> recorder = recordFlowArrayEvents();
        fatest::RefusingFilter filter(c.refused != nullptr ? c.refused : "\x01");
        m_arrayEvents->addEventFilter(&filter);
        Ref<WKFlowArrayInstance> array = arrayIn(c.state, c.exitCode, {done, exit});
        m_arrayEvents->arrayStateChanged(WKFlowArrayInstanceSubject(*array));
        drain("the events");
        EXPECT_EQ(recorder->received(), c.published);
        (void)WKEventService::getEventService()->unsubscribe(Ref<WKSubscriber>(recorder));
        // Filters cannot be taken back: a new generator for the next case.
        m_arrayEvents = new WKFlowArrayEventGenerator();
        WKEventGeneratorBase::registerEventGenerator("flowarray", m_arrayEvents);
        registerCondition("FAIL(12:fa)");
        registerCondition("NUMDONE(12:fa) >= 1");
        registerCondition("END(alice:fa)");
    }
}

TEST_F(FlowArrayGenerator, AConditionTakenBackWhileTheArrayEndsIsPublishedThatOnce) {
    // A filter asked about a condition's event takes back that condition
    // and the one after it, as a handler that acts on the flow lets go of
    // its registrations on this thread: the walk goes on over what was
    // registered when it began.
    class TakingBack final : public WKEventFilter {
      public:
        TakingBack(WKFlowArrayEventGenerator& generator, std::string when)
            : m_generator(generator), m_when(std::move(when)) {}
        bool passedFilter(const Ref<WKEvent>& event) override {
            std::string text;
            event->getEventDef()->getDefinition(text);
            if (text == m_when) {
                m_generator.unregisterEvent(m_generator.parseEvent("NUMDONE(12:fa) >= 1"));
                m_generator.unregisterEvent(m_generator.parseEvent("NUMDONE(alice:fa) >= 2"));
            }
            return true;
        }

      private:
        WKFlowArrayEventGenerator& m_generator;
        std::string m_when;
    };
    TakingBack filter(*m_arrayEvents, textOf("NUMDONE(12:fa) >= 1"));
    m_arrayEvents->addEventFilter(&filter);
    registerCondition("NUMDONE(12:fa) >= 1");
    registerCondition("NUMDONE(alice:fa) >= 2");
    registerCondition("FAIL(alice:fa)");
    registerCondition("NUMDONE(12:fa) >= 2");
    Ref<fatest::FlowArrayEventRecorder> recorder = recordFlowArrayEvents();
    const int done = WKFlowState::Done;
    Ref<WKFlowArrayInstance> array = arrayIn(done, 0, {done, done});
    m_arrayEvents->arrayStateChanged(WKFlowArrayInstanceSubject(*array));
    drain("the events of the end");
    const Texts first = recorder->received();
    EXPECT_EQ(first, (Texts{textOf("12:fa", WKJobDepConstants::DONE),
                            textOf("12:fa", WKJobDepConstants::END), textOf("NUMDONE(12:fa) >= 1"),
                            textOf("NUMDONE(alice:fa) >= 2"), textOf("NUMDONE(12:fa) >= 2")}));
    m_arrayEvents->arrayStateChanged(WKFlowArrayInstanceSubject(*array));
    drain("the events of the end again");
    const Texts all = recorder->received();
    EXPECT_EQ(Texts(all.begin() + static_cast<long>(first.size()), all.end()),
              (Texts{textOf("12:fa", WKJobDepConstants::DONE),
                     textOf("12:fa", WKJobDepConstants::END), textOf("NUMDONE(12:fa) >= 2")}));
}

TEST_F(FlowArrayGenerator, AFailedSetUpPublishesEndAndItsCopiesOnce) {
    registerCondition("END(alice:fa)");
    Ref<fatest::FlowArrayEventRecorder> recorder = recordFlowArrayEvents();
    Ref<WKFlowArrayInstance> array = makeArray("5", "3");
    array->start();
    drain("the events of the failed set-up");
    EXPECT_EQ(recorder->received(),
              (Texts{textOf("12:fa", WKJobDepConstants::NEW),
                     textOf("12:fa", WKJobDepConstants::END), textOf("END(alice:fa)")}));
}

TEST_F(FlowArrayGenerator, ConditionTextsAreReadByBothGenerators) {
    WKDynamicFlowArrayEventGenerator dynamic;
    for (WKEventGeneratorBase* generator : {static_cast<WKEventGeneratorBase*>(m_arrayEvents.get()),
                                            static_cast<WKEventGeneratorBase*>(&dynamic)}) {
        SCOPED_TRACE(generator->getClassName());
        struct Parsed {
            const char* text;
            int type;
            const char* name;
            const char* op;
            const char* value;
        };
        for (const Parsed& p : std::vector<Parsed>{
                 {"numdone( arr ) >= 2", WKJobDepConstants::NUMDONE, "arr", ">=", "2"},
                 {"EXIT(arr)!=0", WKJobDepConstants::EXIT, "arr", "!=", "0"},
                 {"DONE(a(1))", WKJobDepConstants::DONE, "a(1)", "", ""},
                 {" end ( arr ) ", WKJobDepConstants::END, "arr", "", ""},
             }) {
            Ref<WKEventDef> parsed = generator->parseEvent(p.text);
            auto* condition = dynamic_cast<WKConditionEventDef*>(parsed.get());
            ASSERT_NE(condition, nullptr) << p.text;
            EXPECT_EQ(condition->getEventType(), p.type) << p.text;
            EXPECT_EQ(condition->getItemName(), p.name) << p.text;
            EXPECT_EQ(condition->getOperator(), p.op) << p.text;
            EXPECT_EQ(condition->getValue(), p.value) << p.text;
        }
        for (const char* refused :
             {"EXIT(arr)", "DONE(arr) > 1", "START(arr)", "DONE()", "DONE( )", "", "DONE arr"}) {
            EXPECT_EQ(thrownCode<WKCommonException>([&] { generator->parseEvent(refused); }), 18)
                << refused;
        }
    }
}
