#pragma once

// The library's thin layer over POSIX threads, semaphores and fork: the
// switch that makes the library thread-safe, once-only initialisation,
// mutexes and conditions that a forked child gets back fresh, a quiesce
// barrier that lets forkSafe_ wait until every registered worker has parked,
// the log write lock, a readers-writer lock and a per-thread data record.

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>

// Once-only initialisation under a lock: a mutex and a done flag.
typedef struct vyOnce_ {
    pthread_mutex_t mutex;
    char done;
} vyOnce_;
#define VY_ONCE_INIT \
    { PTHREAD_MUTEX_INITIALIZER, 0 }

// Runs the routine (may be null) once per guard; a null guard does nothing.
void runOnceLocked_(vyOnce_* guard, void (*routine)(void));

// Marks the library as used by several threads and creates its logging
// mutex; there is no way back.
void initSysLogLock_(void);
int isThreadSafeLib_(void);
// Lock or unlock only while the library runs thread-safe.
int thrLockIfSafe_(pthread_mutex_t* mutex);
int thrUnlockIfSafe_(pthread_mutex_t* mutex);
// The two above on the logging mutex sysLogCs.
void sysLogLock_(void);
void sysLogUnlock_(void);

// The recursive lock held for every direct log write; made recursive (and
// fresh again in a forked child) by initLogWriteLock_.
void initLogWriteLock_(void);
void logWriteLock_(void);
void logWriteUnlock_(void);

// Wrappers: every use of the thread calls goes through one place.
int semInit_(sem_t* sem);
int semWait_(sem_t* sem);
int semDestroy_(sem_t* sem);
int semPostOnce_(sem_t* sem);
pthread_t thrSelf_(void);
int thrCreate_(pthread_t* thread, void* (*start)(void*), void* arg);
// The same with the caller's attributes (a stack size, say); null attributes
// are the defaults.
int thrCreateAttr_(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg);
int thrJoin_(pthread_t thread, void** result);
int thrDetach_(pthread_t thread);
void thrExit_(void* result);
int thrAtFork_(void (*prepare)(void), void (*parent)(void), void (*child)(void));
int thrMutexInitAttr_(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
int thrMutexInitDefault_(pthread_mutex_t* mutex);
int thrMutexLock_(pthread_mutex_t* mutex);
int thrMutexUnlock_(pthread_mutex_t* mutex);
int thrMutexDestroy_(pthread_mutex_t* mutex);
int thrMutexattrInit_(pthread_mutexattr_t* attr);
int thrMutexattrDestroy_(pthread_mutexattr_t* attr);
int thrMutexattrSettype_(pthread_mutexattr_t* attr, int type);
int thrMutexattrGettype_(const pthread_mutexattr_t* attr, int* type);
int thrCondInit_(pthread_cond_t* cond);
int thrCondDestroy_(pthread_cond_t* cond);
int thrCondWait_(pthread_cond_t* cond, pthread_mutex_t* mutex);
int thrCondSignal_(pthread_cond_t* cond);
int thrCondBroadcast_(pthread_cond_t* cond);
// seconds < 0: a plain wait; else until now plus the seconds.
void thrCondTimedWait_(pthread_cond_t* cond, pthread_mutex_t* mutex, int seconds);
int thrSigmask_(int how, const sigset_t* set, sigset_t* old);
int thrKeyCreate_(pthread_key_t* key, void (*destructor)(void*));
int thrKeyDelete_(pthread_key_t* key);
void* thrGetSpecific_(pthread_key_t* key);
int thrSetSpecific_(pthread_key_t* key, const void* value);
int thrStub1_(void);
int thrStub2_(void);

// Recursive mutexes made with one shared attribute; 22 when it is not ready.
int thrMutexInit_(pthread_mutex_t* mutex);
int initRecursiveAttr_(void);
// Initialises the mutex with defaults once per flag; returns 1.
int thrMutexInitOnce_(char* done, pthread_mutex_t* mutex);
// Blocks SIGCHLD, SIGALRM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN and SIGTSTP.
void thrBlockSignals_(sigset_t* old);

// Mutexes and conditions registered here are made again in a forked child;
// routines registered here run around fork.
int registerMutex_(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr);
void unregisterMutex_(pthread_mutex_t* mutex);
int registerCond_(pthread_cond_t* cond);
void unregisterCond_(pthread_cond_t* cond);
void registerForkHandlers_(void (*prepare)(void), void (*parent)(void), void (*child)(void));
void unregisterForkHandlers_(void (*prepare)(void), void (*parent)(void), void (*child)(void));
int initForkSafety_(void);

// The quiesce barrier: participants park at checkpoints while a fork is
// being prepared; the notify routine wakes a participant to reach one.
void quiesceJoin_(void (*notify)(void));
void quiesceLeave_(void (*notify)(void));
void quiesceCheckpoint_(void);
void quiesceBegin_(void);
void quiesceEnd_(void);
void quiescePoll_(int (*test)(void*), void* arg, int pauseMs);
void quiesceLoop_(void (*work)(void*), void* workArg, int (*done)(void*), void* doneArg,
                  void (*notify)(void));
// fork made safe for the library: participants parked, registered locks
// fresh in the child. Returns what fork returns.
int forkSafe_(void);

// Readers-writer lock with reader preference while no writer is active.
typedef struct vyRwLock_ {
    pthread_mutex_t mutex;
    pthread_cond_t readCond;
    pthread_cond_t writeCond;
    int valid;
    int activeReaders;
    int writerActive;
    int waitingReaders;
    int waitingWriters;
} vyRwLock_;
int rwlInit_(vyRwLock_* lock);
int rwlDestroy_(vyRwLock_* lock);
int rwlReadLock_(vyRwLock_* lock);
int rwlReadTryLock_(vyRwLock_* lock);
int rwlReadUnlock_(vyRwLock_* lock);
int rwlWriteLock_(vyRwLock_* lock);
int rwlWriteTryLock_(vyRwLock_* lock);
int rwlWriteUnlock_(vyRwLock_* lock);
