/*
 * Checks how tasks are made, queued, run and ended. makeThreadInfo wraps a function or member call
 * into a counted task, which a pool worker or the test itself executes, while small helper types
 * record what happened. Because that work runs on other threads, the tests wait on atomic flags
 * and counters, or end the pool, before they read plain fields. A helper has to outlive the tasks
 * that point to it, so it is declared ahead of a local pool, whose destructor still runs queued
 * tasks.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/Gate.h"
#include "common/Mutex.h"
#include "common/Thread.h"
#include "common/ThreadEx.h"
#include "common/ThreadInfoImplBase.h"
#include "common/ThreadPool.h"
#include "common/WKCfgMgr.h"
#include "common/WKException.h"
#include "support/Poll.h"

namespace {

struct Recorder {
    std::vector<std::string> calls;
    void noArgument() { calls.push_back("none"); }
    // Takes its text by value and spoils it after recording. A task that gave away its stored
    // argument, rather than a copy, would record something else on its second run.
    void withArgument(std::string text) {
        calls.push_back(text);
        text += " changed by the call";
    }
    void throwsWKException() { throw WKCommonException(7, 3); }
    void throwsStdException() { throw std::runtime_error("task failed"); }
    // An int is no std::exception, so only a catch-all handler stops this one.
    void throwsAnything() { throw 42; }
};

int g_plainCalls = 0;
void plainFunction() {
    ++g_plainCalls;
}

// Counts runs and how many ran at the same time.
struct Counter {
    std::atomic<int> runs{0};
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    Mutex lock;
    std::vector<int> order;

    void run(int id) {
        // fetch_add gives the old value, hence the + 1. The loop raises mostActive unless another
        // thread already stored as much: a failed exchange reloads seen, so with now 2 and a
        // stored 3 the loop ends and 3 stays.
        int now = active.fetch_add(1) + 1;
        int seen = mostActive.load();
        while (now > seen && !mostActive.compare_exchange_weak(seen, now)) {
        }
        usleep(2000);
        {
            MutexGuard guard(lock);
            order.push_back(id);
        }
        active.fetch_sub(1);
        // Counted last: a test that sees the expected number of runs may read order without the
        // lock, since each push_back came before its count.
        runs.fetch_add(1);
    }
    void slow() {
        usleep(20000);
        runs.fetch_add(1);
    }
    void fail() { throw std::runtime_error("task failed"); }
};

// A task that signals when it starts and then waits to be released.
struct Blocker {
    Gate release;
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    void run() {
        started = true;
        release.wait();
        finished = true;
    }
};

TEST(ThreadInfo, EachFormCallsItsTargetAndKeepsItsOwnArgument) {
    Recorder recorder;
    std::string argument = "first";
    Ref<ThreadInfoImplBase> none = makeThreadInfo(&recorder, &Recorder::noArgument);
    Ref<ThreadInfoImplBase> one = makeThreadInfo(&recorder, &Recorder::withArgument, argument);
    argument = "changed after the task was made";
    Ref<ThreadInfoImplBase> plain = makeThreadInfo(&plainFunction);

    none->execute();
    one->execute();
    one->execute();  // the call changed its copy, not the task's
    plain->execute();

    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"none", "first", "first"}));
    EXPECT_EQ(g_plainCalls, 1);
    EXPECT_EQ(one->getCount(), 1) << "the Ref returned is the only holder";
}

TEST(ThreadInfo, ExecuteSwallowsWhateverTheTaskThrows) {
    Recorder recorder;
    for (void (Recorder::*fn)() :
         {&Recorder::throwsWKException, &Recorder::throwsStdException, &Recorder::throwsAnything}) {
        // The temporary Ref holds the task until the full expression ends, so the object exists
        // for the whole of execute().
        EXPECT_NO_THROW(makeThreadInfo(&recorder, fn)->execute());
    }
}

// Reports through references to the test's own flags, because the object is deleted on a thread
// the test does not join. The gate and the flags must outlive it, so the test waits for the
// deleted flag before it returns.
class ProbeThread final : public Thread {
  public:
    ProbeThread(Gate& release, std::atomic<bool>& ran, std::atomic<bool>& deleted,
                std::atomic<bool>& otherThread)
        : m_release(release),
          m_ran(ran),
          m_deleted(deleted),
          m_otherThread(otherThread),
          m_creator(pthread_self()) {}
    ~ProbeThread() override { m_deleted = true; }

    void run() override {
        m_release.wait();
        m_otherThread = !pthread_equal(m_creator, pthread_self());
        m_ran = true;
        throw std::runtime_error("a body that throws just ends its thread");
    }

  private:
    Gate& m_release;
    std::atomic<bool>& m_ran;
    std::atomic<bool>& m_deleted;
    std::atomic<bool>& m_otherThread;
    pthread_t m_creator;
};

TEST(Thread, BodyRunsOnItsOwnThreadWhichHoldsTheObjectUntilTheBodyEnds) {
    Gate release;
    std::atomic<bool> ran{false};
    std::atomic<bool> deleted{false};
    std::atomic<bool> otherThread{false};
    {
        Ref<Thread> thread(new ProbeThread(release, ran, deleted, otherThread));
        Thread::CreateThread(thread);
    }
    // The gate is still closed, so the body cannot have ended and this check does not race with
    // the deletion.
    EXPECT_FALSE(deleted) << "the running thread still holds its object";
    release.open();
    ASSERT_TRUE(eventually([&] { return deleted.load(); }));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(otherThread);
}

TEST(ThreadPool, SingleWorkerRunsTasksOneAfterAnotherInTheOrderAdded) {
    Counter counter;
    ThreadPool pool(1);
    for (int i = 0; i < 20; ++i) {
        pool.addTask(makeThreadInfo(&counter, &Counter::run, i));
    }
    ASSERT_TRUE(eventually([&] { return counter.runs.load() == 20; }));
    std::vector<int> expected;
    for (int i = 0; i < 20; ++i) {
        expected.push_back(i);
    }
    EXPECT_EQ(counter.order, expected);
    EXPECT_EQ(counter.mostActive.load(), 1);
}

TEST(ThreadPool, TaskThatThrowsDoesNotEndItsWorker) {
    Counter counter;
    ThreadPool pool(1);
    pool.addTask(makeThreadInfo(&counter, &Counter::fail));
    pool.addTask(makeThreadInfo(&counter, &Counter::run, 1));
    EXPECT_TRUE(eventually([&] { return counter.runs.load() == 1; }));
}

TEST(ThreadPool, DestroyingRunsEveryQueuedTaskThenEndsEveryWorker) {
    int baseline = threadCount();
    {
        // Idle workers end at once.
        ThreadPool idle(4);
        ASSERT_TRUE(eventually([&] { return threadCount() == baseline + 4; }));
    }
    ASSERT_TRUE(eventually([&] { return threadCount() == baseline; }));

    Counter counter;
    auto pool = std::make_unique<ThreadPool>(3);
    for (int i = 0; i < 12; ++i) {
        pool->addTask(makeThreadInfo(&counter, &Counter::slow));
    }
    // Twelve tasks of 20 ms on three workers take about four rounds, so tasks are normally still
    // queued here. The reset returns after they have run, which is why runs is read at once, while
    // the thread count is polled.
    pool.reset();
    EXPECT_EQ(counter.runs.load(), 12) << "queued tasks run before the pool goes";
    EXPECT_TRUE(eventually([&] { return threadCount() == baseline; }));
}

// A task hands what it did to the task it queues, and the pool's end hands
// everything to the thread that ends it; nothing else orders them, the
// fields are plain. Each task records its step and then starts a program, as
// the daemon's tasks note what they do and then start companions and commands
// on their workers: what a worker wrote before its first program must still
// reach the next task and the end.
TEST(ThreadPool, WorkHandedFromTaskToTaskOnWorkersThatStartProgramsIsSeenWhole) {
    struct Chain {
        ThreadPool* pool = nullptr;
        std::atomic<int>* finished = nullptr;
        std::vector<int> values;
        std::vector<int> statuses;
        // Each step doubles the last value: 1, 2, 4 and so on up to 2048 at the twelfth. Nothing
        // of the chain may be touched after addTask, because another worker can already be inside
        // the next step.
        void step() {
            values.push_back(values.empty() ? 1 : values.back() * 2);
            statuses.push_back(startAndReap("/bin/true"));
            if (values.size() < 12) {
                pool->addTask(makeThreadInfo(this, &Chain::step));
            } else {
                finished->fetch_add(1);
            }
        }
    };
    constexpr int kChains = 6;
    // Sized once and not grown afterwards, because the tasks keep pointers to the elements.
    std::vector<Chain> chains(kChains);
    std::atomic<int> finished{0};
    auto pool = std::make_unique<ThreadPool>(4);
    for (Chain& chain : chains) {
        chain.pool = pool.get();
        chain.finished = &finished;
        pool->addTask(makeThreadInfo(&chain, &Chain::step));
    }
    // The pool's end runs only what is queued when it begins, so it begins
    // once every chain has taken its last step.
    ASSERT_TRUE(eventually([&] { return finished.load() == kChains; }));
    pool.reset();
    for (const Chain& chain : chains) {
        ASSERT_EQ(chain.values.size(), 12u);
        EXPECT_EQ(chain.values.back(), 2048);
        EXPECT_EQ(chain.statuses, std::vector<int>(12, 0));
    }
}

TEST(ThreadPool, RemoveAllTasksDropsQueuedTasksButNotTheRunningOne) {
    Blocker blocker;
    Counter counter;
    auto pool = std::make_unique<ThreadPool>(1);
    pool->addTask(makeThreadInfo(&blocker, &Blocker::run));
    // Without this wait the blocker could still be queued when removeAllTasks runs and be dropped
    // with the others.
    ASSERT_TRUE(eventually([&] { return blocker.started.load(); }));
    for (int i = 0; i < 5; ++i) {
        pool->addTask(makeThreadInfo(&counter, &Counter::run, i));
    }
    EXPECT_FALSE(pool->isEmpty());
    pool->removeAllTasks();
    // isEmpty speaks of the queue alone: it is true although the blocker is still running.
    EXPECT_TRUE(pool->isEmpty());
    // Opened before the reset, which waits for the running task; the other way round the test
    // would hang.
    blocker.release.open();
    pool.reset();
    EXPECT_TRUE(blocker.finished);
    EXPECT_EQ(counter.runs.load(), 0);
}

// Needs a process without a general pool at its start and leaves none behind. The second init asks
// for 5 workers but keeps the first pool. The cleanup runs the queued task before it returns, so
// runs is read without polling.
TEST(ThreadPool, GeneralPoolIsMadeOnceAndMissingOutsideItsLifetime) {
    try {
        ThreadPool::getThreadPool();
        FAIL() << "no general pool before init";
    } catch (const WKCommonException& e) {
        EXPECT_EQ(e.getCode(), 2);
    }
    ThreadPool::initThreadPool(2);
    ThreadPool* pool = ThreadPool::getThreadPool();
    ThreadPool::initThreadPool(5);
    EXPECT_EQ(ThreadPool::getThreadPool(), pool);

    Counter counter;
    pool->addTask(makeThreadInfo(&counter, &Counter::run, 1));
    ThreadPool::cleanupThreadPool();
    EXPECT_EQ(counter.runs.load(), 1);
    EXPECT_THROW(ThreadPool::getThreadPool(), WKCommonException);
}

TEST(ThreadPool, GeneralPoolSizeFallsBackTo13) {
    // Has to come before the first setParam, after which the key is set. Zero, a negative number
    // and text that is no number fall back to 13, while 7 is taken as it is.
    EXPECT_EQ(ThreadPool::generalPoolSize(), 13) << "key missing";
    const struct {
        const char* value;
        int size;
    } cases[] = {{"0", 13}, {"7", 7}, {"-3", 13}, {"many", 13}};
    for (const auto& c : cases) {
        WKCfgMgr::getCfgMgr()->setParam("QN_GENERAL_THREADS", c.value);
        EXPECT_EQ(ThreadPool::generalPoolSize(), c.size) << c.value;
    }
}

TEST(ThreadEx, WaitReturnsCodesOnePerWaitInOrderAndZeroWhenNoneCame) {
    ThreadEx channel;
    ASSERT_TRUE(channel.init());

    std::thread writer([&] { EXPECT_EQ(channel.opCtrl(1), 4); });
    EXPECT_EQ(channel.wait(60), 1);
    writer.join();

    EXPECT_EQ(channel.opCtrl(2), 4);
    EXPECT_EQ(channel.opCtrl(7), 4);
    // Both codes were sent before this wait: they are kept apart and come out in the order sent, 2
    // and then 7.
    EXPECT_EQ(channel.wait(60), 2);
    EXPECT_EQ(channel.wait(60), 7);

    // Zero means that no code came, so a sent 0 could not be told from an empty wait.
    EXPECT_EQ(channel.wait(1), 0);
}

}  // namespace
