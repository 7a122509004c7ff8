// The daemon's response-time measurement over the stand-in measurement
// library of sim/arm4, which records each call.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "batchlib/calls/armClient.h"
#include "common/WKArmProxy.h"
#include "common/WKCfgMgr.h"
#include "support/ArmStandIn.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

// Tests here share one recording library and one captured log. GoogleTest calls TearDown even when
// SetUp skips, so WKArmProxy::cleanup must cope with a proxy that was never set up. It must also
// cope with a second call, because three of the tests already call it in their bodies.
class ArmProxy : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!ArmStandIn::loadable()) {
            GTEST_SKIP() << "the stand-in library must be owned by root and not group-writable";
        }
        arm.use();
    }
    void TearDown() override { WKArmProxy::cleanup(); }

    LogCapture log;
    ArmStandIn arm;
};

}  // namespace

TEST_F(ArmProxy, SwitchedOffNeverCallsTheLibrary) {
    WKArmProxy::init();
    WKArmProxy* proxy = WKArmProxy::getArmProxy();
    EXPECT_FALSE(proxy->isEnabled());
    // The value 99 is a marker: while measurement is off, a start answers -1 and leaves the
    // caller's handle alone, unlike a failed start, which sets it to zero.
    arm_tran_start_handle_t handle = 99;
    unsigned char correlator[512];
    EXPECT_EQ(proxy->armStartTransaction("ann", "ann:f", handle, correlator), -1);
    EXPECT_EQ(handle, 99);
    EXPECT_EQ(proxy->armStopTransaction(1, ARM_STATUS_GOOD), -1);
    // Cleanup comes before the check of the recorded calls, so a stray arm_destroy_application
    // would show up there too.
    WKArmProxy::cleanup();
    EXPECT_TRUE(arm.calls().empty());
    EXPECT_TRUE(log.has(7, "Response-time measurement (QN_ARM_ENABLE): false."));
}

TEST_F(ArmProxy, TransactionsAreRecordedInOrder) {
    // The parameter has to be set before the proxy is first asked for. There is no init() call
    // here, so getArmProxy() alone must bring the proxy to its enabled state.
    WKCfgMgr::getCfgMgr()->setParam("QN_ARM_ENABLE", "true");
    WKArmProxy* proxy = WKArmProxy::getArmProxy();
    ASSERT_TRUE(proxy->isEnabled());
    arm_tran_start_handle_t first = 0;
    arm_tran_start_handle_t second = 0;
    unsigned char correlator[512];
    // The fill makes the later zero meaningful: byte 511 can only read 0 if the start wrote as far
    // as the end of the 512-byte buffer.
    memset(correlator, 0xEE, sizeof correlator);
    EXPECT_EQ(proxy->armStartTransaction("ann", "ann:daily", first, correlator), 0);
    EXPECT_NE(first, 0);
    EXPECT_EQ(correlator[1], 16);
    EXPECT_EQ(correlator[511], 0);
    // A caller with no use for the correlator may pass null and still gets a handle.
    EXPECT_EQ(proxy->armStartTransaction("bob", "bob:weekly", second, nullptr), 0);
    // The later transaction is stopped first, so the recorded handles show that stops are matched
    // by handle and not by start order.
    EXPECT_EQ(proxy->armStopTransaction(second, ARM_STATUS_FAILED), 0);
    EXPECT_EQ(proxy->armStopTransaction(first, ARM_STATUS_GOOD), 0);
    WKArmProxy::cleanup();
    // The registration calls come first in the list, then the two starts, the two stops and the
    // destroy. The whole list is compared, so an extra, missing or reordered call fails the test.
    std::vector<std::string> expected = ArmStandIn::registration();
    expected.insert(expected.end(),
                    {
                        "arm_start_transaction app=7 buffer=105 values=ann|ann:daily uri=(null)",
                        "arm_start_transaction app=7 buffer=105 values=bob|bob:weekly uri=(null)",
                        "arm_stop_transaction handle=" + std::to_string(second) + " status=2",
                        "arm_stop_transaction handle=" + std::to_string(first) + " status=0",
                        "arm_destroy_application",
                    });
    EXPECT_EQ(arm.calls(), expected);
    EXPECT_TRUE(log.has(7, "Response-time measurement (QN_ARM_ENABLE): true."));
}

TEST_F(ArmProxy, FailuresAreLoggedAndReported) {
    // The value "y" switches measurement on just as "true" does; otherwise the start below would
    // answer -1 and not 6.
    WKCfgMgr::getCfgMgr()->setParam("QN_ARM_ENABLE", "y");
    setenv("WK_ARM4_FAIL", "arm_start_transaction,arm_destroy_application", 1);
    WKArmProxy* proxy = WKArmProxy::getArmProxy();
    arm_tran_start_handle_t handle = 5;
    unsigned char correlator[512];
    memset(correlator, 0xEE, sizeof correlator);
    // A failed start yields a zero handle and a zero correlator.
    EXPECT_EQ(proxy->armStartTransaction("ann", "ann:f", handle, correlator), 6);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(correlator[0], 0);
    EXPECT_EQ(correlator[511], 0);
    EXPECT_NE(log.text().find("Unable to start a response-time measurement transaction (code 6)"),
              std::string::npos);
    // The library knows no such transaction.
    EXPECT_EQ(proxy->armStopTransaction(12345, ARM_STATUS_ABORTED), 7);
    // The library's code 7 reaches the caller as the return value and also appears in the log
    // text.
    EXPECT_TRUE(log.has(
        7, "WKArmProxy::armStopTransaction: Failed to stop arm transaction. Error code is 7"));
    // Cleanup returns nothing here, so the log is the only place where a failed destroy can be
    // seen. It must run while WK_ARM4_FAIL is still set.
    WKArmProxy::cleanup();
    EXPECT_NE(log.text().find("The response-time measurement call armDestroy failed (code 8)"),
              std::string::npos);
    // The environment belongs to the whole process, so a value left behind would make calls fail
    // in later tests.
    unsetenv("WK_ARM4_FAIL");
}

TEST_F(ArmProxy, WithoutTheLibraryRegistrationFailsAndEveryCallAnswersMinusOne) {
    TempDir empty;
    // This must follow SetUp and precede init(), so that registration looks in a directory that
    // holds no library.
    armSetLibDir_(empty.path().c_str());
    WKCfgMgr::getCfgMgr()->setParam("QN_ARM_ENABLE", "true");
    WKArmProxy::init();
    WKArmProxy* proxy = WKArmProxy::getArmProxy();
    // isEnabled() reflects the parameter and not the outcome of registration. It stays true here
    // although every start and stop answers -1, the same value as when measurement is switched
    // off.
    EXPECT_TRUE(proxy->isEnabled());
    EXPECT_NE(log.text().find("Unable to register the daemon with the response-time measurement "
                              "library (code 1)"),
              std::string::npos)
        << log.text();
    arm_tran_start_handle_t handle = 0;
    EXPECT_EQ(proxy->armStartTransaction("ann", "ann:f", handle, nullptr), -1);
    EXPECT_EQ(proxy->armStopTransaction(1, ARM_STATUS_GOOD), -1);
    EXPECT_TRUE(arm.calls().empty());
}
