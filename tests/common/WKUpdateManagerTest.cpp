// Update messages and the update manager that logs and drops them.
#include <gtest/gtest.h>

#include "common/WKException.h"
#include "common/WKUpdateManager.h"
#include "common/WKUpdateMsg.h"
#include "support/LogCapture.h"
#include "support/Poll.h"

TEST(WKUpdateMsg, ValuesAreStoredAsTextAndTheLastOneWins) {
    WKUpdateMsg msg;
    msg.setValue("d", 1.5);
    msg.setValue("b", true);
    msg.setValue("f", false);
    msg.setValue("l", 1234567890123L);
    msg.setValue("i", -7);
    msg.setValue("t", "text");
    msg.setValue("t", std::string("second"));
    const auto& values = msg.getValues();
    EXPECT_EQ(values.at("d"), "1.500000");
    EXPECT_EQ(values.at("b"), "true");
    EXPECT_EQ(values.at("f"), "false");
    EXPECT_EQ(values.at("l"), "1234567890123");
    EXPECT_EQ(values.at("i"), "-7");
    EXPECT_EQ(values.at("t"), "second");
    WKUpdateMsg copy(msg);
    EXPECT_EQ(copy.getValues(), values);
}

TEST(WKUpdateManager, LifecycleAndTheLinesOfSendUpdate) {
    LogCapture log;
    const std::string notSupported =
        "WKUpdateManager::sendUpdate(): Real time update not supported going to non-real time.";
    const std::string inRecovery = "WKUpdateManager::sendUpdate(): In Recovery";
    EXPECT_THROW(WKUpdateManager::getUpdateManagerService(), WKCommonException);
    EXPECT_NE(log.text().find("WKUpdateManager::getUpdateManagerService: Line 152"),
              std::string::npos);
    WKUpdateManager::startup();
    EXPECT_TRUE(log.has(7, "WKUpdateManager::startup(): Finished: not initialized"));

    WKUpdateManager::init();
    WKUpdateMsg msg;
    WKUpdateManager* manager = WKUpdateManager::getUpdateManagerService();
    EXPECT_EQ(manager->sendUpdate("flow", msg), 0);
    EXPECT_EQ(log.count(notSupported), 1);
    WKUpdateManager::recover();
    EXPECT_EQ(manager->sendUpdate("flow", msg), 0);
    EXPECT_EQ(log.count(inRecovery), 1);
    WKUpdateManager::startup();
    EXPECT_TRUE(
        eventually([&] { return log.count("WKUpdateManager::_sendUpdate(): Entered.") == 1; }));
    EXPECT_EQ(manager->sendUpdate("flow", msg), 0);
    EXPECT_EQ(log.count(notSupported), 2);
    WKUpdateManager::cleanup();
    EXPECT_TRUE(log.has(8, "WKUpdateManager::_sendUpdate(): Finished."));
    EXPECT_TRUE(log.has(7, "WKUpdateManager::cleanup(): Finished"));
    EXPECT_THROW(WKUpdateManager::getUpdateManagerService(), WKCommonException);
}

TEST(WKUpdateManager, CleanupReturnsWhenTheThreadNeverStarted) {
    WKUpdateManager::init();
    // Would wait forever for a thread that never ran.
    WKUpdateManager::cleanup();
    EXPECT_THROW(WKUpdateManager::getUpdateManagerService(), WKCommonException);
    WKUpdateManager::cleanup();
}
