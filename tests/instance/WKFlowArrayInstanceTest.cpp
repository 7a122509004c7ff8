// Flow arrays run with real elements, the real switchboard and the daemon's
// flow array generator listening: the range and its elements, the state and
// exit code derived from the elements' ends, invalid ranges, exclusive
// arrays waiting for their elements' items, the update message, and the
// element-completion registry of a cleaned-up array.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FlowArrayTestSupport.h"
#include "common/ThreadPool.h"
#include "common/WKArchive.h"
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

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

// A record of lines: the index of the first line from "from" on that is
// the text; the end when none is.
size_t find(const std::vector<std::string>& lines, const std::string& text, size_t from = 0) {
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i] == text) {
            return i;
        }
    }
    return lines.size();
}

// The archive of a never-started array of a definition without items, as
// the versions 9.107, 9.12 and 8.1 wrote it. Every value line has its length
// line before it. Those versions knew no draft mark; 9.12 and 8.1 wrote no
// users (of the definition's version, its descriptor and the array); 8.1 no
// owner of the array and no depended-items map of the definition.
std::vector<std::string> olderForms(const std::vector<std::string>& lines) {
    // Ranges of lines [first, last] that older versions lack.
    const size_t flow = find(lines, "<WKFlow>");
    const size_t draft = find(lines, "</List>", flow) + 2;
    auto record = [&](const std::string& begin, const std::string& end, size_t from) {
        size_t at = find(lines, begin, from);
        return std::make_pair(at - 1, find(lines, end, at));
    };
    auto versionUser = record("<WKUser>", "</WKUser>", find(lines, "<WKFlowVersion>"));
    auto descriptorUser =
        record("<WKUser>", "</WKUser>",
               find(lines, "<WKUser>", find(lines, "<WKSecurityDescriptor>")) + 1);
    size_t map = flow;
    for (int n = 0; n < 7; ++n) {
        map = find(lines, "<Map>", map + 1);
    }
    auto depended = std::make_pair(map - 1, find(lines, "</Map>", map));
    const size_t owner = find(lines, "bob");
    auto arrayUser = record("<WKUser>", "</WKUser>", find(lines, "</WKFlow>"));
    using Range = std::pair<size_t, size_t>;
    auto form = [&](const std::string& version, const std::vector<Range>& lacking) {
        // The header line keeps its width.
        std::string text = "#" + version + " 1243857600     \n";
        for (size_t i = 1; i < lines.size(); ++i) {
            bool dropped = false;
            for (const Range& range : lacking) {
                dropped = dropped || (i >= range.first && i <= range.second);
            }
            if (!dropped) {
                text += lines[i] + "\n";
            }
        }
        return text;
    };
    const Range draftLine{draft, draft};
    const Range ownerLines{owner - 1, owner};
    return {form("9.107000", {draftLine}),
            form("9.120000", {draftLine, versionUser, descriptorUser, arrayUser}),
            form("8.100000",
                 {draftLine, versionUser, descriptorUser, arrayUser, depended, ownerLines})};
}

// Builds the elements, then starts the array. The elements are built
// without registering their own items' events, which is their controllers'
// business and no part of what the array does with them; the array's own
// subscriptions to their ends are made all the same.
void start(const Ref<WKFlowArrayInstance>& array) {
    ASSERT_TRUE(array->setupArrayElements(false));
    array->start();
}

void setItemsState(const Ref<WKFlowInstance>& element, int state) {
    WKFlowInstance::ControllerHold hold(*element);
    // An unfinished item is noted at the top of the tree; the element
    // stands at the top of its own here.
    element->getController()->setMainFlowInstance(element.get());
    ASSERT_EQ(element->getJobMap().size(), 1u);
    element->getJobMap().begin()->second->m_jobInstance->setState(state);
}

// Marks the work of an element's only job as done, as its end would.
void completeItems(const Ref<WKFlowInstance>& element) {
    setItemsState(element, WKJobState::Done);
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
    // Done, but its exception handler holds its end back for a rerun.
    const int held = -1;
    const std::vector<Case> cases = {
        {{done, done, exit}, {0, 0, 2}, exit, 2},
        {{done, done}, {1, 2}, done, 3},
        {{killed, done}, {1, 0}, exit, 1},
        // An element still running, or one that runs again: nothing changes.
        {{done, running}, {0, 0}, running, 0},
        {{held, done}, {0, 0}, running, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.states.size());
        Ref<WKFlowArrayInstance> array = makeArray("1", std::to_string(c.states.size()));
        start(array);
        for (size_t i = 0; i < c.states.size(); ++i) {
            Ref<WKFlowInstance> element = array->getElement(static_cast<int>(i) + 1);
            if (c.states[i] == held) {
                WKFlowInstance::ControllerHold hold(*element);
                element->setState(done);
                element->setRerun();
            } else if (c.states[i] != running) {
                endElement(element, c.states[i], c.codes[i]);
            }
        }
        drain("the ends");
        EXPECT_EQ(array->getState(), c.state);
        EXPECT_EQ(array->getExitCode(), c.exitCode);
        if (c.state != running) {
            EXPECT_EQ(arrayHistory("12:fa").back(), finished(array));
        }
        // Cleaned up, the elements stay as they ended, for readers.
        array->cleanup();
        for (size_t i = 0; i < c.states.size(); ++i) {
            Ref<WKFlowInstance> element = array->getElement(static_cast<int>(i) + 1);
            ASSERT_NE(element, nullptr);
            EXPECT_EQ(element->getState(), c.states[i] == held ? done : c.states[i]);
            EXPECT_EQ(element->getController()->getFlowInstance(), nullptr);
        }
    }
}

TEST_F(FlowArrayTest, AnInvalidRangeEndsTheArrayInExitWithoutElements) {
    struct Case {
        std::string first;
        std::string last;
        std::string reason;
    };
    // Bounds a variable gives are judged as a definition's literal bounds
    // are, and the refusal's text follows the reason.
    setVariable("12:fa", "NEGATIVE", "-3");
    setVariable("12:fa", "HALF", "2.5");
    setVariable("12:fa", "BIG", "1000001");
    const std::string notWhole =
        " of the flow array 12:fa is not a whole number from 1 to "
        "2147483647.";
    const std::vector<Case> cases = {
        {"5", "3",
         "Invalid index values: [5-3] The LastElement <3> of the flow array 12:fa is smaller "
         "than its FirstElement <5>."},
        {"#{X}", "3", "Index value invalid or variable not resolved: First=#{X}"},
        {"2", "#{Y}", "Index value invalid or variable not resolved: Last=#{Y}"},
        // Read whole: no leading digits of a fraction make an index.
        {"1.5", "2.5",
         "Index value invalid or variable not resolved: First=1.5 Last=2.5 The FirstElement "
         "<1.5>" +
             notWhole},
        {"1", "#{HALF}",
         "Index value invalid or variable not resolved: Last=#{HALF} The LastElement <2.5>" +
             notWhole},
        {"1", "#{NEGATIVE}",
         "Index value invalid or variable not resolved: Last=#{NEGATIVE} The LastElement <-3>" +
             notWhole},
        {"1", "#{BIG}",
         "The flow array 12:fa would have 1000001 elements; a flow array has at most 1000000."},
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
    // Compared before it runs: worked out, and kept nowhere.
    Ref<WKFlowArrayInstance> other = makeArray("1", "2");
    EXPECT_TRUE(array->hasSameIndexRange(other.get()));
    EXPECT_FALSE(array->hasSameIndexRange(makeArray("1", "3").get()));
    EXPECT_EQ(array->getFirstIndex(), 0);
    EXPECT_EQ(array->getLastIndex(), 0);
    start(array);
    EXPECT_EQ(array->getState(), WKFlowState::Running);
    EXPECT_EQ(array->getLastIndex(), 2);
    // A rerun whose variable now makes the range too large builds none of
    // it: the array ends Exit saying why.
    setVariable("12:fa", "LAST", "1000001");
    EXPECT_FALSE(array->resetAllElements());
    EXPECT_EQ(array->getState(), WKFlowState::Exit);
    EXPECT_FALSE(array->hasElements());
    EXPECT_EQ(arrayHistory("12:fa").back(),
              "Failed to initialize flow array|The flow array 12:fa would have 1000001 elements; "
              "a flow array has at most 1000000.|State=Exit|Status=1|FinishTime=" +
                  std::to_string(static_cast<long>(array->getFinishTime().getTime())));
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
        // Its job runs: a job that never ran would count as done with its
        // ended flow.
        setItemsState(element, WKJobState::Running);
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

TEST_F(FlowArrayTest, ANeverStartedArrayInTheArchiveFormsOfEachVersion) {
    Ref<WKFlow> flow = new WKFlow("alice:fa");
    flow->setOwner(WKUser("alice"));
    Ref<WKFlowArrayInstance> array = new WKFlowArrayInstance(flow, "1", "#{N}");
    array->setName("12:fa");
    array->setInstanceId(12);
    array->setOwner("bob");
    array->setUser(WKUser("carol"));
    array->setState(WKFlowState::WaitSuspended);
    {
        WKArchive out(m_work.file("fa.dat"), WKArchive::WRITE);
        out << array;
        out.close();
    }
    const std::vector<std::string> lines = linesOf(m_work.read("fa.dat"));
    const std::vector<std::string> older = olderForms(lines);
    struct Case {
        std::string text;
        std::string owner;
        std::string user;
    };
    const std::vector<Case> cases = {
        {m_work.read("fa.dat"), "bob", "carol"},
        {older[0], "bob", "carol"},
        {older[1], "bob", ""},
        {older[2], "alice", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 12));
        m_work.write("old.dat", c.text);
        WKArchive in(m_work.file("old.dat"), WKArchive::READ);
        Ref<WKFlowArrayInstance> read;
        in >> read;
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getName(), "12:fa");
        EXPECT_EQ(read->getInstanceId(), 12);
        EXPECT_EQ(read->getFirstElementText(), "1");
        EXPECT_EQ(read->getLastElementText(), "#{N}");
        EXPECT_EQ(read->getFirstIndex(), 0);
        EXPECT_FALSE(read->hasElements());
        EXPECT_EQ(read->getState(), WKFlowState::WaitSuspended);
        EXPECT_EQ(read->getOwner(), c.owner);
        EXPECT_EQ(read->hasUser(), !c.user.empty());
        if (!c.user.empty()) {
            EXPECT_EQ(read->getUser().getName(), c.user);
        }
        EXPECT_EQ(read->getFlow()->getName(), "alice:fa");
    }
}

TEST_F(FlowArrayTest, ADamagedArchiveIsRefusedWithoutSizingMemoryFromIt) {
    // The elements' records name their definition by its stored tag.
    Ref<WKFlowArrayInstance> array =
        new WKFlowArrayInstance(storeFlow("alice:fa%%%%%1", elementFlow()), "1", "2");
    array->setName("12:fa");
    array->setInstanceId(12);
    ASSERT_TRUE(array->setupArrayElements(false));
    {
        WKArchive out(m_work.file("fa.dat"), WKArchive::WRITE);
        out << array;
        out.close();
    }
    const std::string whole = m_work.read("fa.dat");
    // Read back whole: both elements.
    {
        WKArchive in(m_work.file("fa.dat"), WKArchive::READ);
        Ref<WKFlowArrayInstance> read;
        in >> read;
        ASSERT_TRUE(read->hasElements());
        EXPECT_EQ(read->getElement(2)->getName(), "12:fa(2)");
        EXPECT_EQ(read->getElement(2)->getArrayIndex(), 2);
    }
    // The range said to end before it begins, a range far beyond what the
    // file holds, a file cut short, and a missing begin tag.
    std::vector<std::string> lines = linesOf(whole);
    auto name = std::find(lines.begin(), lines.end(), "12:fa") - lines.begin();
    // After the name: its instance id, then the first and the last index.
    auto setLast = [&](const std::string& last) {
        std::vector<std::string> changed = lines;
        changed[static_cast<size_t>(name + 3)] = last;
        std::string text;
        for (const std::string& line : changed) {
            text += line + "\n";
        }
        return text;
    };
    ASSERT_EQ(lines[static_cast<size_t>(name + 2)], "1");
    ASSERT_EQ(lines[static_cast<size_t>(name + 3)], "2");
    const std::vector<std::pair<std::string, int>> cases = {
        {setLast("0"), 6130},
        {setLast("2000000000"), 0},
        {whole.substr(0, whole.size() / 2), 0},
        {"#10.201000 1243857600     \n21\n<WKFlowArrayInstancX>\n", 6129},
    };
    for (const auto& c : cases) {
        m_work.write("bad.dat", c.first);
        WKArchive in(m_work.file("bad.dat"), WKArchive::READ);
        Ref<WKFlowArrayInstance> read;
        try {
            in >> read;
            ADD_FAILURE() << "read a damaged record";
        } catch (const WKException& e) {
            // Each refusal is the archive's own: a storage error.
            EXPECT_NE(dynamic_cast<const WKStorageException*>(&e), nullptr) << e.getText();
            if (c.second != 0) {
                EXPECT_EQ(e.getCode(), c.second);
            }
        }
    }
    array->cleanup();
}
