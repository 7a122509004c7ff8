// The variables of a flow instance in the scope of its name: built-in
// names, the iteration counter, the variables of its trigger events, the
// input variables its definition declares and its description.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "event/WKJobEventDef.h"
#include "flow/WKEvent.h"
#include "flow/WKVariableMgr.h"
#include "support/instance/InstanceTestSupport.h"

using insttest::InstanceTest;

namespace {

using Variables = std::map<std::string, std::string>;

// Scopes here are the instances' names: a variable set under "13:ops:nightly" is seen by the
// instance of that name only, so the tests give each instance its own name to keep their variables
// apart.
class FlowVariables : public InstanceTest {
  protected:
    // The id is 12 for each instance made here, whatever number the name begins with. Without
    // declared variables the flow gets no FlowEnvVars attribute at all, which is a different case
    // from an empty one.
    Ref<WKFlowInstance> instance(const std::string& name,
                                 const std::string& declared = std::string()) {
        Ref<WKFlow> flow = new WKFlow("ops:nightly");
        if (!declared.empty()) {
            flow->setAttribute("FlowEnvVars", declared);
        }
        Ref<WKFlowInstance> made = new WKFlowInstance(flow);
        made->setId(12);
        made->setName(name);
        return made;
    }

    // Asks the instance for its variables anew at each call, so a change made between two calls is
    // seen. The text "(unset)" tells a missing name from one set to an empty text.
    static std::string value(const Ref<WKFlowInstance>& instance, const std::string& name) {
        Variables values = instance->getVariables();
        auto found = values.find(name);
        return found == values.end() ? "(unset)" : found->second;
    }
};

// A trigger event that yields variables for some numbers only.
class NumberedEvent final : public WKEvent {
  public:
    // The base class takes an event definition, so a job event definition fills the place; the
    // tests look only at the variables the event yields.
    explicit NumberedEvent(bool yields)
        : WKEvent(Ref<WKEventDef>(new WKJobEventDef("x:f:j", 0))), m_yields(yields) {}
    const WKRuntimeClass* getRuntimeClass() const override { return &WKEvent::runtimeClass; }
    // Equality is identity, so two events built with the same flag still count as different ones.
    bool equals(const WKEvent* other) const override { return other == this; }
    bool notEquals(const WKEvent* other) const override { return other != this; }
    // The index stands in both the name and the value: index 3 gives "QN_EVENT_3=file3", which
    // shows the number the instance passed in. An empty text means the event has no variables.
    std::string getEventVariables(int index) const override {
        if (!m_yields) {
            return std::string();
        }
        return "QN_EVENT_" + std::to_string(index) + "=file" + std::to_string(index);
    }

  private:
    bool m_yields;
};

}  // namespace

TEST_F(FlowVariables, BuiltInNamesOfTheInstance) {
    struct Case {
        const char* name;
        const char* full;
        const char* shortName;
    };
    // The full name loses a closing "(4)" at the very end only; the "(2)" of an outer flow stays,
    // as ":inner" follows it. The short name is what follows the last colon, without such an
    // ending, and a name without a colon is its own short name.
    const Case cases[] = {
        {"12:ops:nightly(4)", "12:ops:nightly", "nightly"},
        {"12:ops:fa(2):inner", "12:ops:fa(2):inner", "inner"},
        {"12:ops:nightly", "12:ops:nightly", "nightly"},
        {"plain", "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<WKFlowInstance> made = instance(c.name);
        // This call sets the id and the name; the full and the short name each have a call of
        // their own.
        made->setupBuiltinVariables();
        made->setFullNameVariable();
        made->setShortNameVariable();
        EXPECT_EQ(value(made, "QN_FLOW_ID"), "12");
        EXPECT_EQ(value(made, "QN_FLOW_NAME"), c.name);
        EXPECT_EQ(value(made, "QN_FLOW_FULL_NAME"), c.full);
        EXPECT_EQ(value(made, "QN_FLOW_SHORT_NAME"), c.shortName);
    }
    // The last case left this line. It shows that both variables are set as one list, joined by a
    // semicolon.
    EXPECT_TRUE(m_log.has(9,
                          "WKFlowInstance::setupBuiltinVariables: setting "
                          "\"QN_FLOW_ID=12;QN_FLOW_NAME=plain\""));
}

TEST_F(FlowVariables, TheIterationCounterIsReadOrStarted) {
    Ref<WKFlowInstance> fresh = instance("12:ops:nightly");
    // With no variable in its scope the counter starts at 0, and the variable is written too, so
    // that it can be read by name afterwards.
    fresh->initIterationCounter();
    EXPECT_EQ(fresh->getIterationCounter(), 0);
    EXPECT_EQ(value(fresh, "QN_ITERATION_COUNTER"), "0");

    // Kept by a restored or rerun instance.
    Ref<WKFlowInstance> rerun = instance("13:ops:nightly");
    // The value has to be in the instance's scope before the counter is initialised, because that
    // is when it is read.
    setVariable("13:ops:nightly", "QN_ITERATION_COUNTER", "3");
    rerun->initIterationCounter();
    EXPECT_EQ(rerun->getIterationCounter(), 3);

    // A value that is no number counts 0 and is left as it is.
    Ref<WKFlowInstance> odd = instance("14:ops:nightly");
    setVariable("14:ops:nightly", "QN_ITERATION_COUNTER", "x");
    odd->initIterationCounter();
    EXPECT_EQ(odd->getIterationCounter(), 0);
    EXPECT_EQ(value(odd, "QN_ITERATION_COUNTER"), "x");
}

TEST_F(FlowVariables, TriggerEventsAreNumberedInOrder) {
    Ref<WKFlowInstance> made = instance("12:ops:nightly");
    // The middle event yields nothing, which tells numbering by position from numbering by yield:
    // the third event must give file3, not file2.
    made->addTriggerEvents({Ref<WKEvent>(new NumberedEvent(true)),
                            Ref<WKEvent>(new NumberedEvent(false)),
                            Ref<WKEvent>(new NumberedEvent(true))});
    // Adding the events and setting their variables are two steps. The numbers begin at 1.
    made->setupEventVariables();
    EXPECT_EQ(value(made, "QN_EVENT_1"), "file1");
    // The second yields nothing but keeps its number.
    EXPECT_EQ(value(made, "QN_EVENT_2"), "(unset)");
    EXPECT_EQ(value(made, "QN_EVENT_3"), "file3");
}

TEST_F(FlowVariables, InputVariablesTakeTheirValueOrTheirDefault) {
    // A flow that declares nothing gives an empty map.
    Ref<WKFlowInstance> none = instance("11:ops:nightly");
    EXPECT_TRUE(none->getInputVariables().empty());

    // The list covers its edge cases at once: the empty entry between ";;" is skipped, B without
    // "=" gets an empty default, and the second A is ignored. References that resolve to nothing
    // stay as written, in values and in names alike.
    Ref<WKFlowInstance> made = instance("12:ops:nightly", "A=1;;B;C=#{D}x;A=2;#{WHICH}=w;#{NO}=n");
    EXPECT_EQ(
        made->getInputVariables(),
        (Variables{{"A", "1"}, {"B", ""}, {"C", "#{D}x"}, {"#{NO}", "n"}, {"#{WHICH}", "w"}}));
    // A set variable wins over the declared default, so A goes from 1 to 5. D is not declared and
    // so is not listed itself, but it turns "#{D}x" into "dx".
    setVariable("12:ops:nightly", "A", "5");
    setVariable("12:ops:nightly", "B", "b");
    setVariable("12:ops:nightly", "D", "d");
    // The name "#{WHICH}" now resolves to E. As E is itself set, the result is E=e and the default
    // w is dropped; "#{NO}" still resolves to nothing and keeps its text and its default.
    setVariable("12:ops:nightly", "WHICH", "E");
    setVariable("12:ops:nightly", "E", "e");
    // A name declared twice keeps its first value; a name that resolves to a
    // set variable takes its value.
    EXPECT_EQ(made->getInputVariables(),
              (Variables{{"A", "5"}, {"B", "b"}, {"C", "dx"}, {"#{NO}", "n"}, {"E", "e"}}));
}

TEST_F(FlowVariables, TheDescriptionIsItsVariable) {
    Ref<WKFlowInstance> made = instance("12:ops:nightly");
    EXPECT_EQ(made->getFlowDescription(), "");
    // Entries are split at the semicolon only, so the blank in "month end" stays part of the
    // value.
    ASSERT_TRUE(made->setupUserVariables("QN_FLOW_DESCRIPTION=month end;RUN=full"));
    EXPECT_EQ(made->getFlowDescription(), "month end");
    EXPECT_EQ(value(made, "RUN"), "full");
}
