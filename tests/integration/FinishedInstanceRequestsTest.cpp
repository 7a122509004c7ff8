// Requests on an instance that has ended, against the real daemon: a rerun
// with a variable list that is no list is refused before anything changes,
// a refresh that changed the completed instance says so, and the elements of
// a finished flow array are answered as they ended.
#include <gtest/gtest.h>

#include <string>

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
