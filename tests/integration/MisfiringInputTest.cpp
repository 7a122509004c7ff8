// Input that would run the wrong thing is refused, naming what the request
// named: a misspelt file condition is not cut into a keyword and the start of
// a file name, a dependency of generator link names a link of the definition,
// an instance id is a whole number and never the instance its leading digits
// name, an update type and a target are ones the item can have, and an event
// of an unknown generator is refused for what it is. A flow whose store fails
// leaves nothing behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using namespace daemonflows;

// The text of the answer's "errormessages" with its quotes restored.
std::string refusalText(const std::string& body) {
    return WKUtils::unescapeXML(elementText(body, "errormessages"));
}

std::string submission(const std::string& document) {
    return "<WK_SubmitFlow><ready>true</ready><xmlFlowDef><![CDATA[" + document +
           "]]></xmlFlowDef></WK_SubmitFlow>";
}

// Root's flow of a batch job "a" and a link "b" that waits for the event.
std::string waitingOn(const std::string& flow, const std::string& generator,
                      const std::string& text) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\"><JobDef Name=\"" + flow +
           ":a\" ExecutionType=\"vyr\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/>"
           "</JobDef><JobDef Name=\"" +
           flow +
           ":b\" ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef Name=\"" +
           flow + "\"><ActivityDef Name=\"a\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":a\"/><ActivityDef Name=\"b\" ImplementType=\"Job\" ImplementRefer=\"" + flow +
           ":b\"><Events><Event GeneratorType=\"" + generator + "\">" + text +
           "</Event></Events></ActivityDef></TaskweaveDef></TaskweaveReq>";
}

// Root's flow whose one dynamic sub-flow "d" runs the target.
std::string dynamicFlow(const std::string& flow, const std::string& target) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\"><JobDynamicFlowDef Name=\"" + flow +
           ":d\"><TargetFlowDefName Value=\"" + target +
           "\"/><UpdateType Value=\"Automatic\"/></JobDynamicFlowDef><TaskweaveDef Name=\"" + flow +
           "\"><ActivityDef Name=\"d\" ImplementType=\"DynamicSubFlow\" ImplementRefer=\"" + flow +
           ":d\"/></TaskweaveDef></TaskweaveReq>";
}

// Root's flow of one manual job "approve": its instance waits until killed.
std::string manualFlow(const std::string& flow) {
    return "<TaskweaveReq MainEntry=\"" + flow + "\"><JobDef Name=\"" + flow +
           ":approve\" ExecutionType=\"manual\"><UserName Value=\"root\"/><NotificationAddress "
           "Value=\"root\"/><NotificationMessage Value=\"do it\"/></JobDef><TaskweaveDef Name=\"" +
           flow + "\"><ActivityDef Name=\"approve\" ImplementType=\"Job\" ImplementRefer=\"" +
           flow + ":approve\"/></TaskweaveDef></TaskweaveReq>";
}

struct Case {
    const char* what;
    std::string service;
    std::string body;
    std::string code;
    std::vector<std::string> says;  // in "errormessages"
};

}  // namespace

TEST(MisfiringInput, EachRequestThatWouldRunTheWrongThingIsRefusedNamingWhatItNamed) {
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long id = publishAndTrigger(daemon, "waits", manualFlow("root:waits"));
    ASSERT_GT(id, 0);
    const std::string n = std::to_string(id);
    ASSERT_TRUE(eventually(
        [&] {
            return jobField(instanceInfo(daemon, id), n + ":root:waits:approve", "state") == "5";
        },
        300))
        << instanceInfo(daemon, id);
    // The target of a dynamic item, another flow, and the item's own flow.
    for (const std::string& flow : {std::string("target"), std::string("other")}) {
        const std::string answer =
            callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                       "<ready>true</ready><xmlFlowDef><![CDATA[" +
                           rootFlowDocument(flow, {{"only", "link", {}, ""}}) + "]]></xmlFlowDef>");
        ASSERT_EQ(elementText(answer, "return"), "0") << answer;
        const std::string published = callAsRoot(daemon, "WKScheduler", "WK_PublishFlow",
                                                 "<flowName>root:" + flow + "</flowName>");
        ASSERT_EQ(elementText(published, "return"), "0") << published;
    }
    const std::string dynamic = sendRequest(daemon.port(), "WKScheduler",
                                            submission(dynamicFlow("root:dyn", "root:target")))
                                    .body;
    ASSERT_EQ(elementText(dynamic, "return"), "0") << dynamic;
    auto updateType = [](const std::string& target, const std::string& type) {
        return "<WK_SetUpdateTypeForItem><itemName>root:dyn:d</itemName><targetFlowDefName>" +
               target + "</targetFlowDefName><newUpdateType>" + type +
               "</newUpdateType><updateNow>true</updateNow></WK_SetUpdateTypeForItem>";
    };
    auto fileCondition = [](const std::string& flow, const std::string& text) {
        return submission(waitingOn(flow, "FileAgent_v1.0", text));
    };

    const std::vector<Case> cases = {
        {"file condition exists",
         "WKScheduler",
         fileCondition("root:f1", "exists(/tmp/x)"),
         "4",
         {"<ErrorCode>10015</ErrorCode>", "exists(/tmp/x)", "exists is not a file condition"}},
        {"file condition sizeof",
         "WKScheduler",
         fileCondition("root:f2", "sizeof(/tmp/x)&gt;1"),
         "4",
         {"<ErrorCode>10015</ErrorCode>", "sizeof is not a file condition"}},
        {"file condition ageing",
         "WKScheduler",
         fileCondition("root:f3", "ageing(/tmp/x)&gt;1"),
         "4",
         {"<ErrorCode>10015</ErrorCode>", "ageing is not a file condition"}},
        {"file condition existence",
         "WKScheduler",
         fileCondition("root:f4", "existence(/tmp/x)"),
         "4",
         {"<ErrorCode>10015</ErrorCode>", "existence is not a file condition"}},
        {"file condition arrivalx",
         "WKScheduler",
         fileCondition("root:f5", "arrivalx(/tmp/x)"),
         "4",
         {"<ErrorCode>10015</ErrorCode>", "arrivalx is not a file condition"}},
        {"link dependency on a batch job",
         "WKScheduler",
         submission(waitingOn("root:l1", "link", "Done(root:l1:a)")),
         "4",
         {"<ErrorCode>26440</ErrorCode>",
          "root:l1:a is no link but a job of the execution type "
          "vyr, whose events come from the generator type vyr"}},
        {"link dependency on no item",
         "WKScheduler",
         submission(waitingOn("root:l2", "link", "Done(root:l2:nosuch)")),
         "4",
         {"<ErrorCode>2009</ErrorCode>", "root:l2:nosuch"}},
        {"kill of an id with a letter after its digits",
         "WKInstanceManager",
         "<WK_KillInstance><id>" + n + "x</id></WK_KillInstance>",
         "8004",
         {"No flow instance " + n + "x was found."}},
        {"information of an id with letters after its digits",
         "WKInstanceManager",
         "<WK_GetInstanceInfo><id>" + n + "abc</id></WK_GetInstanceInfo>",
         "8004",
         {"No flow instance " + n + "abc was found."}},
        {"kill of an item of an id with a letter after its digits",
         "WKJobService",
         "<WK_KillJobInstance><JobName>" + n +
             "x:root:waits:approve</JobName></WK_KillJobInstance>",
         "108",
         {"flow instance " + n + "x "}},
        {"update type that is none",
         "WKScheduler",
         updateType("root:target", "Sometimes"),
         "6",
         {"<ErrorCode>26441</ErrorCode>", "Sometimes"}},
        {"target that names no stored flow",
         "WKScheduler",
         updateType("root:nosuch", "Manual"),
         "6",
         {"<ErrorCode>26442</ErrorCode>", "root:nosuch", "root:dyn:d"}},
        {"target that is another flow",
         "WKScheduler",
         updateType("root:other", "Manual"),
         "6",
         {"<ErrorCode>26443</ErrorCode>", "root:other", "root:dyn:d", "root:target"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RawResponse answer = sendRequest(daemon.port(), c.service, c.body);
        ASSERT_EQ(answer.status, 200) << answer.raw;
        EXPECT_EQ(elementText(answer.body, "return"), c.code) << answer.body;
        const std::string text =
            elementText(answer.body, "errormessages") + refusalText(answer.body);
        for (const std::string& named : c.says) {
            EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << answer.body;
        }
    }

    // The instance the slips began with runs on, and an id with blanks
    // around it names it.
    const std::string info =
        callAsRoot(daemon, "WKInstanceManager", "WK_GetInstanceInfo", "<id> " + n + " </id>");
    EXPECT_EQ(elementText(info, "return"), "0") << info;
    EXPECT_EQ(elementText(info, "state"), "1") << info;
    // The refused update types changed nothing.
    const std::string stored =
        callAsRoot(daemon, "WKScheduler", "WK_QueryFlow", "<flowName>root:dyn</flowName>");
    EXPECT_EQ(elementText(stored, "return"), "0") << stored;
    EXPECT_EQ(stored.find("Sometimes"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("root:other"), std::string::npos) << stored;
    // The item's own target and a type it can have are taken.
    const std::string taken =
        sendRequest(daemon.port(), "WKScheduler", updateType("root:target", "Manual")).body;
    EXPECT_EQ(elementText(taken, "return"), "0") << taken;

    // An event of a generator no one serves: the refusal says so, not that a
    // manager was missing.
    const RawResponse unknown = sendRequest(
        daemon.port(), "WKInstanceManager",
        "<WK_CompleteDependency><id>" + n +
            "</id><workItemName>approve</workItemName><dependency GeneratorType=\"Nope\">"
            "Done(root:waits:approve)</dependency></WK_CompleteDependency>");
    EXPECT_EQ(unknown.status, 407) << unknown.raw;
    EXPECT_NE(unknown.headers.find("QN-Refusal: The event Done(root:waits:approve) names the "
                                   "generator type Nope, which no event generator serves."),
              std::string::npos)
        << unknown.raw;
}

namespace {

// The stored file of the flow's one version under the work directory.
std::string storedFileOf(const std::string& workDir, const std::string& flow) {
    namespace fs = std::filesystem;
    for (const auto& entry : fs::recursive_directory_iterator(workDir)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().parent_path().filename() == "flow_storage" &&
            name.compare(0, flow.size() + 1, flow + "%") == 0) {
            return entry.path().string();
        }
    }
    return "";
}

}  // namespace

// A store that fails leaves nothing behind: no name that a submission takes
// for stored while trigger, query and removal find nothing under it, and a
// new version that was not stored leaves the version before it effective,
// started by a request and by its own trigger, and so after a restart.
TEST(MisfiringInput, AFlowWhoseStoreFailsLeavesNothingBehind) {
    DaemonRunner daemon(rootDemoOptions({{"QN_FILEAGENT_SENSITIVITY", "1"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto submitDocument = [&](const std::string& request, const std::string& document) {
        return callAsRoot(
            daemon, "WKScheduler", request,
            "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
    };
    auto submitAs = [&](const std::string& request, const std::string& name) {
        return submitDocument(request, rootFlowDocument(name, {{"only", "link", {}, ""}}));
    };
    auto byName = [&](const std::string& request, const std::string& flow,
                      const std::string& more = "") {
        return callAsRoot(daemon, "WKScheduler", request,
                          "<flowName>" + flow + "</flowName>" + more);
    };
    auto trigger = [&](const std::string& flow) {
        return byName("WK_TriggerFlow", flow, "<variableList></variableList>");
    };

    // A name too long for a file name is refused before anything is stored.
    const std::string longName(300, 'n');
    const std::string full = "root:" + longName;
    std::string answer = submitAs("WK_SubmitFlow", longName);
    EXPECT_EQ(elementText(answer, "return"), "4") << answer;
    EXPECT_NE(elementText(answer, "errormessages"), "<missing>") << answer;
    answer = submitAs("WK_SubmitFlow", "short");
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
    // A new flow whose file cannot be written: folders stand where the
    // temporary files of the cache's next tags would go (each try, and each
    // copy the cache takes of a definition, uses a tag).
    const std::string shortFile = storedFileOf(daemon.workDir(), "root:short");
    ASSERT_FALSE(shortFile.empty());
    const size_t shortNumber = shortFile.rfind('%') + 1;
    const long shortTag =
        std::stol(shortFile.substr(shortNumber, shortFile.find('.', shortNumber) - shortNumber));
    const size_t nameEnd = shortFile.rfind('/') + 1 + std::string("root:short").size();
    const std::string separator = shortFile.substr(nameEnd, shortNumber - nameEnd);
    const std::string folder = shortFile.substr(0, shortFile.rfind('/') + 1);
    std::vector<std::string> blockers;
    for (long next = shortTag + 1; next <= shortTag + 8; ++next) {
        blockers.push_back(folder + "root:blocked" + separator + std::to_string(next) + ".dat.add");
        ASSERT_EQ(mkdir(blockers.back().c_str(), 0755), 0) << blockers.back();
    }
    answer = submitAs("WK_SubmitFlow", "blocked");
    EXPECT_EQ(elementText(answer, "return"), "5") << answer;
    EXPECT_NE(elementText(answer, "errormessages"), "<missing>") << answer;
    // The same names again fail as the first time did, not as ones stored.
    answer = submitAs("WK_SubmitFlow", "blocked");
    EXPECT_EQ(elementText(answer, "return"), "5") << answer;
    answer = submitAs("WK_SubmitFlow", longName);
    EXPECT_EQ(elementText(answer, "return"), "4") << answer;
    for (const std::string& flow : {full, std::string("root:blocked")}) {
        answer = trigger(flow);
        EXPECT_EQ(elementText(answer, "return"), "1") << answer;
        answer = byName("WK_QueryFlow", flow);
        EXPECT_EQ(elementText(answer, "return"), "1") << answer;
        answer = byName("WK_RemoveFlow", flow, "<force>true</force>");
        EXPECT_EQ(elementText(answer, "return"), "1") << answer;
    }
    for (const std::string& blocker : blockers) {
        std::error_code gone;
        std::filesystem::remove_all(blocker, gone);
    }

    // A flow started by each ".go" file that arrives in a folder.
    const std::string drop = daemon.dir().file("drop");
    ASSERT_EQ(mkdir(drop.c_str(), 0755), 0);
    const std::string versioned =
        "<TaskweaveReq MainEntry=\"root:versioned\"><JobDef Name=\"root:versioned:only\" "
        "ExecutionType=\"link\"><UserName Value=\"root\"/></JobDef><TaskweaveDef "
        "Name=\"root:versioned\"><Events CombinationType=\"Or\"><Event "
        "GeneratorType=\"FileAgent_v1.0\">arrival(" +
        drop +
        "/*.go)</Event></Events><ActivityDef Name=\"only\" ImplementType=\"Job\" "
        "ImplementRefer=\"root:versioned:only\"/></TaskweaveDef></TaskweaveReq>";
    answer = submitDocument("WK_SubmitFlow", versioned);
    ASSERT_EQ(elementText(answer, "return"), "0") << answer;
    // A new version whose file cannot be written: a folder stands where its
    // temporary file would go (the cache's next tag).
    const std::string stored = storedFileOf(daemon.workDir(), "root:versioned");
    ASSERT_FALSE(stored.empty());
    const size_t number = stored.rfind('%') + 1;
    const size_t dot = stored.find('.', number);
    const long tag = std::stol(stored.substr(number, dot - number));
    const std::string blocked = stored.substr(0, number) + std::to_string(tag + 1) + ".dat.add";
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0) << blocked;
    answer = submitDocument("WK_SubmitAndUpdateFlow", versioned);
    EXPECT_EQ(elementText(answer, "return"), "5") << answer;
    // The storage may have moved it aside among its failed writes.
    std::error_code ignored;
    std::filesystem::remove_all(blocked, ignored);

    // Version 1.0 is the effective one: a request and a file start it.
    auto instances = [&] {
        return countOf(callAsRoot(daemon, "WKInstanceManager", "WK_GetPseudoInstances", ""),
                       "<flowName>root:versioned</flowName>");
    };
    int files = 0;
    auto effectiveRuns = [&] {
        const std::string query = byName("WK_QueryFlow", "root:versioned");
        EXPECT_EQ(elementText(query, "return"), "0") << query;
        EXPECT_NE(query.find("1.0"), std::string::npos) << query;
        EXPECT_EQ(query.find("1.1"), std::string::npos) << query;
        const int before = instances();
        const std::string triggered = trigger("root:versioned");
        EXPECT_EQ(elementText(triggered, "return"), "0") << triggered;
        EXPECT_TRUE(eventually([&] { return instances() == before + 1; }, 60));
        std::ofstream(drop + "/" + std::to_string(++files) + ".go") << "go\n";
        EXPECT_TRUE(eventually([&] { return instances() == before + 2; }, 60))
            << "the file trigger of the effective version";
    };
    effectiveRuns();
    ASSERT_EQ(daemon.stop(), 0) << daemon.log();
    ASSERT_TRUE(daemon.start()) << daemon.log();
    effectiveRuns();
    // And a new version can still be made.
    answer = submitDocument("WK_SubmitAndUpdateFlow", versioned);
    EXPECT_EQ(elementText(answer, "return"), "0") << answer;
}
