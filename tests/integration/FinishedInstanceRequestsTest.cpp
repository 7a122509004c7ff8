// Requests on an instance that has ended, against the real daemon: a rerun
// with a variable list that is no list is refused before anything changes,
// and a refresh that changed the completed instance says so.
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
