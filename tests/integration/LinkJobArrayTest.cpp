// Job arrays of link jobs in the real daemon: a twelve-element array and a job
// waiting on its Done, triggered many times; every instance ends Done with
// every element, the array and the job after it Done, and its file among the
// finished ones. The same after the daemon was killed mid-run and restarted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace {

const char* const kAccepting = "The daemon is accepting client requests.";
const int kElements = 12;

// A job array of link jobs and a link job after its Done.
std::string arrayFlow(const std::string& name, const std::string& indexList) {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"link\" Name=\"" + full + ":items\"/>" +
           "<JobDef ExecutionType=\"link\" Name=\"" + full + ":after\"/>" +
           "<TaskweaveDef Name=\"" + full + "\">" +
           "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + full + ":items\" IndexList=\"" +
           indexList + "\"/>" + "<ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":after\"><Events CombinationType=\"And\"><Event GeneratorType=\"jobarray\">Done(" +
           full + ":items)</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
}

using daemonflows::callAsRoot;

std::string submit(const DaemonRunner& daemon, const std::string& document) {
    return elementText(
        callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                   "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>"),
        "return");
}

long trigger(const DaemonRunner& daemon, const std::string& flow) {
    const std::string answer =
        callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                   "<flowName>root:" + flow + "</flowName><variableList></variableList>");
    if (elementText(answer, "return") != "0") {
        return -1;
    }
    return std::stol(elementText(answer, "instanceId"));
}

std::string info(const DaemonRunner& daemon, long id) {
    return callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo",
                      "<id>" + std::to_string(id) + "</id>");
}

std::string storageFile(const DaemonRunner& daemon, const char* folder, long id) {
    return daemon.workDir() + "/storage/flow_instance_storage/" + folder + "/" +
           std::to_string(id) + ".dat";
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

bool finished(const DaemonRunner& daemon, long id) {
    return exists(storageFile(daemon, "finished", id)) &&
           !exists(storageFile(daemon, "active", id));
}

bool exitedZero(int status) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

DaemonRunner::Options options() {
    DaemonRunner::Options o;
    o.conf = {{"QN_ADMINS", "root"}, {"QN_DEMO", "Y"}};
    o.binary = DaemonRunner::testBinary();
    return o;
}

// The text between the first <tag> and its </tag> from the given position.
std::string section(const std::string& xml, const std::string& tag, size_t from = 0) {
    const size_t open = xml.find("<" + tag + ">", from);
    const size_t close = xml.find("</" + tag + ">", open);
    if (open == std::string::npos || close == std::string::npos) {
        return std::string();
    }
    return xml.substr(open + tag.size() + 2, close - open - tag.size() - 2);
}

std::vector<std::string> states(const std::string& xml) {
    std::vector<std::string> found;
    static const std::regex state("<state>([0-9]+)</state>");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), state);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// What a user sees of one instance: empty when the flow, the array, each of
// its elements and the job after it are all Done (7 for jobs, 2 for the
// flow); otherwise what is not.
std::string notDone(const DaemonRunner& daemon, long id, int elements) {
    const std::string answer = info(daemon, id);
    if (elementText(answer, "return") != "0") {
        return "no instance info: " + answer;
    }
    const std::string flow = section(answer, "flowInstance");
    const size_t items = flow.find("<jobArrayInstances>");
    if (states(flow.substr(0, items)).empty() || states(flow.substr(0, items)).back() != "2") {
        return "flow not Done: " + answer;
    }
    const std::string arrays = section(flow, "jobArrayInstances");
    const std::vector<std::string> arrayState = states(section(arrays, "jobInstance"));
    if (arrayState != std::vector<std::string>{"7"}) {
        return "array not Done: " + answer;
    }
    const std::vector<std::string> elementStates = states(section(arrays, "states"));
    if (elementStates != std::vector<std::string>(static_cast<size_t>(elements), "7")) {
        return "elements not all Done: " + answer;
    }
    if (states(section(flow, "jobInstances")) != std::vector<std::string>{"7"}) {
        return "job after the array not Done: " + answer;
    }
    return std::string();
}

int activeFiles(const DaemonRunner& daemon) {
    return countEntries(daemon.workDir() + "/storage/flow_instance_storage/active");
}

// A flow array of a sub-flow that holds one link job.
std::string flowArrayFlow(const std::string& name, const std::string& first,
                          const std::string& last) {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"link\" Name=\"" + full + ":part:step\"/>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef ImplementType=\"SubFlow\" " +
           "ImplementRefer=\"" + full + ":part\" FirstElement=\"" + first + "\" LastElement=\"" +
           last + "\"/></TaskweaveDef><TaskweaveDef Name=\"" + full +
           ":part\"><ActivityDef ImplementType=\"Job\" ImplementRefer=\"" + full +
           ":part:step\"/></TaskweaveDef></TaskweaveReq>";
}

std::vector<std::string> elementIds(const DaemonRunner& daemon, long id) {
    const std::string states = section(section(info(daemon, id), "jobArrayInstances"), "states");
    std::vector<std::string> found;
    static const std::regex item("<id>([0-9]+)</id>");
    for (auto it = std::sregex_iterator(states.begin(), states.end(), item);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

// A job array of batch jobs, run by the recording agent.
std::string batchArrayFlow(const std::string& name, const std::string& indexList) {
    const std::string full = "root:" + name;
    return "<TaskweaveReq MainEntry=\"" + full + "\" Operation=\"Schedule\" Owner=\"root\">" +
           "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
           ":items\"><UserName Value=\"root\"/><Command Value=\"/bin/true\"/></JobDef>" +
           "<TaskweaveDef Name=\"" + full + "\"><ActivityDef ImplementType=\"Job\" " +
           "ImplementRefer=\"" + full + ":items\" IndexList=\"" + indexList +
           "\"/></TaskweaveDef></TaskweaveReq>";
}

}  // namespace

TEST(LinkJobArrays, EveryInstanceEndsDoneWithEveryElementAndTheJobAfterIt) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    ASSERT_EQ(submit(daemon, arrayFlow("fan", "[1-12]")), "0") << daemon.log();
    std::vector<long> ids;
    for (int n = 0; n < 50; ++n) {
        const long id = trigger(daemon, "fan");
        ASSERT_GT(id, 0) << daemon.log();
        ids.push_back(id);
    }
    for (long id : ids) {
        ASSERT_TRUE(eventually([&] { return finished(daemon, id); }, 120))
            << id << " " << info(daemon, id);
        EXPECT_EQ(notDone(daemon, id, kElements), "") << id;
    }
    EXPECT_EQ(activeFiles(daemon), 0);
    EXPECT_TRUE(exitedZero(daemon.stop())) << daemon.log();
}

TEST(LinkJobArrays, InstancesOfAKilledDaemonEndDoneAfterItsRestart) {
    DaemonRunner daemon(options());
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    ASSERT_EQ(submit(daemon, arrayFlow("fan", "[1-12]")), "0") << daemon.log();
    std::vector<long> ids;
    for (int n = 0; n < 50; ++n) {
        const long id = trigger(daemon, "fan");
        ASSERT_GT(id, 0) << daemon.log();
        ids.push_back(id);
    }
    // Killed while the last instances still run (or just after they ended).
    daemon.stop(SIGKILL);
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    for (long id : ids) {
        ASSERT_TRUE(eventually([&] { return finished(daemon, id); }, 120))
            << id << " " << info(daemon, id);
        EXPECT_EQ(notDone(daemon, id, kElements), "") << id;
    }
    EXPECT_TRUE(eventually([&] { return activeFiles(daemon) == 0; }, 60));
    EXPECT_TRUE(exitedZero(daemon.stop())) << daemon.log();
}
// Index ranges that end at the top of int, with steps that would carry an
// index past it: each runs exactly its elements to Done, and again when the
// instance is rerun. The daemon runs under the sanitizers, which end it on
// any signed overflow.
TEST(LinkJobArrays, RangesEndingAtTheTopOfIntRunExactlyTheirElements) {
    struct Case {
        const char* flow;
        const char* indexList;
        std::vector<std::string> elements;
    };
    const std::vector<Case> cases = {
        {"top2", "[2147483646-2147483647:1]", {"2147483646", "2147483647"}},
        {"top1", "[2147483647-2147483647]", {"2147483647"}},
        {"past", "[2147483640-2147483647:5]", {"2147483640", "2147483645"}},
        {"wide", "[1-2147483647:2147483646]", {"1", "2147483647"}},
        {"mixed", "[5-7:2,2147483647]", {"5", "7", "2147483647"}},
    };
    DaemonRunner::Options o = options();
    o.conf["QN_LOG_MASK"] = "LOG_DEBUG2";
    // A Done batch array writes its elements' states into the data
    // provenance of its submissions, index by index.
    o.conf["QN_ENABLE_DATA_PROVENANCE"] = "true";
    // Batch jobs go to the recording agent, which runs them to their end;
    // those named "...fails" exit.
    o.env = {{"WK_TEST_AGENT_AUTORUN", "1"}, {"WK_TEST_AGENT_EXIT", "fails"}};
    DaemonRunner daemon(o);
    daemon.setEnv("WK_TEST_AGENT_LOG", daemon.dir().file("agent.log"));
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    // Flow arrays whose last element is the largest int.
    const std::vector<std::pair<std::string, std::string>> flowArrays = {
        {"2147483646", "2147483647"}, {"2147483647", "2147483647"}};
    // Everything is triggered first and judged after: the instances run side
    // by side.
    std::vector<long> links;
    std::vector<long> batches;
    std::vector<long> passing;
    std::vector<long> arrays;
    for (const Case& c : cases) {
        ASSERT_EQ(submit(daemon, arrayFlow(c.flow, c.indexList)), "0") << daemon.log();
        links.push_back(trigger(daemon, c.flow));
        ASSERT_GT(links.back(), 0) << daemon.log();
        // A batch job array whose elements all exit.
        const std::string failing = std::string(c.flow) + "fails";
        ASSERT_EQ(submit(daemon, batchArrayFlow(failing, c.indexList)), "0") << daemon.log();
        batches.push_back(trigger(daemon, failing));
        ASSERT_GT(batches.back(), 0) << daemon.log();
        // And one whose elements all end Done.
        const std::string done = std::string(c.flow) + "done";
        ASSERT_EQ(submit(daemon, batchArrayFlow(done, c.indexList)), "0") << daemon.log();
        passing.push_back(trigger(daemon, done));
        ASSERT_GT(passing.back(), 0) << daemon.log();
    }
    for (size_t n = 0; n < flowArrays.size(); ++n) {
        const std::string flow = "elements" + std::to_string(n);
        ASSERT_EQ(submit(daemon, flowArrayFlow(flow, flowArrays[n].first, flowArrays[n].second)),
                  "0")
            << daemon.log();
        arrays.push_back(trigger(daemon, flow));
        ASSERT_GT(arrays.back(), 0) << daemon.log();
    }

    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.indexList);
        ASSERT_TRUE(eventually([&] { return finished(daemon, links[n]); }, 120))
            << info(daemon, links[n]);
        EXPECT_EQ(elementIds(daemon, links[n]), c.elements);
        EXPECT_EQ(notDone(daemon, links[n], static_cast<int>(c.elements.size())), "");
        ASSERT_TRUE(eventually([&] { return finished(daemon, batches[n]); }, 120))
            << info(daemon, batches[n]);
        EXPECT_EQ(elementIds(daemon, batches[n]), c.elements);
        ASSERT_TRUE(eventually([&] { return finished(daemon, passing[n]); }, 120))
            << info(daemon, passing[n]);
        EXPECT_EQ(elementIds(daemon, passing[n]), c.elements);
        const std::string answer = info(daemon, passing[n]);
        const std::string records = section(answer, "jobArrayInstances");
        EXPECT_EQ(states(section(records, "states")),
                  std::vector<std::string>(c.elements.size(), "7"))
            << answer;
        EXPECT_EQ(states(section(records, "jobInstance")), std::vector<std::string>{"7"}) << answer;
    }
    // The exited arrays rerun: the rerun resubmits the same ranges and each
    // instance ends a second time.
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(std::string("rerun ") + cases[n].indexList);
        std::string answer;
        ASSERT_TRUE(eventually([&] {
            answer = callAsRoot(daemon, "WKInstanceManager", "WK_RerunInstance",
                                "<id>" + std::to_string(batches[n]) +
                                    "</id><variableList></variableList>"
                                    "<startPointsOnly>false</startPointsOnly>");
            return elementText(answer, "return") != "2016";
        }));
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    }
    for (size_t n = 0; n < cases.size(); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(std::string("rerun ") + c.indexList);
        const long id = batches[n];
        const std::string completed = "flow instance id <" + std::to_string(id) + "> completed";
        EXPECT_TRUE(eventually([&] { return occurrences(daemon.log(), completed) >= 2; }, 120))
            << info(daemon, id);
        EXPECT_TRUE(eventually([&] { return finished(daemon, id); }, 60)) << info(daemon, id);
        EXPECT_EQ(elementIds(daemon, id), c.elements);
        const std::string records = section(info(daemon, id), "jobArrayInstances");
        EXPECT_EQ(states(section(records, "states")),
                  std::vector<std::string>(c.elements.size(), "9"))
            << records;
    }

    for (size_t n = 0; n < flowArrays.size(); ++n) {
        const auto& bounds = flowArrays[n];
        SCOPED_TRACE(bounds.first + "-" + bounds.second);
        ASSERT_TRUE(eventually([&] { return finished(daemon, arrays[n]); }, 120))
            << info(daemon, arrays[n]);
        const std::string answer = info(daemon, arrays[n]);
        // The instance, the array and each of its elements Done.
        const std::vector<std::string> seen = states(section(answer, "flowInstance"));
        ASSERT_FALSE(seen.empty()) << answer;
        for (const std::string& state : seen) {
            EXPECT_EQ(state, "2") << answer;
        }
        EXPECT_EQ(occurrences(answer, "<element><index>"), bounds.second == bounds.first ? 1U : 2U)
            << answer;
        EXPECT_NE(answer.find("<element><index>2147483647</index><state>2</state>"),
                  std::string::npos)
            << answer;
    }
    EXPECT_TRUE(exitedZero(daemon.stop())) << daemon.log();
}
