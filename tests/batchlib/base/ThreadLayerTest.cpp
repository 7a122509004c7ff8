/*
 * Checks the conditional locks, run-once guard, fork handling, quiescing, readers-writer lock and
 * per-thread data with real threads and child processes. Thread-safe mode is process-wide, and the
 * first test needs it still off when it starts. The fork tests call initForkSafety_ before they
 * register anything, and unregister it at the end so that later forks are not affected. Checks
 * made in a child reach the parent only as its exit status.
 */
#include "batchlib/base/threadLayer.h"
#include "batchlib/comm/threadData.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace {

std::atomic<int> g_onceRuns{0};
void countRun() {
    g_onceRuns.fetch_add(1);
}

// Runs the check in a child made by forkSafe_ and gives the child's exit status.
template <typename Check>
int inSafeChild(Check check) {
    int pid = forkSafe_();
    if (pid == 0) {
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be written twice.
        _exit(check());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 255 stands for a child that did not exit normally, apart from the small codes the checks
    // return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace

TEST(ThreadLayer, ConditionalLockOnlyWhenThreadSafe) {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&mutex);
    ASSERT_EQ(isThreadSafeLib_(), 0);
    // Off: returns at once although the mutex is held.
    EXPECT_EQ(thrLockIfSafe_(&mutex), 0);
    EXPECT_EQ(thrUnlockIfSafe_(&mutex), 0);
    pthread_mutex_unlock(&mutex);
    initSysLogLock_();
    EXPECT_EQ(isThreadSafeLib_(), 1);
    EXPECT_EQ(thrLockIfSafe_(&mutex), 0);
    // EBUSY shows that the call above really took the mutex now that the mode is on.
    EXPECT_EQ(pthread_mutex_trylock(&mutex), EBUSY);
    EXPECT_EQ(thrUnlockIfSafe_(&mutex), 0);
}

TEST(ThreadLayer, RunOnceLockedRunsOnceForTenThreads) {
    static vyOnce_ guard = VY_ONCE_INIT;
    // The threads spin on this flag until all are created, so that they reach the guard close
    // together.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < 10; ++i) {
        threads.emplace_back([&] {
            while (!go.load()) {
            }
            runOnceLocked_(&guard, countRun);
        });
    }
    go.store(true);
    for (std::thread& t : threads) {
        t.join();
    }
    EXPECT_EQ(g_onceRuns.load(), 1);
    // A null guard runs nothing, and neither does a guard that is already done: the count stays at
    // 1.
    runOnceLocked_(nullptr, countRun);
    runOnceLocked_(&guard, countRun);
    EXPECT_EQ(g_onceRuns.load(), 1);
}

TEST(ThreadLayer, RegisteredMutexesComeBackFreshInASafeChild) {
    ASSERT_EQ(initForkSafety_(), 0);
    // Static storage lets the lambda below use the mutexes without a capture.
    static pthread_mutex_t recursive;
    static pthread_mutex_t plain;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    ASSERT_EQ(registerMutex_(&recursive, &attr), 0);
    pthread_mutexattr_destroy(&attr);
    ASSERT_EQ(registerMutex_(&plain, nullptr), 0);
    // Held by this thread at the fork: the child must not inherit them locked.
    pthread_mutex_lock(&recursive);
    pthread_mutex_lock(&plain);
    int status = inSafeChild([] {
        // Locking twice succeeds only if the child's mutex is free and still recursive, so the
        // registered attribute has to survive. For the plain one the second attempt must give
        // EBUSY.
        if (pthread_mutex_trylock(&recursive) != 0 || pthread_mutex_trylock(&recursive) != 0) {
            return 1;
        }
        if (pthread_mutex_trylock(&plain) != 0 || pthread_mutex_trylock(&plain) != EBUSY) {
            return 2;
        }
        return 0;
    });
    EXPECT_EQ(status, 0);
    // The parent's own locks are unaffected by the fork and still have to be released here.
    pthread_mutex_unlock(&plain);
    pthread_mutex_unlock(&recursive);
    unregisterMutex_(&recursive);
    unregisterMutex_(&plain);
}

namespace {
std::atomic<int> g_prepareRuns{0};
std::atomic<int> g_childRuns{0};
void prepareRoutine() {
    g_prepareRuns.fetch_add(1);
}
void childRoutine() {
    g_childRuns.fetch_add(1);
}
}  // namespace

TEST(ThreadLayer, ForkRoutinesRunOnceAndAreForgottenInTheChild) {
    ASSERT_EQ(initForkSafety_(), 0);
    registerForkHandlers_(prepareRoutine, nullptr, childRoutine);
    int status = inSafeChild([] {
        if (g_childRuns.load() != 1) {
            return 1;
        }
        // A second fork from the child runs nothing the parent registered.
        int before = g_prepareRuns.load();
        // The grandchild inherits the count of 1; it would see 2 if the child routine had run
        // again.
        int grandchild = inSafeChild([] { return g_childRuns.load() == 1 ? 0 : 1; });
        return grandchild == 0 && g_prepareRuns.load() == before ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    // The prepare routine runs in the parent before the fork. The child routine counts in the
    // child's copy of memory, so the parent still sees 0.
    EXPECT_EQ(g_prepareRuns.load(), 1);
    EXPECT_EQ(g_childRuns.load(), 0);
    unregisterForkHandlers_(prepareRoutine, nullptr, childRoutine);
}

TEST(ThreadLayer, QuiesceWaitsForTheRemainingParticipant) {
    ASSERT_EQ(initForkSafety_(), 0);
    std::atomic<bool> leaveNow{false};
    std::atomic<bool> stop{false};
    std::atomic<int> checkpoints{0};
    // One participant leaves at once; the other passes checkpoints until stopped.
    std::thread leaver([&] {
        quiesceJoin_(nullptr);
        while (!leaveNow.load()) {
        }
        // A participant has to leave before its thread ends, or a later quiesceBegin_ would wait
        // for a checkpoint that never comes.
        quiesceLeave_(nullptr);
    });
    std::thread worker([&] {
        quiesceJoin_(nullptr);
        while (!stop.load()) {
            quiesceCheckpoint_();
            checkpoints.fetch_add(1);
        }
        quiesceLeave_(nullptr);
    });
    leaveNow.store(true);
    leaver.join();
    quiesceBegin_();
    // The worker is parked now: its count stands still until the end.
    int parkedAt = checkpoints.load();
    // The yields give a worker that was not parked the chance to move its count.
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_EQ(checkpoints.load(), parkedAt);
    // This must come before the join: a parked worker cannot see the stop flag.
    quiesceEnd_();
    stop.store(true);
    worker.join();
}

TEST(ThreadLayer, ReadersWriterLock) {
    vyRwLock_ lock;
    ASSERT_EQ(rwlInit_(&lock), 0);
    EXPECT_EQ(rwlReadLock_(&lock), 0);
    // Readers share the lock, and each hold needs its own unlock. While any is left, a writer and
    // the destroy call get EBUSY.
    EXPECT_EQ(rwlReadTryLock_(&lock), 0);
    EXPECT_EQ(rwlWriteTryLock_(&lock), EBUSY);
    EXPECT_EQ(rwlDestroy_(&lock), EBUSY);
    EXPECT_EQ(rwlReadUnlock_(&lock), 0);
    EXPECT_EQ(rwlReadUnlock_(&lock), 0);

    std::atomic<bool> readerIn{false};
    EXPECT_EQ(rwlWriteLock_(&lock), 0);
    EXPECT_EQ(rwlReadTryLock_(&lock), EBUSY);
    std::thread reader([&] {
        rwlReadLock_(&lock);
        readerIn.store(true);
        rwlReadUnlock_(&lock);
    });
    // This holds whether or not the reader has started yet, because the write lock is still held.
    EXPECT_FALSE(readerIn.load());
    EXPECT_EQ(rwlWriteUnlock_(&lock), 0);
    reader.join();
    EXPECT_TRUE(readerIn.load());
    EXPECT_EQ(rwlDestroy_(&lock), 0);
    // A destroyed lock is recognised and refused with EINVAL.
    EXPECT_EQ(rwlReadLock_(&lock), EINVAL);
}

TEST(ThreadLayer, PerThreadData) {
    // These are the values a thread starts with before it stores its own.
    EXPECT_EQ(*xdrVersionAddr_(), -1);
    EXPECT_EQ(*threadDataSlot1Addr_(), 1);
    EXPECT_EQ(*threadDataSlot2Addr_(), 0);
    int* stored = setXdrVersion(34);
    EXPECT_EQ(stored, xdrVersionAddr_());
    int seen = 0;
    int* otherStored = nullptr;
    std::thread other([&] {
        seen = *xdrVersionAddr_();
        otherStored = setXdrVersion(20);
        // -2 marks a store that did not take effect, so seen stays -1 only if both the starting
        // value and the store were right.
        seen = *otherStored == 20 ? seen : -2;
    });
    other.join();
    // Each thread stores into its own version: another thread's setting
    // leaves this one's alone.
    EXPECT_EQ(seen, -1);
    EXPECT_NE(otherStored, stored);
    EXPECT_EQ(*xdrVersionAddr_(), 34);
    EXPECT_EQ(xdrThreadHeader_()->opcode, 0);
    // The header's version is separate from the one set to 34 above and stays 0.
    EXPECT_EQ(xdrThreadHeader_()->version, 0);
}
