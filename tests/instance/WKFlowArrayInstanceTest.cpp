// Flow arrays run with real elements, the real switchboard and the daemon's
// flow array generator listening: the range and its elements, the state and
// exit code derived from the elements' ends, invalid ranges, exclusive
// arrays waiting for their elements' items, the update message, and the
// element-completion registry of a cleaned-up array.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowArrayTestSupport.h"
#include "common/ThreadPool.h"
#include "common/WKUpdateMsg.h"
#include "instance/WKFlowInstance.h"
#include "instance/WKJobInstance.h"
#include "instance/WKJobInstanceInfo.h"
#include "support/Poll.h"

using fatest::FlowArrayTest;

namespace {

std::string value(const WKUpdateMsg& message, const std::string& key) {
    auto found = message.getValues().find(key);
    return found == message.getValues().end() ? "(none)" : found->second;
}

std::string elementIndexVariable(const Ref<WKFlowArrayInstance>& array, int index) {
    auto variables = array->getElementVariables(index);
    auto found = variables.find("QN_FLOW_INDEX");
    return found == variables.end() ? "(unset)" : found->second;
}

std::string finished(const Ref<WKFlowArrayInstance>& array) {
    const long started = static_cast<long>(array->getStartTime().getTime());
    const long ended = static_cast<long>(array->getFinishTime().getTime());
    const std::string state = array->getState() == WKFlowState::Done ? "Done" : "Exit";
    return "Finished flow array|State=" + state +
           "|Status=" + std::to_string(array->getExitCode()) +
           "|StartTime=" + std::to_string(started) + "|FinishTime=" + std::to_string(ended);
}

// Builds the elements, then starts the array. The elements are built
// without registering their own items' events, which is their controllers'
// business and no part of what the array does with them; the array's own
// subscriptions to their ends are made all the same.
void start(const Ref<WKFlowArrayInstance>& array) {
    ASSERT_TRUE(array->setupArrayElements(false));
    array->start();
}

// Marks the work of an element's only job as done, as its end would.
void completeItems(const Ref<WKFlowInstance>& element) {
    WKFlowInstance::ControllerHold hold(*element);
    ASSERT_EQ(element->getJobMap().size(), 1u);
    element->getJobMap().begin()->second->m_jobInstance->setState(WKJobState::Done);
}

}  // namespace

TEST_F(FlowArrayTest, OneToThreeStartsThreeElementsAndRunsUntilAllHaveFinished) {
    Ref<WKFlowArrayInstance> array = makeArray("1", "3");
    start(array);
    EXPECT_EQ(array->getState(), WKFlowState::Running);
    EXPECT_EQ(array->getFirstIndex(), 1);
    EXPECT_EQ(array->getLastIndex(), 3);
    for (int index = 1; index <= 3; ++index) {
        Ref<WKFlowInstance> element = array->getElement(index);
        ASSERT_NE(element, nullptr) << index;
        EXPECT_EQ(element->getName(), "12:fa(" + std::to_string(index) + ")");
        EXPECT_EQ(element->getId(), 12);
        EXPECT_EQ(element->getOwner(), "alice");
        EXPECT_TRUE(element->isFlowArrayElement());
        EXPECT_EQ(element->getArrayIndex(), index);
        EXPECT_EQ(elementIndexVariable(array, index), std::to_string(index));
        EXPECT_EQ(element->getState(), WKFlowState::Running) << index;
    }
    EXPECT_EQ(array->getElement(0), nullptr);
    EXPECT_EQ(array->getElement(4), nullptr);
    EXPECT_EQ(arrayHistory("12:fa"), std::vector<std::string>{"Start flow array| "});

    // Two ends leave the array running; the third ends it.
    endElement(array->getElement(1), WKFlowState::Done, 0);
    endElement(array->getElement(2), WKFlowState::Done, 0);
    drain("the first two ends");
    EXPECT_EQ(array->getState(), WKFlowState::Running);
    endElement(array->getElement(3), WKFlowState::Exit, 2);
    drain("the last end");
    EXPECT_EQ(array->getState(), WKFlowState::Exit);
    EXPECT_EQ(array->getExitCode(), 2);
    EXPECT_EQ(arrayHistory("12:fa"),
              (std::vector<std::string>{"Start flow array| ", finished(array)}));
    array->cleanup();
}

TEST_F(FlowArrayTest, TheArrayTakesItsStateAndExitCodeFromItsElements) {
    struct Case {
        std::vector<int> states;
        std::vector<int> codes;
        int state;
        int exitCode;
    };
    const int done = WKFlowState::Done;
    const int exit = WKFlowState::Exit;
    const int killed = WKFlowState::Killed;
    const int running = WKFlowState::Running;
    const std::vector<Case> cases = {
        {{done, done, exit}, {0, 0, 2}, exit, 2},
        {{done, done}, {1, 2}, done, 3},
        {{killed, done}, {1, 0}, exit, 1},
        // An element still running: nothing changes.
        {{done, running}, {0, 0}, running, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.states.size());
        Ref<WKFlowArrayInstance> array = makeArray("1", std::to_string(c.states.size()));
        start(array);
        for (size_t i = 0; i < c.states.size(); ++i) {
            Ref<WKFlowInstance> element = array->getElement(static_cast<int>(i) + 1);
            if (c.states[i] != running) {
                endElement(element, c.states[i], c.codes[i]);
            }
        }
        drain("the ends");
        EXPECT_EQ(array->getState(), c.state);
        EXPECT_EQ(array->getExitCode(), c.exitCode);
        if (c.state != running) {
            EXPECT_EQ(arrayHistory("12:fa").back(), finished(array));
        }
        array->cleanup();
        EXPECT_FALSE(array->hasElements());
    }
}

TEST_F(FlowArrayTest, AnInvalidRangeEndsTheArrayInExitWithoutElements) {
    struct Case {
        std::string first;
        std::string last;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"5", "3", "Invalid index values: [5-3]"},
        {"#{X}", "3", "Index value invalid or variable not resolved: First=#{X}"},
        {"2", "#{Y}", "Index value invalid or variable not resolved: Last=#{Y}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        Ref<WKFlowArrayInstance> array = makeArray(c.first, c.last);
        array->start();
        EXPECT_EQ(array->getState(), WKFlowState::Exit);
        EXPECT_EQ(array->getExitCode(), 1);
        EXPECT_FALSE(array->hasElements());
        EXPECT_EQ(array->getFirstIndex(), 0);
        EXPECT_EQ(array->getLastIndex(), 0);
        EXPECT_EQ(arrayHistory("12:fa").back(),
                  "Failed to initialize flow array|" + c.reason +
                      "|State=Exit|Status=1|FinishTime=" +
                      std::to_string(static_cast<long>(array->getFinishTime().getTime())));
        array->cleanup();
    }
    // A variable of the array's scope gives the index.
    setVariable("12:fa", "LAST", "2");
    Ref<WKFlowArrayInstance> array = makeArray("1", "#{LAST}");
    start(array);
    EXPECT_EQ(array->getState(), WKFlowState::Running);
    EXPECT_EQ(array->getLastIndex(), 2);
    array->cleanup();
}

TEST_F(FlowArrayTest, AnExclusiveArrayStartsTheNextElementOnceTheLastOnesItemsAreDone) {
    ThreadPool::initThreadPool(2);
    Ref<WKFlowArrayInstance> array = makeArray("1", "3", true);
    start(array);
    ASSERT_TRUE(array->hasElements());
    EXPECT_EQ(array->getElement(1)->getState(), WKFlowState::Running);
    EXPECT_EQ(array->getElement(2)->getState(), WKFlowState::Waiting);
    EXPECT_EQ(array->getElement(3)->getState(), WKFlowState::Waiting);

    for (int index = 1; index <= 2; ++index) {
        SCOPED_TRACE(index);
        Ref<WKFlowInstance> element = array->getElement(index);
        Ref<WKFlowInstance> next = array->getElement(index + 1);
        endElement(element, WKFlowState::Done, 0);
        drain("the element's end");
        // Its flow has ended, its job has not: the next element waits.
        WKFlowArrayInstance::processEndedElements();
        EXPECT_EQ(next->getState(), WKFlowState::Waiting);
        completeItems(element);
        WKFlowArrayInstance::processEndedElements();
        EXPECT_TRUE(eventually([&] { return next->getState() == WKFlowState::Running; }));
    }

    // The last one's end ends the array and starts nothing.
    Ref<WKFlowInstance> last = array->getElement(3);
    endElement(last, WKFlowState::Done, 0);
    drain("the last end");
    EXPECT_EQ(array->getState(), WKFlowState::Done);
    completeItems(last);
    array->registerNotifyElementComplete(last);
    WKFlowArrayInstance::processEndedElements();
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowArrayInstance::notifyElementComplete: Notified \"12:fa\", "
                          "last element completed"));

    // A cleaned-up array waits for nothing and starts nothing.
    Ref<WKFlowInstance> first = array->getElement(1);
    array->cleanup();
    array->registerNotifyElementComplete(first);
    WKFlowArrayInstance::processEndedElements();
    array->notifyElementComplete(first);
    EXPECT_TRUE(m_log.has(10,
                          "WKFlowArrayInstance::notifyElementComplete: Notified \"12:fa\", "
                          "array has been cleaned up"));
    ThreadPool::cleanupThreadPool();
}

TEST_F(FlowArrayTest, TheUpdateMessageCarriesTheRangeOnlyWhileRunning) {
    Ref<WKFlowArrayInstance> array = makeArray("1", "3");
    start(array);
    WKUpdateMsg running = array->makeStateUpdate();
    EXPECT_EQ(value(running, "Operation"), "StateChange");
    EXPECT_EQ(value(running, "Type"), "flowarray");
    EXPECT_EQ(value(running, "Id"), "12");
    EXPECT_EQ(value(running, "Name"), "12:fa");
    EXPECT_EQ(value(running, "ObjectName"), "12:fa");
    EXPECT_EQ(value(running, "UserName"), "alice");
    EXPECT_EQ(value(running, "FlowDefName"), "alice:fa");
    EXPECT_EQ(value(running, "State"), "1");
    EXPECT_EQ(value(running, "StartTime"), array->getStartTime().toString());
    EXPECT_EQ(value(running, "FirstIndex"), "1");
    EXPECT_EQ(value(running, "LastIndex"), "3");
    EXPECT_EQ(value(running, "ExitCode"), "(none)");

    array->setState(WKFlowState::Suspended);
    WKUpdateMsg suspended = array->makeStateUpdate();
    EXPECT_EQ(value(suspended, "State"), "5");
    for (const char* key : {"StartTime", "FirstIndex", "LastIndex", "ExitCode", "FinishTime"}) {
        EXPECT_EQ(value(suspended, key), "(none)") << key;
    }
    array->cleanup();
}
