// The logging changes of WK_Debug_Reconfig on the process's logger: the lists
// and the filter mode, which the daemon's log shows only in part.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/WKCfgMgr.h"
#include "common/WKLogger.h"
#include "security/WKAdminMgr.h"
#include "service/ServiceTestSupport.h"
#include "service/WKDebugControl.h"

namespace {

std::string debug(const std::map<std::string, std::string>& params) {
    std::string body = "<WK_Debug_Reconfig><DEBUG_CHANGE_LEVEL/>";
    for (const auto& p : params) {
        body += "<" + p.first + ">" + p.second + "</" + p.first + ">";
    }
    WKDebugControl method;
    return servicetest::answer(method, body + "</WK_Debug_Reconfig>");
}

// The requests are root's, an administrator's.
class DebugControl : public servicetest::ServiceTest {
  protected:
    void SetUp() override {
        servicetest::ServiceTest::SetUp();
        WKCfgMgr::getCfgMgr()->setParam("QN_ADMINS", "root");
        WKAdminMgr::cleanup();
        WKAdminMgr::init();
    }
    void TearDown() override { WKAdminMgr::cleanup(); }

    daemontest::LogCapture log;
};

// The return of a refusal and the text of its reason.
struct Refused {
    std::string code;
    std::string text;
};

Refused refused(const std::string& answer) {
    auto inner = [&](const std::string& element) {
        const size_t open = answer.find("<" + element + ">");
        const size_t from = open == std::string::npos ? open : open + element.size() + 2;
        const size_t close = answer.find("</" + element + ">", from);
        return close == std::string::npos ? "<none>" : answer.substr(from, close - from);
    };
    return {inner("return"), inner("ErrorMessage")};
}

}  // namespace

// A refused change answers the number of the message that names what is
// wrong: the first word that names no category.
TEST_F(DebugControl, AWordThatNamesNoCategoryKeepsTheModeAndTheValidWords) {
    ASSERT_EQ(WKLogger::getFilterMode(), WKLogger::FILTER_NONE);
    const Refused answer = refused(debug({{"DEBUG_CHANGE_CATEGORY", "Flow nosuch,other"}}));
    EXPECT_EQ(answer.code, "26012");
    EXPECT_EQ(answer.text.rfind("nosuch is not a log category", 0), 0U) << answer.text;
    EXPECT_EQ(WKLogger::getFilterMode(), WKLogger::FILTER_NONE);
    EXPECT_TRUE(WKLogger::isCategorySet("Flow"));
    EXPECT_FALSE(WKLogger::isCategorySet("nosuch"));
    EXPECT_EQ(log.count("Unable To Set Debug Level To eem.local"), 0);
}

TEST_F(DebugControl, TheLastBlockDecidesTheModeAndTheListsStay) {
    // Class and category together end in the category filter.
    const Refused answer = refused(debug(
        {{"DEBUG_CHANGE_CLASS", "WKFlow, WKScheduler"}, {"DEBUG_CHANGE_CATEGORY", "Flow,engine"}}));
    EXPECT_EQ(WKLogger::getFilterMode(), WKLogger::FILTER_CATEGORIES);
    EXPECT_TRUE(WKLogger::isClassSet("WKScheduler"));
    EXPECT_TRUE(WKLogger::isCategorySet("Engine"));
    // The settings could not reach the local execution program: the answer
    // says so, and that the daemon's own logging took them.
    EXPECT_EQ(answer.code, "27060");
    EXPECT_EQ(answer.text.rfind("The execution monitor eem.local did not take the logging "
                                "settings; the daemon's own logging has taken them.",
                                0),
              0U)
        << answer.text;
    EXPECT_TRUE(log.has(5,
                        "WKDebugControl::invoke: Unable To Set Debug Level To eem.local For "
                        "Command: Flow,engine"))
        << log.text();

    debug({{"DEBUG_CHANGE_CLASS", "WKFlow"}});
    EXPECT_EQ(WKLogger::getFilterMode(), WKLogger::FILTER_CLASSES);
    debug({{"DEBUG_CHANGE_CLASS", "WKFlow"}, {"DEBUG_NO_CATEGORY", "x"}});
    EXPECT_EQ(WKLogger::getFilterMode(), WKLogger::FILTER_NONE);
    EXPECT_TRUE(WKLogger::isCategorySet("Flow"));
    EXPECT_TRUE(WKLogger::isClassSet("WKFlow"));
}

// A client's value with a line break stays inside the one log line that
// shows it: the break is written as "\n", so no second line can be forged.
TEST_F(DebugControl, ANewlineInAValueStaysInsideOneLogLine) {
    const std::string forged = "2026 Dec 14 21:00:00 1 1 3 WKFlowManager: forged";
    EXPECT_EQ(
        refused(debug({{"DEBUG_CHANGE_CATEGORY", "Flow nosuch&#10;" + forged + "&#13;&#9;\\"}}))
            .code,
        "26012");
    const std::string text = log.text();
    EXPECT_TRUE(log.has(5,
                        "WKDebugControl::invoke: Unable To Set Debug Class Category For Command: "
                        "Flow nosuch\\n" +
                            forged + "\\r\\t\\\\"))
        << text;
    EXPECT_EQ(text.find("\n" + forged), std::string::npos) << text;
}
