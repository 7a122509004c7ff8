// When a flow of link jobs ends in the real daemon: a chain, each job after
// the Done of the one before, and a fan-in, where one job waits for two that
// run side by side. The first answer that shows the instance ended must show
// every one of its jobs Done already, later answers the same, and the stored
// instance among the finished ones holds every job Done.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";

// A job of the flow and the jobs whose Done it waits for.
struct Step {
    std::string job;
    std::vector<std::string> after;
};

struct Shape {
    const char* name;
    std::vector<Step> steps;
};

std::vector<Step> chain(int n) {
    std::vector<Step> steps;
    for (int i = 0; i < n; ++i) {
        steps.push_back(
            {"j" + std::to_string(i), i > 0 ? std::vector<std::string>{"j" + std::to_string(i - 1)}
                                            : std::vector<std::string>{}});
    }
    return steps;
}

// Two jobs side by side, joined by a third.
const std::vector<Step> kFanIn = {{"a", {}}, {"b", {}}, {"c", {"a", "b"}}};

std::string linkFlow(const Shape& shape) {
    const std::string full = "root:" + std::string(shape.name);
    std::string defs;
    std::string activities;
    for (const Step& step : shape.steps) {
        const std::string job = full + ":" + step.job;
        defs += "<JobDef ExecutionType=\"link\" Name=\"" + job + "\"/>";
        activities += "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + job + "\">";
        if (!step.after.empty()) {
            activities += "<Events CombinationType=\"And\">";
            for (const std::string& before : step.after) {
                activities +=
                    "<Event GeneratorType=\"link\">Done(" + full + ":" + before + ")</Event>";
            }
            activities += "</Events>";
        }
        activities += "</ActivityDef>";
    }
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           defs + "<TaskweaveDef Name=\"" + full + "\">" + activities +
           "</TaskweaveDef></TaskweaveReq>";
}

using daemonflows::callAsRoot;

// The text between the first <tag> and its </tag>.
std::string section(const std::string& xml, const std::string& tag) {
    const size_t open = xml.find("<" + tag + ">");
    const size_t close = xml.find("</" + tag + ">", open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::string();
    }
    return xml.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

// The instance as one answer of WK_GetInstanceInfo shows it.
struct Snapshot {
    std::string flowState;
    std::map<std::string, std::string> jobStates;

    bool operator==(const Snapshot& other) const {
        return flowState == other.flowState && jobStates == other.jobStates;
    }
};

std::string describe(const Snapshot& snapshot) {
    std::string text = "flow " + snapshot.flowState + ";";
    for (const auto& job : snapshot.jobStates) {
        text += " " + job.first + "=" + job.second;
    }
    return text;
}

bool readSnapshot(const DaemonRunner& daemon, long id, Snapshot& snapshot) {
    const std::string info = callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                                        "<id>" + std::to_string(id) + "</id>");
    if (elementText(info, "return") != "0") {
        return false;
    }
    const std::string flow = section(info, "flowInstance");
    const size_t items = flow.find("<jobInstances>");
    if (items == std::string::npos) {
        return false;
    }
    // The flow's own state is the last one before its items.
    const std::regex state("<state>([0-9]+)</state>");
    const std::string head = flow.substr(0, items);
    snapshot = Snapshot();
    for (auto it = std::sregex_iterator(head.begin(), head.end(), state);
         it != std::sregex_iterator(); ++it) {
        snapshot.flowState = (*it)[1];
    }
    const std::regex job("<name>([^<]*)</name>[\\s\\S]*?<state>([0-9]+)</state>");
    const std::string jobs = section(flow, "jobInstances");
    for (auto it = std::sregex_iterator(jobs.begin(), jobs.end(), job);
         it != std::sregex_iterator(); ++it) {
        snapshot.jobStates[(*it)[1]] = (*it)[2];
    }
    return true;
}

bool ended(const std::string& flowState) {
    // Done, Exit or Killed.
    return flowState == "2" || flowState == "3" || flowState == "4";
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The job states of a stored instance: each job instance in the file starts
// with its marker line and holds, one value a line (a text as its length and
// then itself), its flow's tag, its job's name, its execution host, its batch
// job id, its own name, its error mail address, its owner and its state.
std::map<std::string, std::string> storedJobStates(const std::string& path) {
    std::istringstream in(readFile(path));
    std::map<std::string, std::string> states;
    std::string line;
    auto text = [&in]() {
        std::string length;
        std::string value;
        std::getline(in, length);
        std::getline(in, value);
        return value;
    };
    auto number = [&in]() {
        std::string value;
        std::getline(in, value);
        return value;
    };
    while (std::getline(in, line)) {
        if (line != "<WKJobInstance>") {
            continue;
        }
        (void)text();    // flow tag
        (void)text();    // job name
        (void)text();    // execution host
        (void)number();  // batch job id
        const std::string name = text();
        (void)text();  // error mail address
        (void)text();  // owner
        states[name] = number();
    }
    return states;
}

// One record of the daemon's own event log: the class of its event
// definition, the item it is about and its type.
struct LoggedEvent {
    std::string definition;
    std::string item;
    int type = -1;
};

// The records of the event log (the part a snapshot moved aside first), in
// the order they were published. Each holds, one value a line (a text as its
// length and then itself), among others its definition's class name and,
// after the definition's own end marker, the item name, two texts, for a job
// event its generator type, and the event type.
std::vector<LoggedEvent> loggedEvents(const DaemonRunner& daemon) {
    const std::string log = daemon.workDir() + "/events/qn.events";
    std::istringstream in((exists(log + ".bak") ? readFile(log + ".bak") : std::string()) +
                          readFile(log));
    std::vector<LoggedEvent> events;
    auto text = [&in]() {
        std::string length;
        std::string value;
        std::getline(in, length);
        std::getline(in, value);
        return value;
    };
    std::string definition;
    for (std::string line; std::getline(in, line);) {
        if (line == "WKFlowEventDef" || line == "WKJobEventDef") {
            definition = line;
        } else if (line == "</WKEventDef>") {
            LoggedEvent event;
            event.definition = definition;
            event.item = text();
            (void)text();
            (void)text();
            if (definition == "WKJobEventDef") {
                (void)text();
            }
            std::string type;
            std::getline(in, type);
            event.type = std::atoi(type.c_str());
            events.push_back(event);
        }
    }
    return events;
}

// Where the log first holds an event of the item of one of the types, or
// the end of the list.
size_t firstEvent(const std::vector<LoggedEvent>& events, const std::string& definition,
                  const std::string& item, const std::vector<int>& types) {
    for (size_t i = 0; i < events.size(); ++i) {
        if (events[i].definition == definition && events[i].item == item &&
            std::find(types.begin(), types.end(), events[i].type) != types.end()) {
            return i;
        }
    }
    return events.size();
}

void PrintTo(const Shape& shape, std::ostream* out) {
    *out << shape.name;
}

void PrintTo(const Snapshot& snapshot, std::ostream* out) {
    *out << describe(snapshot);
}

class LinkFlowEnd : public ::testing::TestWithParam<Shape> {};

TEST_P(LinkFlowEnd, TheInstanceEndsOnlyAfterEveryJobIsDone) {
    const Shape& shape = GetParam();
    DaemonRunner::Options options;
    options.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start());
    ASSERT_TRUE(daemon.waitForLog(kAccepting, 120)) << daemon.log();

    const std::string answer = callAsRoot(
        daemon, "WKScheduler", "WK_SubmitFlow",
        "<ready>true</ready><xmlFlowDef><![CDATA[" + linkFlow(shape) + "]]></xmlFlowDef>");
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    const std::string triggered = callAsRoot(
        daemon, "WKScheduler", "WK_TriggerFlow",
        "<flowName>root:" + std::string(shape.name) + "</flowName><variableList></variableList>");
    ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
    const long id = std::stol(elementText(triggered, "instanceId"));

    // Asked again and again: the first answer that shows the instance ended.
    Snapshot first;
    ASSERT_TRUE(
        eventually([&] { return readSnapshot(daemon, id, first) && ended(first.flowState); }, 240))
        << shape.name;
    std::map<std::string, std::string> allDone;
    for (const Step& step : shape.steps) {
        allDone[std::to_string(id) + ":root:" + shape.name + ":" + step.job] = "7";
    }
    EXPECT_EQ(first.flowState, "2") << describe(first);
    EXPECT_EQ(first.jobStates, allDone);

    // Once among the finished ones, the instance is as it was first seen
    // ended, and so is its stored file.
    const std::string storage = daemon.workDir() + "/storage/flow_instance_storage/";
    const std::string stored = storage + "finished/" + std::to_string(id) + ".dat";
    ASSERT_TRUE(eventually(
        [&] {
            return exists(stored) && !exists(storage + "active/" + std::to_string(id) + ".dat");
        },
        120))
        << shape.name;
    Snapshot last;
    ASSERT_TRUE(readSnapshot(daemon, id, last));
    EXPECT_EQ(last, first);
    EXPECT_EQ(storedJobStates(stored), allDone);

    // Kept for readers at its end, the instance answers byte for byte as its
    // file does once read again (a copy of the file put in its place).
    ASSERT_TRUE(daemon.waitForLog("flow instance " + std::to_string(id) + " kept for readers", 120))
        << shape.name;
    const std::string ask = "<id>" + std::to_string(id) + "</id>";
    const std::string kept = callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", ask);
    ASSERT_EQ(elementText(kept, "return"), "0");
    const std::string copy = daemon.workDir() + "/instance.copy";
    writeFile(copy, readFile(stored));
    ASSERT_EQ(rename(copy.c_str(), stored.c_str()), 0);
    EXPECT_EQ(callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", ask), kept);

    // The event log tells the same whatever the moments of the answers: the
    // Done of every job was published before the instance's end (its Done,
    // Exit or End).
    const std::vector<LoggedEvent> events = loggedEvents(daemon);
    const std::string flowName = std::to_string(id) + ":root:" + shape.name;
    const size_t flowEnd = firstEvent(events, "WKFlowEventDef", flowName, {0, 1, 3});
    ASSERT_LT(flowEnd, events.size()) << "no end of the instance in the event log";
    for (const Step& step : shape.steps) {
        EXPECT_LT(firstEvent(events, "WKJobEventDef", flowName + ":" + step.job, {0}), flowEnd)
            << step.job;
    }
    daemon.stop();
}

INSTANTIATE_TEST_SUITE_P(Shapes, LinkFlowEnd,
                         ::testing::Values(Shape{"chain", chain(30)}, Shape{"fanin", kFanIn}),
                         [](const ::testing::TestParamInfo<Shape>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
