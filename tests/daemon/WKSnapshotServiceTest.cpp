// The two-phase snapshot over components that record what they are asked to
// do, with its marker files in a real work directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "common/WKPeriodicManager.h"
#include "daemon/WKSnapshotService.h"
#include "daemon/WKSnapshotable.h"
#include "support/LogCapture.h"
#include "support/Poll.h"
#include "support/TempDir.h"

namespace {

// A failing stat() counts as absent whatever the reason, so a path that cannot be reached looks
// the same as a missing file.
bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// One list shared by the components and the schedule, so that the order between them can be
// checked too. It is locked because snapshots also run on pool threads while the test thread
// reads.
class Calls {
  public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(call);
    }
    // Hands out the calls and leaves the list empty, so each expectation covers only what happened
    // since the take() before it. The swap happens under the lock, so no call is lost or given
    // twice.
    std::vector<std::string> take() {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }

  private:
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// Records each phase and fails on demand. The call is recorded before the failure, so a component
// that throws still appears in the list. The three failures differ in kind, a standard exception,
// a WKException and a plain int, so the service has to stop them all.
class Component final : public WKSnapshotable {
  public:
    Component(std::string name, Calls& calls) : m_name(std::move(name)), m_calls(calls) {}
    std::string getName() const override { return m_name; }
    void doPrepare() override {
        m_calls.add("prepare " + m_name);
        // The hook runs on the thread that takes the snapshot and before the failure, so a test
        // can look at markers and state, or hold the snapshot, in the middle of the prepare phase.
        if (onPrepare) {
            onPrepare();
        }
        if (failPrepare) {
            throw std::runtime_error("prepare failed");
        }
    }
    void doCommit() override {
        m_calls.add("commit " + m_name);
        if (failCommit) {
            throw WKCommonException(4, 3);
        }
    }
    void doAbort() override {
        m_calls.add("abort " + m_name);
        if (failAbort) {
            throw 42;
        }
    }

    bool failPrepare = false;
    bool failCommit = false;
    bool failAbort = false;
    std::function<void()> onPrepare;

  private:
    std::string m_name;
    // Only a reference: the list must outlive the component. The fixture declares calls before the
    // components, and members are destroyed in reverse order.
    Calls& m_calls;
};

// Writes into the same list as the components, which shows whether unregistering comes before or
// after the last snapshot.
class RecordingSchedule final : public WKSnapshotSchedule {
  public:
    explicit RecordingSchedule(Calls& calls) : m_calls(calls) {}
    void subscribe(const std::string& expression, const std::string& user) override {
        m_calls.add("subscribe " + expression + " " + user);
    }
    void unsubscribeAndunregister() override { m_calls.add("unregister"); }

  private:
    Calls& m_calls;
};

class TimeEvent final : public WKSnapshotSchedule::Event {
  public:
    explicit TimeEvent(bool valid) : m_valid(valid) {}
    bool isValid() const override { return m_valid; }

  private:
    bool m_valid;
};

class Snapshot : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to come before init(): the service looks for its work directory when it is
        // constructed.
        WKCfgMgr::getCfgMgr()->setParam("QN_WORK_DIR", work.path());
        // The tests expect prepare, commit and abort calls in this order of construction.
        a = std::make_unique<Component>("a", calls);
        b = std::make_unique<Component>("b", calls);
        c = std::make_unique<Component>("c", calls);
        WKSnapshotService::init();
        // A borrowed pointer. WKSnapshotService::cleanup() takes the service away, and after that
        // it must not be used.
        service = WKSnapshotService::getSnapshotService();
        prepareMarker = work.file("system/snapshot.prepare");
        commitMarker = work.file("system/snapshot.commit");
    }

    LogCapture log;
    TempDir work;
    Calls calls;
    std::unique_ptr<Component> a;
    std::unique_ptr<Component> b;
    std::unique_ptr<Component> c;
    WKSnapshotService* service = nullptr;
    std::string prepareMarker;
    std::string commitMarker;
};

using Strings = std::vector<std::string>;

}  // namespace

TEST_F(Snapshot, AllComponentsPrepareThenCommitInTheirOrder) {
    EXPECT_EQ(service->getPrepareMarker(), prepareMarker);
    EXPECT_EQ(service->getCommitMarker(), commitMarker);
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    // Checked from inside the prepare phase, since marker and state are both back to normal by the
    // time systemSnapshot() returns.
    a->onPrepare = [&] {
        EXPECT_TRUE(exists(prepareMarker));
        EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_SNAPSHOT);
        EXPECT_TRUE(WKSnapshotService::isSnapshotInProgress());
    };
    service->systemSnapshot();
    EXPECT_EQ(calls.take(),
              (Strings{"prepare a", "prepare b", "prepare c", "commit a", "commit b", "commit c"}));
    EXPECT_FALSE(exists(prepareMarker));
    EXPECT_FALSE(exists(commitMarker));
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
    EXPECT_TRUE(log.has(5, "WKSnapshotService::systemSnapshot: A snapshot starts."));
    EXPECT_TRUE(log.has(6, "WKSnapshotService::commitAll: Committed component <c>."));
    EXPECT_TRUE(log.has(5, "WKSnapshotService::systemSnapshot: The snapshot has been committed."));
}

// With b failing, a is the only component that has finished its prepare. So a alone is aborted: b
// gets no abort for its own failed attempt, and c is not asked at all.
TEST_F(Snapshot, APrepareFailureInTheSecondOfThreeAbortsOnlyTheFirst) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    b->failPrepare = true;
    b->onPrepare = [&] { EXPECT_TRUE(exists(prepareMarker)); };
    service->systemSnapshot();
    EXPECT_EQ(calls.take(), (Strings{"prepare a", "prepare b", "abort a"}));
    EXPECT_FALSE(exists(prepareMarker));
    EXPECT_FALSE(exists(commitMarker));
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
    EXPECT_TRUE(log.has(3,
                        "WKSnapshotService::prepareAll: A component failed to prepare its "
                        "snapshot."));
    EXPECT_TRUE(log.has(5,
                        "WKSnapshotService::systemSnapshot: The snapshot is abandoned because "
                        "a component failed to prepare."));
    // A failing abort stops the pass; the marker goes all the same.
    a->failAbort = true;
    // Now c fails, so both a and b have something to abort. The abort of a throws, and the list
    // ends there without an "abort b".
    c->failPrepare = true;
    b->failPrepare = false;
    service->systemSnapshot();
    EXPECT_EQ(calls.take(), (Strings{"prepare a", "prepare b", "prepare c", "abort a"}));
    EXPECT_FALSE(exists(prepareMarker));
    EXPECT_TRUE(log.has(3,
                        "WKSnapshotService::abortAll: A component failed to abort its "
                        "snapshot."));
}

// Once all components are prepared there is no way back. When b fails to commit, c is not reached,
// and the commit marker stays on disk as the note that the commit phase has to be finished.
TEST_F(Snapshot, AFailedCommitKeepsTheMarkerAndTheNextStartFinishesIt) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    b->failCommit = true;
    service->systemSnapshot();
    EXPECT_EQ(calls.take(),
              (Strings{"prepare a", "prepare b", "prepare c", "commit a", "commit b"}));
    EXPECT_TRUE(exists(commitMarker));
    EXPECT_FALSE(exists(prepareMarker));
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
    EXPECT_TRUE(log.has(3,
                        "WKSnapshotService::commitAll: A component failed to commit its "
                        "snapshot."));
    // The next start: recovery finds the commit marker and commits every component.
    b->failCommit = false;
    // Stands in for a restart: recovery is run from the initial state, with the marker of the
    // failed commit still in the directory.
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
    service->recover();
    // The marker does not say how far the first attempt came, so a is committed a second time. A
    // component's doCommit must therefore bear being repeated.
    EXPECT_EQ(calls.take(), (Strings{"commit a", "commit b", "commit c"}));
    EXPECT_FALSE(exists(commitMarker));
    // Recovery does not lead on to the running state; that step belongs to startup().
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RECOVERY);
    EXPECT_TRUE(log.has(5,
                        "WKSnapshotService::recover: An interrupted snapshot was found in its "
                        "commit phase; it is finished."));
}

// The prepare marker decides first. With both markers present the components are aborted, not
// committed, and recovery removes the prepare marker only.
TEST_F(Snapshot, RecoveryFollowsTheMarkersItFinds) {
    struct Case {
        bool prepare;
        bool commit;
        Strings calls;
    };
    const Case cases[] = {
        {true, false, {"abort a", "abort b", "abort c"}},
        {false, true, {"commit a", "commit b", "commit c"}},
        {true, true, {"abort a", "abort b", "abort c"}},
        {false, false, {}},
    };
    for (const Case& k : cases) {
        // Names the case by its two flags: "10" is a prepare marker alone.
        SCOPED_TRACE(std::to_string(k.prepare) + std::to_string(k.commit));
        WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_INIT);
        // The third case leaves its commit marker behind, and without this the fourth would find
        // it and commit. For a file that is not there unlink() just fails, which does not matter
        // here.
        unlink(prepareMarker.c_str());
        unlink(commitMarker.c_str());
        if (k.prepare) {
            // The file is empty because only its presence counts.
            writeFile(prepareMarker, "");
        }
        if (k.commit) {
            writeFile(commitMarker, "");
        }
        service->recover();
        EXPECT_EQ(calls.take(), k.calls);
        EXPECT_FALSE(exists(prepareMarker));
        // True for the third case alone, the only one with both flags set.
        EXPECT_EQ(exists(commitMarker), k.prepare && k.commit);
        EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RECOVERY);
    }
    EXPECT_TRUE(log.has(5,
                        "WKSnapshotService::recover: An interrupted snapshot was found in its "
                        "prepare phase; it is abandoned."));
    EXPECT_TRUE(log.has(5,
                        "WKSnapshotService::recover: The components of the interrupted "
                        "snapshot have been aborted."));
}

TEST_F(Snapshot, ASecondSnapshotDuringOneReturnsAtOnce) {
    // The state alone marks a snapshot as being in progress, so setting it is enough to play the
    // second caller; no other thread is needed. The refused call must leave the state to the
    // snapshot that owns it.
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_SNAPSHOT);
    service->systemSnapshot();
    EXPECT_TRUE(calls.take().empty());
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_SNAPSHOT);
}

TEST_F(Snapshot, WaitForSnapshotReturnsWhenTheSnapshotHasEnded) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    // With no snapshot in progress this has to return at once; otherwise the test would hang here.
    service->waitForSnapshot();
    std::atomic<bool> inPrepare{false};
    std::atomic<bool> release{false};
    std::atomic<bool> waited{false};
    a->onPrepare = [&] {
        inPrepare = true;
        while (!release) {
            usleep(1000);
        }
    };
    std::thread snapshot([&] { service->systemSnapshot(); });
    // The waiter may start only when the snapshot is known to be inside its prepare phase. Started
    // earlier, it could find the running state and return immediately.
    ASSERT_TRUE(eventually([&] { return inPrepare.load(); }));
    std::thread waiter([&] {
        service->waitForSnapshot();
        waited = true;
    });
    // The waiter stays blocked while the snapshot is held in its prepare phase.
    for (int i = 0; i < 50; ++i) {
        // Looks 50 times at intervals of a millisecond, so a waiter that comes back too early is
        // noticed within about 50 ms.
        EXPECT_FALSE(waited.load());
        usleep(1000);
    }
    // Has to come before the joins: the snapshot thread spins until it sees this, and the waiter
    // depends on the snapshot.
    release = true;
    snapshot.join();
    waiter.join();
    EXPECT_TRUE(waited.load());
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
}

TEST_F(Snapshot, StartupSubscribesTheScheduleAndShutdownTakesTheLastSnapshot) {
    WKSnapshotService::setSchedule(std::make_unique<RecordingSchedule>(calls));
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RECOVERY);
    service->startup();
    // Without QN_DATACAPTURE_TIME a default applies: one daily subscription for the user Sys.
    EXPECT_EQ(calls.take(), (Strings{"subscribe Daily:0:0%30 Sys"}));
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
    // A comma-separated list whose empty item between the two commas is skipped. In each item the
    // user stands between the @ and the next colon: "Weekly@ann:1:2:3" becomes the expression
    // "Weekly:1:2:3" for ann.
    WKCfgMgr::getCfgMgr()->setParam("QN_DATACAPTURE_TIME", "Daily@Sys:0:0%30,,Weekly@ann:1:2:3");
    service->startup();
    EXPECT_EQ(calls.take(), (Strings{"subscribe Daily:0:0%30 Sys", "subscribe Weekly:1:2:3 ann"}));

    // Even a last snapshot that fails must not hold up the shutdown. The schedule is unregistered
    // after the snapshot has been tried, and the state ends at shutdown instead of going back to
    // running.
    b->failPrepare = true;
    WKSnapshotService::cleanup();
    EXPECT_EQ(calls.take(), (Strings{"prepare a", "prepare b", "abort a", "unregister"}));
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_SHUTDOWN);
    // Gone, and asking for it during shutdown logs nothing.
    int before = log.count("WKSnapshotService::getSnapshotService()");
    EXPECT_THROW(WKSnapshotService::getSnapshotService(), WKCommonException);
    EXPECT_EQ(log.count("WKSnapshotService::getSnapshotService()"), before);
}

// A snapshot started from the running state normally returns to it. The one taken by cleanup()
// must end in the shutdown state instead. No schedule was set, so no "unregister" follows the
// commits.
TEST_F(Snapshot, ShutdownSnapshotLeavesStateTenAlsoWhenItSucceeds) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    WKSnapshotService::cleanup();
    EXPECT_EQ(calls.take(),
              (Strings{"prepare a", "prepare b", "prepare c", "commit a", "commit b", "commit c"}));
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_SHUTDOWN);
    // A second cleanup finds no service any more and has to cope with that.
    WKSnapshotService::cleanup();
}

// No schedule is set, so there is nothing to subscribe to, yet startup() still has to reach the
// running state.
TEST_F(Snapshot, WithoutAScheduleStartupStillRuns) {
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RECOVERY);
    service->startup();
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
    EXPECT_TRUE(calls.take().empty());
}

// An accepted event only queues the snapshot for the thread pool, which is why the pool is needed
// here and why the result is waited for instead of read at once.
TEST_F(Snapshot, TimeEventsTakeASnapshotOnlyWhileRunning) {
    WKPeriodicManager::init();
    ThreadPool::initThreadPool(2);
    TimeEvent valid(true);
    TimeEvent invalid(false);
    for (int state :
         {WKSnapshotService::STATE_SYSTEM_RECOVERY, WKSnapshotService::STATE_SYSTEM_SNAPSHOT,
          WKSnapshotService::STATE_SYSTEM_SHUTDOWN}) {
        WKSnapshotService::setSystemState(state);
        service->processTimeEvent(&valid);
    }
    // One line for each of the three states. The text names the shutdown state in all of them, so
    // the count, not the wording, shows that each event was turned away.
    EXPECT_EQ(log.count("WKSnapshotService::processTimeEvent: Finished ..., with "
                        "STATE_SYSTEM_SHUTDOWN"),
              3);
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    // From here on the state would allow a snapshot, so what turns these two events away is the
    // event itself: first a null pointer, then one that is no longer valid.
    service->processTimeEvent(nullptr);
    EXPECT_TRUE(log.has(8, "WKSnapshotService::processTimeEvent: Finished ..., with pEvent=NULL"));
    service->processTimeEvent(&invalid);
    EXPECT_TRUE(log.has(5,
                        "WKSnapshotService::processTimeEvent: A snapshot time event is no "
                        "longer valid; no snapshot is taken."));
    EXPECT_TRUE(calls.take().empty());

    service->processTimeEvent(&valid);
    // take() empties the list, and the pool thread may still be adding to it. The calls of
    // successive polls are therefore collected here until all six have arrived.
    Strings all;
    ASSERT_TRUE(eventually([&] {
        for (const std::string& call : calls.take()) {
            all.push_back(call);
        }
        return all.size() == 6;
    }));
    EXPECT_EQ(all,
              (Strings{"prepare a", "prepare b", "prepare c", "commit a", "commit b", "commit c"}));
    // The last commit is recorded before the service goes back to the running state, so six calls
    // do not yet mean that the snapshot has ended.
    EXPECT_TRUE(eventually([] {
        return WKSnapshotService::getSystemState() == WKSnapshotService::STATE_SYSTEM_RUNNING;
    }));
    ThreadPool::cleanupThreadPool();
    WKPeriodicManager::destroy();
}

namespace {
// At namespace level because blockWorker is passed as a plain function and cannot capture locals.
// Atomic because the test thread and the worker both use them.
std::atomic<bool> g_release{false};
std::atomic<bool> g_blocking{false};
void blockWorker() {
    g_blocking = true;
    while (!g_release) {
        usleep(1000);
    }
}
}  // namespace

// A queued task must look the service up when it runs instead of keeping a pointer to it, since
// cleanup() may come in between.
TEST_F(Snapshot, ASnapshotQueuedBeforeShutdownDoesNotOutliveTheService) {
    WKPeriodicManager::init();
    ThreadPool::initThreadPool(1);
    // The one worker is busy, so the scheduled snapshot waits in the queue
    // until the service has been taken apart.
    ThreadPool::getThreadPool()->addTask(makeThreadInfo(&blockWorker));
    // The worker must already be inside blockWorker; only then is the snapshot queued next sure to
    // wait.
    ASSERT_TRUE(eventually([] { return g_blocking.load(); }));
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    TimeEvent valid(true);
    service->processTimeEvent(&valid);
    WKSnapshotService::cleanup();
    // These six calls come from the last snapshot, which cleanup() takes on the calling thread;
    // the only worker is still blocked.
    EXPECT_EQ(calls.take(),
              (Strings{"prepare a", "prepare b", "prepare c", "commit a", "commit b", "commit c"}));
    // The worker has to be let go before the pool is cleaned up, because it leaves its loop only
    // on this flag. The check for further calls follows the pool's cleanup, when the queued task
    // has had its turn.
    g_release = true;
    ThreadPool::cleanupThreadPool();
    // The queued snapshot found no service and took none.
    EXPECT_TRUE(calls.take().empty());
    WKPeriodicManager::destroy();
}

// Uses no fixture, so no service has been made and asking for one must throw and be logged.
TEST(SnapshotService, AbsentServiceIsReportedAndExpressionsSplit) {
    LogCapture log;
    EXPECT_THROW(WKSnapshotService::getSnapshotService(), WKCommonException);
    EXPECT_NE(log.text().find("WKSnapshotService::getSnapshotService(): Line "), std::string::npos);
    struct Case {
        std::string token;
        std::string expression;
        std::string user;
    };
    const Case cases[] = {
        {"Daily@Sys:0:0%30", "Daily:0:0%30", "Sys"},
        {"Weekly@ann:1:2:3", "Weekly:1:2:3", "ann"},
        {"Daily:0:0", "", ""},
        {"Daily@Sys", "", ""},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so that a token that does not split shows both strings being emptied
        // and not merely left alone. "Daily:0:0" has no @, and "Daily@Sys" has no colon after the
        // user.
        std::string expression = "x";
        std::string user = "y";
        WKSnapshotService::splitExpression(c.token, expression, user);
        EXPECT_EQ(expression, c.expression) << c.token;
        EXPECT_EQ(user, c.user) << c.token;
    }
}

// Uses no fixture either, because that would set QN_WORK_DIR. The service can still be made; each
// snapshot then fails at its marker, and the state must return to running so that the daemon
// carries on.
TEST(SnapshotService, WithoutWorkDirectoryNoMarkerCanBeMade) {
    LogCapture log;
    WKSnapshotService::init();
    EXPECT_TRUE(log.has(3,
                        "WKSnapshotService::WKSnapshotService: QN_WORK_DIR is not configured: "
                        "snapshots cannot be taken."));
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    WKSnapshotService::getSnapshotService()->systemSnapshot();
    EXPECT_NE(log.text().find("Unable to create the snapshot marker"), std::string::npos);
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_RUNNING);
}

// In these two states the daemon has not reached normal running, so cleanup() goes straight to
// shutdown without asking a component or making a marker.
TEST_F(Snapshot, ADaemonThatNeverRanTakesNoLastSnapshot) {
    for (int state :
         {WKSnapshotService::STATE_SYSTEM_INIT, WKSnapshotService::STATE_SYSTEM_RECOVERY}) {
        // The cleanup() at the end of a pass takes the service away, so each pass makes one anew.
        // The state is set after that, just before the cleanup that depends on it.
        WKSnapshotService::init();
        WKSnapshotService::setSystemState(state);
        WKSnapshotService::cleanup();
        EXPECT_TRUE(calls.take().empty()) << state;
        EXPECT_FALSE(exists(prepareMarker));
        EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_SHUTDOWN);
    }
    EXPECT_TRUE(log.has(7,
                        "WKSnapshotService::cleanup: the daemon never ran; no last snapshot "
                        "is taken"));
}

TEST_F(Snapshot, TheLastSnapshotWaitsForOneRunningOnThePool) {
    WKPeriodicManager::init();
    ThreadPool::initThreadPool(1);
    std::atomic<bool> release{false};
    std::atomic<int> prepares{0};
    // The pool's snapshot holds in its first prepare until released.
    a->onPrepare = [&] {
        // The value before the increment is compared, so only the first prepare is held. The last
        // snapshot finds 1 here and passes, even if it came before the release.
        if (prepares++ == 0) {
            while (!release) {
                usleep(1000);
            }
        }
    };
    WKSnapshotService::setSystemState(WKSnapshotService::STATE_SYSTEM_RUNNING);
    service->queueSnapshot();
    ASSERT_TRUE(eventually([&] { return prepares.load() == 1; }));
    // On a thread of its own, because cleanup() blocks until the pool's snapshot has ended, and
    // this thread has to release that one.
    std::thread shutdown([] { WKSnapshotService::cleanup(); });
    // Makes sure that the shutdown has begun while the first snapshot is still held. Released
    // earlier, the two could simply run one after the other without any waiting.
    ASSERT_TRUE(eventually([&] { return log.count("WKSnapshotService::cleanup: Entered") == 1; }));
    release = true;
    shutdown.join();
    const Strings one = {"prepare a", "prepare b", "prepare c", "commit a", "commit b", "commit c"};
    Strings both = one;
    // Twelve calls, one full snapshot after the other. An overlap would mix their phases, and a
    // last snapshot that was skipped would leave only six.
    both.insert(both.end(), one.begin(), one.end());
    EXPECT_EQ(calls.take(), both);
    EXPECT_EQ(WKSnapshotService::getSystemState(), WKSnapshotService::STATE_SYSTEM_SHUTDOWN);
    ThreadPool::cleanupThreadPool();
    WKPeriodicManager::destroy();
}
