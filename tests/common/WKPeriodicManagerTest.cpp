#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>

#include "common/Gate.h"
#include "common/ThreadInfoImplBase.h"
#include "common/WKException.h"
#include "common/WKPeriodicManager.h"
#include "support/Poll.h"

namespace {

struct Method {
    std::atomic<int> calls{0};
    void call() { calls.fetch_add(1); }
    void callAndThrow() {
        calls.fetch_add(1);
        throw std::runtime_error("a method that fails");
    }
};

// A method that holds the timer thread until released.
struct HoldingMethod {
    Gate release;
    std::atomic<int> calls{0};
    std::atomic<bool> inside{false};
    void call() {
        inside = true;
        release.wait();
        inside = false;
        calls.fetch_add(1);
    }
};

// One period unit in these tests: short, so that many periods pass in a
// moment, and long enough that a loaded machine still sees them in order.
constexpr long kUnitMilliseconds = 20;

// Lets the given number of units pass, for the checks that nothing happens
// over several periods; there is no event to poll for in that case.
void sleepUnits(int units) {
    std::this_thread::sleep_for(std::chrono::milliseconds(units * kUnitMilliseconds));
}

// Every test ends with the manager gone, whatever it asserted; the methods are
// members so that they outlive the timer thread that calls them.
class WKPeriodicManagerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        holding.release.open();
        WKPeriodicManager::destroy();
    }

    // A new manager whose periods count in the tests' short unit.
    static WKPeriodicManager* makeManager() {
        WKPeriodicManager::init();
        WKPeriodicManager* manager = WKPeriodicManager::getPeriodicManager();
        manager->setUnitMilliseconds(kUnitMilliseconds);
        return manager;
    }

    Method first;
    Method second;
    Method third;
    Method fourth;
    HoldingMethod holding;
};

// A unit of a second unless set; the periods of methods registered after a
// setting count in it. Two hundred periods of one unit pass well inside the
// poll's deadline only because the unit is short.
TEST_F(WKPeriodicManagerTest, PeriodsCountInTheSetUnitWhichIsASecondByDefault) {
    WKPeriodicManager::init();
    WKPeriodicManager* manager = WKPeriodicManager::getPeriodicManager();
    EXPECT_EQ(manager->getUnitMilliseconds(), 1000);
    for (long ignored : {0L, -5L}) {
        manager->setUnitMilliseconds(ignored);
        EXPECT_EQ(manager->getUnitMilliseconds(), 1000) << ignored;
    }
    manager->setUnitMilliseconds(kUnitMilliseconds);
    EXPECT_EQ(manager->getUnitMilliseconds(), kUnitMilliseconds);
    manager->registerMethod("often", makeThreadInfo(&first, &Method::call), 1);
    WKPeriodicManager::start();
    EXPECT_TRUE(eventually([&] { return first.calls.load() >= 200; }));
}

TEST_F(WKPeriodicManagerTest, MissingBeforeInitWhileStartAndCleanupJustReturn) {
    try {
        WKPeriodicManager::getPeriodicManager();
        FAIL() << "no manager before init";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
    }
    WKPeriodicManager::start();
    WKPeriodicManager::cleanup();
}

TEST_F(WKPeriodicManagerTest, MethodThatThrowsIsCalledAgainAfterItsPeriod) {
    WKPeriodicManager* manager = makeManager();
    manager->registerMethod("failing", makeThreadInfo(&first, &Method::callAndThrow), 1);
    WKPeriodicManager::start();
    EXPECT_TRUE(eventually([&] { return first.calls.load() >= 3; }));
}

TEST_F(WKPeriodicManagerTest, NegativePeriodRunsOnEveryPassAndCleanupStillEndsTheBody) {
    // A thread of an earlier test in this process may still be ending: the
    // count may fall below the baseline, never stay above it.
    int baseline = threadCount();
    WKPeriodicManager* manager = makeManager();
    manager->registerMethod("everyPass", makeThreadInfo(&first, &Method::call), -5);
    WKPeriodicManager::start();
    // Without a period to wait for, the calls follow each other at once.
    EXPECT_TRUE(eventually([&] { return first.calls.load() >= 50; }));
    WKPeriodicManager::cleanup();
    int callsAtCleanup = first.calls.load();
    // With the timer thread gone nothing is left that could call the method.
    EXPECT_TRUE(eventually([&] { return threadCount() <= baseline; }))
        << "the timer thread is still there";
    EXPECT_EQ(first.calls.load(), callsAtCleanup);
}

TEST_F(WKPeriodicManagerTest, NullTaskIsRefusedAndUnregisterRemovesOnlyTheFirstOfAName) {
    WKPeriodicManager* manager = makeManager();
    Method& refusedName = first;
    Method& firstTwin = second;
    Method& secondTwin = third;
    Method& witness = fourth;
    // Had the null task been stored, unregistering "refused" would remove it
    // and leave refusedName's method to be called.
    manager->registerMethod("refused", Ref<ThreadInfoImplBase>(), 1);
    manager->registerMethod("refused", makeThreadInfo(&refusedName, &Method::call), 1);
    manager->registerMethod("twin", makeThreadInfo(&firstTwin, &Method::call), 1);
    manager->registerMethod("twin", makeThreadInfo(&secondTwin, &Method::call), 1);
    manager->registerMethod("witness", makeThreadInfo(&witness, &Method::call), 1);
    manager->unregisterMethod("refused");
    manager->unregisterMethod("twin");
    manager->unregisterMethod("never registered");
    WKPeriodicManager::start();

    // Same period as the witness: they are due on the same passes.
    ASSERT_TRUE(eventually([&] { return witness.calls.load() >= 3; }));
    WKPeriodicManager::cleanup();
    EXPECT_EQ(refusedName.calls.load(), 0);
    EXPECT_EQ(firstTwin.calls.load(), 0);
    EXPECT_GE(secondTwin.calls.load(), 2);
}

TEST_F(WKPeriodicManagerTest, PauseWaitsForTheRunningMethodAndHoldsCallsUntilResume) {
    WKPeriodicManager* manager = makeManager();
    manager->registerMethod("holding", makeThreadInfo(&holding, &HoldingMethod::call), 1);
    WKPeriodicManager::start();
    ASSERT_TRUE(eventually([&] { return holding.inside.load(); }));

    std::atomic<bool> paused{false};
    std::atomic<bool> methodDoneWhenPaused{false};
    std::thread pauser([&] {
        manager->pause();
        methodDoneWhenPaused = !holding.inside.load() && holding.calls.load() == 1;
        paused = true;
    });
    // Pause looks at the timer thread once a unit: give it many looks.
    sleepUnits(25);
    EXPECT_FALSE(paused) << "pause returned while a method was running";
    holding.release.open();
    EXPECT_TRUE(eventually([&] { return paused.load(); }));
    pauser.join();
    EXPECT_TRUE(methodDoneWhenPaused);

    // Several periods pass while paused: no call starts.
    int callsWhenPaused = holding.calls.load();
    sleepUnits(25);
    EXPECT_EQ(holding.calls.load(), callsWhenPaused);
    EXPECT_FALSE(holding.inside);

    manager->resume();
    EXPECT_TRUE(eventually([&] { return holding.calls.load() >= callsWhenPaused + 2; }));
}

TEST_F(WKPeriodicManagerTest, CleanupEndsTheTimerThreadAndNoMethodIsCalledAfterIt) {
    // A thread of an earlier test in this process may still be ending: the
    // count may fall below the baseline, never stay above it.
    int baseline = threadCount();
    WKPeriodicManager* manager = makeManager();
    manager->registerMethod("method", makeThreadInfo(&first, &Method::call), 1);
    WKPeriodicManager::start();
    ASSERT_TRUE(eventually([&] { return first.calls.load() >= 1; }));

    WKPeriodicManager::cleanup();
    int callsAtCleanup = first.calls.load();
    EXPECT_TRUE(eventually([&] { return threadCount() <= baseline; }))
        << "the timer thread is still there";
    WKPeriodicManager::start();  // after cleanup it stays stopped
    sleepUnits(25);
    EXPECT_EQ(first.calls.load(), callsAtCleanup);
    EXPECT_LE(threadCount(), baseline);
}

TEST_F(WKPeriodicManagerTest, CleanupOfAPausedManagerStillEndsIt) {
    WKPeriodicManager* manager = makeManager();
    manager->registerMethod("method", makeThreadInfo(&first, &Method::call), 1);
    WKPeriodicManager::start();
    ASSERT_TRUE(eventually([&] { return first.calls.load() >= 1; }));
    manager->pause();
    int callsWhenPaused = first.calls.load();
    std::atomic<bool> cleaned{false};
    std::thread cleaner([&] {
        WKPeriodicManager::cleanup();
        cleaned = true;
    });
    EXPECT_TRUE(eventually([&] { return cleaned.load(); }));
    cleaner.join();
    EXPECT_EQ(first.calls.load(), callsWhenPaused);
}

}  // namespace
