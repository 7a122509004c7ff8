// The stored flow definitions against every instance request that brings a
// definition: the README's three flows are submitted and run (the sample
// flow's batch jobs through the stand-in batch system), then a long seeded
// sequence of reruns and refreshes with the instance's own definition and
// with other flows' definitions, mixed with plain reruns and kills, is sent
// to their instances. No request of them may take a stored definition away,
// and a definition of another flow is refused and leaves the instance on
// its own flow; a restart finds every definition again.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

using daemonflows::callAsRoot;

const char* const kAccepting = "The daemon is accepting client requests.";

std::string example(const std::string& name) {
    return readFile(std::string(WK_SOURCE_DIR) + "/examples/" + name);
}

// The definition document inside an example's submission request.
std::string definitionOf(const std::string& submission) {
    const size_t from = submission.find("<![CDATA[") + 9;
    return submission.substr(from, submission.find("]]>") - from);
}

struct Flow {
    std::string name;        // root:...
    std::string submission;  // the example's request
};

// The names of the stored files of the flow's definitions.
std::vector<std::string> storedFiles(const DaemonRunner& daemon, const std::string& flow) {
    std::vector<std::string> files;
    for (const std::string& name : entryNames(daemon.workDir() + "/storage/flow_storage")) {
        if (name.rfind(flow + "%%%%%", 0) == 0 && name.size() > 4 &&
            name.compare(name.size() - 4, 4, ".dat") == 0) {
            files.push_back(name);
        }
    }
    return files;
}

// The names of the instance's jobs, as its information lists them.
std::vector<std::string> jobNames(const std::string& info) {
    std::vector<std::string> names;
    const size_t from = info.find("<jobInstances>");
    const size_t to = info.find("</jobInstances>");
    if (from == std::string::npos || to == std::string::npos) {
        return names;
    }
    const std::string jobs = info.substr(from, to - from);
    static const std::regex job(R"(<name>([^<]*)</name>)");
    for (std::sregex_iterator it(jobs.begin(), jobs.end(), job), end; it != end; ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

bool noActiveInstance(const DaemonRunner& daemon) {
    return entryNames(daemon.workDir() + "/storage/flow_instance_storage/active").empty();
}

}  // namespace

TEST(StoredDefinitionsKept, NoInstanceRequestTakesAStoredDefinitionAway) {
    DaemonRunner daemon;
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    const std::vector<Flow> flows = {
        {"root:sample_flow", example("submit-sample-flow.xml")},
        {"root:two_job_chain", example("submit-two-job-chain.xml")},
        {"root:fan_out_join", example("submit-fan-out-join.xml")},
    };
    // Instance i + 1 is of flows[i].
    std::map<std::string, std::vector<std::string>> stored;
    for (size_t i = 0; i < flows.size(); ++i) {
        const std::string answer =
            sendRequest(daemon.port(), "WKScheduler", flows[i].submission).body;
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        const std::string triggered =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + flows[i].name + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(triggered, "instanceId"), std::to_string(i + 1)) << triggered;
        stored[flows[i].name] = storedFiles(daemon, flows[i].name);
        ASSERT_EQ(stored[flows[i].name].size(), 1u) << flows[i].name;
    }
    for (size_t i = 0; i < flows.size(); ++i) {
        const std::string info = daemonflows::waitForInstanceState(daemon, i + 1, "2");
        ASSERT_EQ(elementText(info, "state"), "2") << info << daemon.log();
    }
    // The definitions a request may bring: the three flows' own, and one of
    // a flow that was never submitted.
    std::vector<std::pair<std::string, std::string>> definitions;
    for (const Flow& f : flows) {
        definitions.emplace_back(f.name, definitionOf(f.submission));
    }
    definitions.emplace_back(
        "root:stranger",
        "<TaskweaveReq MainEntry=\"root:stranger\"><JobDef Name=\"root:stranger:only\" "
        "ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef "
        "Name=\"root:stranger\"><ActivityDef ImplementType=\"Job\" "
        "ImplementRefer=\"root:stranger:only\" Name=\"only\"/></TaskweaveDef></TaskweaveReq>");

    std::mt19937 random(20240115);
    const int kSteps = 40;
    for (int step = 0; step < kSteps; ++step) {
        const size_t target = random() % flows.size();
        const std::string id = std::to_string(target + 1);
        const auto& definition = definitions[random() % definitions.size()];
        const bool foreign = definition.first != flows[target].name;
        const std::string xml = "<xmlFlowDef><![CDATA[" + definition.second + "]]></xmlFlowDef>";
        std::string request;
        std::string inner;
        bool bringsDefinition = true;
        switch (random() % 4) {
            case 0:
                request = "WK_RerunInstanceWithNewDef";
                inner = xml + "<id>" + id +
                        "</id><variableList></variableList><startPointsOnly>false"
                        "</startPointsOnly>";
                break;
            case 1:
                request = "WK_RefreshInstanceWithNewDef";
                inner = xml + "<id>" + id + "</id>";
                break;
            case 2:
                request = "WK_RerunInstance";
                inner = "<id>" + id +
                        "</id><variableList></variableList><startPointsOnly>false"
                        "</startPointsOnly>";
                bringsDefinition = false;
                break;
            default:
                request = "WK_KillInstance";
                inner = "<id>" + id + "</id>";
                bringsDefinition = false;
                break;
        }
        SCOPED_TRACE("step " + std::to_string(step) + ": " + request + " of instance " + id +
                     (bringsDefinition ? " with " + definition.first : std::string()));
        const RawResponse r = sendRequest(daemon.port(), "WKInstanceManager",
                                          "<" + request + ">" + inner + "</" + request + ">");
        ASSERT_EQ(r.status, 200) << r.raw;
        if (bringsDefinition && foreign) {
            EXPECT_EQ(elementText(r.body, "return"), "2069") << r.body << daemon.log();
        }
        // The instance still runs its own flow's items.
        const std::vector<std::string> jobs =
            jobNames(daemonflows::instanceInfo(daemon, target + 1));
        EXPECT_FALSE(jobs.empty());
        for (const std::string& job : jobs) {
            EXPECT_EQ(job.rfind(id + ":" + flows[target].name + ":", 0), 0u) << job;
        }
        // Every flow is still stored and asked for.
        for (const Flow& f : flows) {
            const std::string query = callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                                                 "<flowName>" + f.name + "</flowName>");
            EXPECT_EQ(elementText(query, "return"), "0") << f.name << query;
        }
    }

    // Once every instance has let its definitions go, the stored files are
    // the ones submitted, and a restart finds each flow and triggers it.
    ASSERT_TRUE(eventually([&] { return noActiveInstance(daemon); }, 180)) << daemon.log();
    const int status = daemon.stop();
    ASSERT_TRUE(WIFEXITED(status)) << status << daemon.log();
    for (const Flow& f : flows) {
        for (const std::string& file : stored[f.name]) {
            EXPECT_TRUE(fs::exists(daemon.workDir() + "/storage/flow_storage/" + file)) << file;
        }
    }
    ASSERT_TRUE(daemon.start() && daemon.waitForLog(kAccepting)) << daemon.log();
    for (const Flow& f : flows) {
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_TriggerFlow",
                       "<flowName>" + f.name + "</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(answer, "return"), "0") << f.name << answer << daemon.log();
        const long id = std::stol(elementText(answer, "instanceId"));
        const std::string info = daemonflows::waitForInstanceState(daemon, id, "2");
        EXPECT_EQ(elementText(info, "state"), "2") << f.name << info;
    }
}
