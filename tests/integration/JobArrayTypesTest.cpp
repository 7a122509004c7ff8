// Job arrays of each execution type the daemon accepts, through the real
// daemon on the embedded default configuration with the stand-in batch
// system: a local and a script job array run each element once, with its
// index as a batch array's element sees it, and end as a batch array ends,
// also across a stop; an array of a type whose agent runs none, and a
// dependency on an array through a job's generator, are refused naming what
// to write instead. Beside them, a link of another account's flow, which
// names no account, runs when that account triggers it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/WKUtils.h"
#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"
#include "support/TempDir.h"
#include "support/TestAccounts.h"

namespace {

namespace fs = std::filesystem;
using namespace daemonflows;

// Root's flow "root:<name>" of one job array "arr" of the type and index
// list running the command, and, when given, a job "after" of the type
// waiting for the array by that event.
std::string arrayFlow(const std::string& name, const std::string& type, const std::string& command,
                      const std::string& indexList = "[1-3]", const std::string& afterEvent = "") {
    const std::string full = "root:" + name;
    std::string document = "<TaskweaveReq MainEntry=\"" + full + "\"><JobDef ExecutionType=\"" +
                           type + "\" Name=\"" + full +
                           ":arr\"><UserName Value=\"root\"/><JobCmdLine Value=\"" +
                           WKUtils::escapeXML(command) + "\"/></JobDef>";
    if (!afterEvent.empty()) {
        document += "<JobDef ExecutionType=\"vyr\" Name=\"" + full +
                    ":after\"><UserName Value=\"root\"/><JobCmdLine Value=\"true\"/></JobDef>";
    }
    document += "<TaskweaveDef Name=\"" + full + "\"><ActivityDef Name=\"arr\" " +
                "ImplementType=\"Job\" ImplementRefer=\"" + full + ":arr\" IndexList=\"" +
                indexList + "\"/>";
    if (!afterEvent.empty()) {
        document += "<ActivityDef Name=\"after\" ImplementType=\"Job\" ImplementRefer=\"" + full +
                    ":after\"><Events CombinationType=\"And\">" + afterEvent +
                    "</Events></ActivityDef>";
    }
    return document + "</TaskweaveDef></TaskweaveReq>";
}

std::string submit(const DaemonRunner& daemon, const std::string& document) {
    return callAsRoot(daemon, "WKScheduler", "WK_SubmitFlow",
                      "<ready>true</ready><xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef>");
}

// What each element's run wrote: its file's text by index, for the files
// "<prefix>.<index>" in the folder.
std::map<std::string, std::string> runsOf(const TempDir& out, const std::string& prefix) {
    std::map<std::string, std::string> runs;
    for (const auto& entry : fs::directory_iterator(out.path())) {
        const std::string file = entry.path().filename().string();
        if (file.rfind(prefix + ".", 0) == 0) {
            runs[file.substr(prefix.size() + 1)] = readFile(entry.path().string());
        }
    }
    return runs;
}

const std::map<std::string, std::string> kThreeRuns = {
    {"1", "index=1\n"}, {"2", "index=2\n"}, {"3", "index=3\n"}};

// The commands of a job array's elements by type: each writes its index into
// a file of its own. A script job's command is a submission script, which
// hands the batch system one batch array under the name and the indexes the
// daemon gives it.
std::string elementCommand(const std::string& type, const TempDir& out) {
    if (type == "script") {
        return "vqsub -J \"$QN_JOB_NAME$QN_INDEX_LIST\" -o " + out.path() +
               "/script.%I 'echo index=$VYQ_JOBINDEX'";
    }
    return "echo index=$VYQ_JOBINDEX >> " + out.path() + "/" + type + ".$VYQ_JOBINDEX";
}

bool isDone(const DaemonRunner& daemon, long id) {
    return elementText(instanceInfo(daemon, id), "state") == "2";
}

// The history's "Start job" records of the array's submissions: as many as
// its submissions were handed on.
int startRecords(const DaemonRunner& daemon, long id, const std::string& flow) {
    int count = 0;
    for (const auto& [key, records] : historyByKey(daemon)) {
        if (key.rfind(std::to_string(id) + ":root:" + flow + ":arr%", 0) != 0) {
            continue;
        }
        for (const HistoryEntry& record : records) {
            count += record.action == "Start job" ? 1 : 0;
        }
    }
    return count;
}

bool finishedDone(const DaemonRunner& daemon, long id, const std::string& flow) {
    for (const HistoryEntry& record :
         historyOf(daemon, std::to_string(id) + ":root:" + flow + ":arr")) {
        if (record.action == "Finished job" &&
            record.data.find("State=Done") != std::string::npos) {
            return true;
        }
    }
    return false;
}

DaemonRunner::Options arrayOptions() {
    DaemonRunner::Options options = rootDemoOptions({{"QN_LOCAL_JOBS_LIMIT", "3"}});
    // A start after a stop finds the monitors of local jobs on the same port.
    options.port = DaemonRunner::freePort();
    return options;
}

}  // namespace

// A local and a script job array of three elements: three runs, each with its
// index, the instance and the array Done, and a "Finished job" record of the
// array; a stop by SIGTERM and a start run none of them again.
TEST(JobArrayTypes, LocalAndScriptArraysRunEachElementOnceAcrossAStop) {
    TempDir out;
    DaemonRunner daemon(arrayOptions());
    int runs = 0;
    ASSERT_TRUE(startKeepingLogs(daemon, runs)) << daemon.log();
    const std::vector<std::string> types = {"local", "script"};
    std::map<std::string, long> ids;
    std::map<std::string, int> started;
    for (const std::string& type : types) {
        ids[type] = publishAndTrigger(daemon, type + "_array",
                                      arrayFlow(type + "_array", type, elementCommand(type, out)));
        ASSERT_GT(ids[type], 0) << type;
    }
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        const long id = ids[type];
        ASSERT_TRUE(eventually([&] { return isDone(daemon, id); }, 40))
            << instanceInfo(daemon, id) << daemon.log();
        const std::string info = instanceInfo(daemon, id);
        EXPECT_EQ(jobField(info, std::to_string(id) + ":root:" + type + "_array:arr", "state"), "7")
            << info;
        // The batch system writes a script array's output as each element ends.
        EXPECT_TRUE(eventually([&] { return runsOf(out, type) == kThreeRuns; }))
            << testing::PrintToString(runsOf(out, type));
        EXPECT_TRUE(finishedDone(daemon, id, type + "_array"));
        started[type] = startRecords(daemon, id, type + "_array");
        EXPECT_GT(started[type], 0);
    }
    EXPECT_EQ(daemon.log().find("was not found in flow instance"), std::string::npos)
        << daemon.log();

    const int stopped = daemon.stop();
    ASSERT_TRUE(WIFEXITED(stopped) && WEXITSTATUS(stopped) == 0) << daemon.log();
    ASSERT_TRUE(startKeepingLogs(daemon, runs)) << logsOfEveryRun(daemon, runs);
    // A job of each type after the start: each agent takes its work in turn,
    // so whatever the start had queued again has been handed on once these
    // have ended.
    std::map<std::string, long> markers;
    for (const std::string& type : types) {
        const std::string command = type == "script"
                                        ? "vqsub -J \"$QN_JOB_NAME\" -o " + out.path() +
                                              "/marker." + type + " 'echo index=0'"
                                        : "echo index=0 > " + out.path() + "/marker." + type;
        markers[type] = publishAndTrigger(
            daemon, type + "_marker",
            rootFlowDocument(type + "_marker",
                             {{"m", type, {{"JobCmdLine", WKUtils::escapeXML(command)}}, ""}}));
        ASSERT_GT(markers[type], 0);
    }
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(eventually([&] { return isDone(daemon, markers[type]); }))
            << instanceInfo(daemon, markers[type]) << logsOfEveryRun(daemon, runs);
        EXPECT_EQ(runsOf(out, type), kThreeRuns);
        EXPECT_TRUE(isDone(daemon, ids[type]));
        EXPECT_EQ(startRecords(daemon, ids[type], type + "_array"), started[type]);
    }
}

// Under a limit of one local job at a time a local array's elements wait for
// their places in turn; the daemon killed (kill -9) while they do, the start
// after it runs the ones not yet run and none twice, and the array ends Done.
TEST(JobArrayTypes, ALocalArrayWaitingForPlacesEndsOnceAcrossAKill) {
    TempDir out;
    DaemonRunner::Options options = arrayOptions();
    options.conf["QN_LOCAL_JOBS_LIMIT"] = "1";
    DaemonRunner daemon(options);
    int runs = 0;
    ASSERT_TRUE(startKeepingLogs(daemon, runs)) << daemon.log();
    const std::string command =
        "sleep 1; echo index=$VYQ_JOBINDEX >> " + out.path() + "/local.$VYQ_JOBINDEX";
    const long id = publishAndTrigger(daemon, "in_turn", arrayFlow("in_turn", "local", command));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return runsOf(out, "local").count("1") != 0; })) << daemon.log();
    (void)daemon.stop(9);
    ASSERT_TRUE(startKeepingLogs(daemon, runs)) << logsOfEveryRun(daemon, runs);
    ASSERT_TRUE(eventually([&] { return isDone(daemon, id); }))
        << instanceInfo(daemon, id) << logsOfEveryRun(daemon, runs);
    EXPECT_TRUE(eventually([&] { return runsOf(out, "local") == kThreeRuns; }))
        << testing::PrintToString(runsOf(out, "local"));
    EXPECT_TRUE(finishedDone(daemon, id, "in_turn"));
}

// With local jobs switched off (QN_LOCAL_JOBS_LIMIT=0) a local job array,
// which the submission lets through as it does a sub-flow's local jobs, runs
// none of its elements: each ends Exit, and the array and its instance with
// them.
TEST(JobArrayTypes, ALocalArrayWithLocalJobsSwitchedOffEndsExitElementByElement) {
    TempDir out;
    DaemonRunner daemon(rootDemoOptions({{"QN_LOCAL_JOBS_LIMIT", "0"}}));
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long id =
        publishAndTrigger(daemon, "off", arrayFlow("off", "local", elementCommand("local", out)));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(eventually([&] { return instanceFinished(daemon, id); }))
        << instanceInfo(daemon, id) << daemon.log();
    const std::string info = instanceInfo(daemon, id);
    EXPECT_EQ(elementText(info, "state"), "3") << info;
    EXPECT_EQ(jobField(info, std::to_string(id) + ":root:off:arr", "state"), "9") << info;
    for (const char* element :
         {"<item><id>1</id><state>9</state></item>", "<item><id>2</id><state>9</state></item>",
          "<item><id>3</id><state>9</state></item>"}) {
        EXPECT_NE(info.find(element), std::string::npos) << element << info;
    }
    EXPECT_TRUE(runsOf(out, "local").empty());
}

// What could never run as written is refused when submitted, naming the
// array and what to write instead, and nothing is stored: a job array of a
// type whose agent runs no job array, and a job waiting through the batch
// system's generator for the Done of a job array, whose events come from the
// job array generator.
TEST(JobArrayTypes, WhatCannotRunAsAnArrayIsRefusedByName) {
    DaemonRunner daemon(rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    struct Case {
        const char* flow;
        std::string document;
        std::string code;
        std::string text;
    };
    const std::string able =
        "A job array runs jobs of the execution types vyr, kymos, "
        "script, local, link;";
    const std::vector<Case> cases = {
        {"waits",
         arrayFlow("waits", "vyr", "true", "[1-3]",
                   "<Event GeneratorType=\"vyr\">Done(root:waits:arr)</Event>"),
         "26511",
         "The dependency of generator type vyr on root:waits:arr waits for ever: root:waits:arr "
         "is a job array, whose events come from the generator type jobarray."},
        {"manuals", arrayFlow("manuals", "manual", "true"), "26620",
         "The job array root:manuals:arr has the execution type manual, whose agent cannot run "
         "a job array"},
        {"variables", arrayFlow("variables", "variable", "true"), "26620",
         "The job array root:variables:arr has the execution type variable,"},
        {"forms", arrayFlow("forms", "submissionForm", "true"), "26620",
         "The job array root:forms:arr has the execution type submissionForm,"},
        {"others", arrayFlow("others", "otherbatch", "true"), "26620",
         "The job array root:others:arr has the execution type otherbatch,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flow);
        const std::string answer = submit(daemon, c.document);
        EXPECT_EQ(elementText(answer, "return"), "4") << answer;
        EXPECT_EQ(elementText(answer, "ErrorCode"), c.code) << answer;
        EXPECT_NE(answer.find(c.text), std::string::npos) << answer;
        if (c.code == "26620") {
            EXPECT_NE(answer.find(able), std::string::npos) << answer;
        }
        const std::string stored =
            callAsRoot(daemon, "WKScheduler", "WK_QueryFlow",
                       "<flowName>root:" + std::string(c.flow) + "</flowName>");
        EXPECT_EQ(elementText(stored, "return"), "1") << stored;
    }
}

// wkuser's flow of a link without UserName, submitted and triggered by
// wkuser with his credential: the instance ends Done, its link Done. A job
// that runs a command still names its account: one without is refused.
TEST(JobArrayTypes, AnotherAccountsLinkWithoutAnAccountRunsWhenHeTriggersIt) {
    WK_REQUIRE_TEST_ACCOUNTS();
    TempDir files;
    DaemonRunner::Options options;
    options.env = {
        {"WK_SIM_EAUTH_USERS", files.write("users", "root root-secret\nwkuser wkuser-secret\n")}};
    DaemonRunner daemon(options);
    ASSERT_TRUE(daemon.start()) << daemon.log();
    auto call = [&](const std::string& user, const std::string& request, const std::string& inner,
                    const std::string& service = "WKScheduler") {
        const RawResponse r =
            sendRequest(daemon.port(), service, "<" + request + ">" + inner + "</" + request + ">",
                        {{"QN-Credentials", user + "-secret"}}, user);
        EXPECT_EQ(r.status, 200) << request << " as " << user << ": " << r.raw;
        return r.body;
    };
    auto definition = [](const std::string& jobs, const std::string& items) {
        return "<ready>true</ready><xmlFlowDef><![CDATA[<TaskweaveReq MainEntry=\"wkuser:lk\">" +
               jobs + "<TaskweaveDef Name=\"wkuser:lk\">" + items +
               "</TaskweaveDef></TaskweaveReq>]]></xmlFlowDef>";
    };
    const std::string link = "<JobDef ExecutionType=\"link\" Name=\"wkuser:lk:l\"/>";
    const std::string linkItem =
        "<ActivityDef Name=\"l\" ImplementType=\"Job\" ImplementRefer=\"wkuser:lk:l\"/>";

    const std::string runs =
        call("wkuser", "WK_SubmitFlow",
             definition(link + "<JobDef ExecutionType=\"local\" Name=\"wkuser:lk:j\"><JobCmdLine "
                               "Value=\"true\"/></JobDef>",
                        linkItem + "<ActivityDef Name=\"j\" ImplementType=\"Job\" "
                                   "ImplementRefer=\"wkuser:lk:j\"/>"));
    EXPECT_EQ(elementText(runs, "return"), "4") << runs;
    EXPECT_NE(runs.find("The account \"\" named by the job wkuser:lk:j does not exist."),
              std::string::npos)
        << runs;
    const std::string none = call("wkuser", "WK_QueryFlow", "<flowName>wkuser:lk</flowName>");
    EXPECT_EQ(elementText(none, "return"), "1") << none;

    const std::string submitted = call("wkuser", "WK_SubmitFlow", definition(link, linkItem));
    ASSERT_EQ(elementText(submitted, "return"), "0") << submitted;
    for (const std::string& user : {std::string("wkuser"), std::string("root")}) {
        SCOPED_TRACE(user);
        const std::string triggered = call(
            user, "WK_TriggerFlow", "<flowName>wkuser:lk</flowName><variableList></variableList>");
        ASSERT_EQ(elementText(triggered, "return"), "0") << triggered;
        const long id = std::stol(elementText(triggered, "instanceId"));
        auto info = [&] {
            return call(user, "WK_GetInstanceInfo", "<id>" + std::to_string(id) + "</id>",
                        "WKInstanceManager");
        };
        ASSERT_TRUE(eventually([&] { return instanceFinished(daemon, id); }))
            << info() << daemon.log();
        const std::string finished = info();
        EXPECT_EQ(elementText(finished, "state"), "2") << finished;
        EXPECT_EQ(jobField(finished, std::to_string(id) + ":wkuser:lk:l", "state"), "7")
            << finished;
    }
}
