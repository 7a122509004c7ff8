/*
 * Wraps the pthread, semaphore and signal calls and adds conditional locking, once-only setup, a
 * fork for a process with several threads and a readers-writer lock. forkSafe_ ties the fork parts
 * together: quiesceBegin_ parks the participants, fork runs the handlers that initForkSafety_
 * installed, the child remakes the registered mutexes and conditions, and the parent releases its
 * participants with quiesceEnd_. The registries share g_registryLock, while the barrier and its
 * notify list use the lock inside g_quiesce. initForkSafety_ has to run before the first
 * quiesceJoin_, because it zeroes the barrier's counts.
 */
#include "batchlib/base/threadLayer.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "batchlib/base/vyList.h"

namespace {

std::atomic<int> g_threadSafe{0};
pthread_mutex_t g_sysLogCs;
pthread_once_t g_sysLogOnce = PTHREAD_ONCE_INIT;

// The static initialiser gives a plain mutex; createLogWriteLock turns it into a recursive one
// before logWriteLock_ first takes it.
pthread_mutex_t g_logWriteLock = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_logWriteOnce = PTHREAD_ONCE_INIT;

pthread_mutexattr_t g_recursiveAttr;
char g_recursiveReady = 0;
vyOnce_ g_recursiveOnce = VY_ONCE_INIT;

// One lock for all flags passed to thrMutexInitOnce_, so first-time initialisations of unrelated
// mutexes also wait for each other.
pthread_mutex_t g_initOnceLock = PTHREAD_MUTEX_INITIALIZER;

// The registries of fork safety, guarded by the registry lock.
pthread_mutex_t g_registryLock = PTHREAD_MUTEX_INITIALIZER;

// A registered mutex with what is needed to make it again. links has to stay the first member,
// here and in the two nodes below: the list code casts a vyListEntry pointer to the node and hands
// that same pointer to free.
struct MutexNode {
    vyListEntry links;
    pthread_mutex_t* mutex;
    int hasAttr;
    int type;
};
struct CondNode {
    vyListEntry links;
    pthread_cond_t* cond;
};
struct RoutineNode {
    vyListEntry links;
    void (*routine)(void);
};

// An empty list is a head that points at itself both ways, so the loops stop on meeting the head
// again and need no null test.
vyListEntry g_regMutexList = {&g_regMutexList, &g_regMutexList};
vyListEntry g_regCondList = {&g_regCondList, &g_regCondList};
vyListEntry g_regPrepareList = {&g_regPrepareList, &g_regPrepareList};
vyListEntry g_regParentList = {&g_regParentList, &g_regParentList};
vyListEntry g_regChildList = {&g_regChildList, &g_regChildList};
// Guarded by the quiesce lock.
vyListEntry g_notifyRoutineList = {&g_notifyRoutineList, &g_notifyRoutineList};

// State of the barrier, all of it guarded by lock. arrived counts the threads parked in the
// current round; quiesceCheckpoint_ may be called only between a thread's join and leave, or
// arrived and participants no longer match.
struct QuiesceBlock {
    unsigned char flags;  // bit 0: quiescing
    pthread_mutex_t lock;
    pthread_cond_t allArrived;
    pthread_cond_t resume;
    int participants;
    int arrived;
};
QuiesceBlock g_quiesce;
int g_forkSafetyInstalled = 0;

// Stored in valid as the last step of rwlInit_ and cleared by rwlDestroy_; the other rwl calls
// answer EINVAL when valid holds anything else.
constexpr int kRwlValid = 0xFACADE;

// The thread-safe flag is read by every conditional lock; an atomic keeps
// the readers of other threads right without a lock of its own.
void createSysLogCs() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&g_sysLogCs, &attr);
    pthread_mutexattr_destroy(&attr);
}

void makeRecursive(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

void logWriteLockPrepare() {
    // Holding the lock across the fork means no other thread is halfway through a log write when
    // the child's memory is copied.
    pthread_mutex_lock(&g_logWriteLock);
}

void logWriteLockParent() {
    pthread_mutex_unlock(&g_logWriteLock);
}

void logWriteLockChild() {
    // The child has one thread: whatever held the lock in the parent is gone.
    makeRecursive(&g_logWriteLock);
}

void createLogWriteLock() {
    makeRecursive(&g_logWriteLock);
    // Runs under g_logWriteOnce, so the handlers are added once; a second set would make prepare
    // and parent run twice for each fork.
    pthread_atfork(logWriteLockPrepare, logWriteLockParent, logWriteLockChild);
}

void resetQuiesceBlock() {
    // Wipes the counts and the quiescing flag as well as the lock, so no thread may be joined or
    // parked here. In a forked child this is right, since the participants' threads were not
    // copied.
    memset(&g_quiesce, 0, sizeof g_quiesce);
    makeRecursive(&g_quiesce.lock);
    pthread_cond_init(&g_quiesce.allArrived, nullptr);
    pthread_cond_init(&g_quiesce.resume, nullptr);
}

// Runs the routines under whatever lock the caller holds. The loop reads forw after the routine
// returns, so a routine must not remove its own node.
void callRoutines(vyListEntry* head) {
    for (vyListEntry* e = head->forw; e != head; e = e->forw) {
        reinterpret_cast<RoutineNode*>(e)->routine();
    }
}

void freeNodes(vyListEntry* head) {
    // Takes the first node until the head points at itself again, which leaves an empty list that
    // can be filled anew.
    while (head->forw != head) {
        vyListEntry* e = head->forw;
        listUnlinkEntry_(e);
        free(e);
    }
}

void appendRoutine(vyListEntry* head, void (*routine)(void)) {
    // Null is accepted so that callers can leave out any of the three fork routines or the notify
    // routine.
    if (routine == nullptr) {
        return;
    }
    auto* node = static_cast<RoutineNode*>(calloc(1, sizeof(RoutineNode)));
    if (node == nullptr) {
        return;
    }
    node->routine = routine;
    listLinkEntry_(head, &node->links);
}

void removeRoutine(vyListEntry* head, void (*routine)(void)) {
    if (routine == nullptr) {
        return;
    }
    // Removes one match only. appendRoutine does not look for duplicates, so a routine added twice
    // runs twice and has to be removed twice.
    for (vyListEntry* e = head->forw; e != head; e = e->forw) {
        if (reinterpret_cast<RoutineNode*>(e)->routine == routine) {
            listUnlinkEntry_(e);
            free(e);
            return;
        }
    }
}

void forkPrepareHandler() {
    // The registry lock is not recursive, so a prepare or parent routine must not call the
    // register and unregister functions. It is released again before the fork itself.
    pthread_mutex_lock(&g_registryLock);
    callRoutines(&g_regPrepareList);
    pthread_mutex_unlock(&g_registryLock);
}

void forkParentHandler() {
    pthread_mutex_lock(&g_registryLock);
    callRoutines(&g_regParentList);
    pthread_mutex_unlock(&g_registryLock);
}

void forkChildHandler() {
    // Locks come first, routines second: the child routines may then use the barrier and every
    // registered mutex or condition.
    resetQuiesceBlock();
    // The registry lock may have been held by a thread that does not exist here.
    pthread_mutex_init(&g_registryLock, nullptr);
    for (vyListEntry* e = g_regMutexList.forw; e != &g_regMutexList; e = e->forw) {
        auto* node = reinterpret_cast<MutexNode*>(e);
        // The copied mutex may still look locked by a thread that the child lacks. It is
        // overwritten rather than unlocked or destroyed, since neither is defined for a mutex held
        // by another thread.
        memset(node->mutex, 0, sizeof(pthread_mutex_t));
        if (node->hasAttr) {
            pthread_mutexattr_t attr;
            pthread_mutexattr_init(&attr);
            pthread_mutexattr_settype(&attr, node->type);
            pthread_mutex_init(node->mutex, &attr);
            pthread_mutexattr_destroy(&attr);
        } else {
            pthread_mutex_init(node->mutex, nullptr);
        }
    }
    for (vyListEntry* e = g_regCondList.forw; e != &g_regCondList; e = e->forw) {
        auto* node = reinterpret_cast<CondNode*>(e);
        memset(node->cond, 0, sizeof(pthread_cond_t));
        pthread_cond_init(node->cond, nullptr);
    }
    callRoutines(&g_regChildList);
    // The child starts without fork and notify routines and has to register its own. The mutex and
    // condition registries stay, so a fork made by the child refreshes the same objects again.
    freeNodes(&g_regPrepareList);
    freeNodes(&g_regChildList);
    freeNodes(&g_regParentList);
    freeNodes(&g_notifyRoutineList);
}

// What a cancelled waiter has to undo: the counter it raised and the mutex it holds.
struct RwlWaitCleanup {
    pthread_mutex_t* mutex;
    int* waiting;
};

// pthread_cond_wait is a cancellation point and takes the mutex again before cleanup handlers run.
// Without this handler a cancelled thread would leave the mutex locked and be counted as waiting
// for good, and rwlDestroy_ would never get past its busy test.
void rwlWaitCleanup(void* arg) {
    auto* cleanup = static_cast<RwlWaitCleanup*>(arg);
    --*cleanup->waiting;
    pthread_mutex_unlock(cleanup->mutex);
}

}  // namespace

void runOnceLocked_(vyOnce_* guard, void (*routine)(void)) {
    // The acquire load pairs with the release store below: a thread that sees done set also sees
    // everything the routine wrote, without taking the mutex.
    if (guard == nullptr || __atomic_load_n(&guard->done, __ATOMIC_ACQUIRE) != 0) {
        return;
    }
    pthread_mutex_lock(&guard->mutex);
    // Tested again under the mutex, because another thread may have run the routine while this one
    // waited. done is set only after the routine returns, so late callers wait for its end. The
    // routine must not use the same guard, whose mutex is not recursive when made by VY_ONCE_INIT.
    if (guard->done == 0) {
        if (routine != nullptr) {
            routine();
        }
        __atomic_store_n(&guard->done, 1, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&guard->mutex);
}

void initSysLogLock_(void) {
    // The mutex is created before the flag goes up, so a thread that finds the library thread-safe
    // also finds g_sysLogCs ready.
    pthread_once(&g_sysLogOnce, createSysLogCs);
    g_threadSafe.store(1);
}

int isThreadSafeLib_(void) {
    return g_threadSafe.load();
}

// Returns 0 without locking while the flag is down. Lock and unlock each read the flag anew, so
// initSysLogLock_ must not run between the two: the unlock would then hit a mutex that was never
// locked.
int thrLockIfSafe_(pthread_mutex_t* mutex) {
    return isThreadSafeLib_() ? pthread_mutex_lock(mutex) : 0;
}

int thrUnlockIfSafe_(pthread_mutex_t* mutex) {
    return isThreadSafeLib_() ? pthread_mutex_unlock(mutex) : 0;
}

void sysLogLock_(void) {
    thrLockIfSafe_(&g_sysLogCs);
}

void sysLogUnlock_(void) {
    thrUnlockIfSafe_(&g_sysLogCs);
}

void initLogWriteLock_(void) {
    pthread_once(&g_logWriteOnce, createLogWriteLock);
}

void logWriteLock_(void) {
    // Recursive from the first line on: a line writer takes it again inside a
    // direct write, also before initenv_ ran.
    initLogWriteLock_();
    pthread_mutex_lock(&g_logWriteLock);
}

void logWriteUnlock_(void) {
    pthread_mutex_unlock(&g_logWriteLock);
}

int semInit_(sem_t* sem) {
    // The count starts at 0, so the first semWait_ blocks until a post; the semaphore serves the
    // threads of one process.
    return sem_init(sem, 0, 0) == 0 ? 0 : -1;
}

int semWait_(sem_t* sem) {
    sem_wait(sem);
    return 0;
}

int semDestroy_(sem_t* sem) {
    return sem_destroy(sem);
}

int semPostOnce_(sem_t* sem) {
    // Takes back a pending post first, so that repeated posts do not add up: a count of 0 becomes
    // 1, and a count of 1 drops to 0 and returns to 1. The result of sem_trywait does not matter,
    // as it merely says whether there was one to take.
    sem_trywait(sem);
    return sem_post(sem);
}

pthread_t thrSelf_(void) {
    return pthread_self();
}

int thrCreate_(pthread_t* thread, void* (*start)(void*), void* arg) {
    return thrCreateAttr_(thread, nullptr, start, arg);
}

int thrCreateAttr_(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                   void* arg) {
    return pthread_create(thread, attr, start, arg);
}

int thrJoin_(pthread_t thread, void** result) {
    return pthread_join(thread, result);
}

int thrDetach_(pthread_t thread) {
    return pthread_detach(thread);
}

void thrExit_(void* result) {
    pthread_exit(result);
}

int thrAtFork_(void (*prepare)(void), void (*parent)(void), void (*child)(void)) {
    return pthread_atfork(prepare, parent, child);
}

int thrMutexInitAttr_(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) {
    return pthread_mutex_init(mutex, attr);
}

int thrMutexInitDefault_(pthread_mutex_t* mutex) {
    return pthread_mutex_init(mutex, nullptr);
}

int thrMutexLock_(pthread_mutex_t* mutex) {
    return pthread_mutex_lock(mutex);
}

int thrMutexUnlock_(pthread_mutex_t* mutex) {
    return pthread_mutex_unlock(mutex);
}

int thrMutexDestroy_(pthread_mutex_t* mutex) {
    return pthread_mutex_destroy(mutex);
}

int thrMutexattrInit_(pthread_mutexattr_t* attr) {
    return pthread_mutexattr_init(attr);
}

int thrMutexattrDestroy_(pthread_mutexattr_t* attr) {
    return pthread_mutexattr_destroy(attr);
}

int thrMutexattrSettype_(pthread_mutexattr_t* attr, int type) {
    return pthread_mutexattr_settype(attr, type);
}

int thrMutexattrGettype_(const pthread_mutexattr_t* attr, int* type) {
    return pthread_mutexattr_gettype(attr, type);
}

int thrCondInit_(pthread_cond_t* cond) {
    return pthread_cond_init(cond, nullptr);
}

int thrCondDestroy_(pthread_cond_t* cond) {
    return pthread_cond_destroy(cond);
}

int thrCondWait_(pthread_cond_t* cond, pthread_mutex_t* mutex) {
    return pthread_cond_wait(cond, mutex);
}

int thrCondSignal_(pthread_cond_t* cond) {
    return pthread_cond_signal(cond);
}

int thrCondBroadcast_(pthread_cond_t* cond) {
    return pthread_cond_broadcast(cond);
}

// Gives no result, so after the call the caller must test its own condition: a signal, a timeout
// and a spurious wake-up look alike. With 0 seconds the deadline is already reached.
void thrCondTimedWait_(pthread_cond_t* cond, pthread_mutex_t* mutex, int seconds) {
    if (seconds < 0) {
        pthread_cond_wait(cond, mutex);
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    struct timespec until {};
    // pthread_cond_timedwait wants an absolute time, by default on the realtime clock that
    // gettimeofday reads. Microseconds become nanoseconds: 250000 gives 250000000, and the result
    // stays below one second because tv_usec is below 1000000.
    until.tv_sec = now.tv_sec + seconds;
    until.tv_nsec = now.tv_usec * 1000L;
    pthread_cond_timedwait(cond, mutex, &until);
}

int thrSigmask_(int how, const sigset_t* set, sigset_t* old) {
    return pthread_sigmask(how, set, old);
}

int thrKeyCreate_(pthread_key_t* key, void (*destructor)(void*)) {
    return pthread_key_create(key, destructor);
}

int thrKeyDelete_(pthread_key_t* key) {
    return key == nullptr ? EINVAL : pthread_key_delete(*key);
}

void* thrGetSpecific_(pthread_key_t* key) {
    return key == nullptr ? nullptr : pthread_getspecific(*key);
}

int thrSetSpecific_(pthread_key_t* key, const void* value) {
    return key == nullptr ? EINVAL : pthread_setspecific(*key, value);
}

int thrStub1_(void) {
    return 0;
}

int thrStub2_(void) {
    return 0;
}

int initRecursiveAttr_(void) {
    g_recursiveReady = 0;
    if (pthread_mutexattr_init(&g_recursiveAttr) == 0 &&
        pthread_mutexattr_settype(&g_recursiveAttr, PTHREAD_MUTEX_RECURSIVE) == 0) {
        g_recursiveReady = 1;
    }
    return g_recursiveReady;
}

int thrMutexInit_(pthread_mutex_t* mutex) {
    // The shared attribute is built on the first call, whichever thread makes it; later calls only
    // read it.
    runOnceLocked_(&g_recursiveOnce, [] { initRecursiveAttr_(); });
    if (!g_recursiveReady) {
        return EINVAL;
    }
    return pthread_mutex_init(mutex, &g_recursiveAttr);
}

int thrMutexInitOnce_(char* done, pthread_mutex_t* mutex) {
    // Same double test as in runOnceLocked_, with the flag supplied by the caller, which has to
    // start at 0. A null flag initialises nothing and still returns 1.
    if (done != nullptr && __atomic_load_n(done, __ATOMIC_ACQUIRE) == 0) {
        pthread_mutex_lock(&g_initOnceLock);
        if (*done == 0) {
            pthread_mutex_init(mutex, nullptr);
            __atomic_store_n(done, 1, __ATOMIC_RELEASE);
        }
        pthread_mutex_unlock(&g_initOnceLock);
    }
    return 1;
}

void thrBlockSignals_(sigset_t* old) {
    sigset_t block;
    sigemptyset(&block);
    // old receives the mask from before the call, which the caller needs if it wants to restore it
    // with thrSigmask_.
    for (int sig : {SIGCHLD, SIGALRM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP}) {
        sigaddset(&block, sig);
    }
    pthread_sigmask(SIG_BLOCK, &block, old);
}

// The registry keeps the pointer, not a copy: the mutex has to stay in place until
// unregisterMutex_, because forkChildHandler writes to it.
int registerMutex_(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) {
    int rc = pthread_mutex_init(mutex, attr);
    if (rc != 0) {
        return rc;
    }
    auto* node = static_cast<MutexNode*>(calloc(1, sizeof(MutexNode)));
    if (node == nullptr) {
        return ENOMEM;
    }
    node->mutex = mutex;
    if (attr != nullptr) {
        // The type alone is copied, so the caller may destroy attr afterwards. With null attr,
        // calloc has left hasAttr at 0 and the child uses the defaults.
        node->hasAttr = 1;
        pthread_mutexattr_gettype(attr, &node->type);
    }
    pthread_mutex_lock(&g_registryLock);
    listLinkEntry_(&g_regMutexList, &node->links);
    pthread_mutex_unlock(&g_registryLock);
    return 0;
}

// Drops the node only; destroying the mutex remains the caller's task. A mutex that is not
// registered is ignored.
void unregisterMutex_(pthread_mutex_t* mutex) {
    pthread_mutex_lock(&g_registryLock);
    for (vyListEntry* e = g_regMutexList.forw; e != &g_regMutexList; e = e->forw) {
        if (reinterpret_cast<MutexNode*>(e)->mutex == mutex) {
            listUnlinkEntry_(e);
            free(e);
            break;
        }
    }
    pthread_mutex_unlock(&g_registryLock);
}

// Works like registerMutex_: the condition is initialised here and its address must stay valid
// until unregisterCond_.
int registerCond_(pthread_cond_t* cond) {
    int rc = pthread_cond_init(cond, nullptr);
    if (rc != 0) {
        return rc;
    }
    auto* node = static_cast<CondNode*>(calloc(1, sizeof(CondNode)));
    if (node == nullptr) {
        return ENOMEM;
    }
    node->cond = cond;
    pthread_mutex_lock(&g_registryLock);
    listLinkEntry_(&g_regCondList, &node->links);
    pthread_mutex_unlock(&g_registryLock);
    return 0;
}

void unregisterCond_(pthread_cond_t* cond) {
    pthread_mutex_lock(&g_registryLock);
    for (vyListEntry* e = g_regCondList.forw; e != &g_regCondList; e = e->forw) {
        if (reinterpret_cast<CondNode*>(e)->cond == cond) {
            listUnlinkEntry_(e);
            free(e);
            break;
        }
    }
    pthread_mutex_unlock(&g_registryLock);
}

void registerForkHandlers_(void (*prepare)(void), void (*parent)(void), void (*child)(void)) {
    // One hold of the lock covers all three lists, so a fork handler never finds a set half
    // entered. The routines are called only once initForkSafety_ has installed the handlers.
    pthread_mutex_lock(&g_registryLock);
    appendRoutine(&g_regPrepareList, prepare);
    appendRoutine(&g_regParentList, parent);
    appendRoutine(&g_regChildList, child);
    pthread_mutex_unlock(&g_registryLock);
}

void unregisterForkHandlers_(void (*prepare)(void), void (*parent)(void), void (*child)(void)) {
    pthread_mutex_lock(&g_registryLock);
    removeRoutine(&g_regPrepareList, prepare);
    removeRoutine(&g_regParentList, parent);
    removeRoutine(&g_regChildList, child);
    pthread_mutex_unlock(&g_registryLock);
}

// To be called once: pthread_atfork keeps adding handlers, and a second call would also wipe the
// counts of threads that have joined.
int initForkSafety_(void) {
    resetQuiesceBlock();
    int rc = pthread_atfork(forkPrepareHandler, forkParentHandler, forkChildHandler);
    g_forkSafetyInstalled = 1;
    return rc;
}

void quiesceJoin_(void (*notify)(void)) {
    pthread_mutex_lock(&g_quiesce.lock);
    // A thread that joins during a round is counted at once, so a quiesceBegin_ still waiting then
    // waits for it too.
    ++g_quiesce.participants;
    appendRoutine(&g_notifyRoutineList, notify);
    pthread_mutex_unlock(&g_quiesce.lock);
}

void quiesceLeave_(void (*notify)(void)) {
    pthread_mutex_lock(&g_quiesce.lock);
    int before = g_quiesce.participants--;
    // True when the threads that remain are all parked: with 3 participants and 2 arrived, the
    // third one leaving gives 3 == 2 + 1. Without this wake-up quiesceBegin_ would wait for an
    // arrival that never comes.
    if (before == g_quiesce.arrived + 1) {
        pthread_cond_broadcast(&g_quiesce.allArrived);
    }
    removeRoutine(&g_notifyRoutineList, notify);
    pthread_mutex_unlock(&g_quiesce.lock);
}

void quiesceCheckpoint_(void) {
    pthread_mutex_lock(&g_quiesce.lock);
    if (g_quiesce.flags & 1) {
        // With 3 participants, the first two arrivals just park and the third one wakes
        // quiesceBegin_.
        if (++g_quiesce.arrived == g_quiesce.participants) {
            pthread_cond_signal(&g_quiesce.allArrived);
        }
        // The wait releases the lock, so others can arrive meanwhile. The flag is tested again
        // after each wake-up because condition waits may end without a signal.
        while (g_quiesce.flags & 1) {
            pthread_cond_wait(&g_quiesce.resume, &g_quiesce.lock);
        }
    }
    pthread_mutex_unlock(&g_quiesce.lock);
}

void quiesceBegin_(void) {
    pthread_mutex_lock(&g_quiesce.lock);
    g_quiesce.flags |= 1;
    // Called with the quiesce lock held and after the flag is set, so a participant woken by its
    // routine finds the flag at its next checkpoint and parks.
    callRoutines(&g_notifyRoutineList);
    // Returns at once when nobody has joined. The calling thread must not be a participant itself:
    // it would be counted but could not arrive while it waits here. On return the flag is still
    // set, which keeps the others parked until quiesceEnd_.
    while (g_quiesce.participants > 0 && g_quiesce.arrived < g_quiesce.participants) {
        pthread_cond_wait(&g_quiesce.allArrived, &g_quiesce.lock);
    }
    pthread_mutex_unlock(&g_quiesce.lock);
}

void quiesceEnd_(void) {
    pthread_mutex_lock(&g_quiesce.lock);
    g_quiesce.flags &= static_cast<unsigned char>(~1u);
    // Reset here for the next round, since the woken threads do not lower the count themselves.
    // The flag is cleared before the broadcast, or they would go back to waiting.
    g_quiesce.arrived = 0;
    pthread_cond_broadcast(&g_quiesce.resume);
    pthread_mutex_unlock(&g_quiesce.lock);
}

// Tests, sleeps and tests again until test returns nonzero. It joins without a notify routine, so
// a starting quiesce is noticed at the next pass, after up to one pause and one test.
void quiescePoll_(int (*test)(void*), void* arg, int pauseMs) {
    quiesceJoin_(nullptr);
    for (;;) {
        sigset_t old;
        thrBlockSignals_(&old);
        quiesceCheckpoint_();
        if (test(arg) != 0) {
            quiesceLeave_(nullptr);
            return;
        }
        struct timespec pause {};
        // 200 ms become 200000000 ns. pauseMs has to stay below 1000, because nanosleep refuses a
        // tv_nsec of 1000000000 or more.
        pause.tv_nsec = static_cast<long>(pauseMs) * 1000000L;
        nanosleep(&pause, nullptr);
    }
}

// Runs work until done returns nonzero, with a checkpoint before each round. Parking happens
// between rounds only, so a long work call delays a fork by that long unless notify can cut it
// short.
void quiesceLoop_(void (*work)(void*), void* workArg, int (*done)(void*), void* doneArg,
                  void (*notify)(void)) {
    sigset_t old;
    thrBlockSignals_(&old);
    quiesceJoin_(notify);
    quiesceCheckpoint_();
    while (done(doneArg) == 0) {
        quiesceCheckpoint_();
        work(workArg);
    }
    quiesceLeave_(notify);
}

int forkSafe_(void) {
    sigset_t block;
    sigset_t old;
    // Handlers for these two signals must not run in this thread between the quiesce and its end.
    // The child inherits the blocked mask, so both processes restore the old one below.
    sigemptyset(&block);
    sigaddset(&block, SIGCHLD);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    pid_t pid;
    if (g_forkSafetyInstalled) {
        quiesceBegin_();
        pid = fork();
        // Also true for -1: after a failed fork the participants still have to be released. The
        // child skips this, as forkChildHandler has already given it an empty barrier.
        if (pid != 0) {
            quiesceEnd_();
        }
    } else {
        pid = fork();
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return pid;
}

int rwlInit_(vyRwLock_* lock) {
    if (lock == nullptr) {
        return EINVAL;
    }
    lock->activeReaders = 0;
    lock->writerActive = 0;
    lock->waitingReaders = 0;
    lock->waitingWriters = 0;
    int rc = pthread_mutex_init(&lock->mutex, nullptr);
    if (rc != 0) {
        return rc;
    }
    rc = pthread_cond_init(&lock->readCond, nullptr);
    if (rc != 0) {
        // Each failing step undoes the ones before it, so an error leaves nothing to destroy and
        // valid is not set.
        pthread_mutex_destroy(&lock->mutex);
        return rc;
    }
    rc = pthread_cond_init(&lock->writeCond, nullptr);
    if (rc != 0) {
        pthread_cond_destroy(&lock->readCond);
        pthread_mutex_destroy(&lock->mutex);
        return rc;
    }
    lock->valid = kRwlValid;
    return 0;
}

int rwlDestroy_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    // A lock that is held or waited for is refused with EBUSY and stays usable.
    if (lock->activeReaders > 0 || lock->writerActive || lock->waitingReaders > 0 ||
        lock->waitingWriters > 0) {
        pthread_mutex_unlock(&lock->mutex);
        return EBUSY;
    }
    // Cleared while the mutex is held and before anything is destroyed, so later calls stop at the
    // EINVAL test instead of using a destroyed mutex.
    lock->valid = 0;
    rc = pthread_mutex_unlock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    int rcMutex = pthread_mutex_destroy(&lock->mutex);
    int rcRead = pthread_cond_destroy(&lock->readCond);
    int rcWrite = pthread_cond_destroy(&lock->writeCond);
    return rcMutex != 0 ? rcMutex : rcRead != 0 ? rcRead : rcWrite;
}

// Waits for an active writer only. With one reader inside and a writer waiting, a second reader
// still enters and activeReaders becomes 2; the writer gets its turn when both have left.
int rwlReadLock_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    if (lock->writerActive) {
        ++lock->waitingReaders;
        RwlWaitCleanup cleanup{&lock->mutex, &lock->waitingReaders};
        // Push and pop are macros that open and close one block, so they must stay paired in the
        // same scope. The pop with 0 drops the handler without running it, which is why the
        // counter is lowered by hand afterwards.
        pthread_cleanup_push(rwlWaitCleanup, &cleanup);
        while (lock->writerActive) {
            rc = pthread_cond_wait(&lock->readCond, &lock->mutex);
            if (rc != 0) {
                break;
            }
        }
        pthread_cleanup_pop(0);
        --lock->waitingReaders;
    }
    // After a failed wait the reader is not counted and does not hold the lock, so the caller must
    // not call rwlReadUnlock_.
    if (rc == 0) {
        ++lock->activeReaders;
    }
    pthread_mutex_unlock(&lock->mutex);
    return rc;
}

int rwlReadTryLock_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    int result = 0;
    if (lock->writerActive) {
        result = EBUSY;
    } else {
        ++lock->activeReaders;
    }
    rc = pthread_mutex_unlock(&lock->mutex);
    return rc != 0 ? rc : result;
}

int rwlReadUnlock_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    // From 2 readers to 1 nobody is woken; from 1 to 0 one writer is, as only one can enter.
    // Waiting readers need no signal here because they wait for writers alone.
    if (--lock->activeReaders == 0 && lock->waitingWriters > 0) {
        rc = pthread_cond_signal(&lock->writeCond);
    }
    int rcUnlock = pthread_mutex_unlock(&lock->mutex);
    return rc != 0 ? rc : rcUnlock;
}

int rwlWriteLock_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    if (lock->writerActive || lock->activeReaders > 0) {
        ++lock->waitingWriters;
        RwlWaitCleanup cleanup{&lock->mutex, &lock->waitingWriters};
        pthread_cleanup_push(rwlWaitCleanup, &cleanup);
        // A wake-up is no promise of the lock: another reader or writer may enter before this
        // thread has the mutex again, so both conditions are tested anew.
        while (lock->writerActive || lock->activeReaders > 0) {
            rc = pthread_cond_wait(&lock->writeCond, &lock->mutex);
            if (rc != 0) {
                break;
            }
        }
        pthread_cleanup_pop(0);
        --lock->waitingWriters;
    }
    if (rc == 0) {
        lock->writerActive = 1;
    }
    pthread_mutex_unlock(&lock->mutex);
    return rc;
}

int rwlWriteTryLock_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    bool busy = lock->writerActive || lock->activeReaders > 0;
    if (!busy) {
        lock->writerActive = 1;
    }
    rc = pthread_mutex_unlock(&lock->mutex);
    // EBUSY takes precedence over an unlock error, since the lock was not obtained.
    return busy ? EBUSY : rc;
}

int rwlWriteUnlock_(vyRwLock_* lock) {
    if (lock == nullptr || lock->valid != kRwlValid) {
        return EINVAL;
    }
    int rc = pthread_mutex_lock(&lock->mutex);
    if (rc != 0) {
        return rc;
    }
    lock->writerActive = 0;
    // Waiting readers go first and all together, as they can share the lock. Waiting writers are
    // not forgotten: the last of those readers signals one in rwlReadUnlock_.
    if (lock->waitingReaders > 0) {
        rc = pthread_cond_broadcast(&lock->readCond);
    } else if (lock->waitingWriters > 0) {
        rc = pthread_cond_signal(&lock->writeCond);
    }
    int rcUnlock = pthread_mutex_unlock(&lock->mutex);
    return rc != 0 ? rc : rcUnlock;
}
