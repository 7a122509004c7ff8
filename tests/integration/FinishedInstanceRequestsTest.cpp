// Requests on an instance that has ended, against the real daemon: a rerun
// with a variable list that is no list is refused before anything changes,
// a refresh that changed the completed instance says so, the elements of a
// finished flow array are answered as they ended, a refused rerun with a new
// definition leaves the instance its items, a refresh runs none of its Done
// jobs again, and a refused run by hand leaves it among the finished ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "support/DaemonFlows.h"
#include "support/DaemonRunner.h"
#include "support/Poll.h"
#include "support/RequestClient.h"

namespace {

using daemonflows::callAsRoot;

// Root's flow "root:chain": the link job "a", then "b" after it; or "a" alone.
std::string chainFlow(bool withB) {
    auto job = [](const std::string& name) {
        return "<JobDef ExecutionType=\"link\" Name=\"root:chain:" + name +
               "\"><UserName Value=\"root\"/></JobDef>";
    };
    return "<TaskweaveReq MainEntry=\"root:chain\">" + job("a") + (withB ? job("b") : "") +
           "<TaskweaveDef Name=\"root:chain\"><ActivityDef Name=\"a\" ImplementType=\"Job\" "
           "ImplementRefer=\"root:chain:a\"/>" +
           (withB ? "<ActivityDef Name=\"b\" ImplementType=\"Job\" ImplementRefer=\"root:chain:b\">"
                    "<Events CombinationType=\"And\"><Event GeneratorType=\"link\">"
                    "Done(root:chain:a)</Event></Events></ActivityDef>"
                  : "") +
           "</TaskweaveDef></TaskweaveReq>";
}

// Root's flow "root:fa": the flow array "arr" of three elements, each the
// link "a", then (withB) the link "b" after it.
std::string arrayFlow(bool withB) {
    auto job = [](const std::string& name) {
        return "<JobDef ExecutionType=\"link\" Name=\"root:fa:arr:" + name +
               "\"><UserName Value=\"root\"/></JobDef>";
    };
    return "<TaskweaveReq MainEntry=\"root:fa\">" + job("a") + (withB ? job("b") : "") +
           "<TaskweaveDef Name=\"root:fa\"><ActivityDef Name=\"arr\" ImplementType=\"SubFlow\" "
           "ImplementRefer=\"root:fa:arr\" FirstElement=\"1\" LastElement=\"3\"/>"
           "</TaskweaveDef><TaskweaveDef Name=\"root:fa:arr\"><ActivityDef Name=\"a\" "
           "ImplementType=\"Job\" ImplementRefer=\"root:fa:arr:a\"/>" +
           (withB
                ? "<ActivityDef Name=\"b\" ImplementType=\"Job\" ImplementRefer=\"root:fa:arr:b\">"
                  "<Events CombinationType=\"And\"><Event GeneratorType=\"link\">"
                  "Done(root:fa:arr:a)</Event></Events></ActivityDef>"
                : "") +
           "</TaskweaveDef></TaskweaveReq>";
}

// Waits until the instance has completed: its file is among the finished
// ones and the daemon keeps the instance itself for readers, its work
// handed back.
bool completed(const DaemonRunner& daemon, long id) {
    return eventually([&] {
        return daemonflows::instanceFinished(daemon, id) &&
               daemon.log().find("flow instance " + std::to_string(id) + " kept for readers") !=
                   std::string::npos;
    });
}

std::string elementInfo(const DaemonRunner& daemon, long id, int index) {
    return callAsRoot(daemon, "WKInstanceManager", "WK_GetFlowArrayInstanceInfo",
                      "<arrayName>" + std::to_string(id) + ":root:fa:arr</arrayName><index>" +
                          std::to_string(index) + "</index>");
}

// Root's flow "root:four" of the local jobs named, run side by side; each
// adds a line with its name to the file.
std::string fourFlow(const std::vector<std::string>& names, const std::string& file) {
    std::vector<daemonflows::FlowJob> jobs;
    for (const std::string& name : names) {
        jobs.push_back({name, "local", {{"JobCmdLine", "echo " + name + " &gt;&gt; " + file}}, ""});
    }
    return daemonflows::rootFlowDocument("four", jobs);
}

// The file's lines, sorted.
std::string sortedLines(const std::string& path) {
    std::istringstream in(readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string& line : lines) {
        text += line + " ";
    }
    return text;
}

// A rerun of the instance with the definition, its answer.
std::string rerunWith(const DaemonRunner& daemon, long id, const std::string& document,
                      bool startPointsOnly) {
    return callAsRoot(daemon, "WKInstanceManager", "WK_RerunInstanceWithNewDef",
                      "<xmlFlowDef><![CDATA[" + document + "]]></xmlFlowDef><id>" +
                          std::to_string(id) + "</id><variableList></variableList>" +
                          "<startPointsOnly>" + (startPointsOnly ? "true" : "false") +
                          "</startPointsOnly>");
}

// Whether the instance is answered Done (2) with each of the jobs Done (7);
// what it answered when not.
::testing::AssertionResult doneWithJobs(const DaemonRunner& daemon, long id,
                                        const std::vector<std::string>& names) {
    const std::string info = daemonflows::instanceInfo(daemon, id);
    bool done = elementText(info, "state") == "2";
    for (const std::string& name : names) {
        const std::string job = std::to_string(id) + ":root:four:" + name;
        done = done && daemonflows::jobField(info, job, "state") == "7";
    }
    return done ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << info;
}

}  // namespace

TEST(FinishedInstanceRequests, ABadVariableListIsRefusedAndAChangingRefreshSaysSo) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    // The instance a rerun and a refresh are tried on.
    const long chain = daemonflows::publishAndTrigger(daemon, "chain", chainFlow(true));
    ASSERT_GT(chain, 0);
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, chain); }, 300))
        << daemonflows::instanceInfo(daemon, chain);
    const std::string id = "<id>" + std::to_string(chain) + "</id>";

    // A rerun whose variable list is no list: refused, nothing reruns.
    const std::string rerun =
        callAsRoot(daemon, "WKInstanceManager", "WK_RerunInstance",
                   id + "<variableList>this is not a list</variableList><startPointsOnly>false"
                        "</startPointsOnly>");
    EXPECT_EQ(elementText(rerun, "return"), "6") << rerun;
    EXPECT_NE(rerun.find("<ErrorCode>2078</ErrorCode>"), std::string::npos) << rerun;
    EXPECT_NE(rerun.find("this is not a list"), std::string::npos) << rerun;
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, chain));

    // A refresh that takes "b" away from the completed instance: 2074, and
    // the instance keeps the new definition and stays Done.
    const std::string refreshed =
        callAsRoot(daemon, "WKInstanceManager", "WK_RefreshInstanceWithNewDef",
                   "<xmlFlowDef><![CDATA[" + chainFlow(false) + "]]></xmlFlowDef>" + id);
    EXPECT_EQ(elementText(refreshed, "return"), "2074") << refreshed << daemon.log();
    EXPECT_NE(
        refreshed.find("The completed flow instance was refreshed with a changed definition."),
        std::string::npos)
        << refreshed;
    ASSERT_TRUE(eventually([&] { return daemonflows::instanceFinished(daemon, chain); }, 300));
    const std::string info = daemonflows::instanceInfo(daemon, chain);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    EXPECT_EQ(info.find("root:chain:b"), std::string::npos) << info;
}

TEST(FinishedInstanceRequests, AFinishedFlowArrayAnswersEveryElementAsItEnded) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "fa", arrayFlow(true));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(completed(daemon, id)) << daemonflows::instanceInfo(daemon, id) << daemon.log();
    const std::string prefix = std::to_string(id) + ":root:fa:arr";
    for (int index = 1; index <= 3; ++index) {
        SCOPED_TRACE(index);
        const std::string info = elementInfo(daemon, id, index);
        ASSERT_EQ(elementText(info, "return"), "0") << info;
        const std::string element = prefix + "(" + std::to_string(index) + ")";
        EXPECT_EQ(elementText(info, "name"), element) << info;
        // The element Done (2), each of its jobs Done (7).
        EXPECT_EQ(elementText(info, "state"), "2") << info;
        for (const char* job : {":a", ":b"}) {
            EXPECT_EQ(daemonflows::jobField(info, element + job, "state"), "7") << info;
        }
    }
    // Outside the range, as for a running instance.
    EXPECT_EQ(elementText(elementInfo(daemon, id, 4), "return"), "8004");
}

TEST(FinishedInstanceRequests, ARefreshReachesTheElementsOfACompletedFlowArray) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long id = daemonflows::publishAndTrigger(daemon, "fa", arrayFlow(true));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(completed(daemon, id)) << daemonflows::instanceInfo(daemon, id) << daemon.log();
    // The elements lose "b". A lock taken out of order on the way aborts
    // this (Debug) daemon.
    const std::string refreshed =
        callAsRoot(daemon, "WKInstanceManager", "WK_RefreshInstanceWithNewDef",
                   "<xmlFlowDef><![CDATA[" + arrayFlow(false) + "]]></xmlFlowDef><id>" +
                       std::to_string(id) + "</id>");
    EXPECT_EQ(elementText(refreshed, "return"), "2074") << refreshed << daemon.log();
    ASSERT_TRUE(daemon.running()) << daemon.log();
    for (int index = 1; index <= 3; ++index) {
        SCOPED_TRACE(index);
        std::string info;
        ASSERT_TRUE(eventually([&] {
            info = elementInfo(daemon, id, index);
            return elementText(info, "return") == "0" && elementText(info, "state") == "2";
        })) << info
            << daemon.log();
        const std::string element =
            std::to_string(id) + ":root:fa:arr(" + std::to_string(index) + ")";
        EXPECT_EQ(daemonflows::jobField(info, element + ":a", "state"), "7") << info;
        EXPECT_EQ(info.find(element + ":b"), std::string::npos) << info;
    }
}

TEST(FinishedInstanceRequests, ARefusedRerunWithANewDefinitionLeavesTheInstanceItsItems) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const std::string ran = daemon.dir().file("ran");
    const std::vector<std::string> four = {"a", "b", "c", "d"};
    const long id = daemonflows::publishAndTrigger(daemon, "four", fourFlow(four, ran));
    ASSERT_GT(id, 0);
    ASSERT_TRUE(completed(daemon, id)) << daemonflows::instanceInfo(daemon, id) << daemon.log();
    ASSERT_TRUE(doneWithJobs(daemon, id, four));

    // Nothing of the Done instance exited: a rerun with a definition of "a"
    // alone is refused, and the instance keeps its four jobs as they ended.
    const std::string refused = rerunWith(daemon, id, fourFlow({"a"}, ran), false);
    EXPECT_EQ(elementText(refused, "return"), "2060") << refused << daemon.log();
    EXPECT_FALSE(elementText(refused, "errormessages").empty()) << refused;
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, id));
    EXPECT_TRUE(doneWithJobs(daemon, id, four));

    // Rerun from "a" with a definition that adds "e": taken, and the
    // instance ends again with the five jobs Done. Only "a" and "e" ran
    // again: neither the refused rerun nor this one ran the others.
    const std::string idText = "<id>" + std::to_string(id) + "</id>";
    std::string marked;
    EXPECT_TRUE(eventually([&] {
        marked = callAsRoot(daemon, "WKInstanceManager", "WK_SetJobAsRerunStartingPoint",
                            idText + "<jobname>a</jobname><inallelements>false</inallelements>");
        return elementText(marked, "return") == "0";
    })) << marked;
    const std::vector<std::string> five = {"a", "b", "c", "d", "e"};
    const std::string taken = rerunWith(daemon, id, fourFlow(five, ran), true);
    ASSERT_EQ(elementText(taken, "return"), "0") << taken << daemon.log();
    ASSERT_TRUE(eventually(
        [&] { return daemonflows::instanceFinished(daemon, id) && doneWithJobs(daemon, id, five); },
        600))
        << daemonflows::instanceInfo(daemon, id) << daemon.log();
    EXPECT_EQ(sortedLines(ran), "a a b c d e ");
    std::string cleared;
    EXPECT_TRUE(eventually([&] {
        cleared = callAsRoot(daemon, "WKInstanceManager", "WK_ClearStartingPoint", idText);
        return elementText(cleared, "return") == "0";
    })) << cleared;

    // Refused again, now that the instance runs on a definition of its own;
    // and the restarted daemon reads it back with its five jobs.
    const std::string again = rerunWith(daemon, id, fourFlow({"a"}, ran), false);
    EXPECT_EQ(elementText(again, "return"), "2060") << again << daemon.log();
    EXPECT_TRUE(doneWithJobs(daemon, id, five));
    daemon.stop();
    ASSERT_TRUE(daemon.start() &&
                daemon.waitForLog("The daemon is accepting client requests.", 300))
        << daemon.log();
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, id));
    EXPECT_TRUE(doneWithJobs(daemon, id, five)) << daemon.log();
    EXPECT_EQ(sortedLines(ran), "a a b c d e ");

    // A refresh with the definition it has changes nothing: the instance
    // ends again as it was, none of its Done jobs run once more.
    const std::string refreshed =
        callAsRoot(daemon, "WKInstanceManager", "WK_RefreshInstanceWithNewDef",
                   "<xmlFlowDef><![CDATA[" + fourFlow(five, ran) + "]]></xmlFlowDef>" + idText);
    EXPECT_EQ(elementText(refreshed, "return"), "0") << refreshed << daemon.log();
    EXPECT_TRUE(eventually(
        [&] { return daemonflows::instanceFinished(daemon, id) && doneWithJobs(daemon, id, five); },
        600))
        << daemonflows::instanceInfo(daemon, id) << daemon.log();
    EXPECT_EQ(sortedLines(ran), "a a b c d e ");
}

TEST(FinishedInstanceRequests, ARefusedRunByHandLeavesTheInstanceAmongTheFinished) {
    DaemonRunner daemon(daemonflows::rootDemoOptions());
    ASSERT_TRUE(daemon.start()) << daemon.log();
    const long chain = daemonflows::publishAndTrigger(daemon, "chain", chainFlow(true));
    ASSERT_GT(chain, 0);
    ASSERT_TRUE(completed(daemon, chain))
        << daemonflows::instanceInfo(daemon, chain) << daemon.log();
    const std::string id = "<id>" + std::to_string(chain) + "</id>";

    // "a" is no job array: the run is refused.
    const std::string run = callAsRoot(daemon, "WKJobService", "WK_RunJobArrayInstance",
                                       "<Name>" + std::to_string(chain) + ":root:chain:a</Name>");
    EXPECT_EQ(elementText(run, "return"), "103") << run << daemon.log();
    // At once, the instance is answered as a finished one, and it is one.
    for (const char* request : {"WK_KillInstance", "WK_SuspendInstance", "WK_ResumeInstance"}) {
        const std::string answer = callAsRoot(daemon, "WKInstanceManager", request, id);
        EXPECT_EQ(elementText(answer, "return"), "8005") << request << answer;
    }
    EXPECT_TRUE(daemonflows::instanceFinished(daemon, chain));
    const std::string info = daemonflows::instanceInfo(daemon, chain);
    EXPECT_EQ(elementText(info, "state"), "2") << info;
    for (const char* job : {":root:chain:a", ":root:chain:b"}) {
        EXPECT_EQ(daemonflows::jobField(info, std::to_string(chain) + job, "state"), "7") << info;
    }
}
