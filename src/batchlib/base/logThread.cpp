/*
 * Moves log lines from the threads that produce them to one background thread that writes them to
 * the log file or the system log. logThreadSubmit_ formats a line in per-thread buffers, holds
 * back repeats, and under g_mainLock puts the line into a queue or a shared batch. _vy_logthread
 * takes whole queues under that lock and writes them after releasing it, so producers do not wait
 * for output. initLogThread_ must succeed first; the first accepted line then starts the thread,
 * and closeLogThread waits until it has written what is left. The FIFO functions at the end do no
 * locking of their own.
 */
#include "batchlib/base/logThread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "batchlib/base/cmdDebug.h"
#include "batchlib/base/commHooks.h"
#include "batchlib/base/sysServices.h"
#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyErrno.h"
#include "batchlib/base/vyLog.h"

// Read once, when the log thread starts; the value 1 makes it bind itself to CPUs.
int gCPUBindingEnabled = 0;

namespace {

constexpr int kBatchSize = 4096;     // a batch holds at most 4095 bytes
constexpr int kLineSize = 32768;     // per-thread buffers
constexpr int kSecondLimit = 10000;  // severe lines beyond the main queue
constexpr int kPathSize = 4096;
constexpr int kLevelsCounted = 5;  // LOG_EMERG .. LOG_WARNING

// The first submitted line moves the state to kRunning and closeLogThread to kClosing; the thread
// itself sets kEnded. Lines are still accepted while closing, but not after the end.
enum { kNotStarted = 0, kRunning = 1, kClosing = 2, kEnded = 3 };

// Settings.
int g_on = 0;
// Nothing here clears it, so initLogThread_ keeps refusing once it is set.
int g_disabled = 0;
int g_queueSize = 10000;
// Nonzero makes the main queue refuse entries at its limit; 0 lets it grow as far as memory
// allows.
int g_discard = 1;

// Under g_mainLock.
pthread_mutex_t g_mainLock;
pthread_mutex_t g_settingsLock;
pthread_mutex_t g_formatLock;
pthread_cond_t g_wake;
pthread_cond_t g_ended;
int g_state = kNotStarted;
vyFifo_* g_main = nullptr;
// Counts entries, not lines: a batch of many lines is one entry.
int g_mainCount = 0;
int g_mainLimit = 0;
// Takes severe lines that the main queue refused, so a flood of minor ones does not push them out.
vyFifo_* g_second = nullptr;
int g_secondCount = 0;
int g_secondLimit = kSecondLimit;
char* g_batch = nullptr;
// Length without the NUL. It and g_batchLines are 0 whenever g_batch is null.
int g_batchUsed = 0;
int g_batchLines = 0;
// Time of the last line handed over, batched ones included; the thread uses it to see that a batch
// has gone idle.
time_t g_lastHandoff = 0;
time_t g_firstDrop = 0;
time_t g_lastDrop = 0;
unsigned g_dropped = 0;
// Indexed by level. Lines lost with a batch are counted in g_dropped only, so these can add up to
// less.
unsigned g_levelDrops[kLevelsCounted] = {};

// The thread's copies of the log settings, under g_settingsLock.
char g_path[kPathSize] = "";
char g_ident[256] = "";
char g_dir[kPathSize] = "";
int g_rollMegabytes = 0;
int g_rollFiles = 0;

// One record per producing thread.
struct ThreadBufs {
    char message[kLineSize];
    char format[kLineSize];
    char output[kLineSize];
    // The previous message without its time and thread prefix, so that equal messages compare
    // equal. Empty means that there is none yet.
    char last[kLineSize];
    // Moves only when a line is really written out, not on a suppressed repeat.
    time_t lastWritten;
    time_t lastRepeat;
    unsigned repeats;
};
pthread_key_t g_bufKey;
bool g_keyMade = false;

unsigned long kernelTid() {
    return static_cast<unsigned long>(syscall(SYS_gettid));
}

int levelOf(int level) {
    // Strips the facility bits: LOG_DAEMON | LOG_ERR is 27, and 27 & 7 leaves 3.
    return level & LOG_PRIMASK;
}

// Called with the main lock held, and takes over the entry. A batch comes with level -1, as its
// lines have no common level.
void dropEntry(char* entry, int level, unsigned lines) {
    time_t now = time(nullptr);
    g_lastDrop = now;
    // The first drop since the last report opens the period that the report will name.
    if (g_dropped == 0) {
        g_firstDrop = now;
    }
    g_dropped += lines;
    if (level >= 0 && level < kLevelsCounted) {
        ++g_levelDrops[level];
    }
    free(entry);
}

void freeQueue(vyFifo_* queue) {
    if (queue == nullptr) {
        return;
    }
    // fifoDestroy_ frees nodes but not what they carry, so the entries have to be freed first.
    for (void* entry = fifoGet_(queue); entry != nullptr; entry = fifoGet_(queue)) {
        free(entry);
    }
    fifoDestroy_(queue);
}

// Main lock held: pushes the current batch, then the entry.
void logThreadEnqueue_(char* entry, int level) {
    if (entry == nullptr && g_batch == nullptr) {
        return;
    }
    // The log thread takes a queue away whole and leaves null behind, so queues are made again on
    // demand. If that fails, fifoPut_ refuses the null queue and the entry counts as dropped.
    if (g_main == nullptr) {
        g_main = fifoCreate_();
    }
    if (g_second == nullptr) {
        g_second = fifoCreate_();
    }
    // The batch goes first because its lines are older than the entry.
    if (g_batch != nullptr) {
        bool full = g_discard && g_mainCount >= g_mainLimit;
        if (full || fifoPut_(g_main, g_batch) < 0) {
            dropEntry(g_batch, -1, static_cast<unsigned>(g_batchLines));
        } else {
            // The thread waits only while the main count is 0, so a signal is needed only when the
            // queue stops being empty.
            if (g_mainCount == 0) {
                pthread_cond_broadcast(&g_wake);
            }
            ++g_mainCount;
        }
        g_batch = nullptr;
        g_batchUsed = 0;
        g_batchLines = 0;
    }
    if (entry == nullptr) {
        return;
    }
    if (!g_discard || g_mainCount < g_mainLimit) {
        if (fifoPut_(g_main, entry) == 0) {
            if (g_mainCount == 0) {
                pthread_cond_broadcast(&g_wake);
            }
            ++g_mainCount;
            return;
        }
    }
    // Reached when the main queue is full or could not take the entry. Less severe lines go
    // straight to the drop count.
    if (level >= 0 && level <= LOG_WARNING && g_secondCount < g_secondLimit &&
        fifoPut_(g_second, entry) == 0) {
        ++g_secondCount;
        if (g_mainCount == 0) {
            pthread_cond_broadcast(&g_wake);
        }
        return;
    }
    dropEntry(entry, level, 1);
}

// Made on a thread's first line and freed by the key's destructor when the thread exits. Zeroed
// memory means no previous message and no repeats.
ThreadBufs* threadBufs() {
    auto* bufs = static_cast<ThreadBufs*>(pthread_getspecific(g_bufKey));
    if (bufs == nullptr) {
        bufs = static_cast<ThreadBufs*>(calloc(1, sizeof(ThreadBufs)));
        if (bufs == nullptr || pthread_setspecific(g_bufKey, bufs) != 0) {
            free(bufs);
            return nullptr;
        }
    }
    return bufs;
}

// Starts the thread; main lock held.
int startThread() {
    // In a forked child these are copies of the parent's pending lines; discarding them keeps them
    // from being written twice.
    freeQueue(g_main);
    freeQueue(g_second);
    g_main = nullptr;
    g_second = nullptr;
    free(g_batch);
    g_batch = nullptr;
    g_batchUsed = 0;
    g_batchLines = 0;
    g_mainCount = 0;
    g_secondCount = 0;
    g_secondLimit = kSecondLimit;
    g_mainLimit = g_queueSize;
    g_dropped = 0;
    memset(g_levelDrops, 0, sizeof g_levelDrops);
    g_lastHandoff = time(nullptr);
    static bool registered = false;
    // A forked child starts a thread again through here; the static flag is inherited, so the
    // handler is not registered a second time.
    if (!registered) {
        registerForkHandlers_(nullptr, nullptr, logThreadChildReset_);
        registered = true;
    }
    sigset_t block;
    sigset_t old;
    sigemptyset(&block);
    // A new thread inherits its creator's signal mask, so SIGCHLD is blocked just for the creation
    // and the caller's mask is put back on both paths.
    sigaddset(&block, SIGCHLD);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    // Joined before the thread exists, so it must be undone here if creation fails; otherwise the
    // thread leaves by itself at its end.
    quiesceJoin_(logThreadWake_);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, _vy_logthread, nullptr) != 0) {
        quiesceLeave_(logThreadWake_);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        return -1;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // The new thread needs the main lock before it looks at the state, and the caller still holds
    // it, so the thread cannot see the old value.
    g_state = kRunning;
    return 0;
}

void timeTextOf(time_t when, char* buffer, size_t size) {
    timeTextInto_(0, 2, when, buffer, size);
}

// The thread's way out for one text: the file or the system log.
void writeOut(FILE* stream, int dest, const char* text, int level) {
    // Flushed after each text, so the line reaches the file at once. Level -1 marks text whose
    // lines carry their own levels, which syslogLines_ reads back.
    if (dest == 1 && stream != nullptr) {
        fputs(text, stream);
        fflush(stream);
    } else if (level >= 0) {
        syslog(level, "%s", text);
    } else {
        syslogLines_(text);
    }
}

// A switch of vyr.conf: "n" 0, "y" 1, and 1 with a warning for any other text.
int yesOrNo(const char* text, const char* name) {
    // An absent setting counts as yes, without a warning.
    if (text == nullptr || strcasecmp(text, "y") == 0) {
        return 1;
    }
    if (strcasecmp(text, "n") == 0) {
        return 0;
    }
    vy_syslog(LOG_WARNING,
              "Invalid %s value defined in the vyr.conf file, system will default to set the "
              "value as Y.",
              name);
    return 1;
}

}  // namespace

void parseLogThreadParams_(const char* logThread, const char* queueSize, const char* discard,
                           int* on, int* size, int* discardOut) {
    int onValue = yesOrNo(logThread, "VYR_LOG_THREAD");
    int sizeValue = 10000;
    if (queueSize != nullptr) {
        // At most six digits, so atol cannot overflow; signs, blanks and an empty text are
        // refused. "99" passes this test but fails the range and gives 10000.
        bool digits = queueSize[0] != '\0' && strlen(queueSize) <= 6;
        for (const char* p = queueSize; digits && *p != '\0'; ++p) {
            digits = *p >= '0' && *p <= '9';
        }
        long value = digits ? atol(queueSize) : -1;
        if (value >= 100 && value <= 500000) {
            sizeValue = static_cast<int>(value);
        } else {
            vy_syslog(LOG_WARNING,
                      "Invalid VYR_LOG_QUEUE_SIZE value defined in the vyr.conf file, system "
                      "will default to %d.",
                      10000);
        }
    }
    int discardValue = yesOrNo(discard, "VYR_DISCARD_LOG");
    if (on != nullptr) {
        *on = onValue;
    }
    if (size != nullptr) {
        *size = sizeValue;
    }
    if (discardOut != nullptr) {
        *discardOut = discardValue;
    }
}

int initLogThread_(int queueSize, int discard) {
    if (g_disabled) {
        return -1;
    }
    // The locks are made once per process. A failure undoes those already made, so that a later
    // call can begin again from nothing.
    static bool locksMade = false;
    if (!locksMade) {
        pthread_mutex_t* mutexes[] = {&g_mainLock, &g_settingsLock, &g_formatLock};
        for (size_t i = 0; i < 3; ++i) {
            int rc = registerMutex_(mutexes[i], nullptr);
            if (rc != 0) {
                for (size_t j = 0; j < i; ++j) {
                    unregisterMutex_(mutexes[j]);
                }
                return rc;
            }
        }
        int rc = registerCond_(&g_wake);
        if (rc == 0) {
            rc = registerCond_(&g_ended);
            if (rc != 0) {
                unregisterCond_(&g_wake);
            }
        }
        if (rc != 0) {
            for (pthread_mutex_t* mutex : mutexes) {
                unregisterMutex_(mutex);
            }
            return rc;
        }
        locksMade = true;
    }
    if (!g_keyMade) {
        if (pthread_key_create(&g_bufKey, free) != 0) {
            return -1;
        }
        g_keyMade = true;
    }
    // The next submitted line will start a thread.
    g_state = kNotStarted;
    char path[kPathSize];
    char ident[256];
    char dir[kPathSize];
    int megabytes = 0;
    int files = 0;
    // The thread works from copies of the settings, filled before g_on lets lines in.
    getLogSettings_(path, ident, dir, &megabytes, &files);
    logThreadSetPath_(path);
    logThreadSetIdent_(ident);
    logThreadSetDir_(dir);
    logThreadSetRoll_(megabytes, files);
    g_queueSize = queueSize;
    g_discard = discard;
    // Set last: from here on logThreadSubmit_ uses the locks, the key and the settings prepared
    // above.
    g_on = 1;
    return 0;
}

void disableLogThread_(void) {
    g_disabled = 1;
    g_on = 0;
}

int logThreadOn_(void) {
    return g_on;
}

void setLogQueueSize_(int size) {
    // The same range that parseLogThreadParams_ accepts; other values leave the size as it is.
    if (!g_on || size < 100 || size > 500000) {
        return;
    }
    pthread_mutex_lock(&g_mainLock);
    g_queueSize = size;
    // Takes effect on the running queue at once, while g_queueSize serves the next thread start.
    // Entries already queued beyond a smaller limit stay.
    g_mainLimit = size;
    pthread_mutex_unlock(&g_mainLock);
}

// Returns -1 when the line was not taken, and 0 when it was handed over, masked out, held back as
// a repeat or dropped by a full queue.
int logThreadSubmit_(int level, const char* format, va_list args) {
    // Saved before any other call can change it, as the format may refer to the caller's error.
    int savedErrno = errno;
    int estMode = getEstMode_();
    if (!g_on || getLogDest_() == 2) {
        return -1;
    }
    if (!logMaskHas_(level)) {
        return 0;
    }
    pthread_mutex_lock(&g_mainLock);
    // Tested and started under the lock, so two threads logging their first lines cannot both
    // start one.
    if (g_state == kNotStarted && startThread() < 0) {
        pthread_mutex_unlock(&g_mainLock);
        return -1;
    }
    pthread_mutex_unlock(&g_mainLock);
    ThreadBufs* bufs = threadBufs();
    if (bufs == nullptr) {
        return -1;
    }
    const char* expanded = logThreadExpandFmt_(savedErrno, format, bufs->format);
    va_list copy;
    // Formatting uses up a va_list. The copy leaves the caller's usable, since this function can
    // still return -1 afterwards.
    va_copy(copy, args);
    vsnprintf(bufs->message, sizeof bufs->message, expanded, copy);
    va_end(copy);
    time_t now = time(nullptr);
    char extra[128] = "";
    if (estMode > 0) {
        char nowText[80];
        timeTextOf(now, nowText, sizeof nowText);
        if (estMode > 1) {
            snprintf(extra, sizeof extra, "<%s>", nowText);
        }
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        now = tv.tv_sec;
    }
    char repeatText[80];
    char nowText[80];
    timeTextOf(bufs->lastRepeat, repeatText, sizeof repeatText);
    timeTextOf(now, nowText, sizeof nowText);
    // An equal message within 599 seconds of the last written one is only counted. Written at
    // 1000, it is held back at 1599 and written again at 1600, even if it came every second.
    if (bufs->last[0] != '\0' && strcmp(bufs->last, bufs->message) == 0 &&
        now - bufs->lastWritten <= 599) {
        ++bufs->repeats;
        bufs->lastRepeat = now;
        // The count stays with the thread and is reported only in front of that thread's next
        // written line.
        return 0;
    }
    int pid = static_cast<int>(getpid());
    unsigned long tid = kernelTid();
    int used = 0;
    const int size = static_cast<int>(sizeof bufs->output);
    auto append = [&](int written) {
        if (written > 0) {
            // snprintf returns the length it wanted, which can exceed the space. With used = 100
            // and 40000 wanted, used becomes 32767, the length really in the buffer.
            used = used + written < size ? used + written : size - 1;
        }
    };
    if (bufs->repeats != 0) {
        // Stamped with the time of the last repeat but carrying the level of the new line.
        append(snprintf(bufs->output + used, static_cast<size_t>(size - used),
                        "%s %d:%lu %d %s Last message repeated %u time(s).\n", repeatText, pid, tid,
                        levelOf(level), getLogVersion_(), bufs->repeats));
    }
    if (estMode > 1) {
        append(snprintf(bufs->output + used, static_cast<size_t>(size - used),
                        "%s %d:%lu %d %s %s %s\n", nowText, pid, tid, levelOf(level),
                        getLogVersion_(), extra, bufs->message));
    } else {
        append(snprintf(bufs->output + used, static_cast<size_t>(size - used),
                        "%s %d:%lu %d %s %s\n", nowText, pid, tid, levelOf(level), getLogVersion_(),
                        bufs->message));
    }
    snprintf(bufs->last, sizeof bufs->last, "%s", bufs->message);
    bufs->repeats = 0;
    bufs->lastWritten = now;

    pthread_mutex_lock(&g_mainLock);
    if (g_state == kEnded) {
        pthread_mutex_unlock(&g_mainLock);
        return -1;
    }
    g_lastHandoff = now;
    int length = used;
    // Severe lines do not wait in a batch. Lines longer than a batch can hold, and lines arriving
    // during closing, are queued singly too.
    if (levelOf(level) <= LOG_WARNING || g_state == kClosing || length > kBatchSize - 1) {
        char* entry = strdup(bufs->output);
        if (entry == nullptr) {
            pthread_mutex_unlock(&g_mainLock);
            return -1;
        }
        // This also pushes the current batch ahead of the entry, so the order of lines is kept.
        logThreadEnqueue_(entry, levelOf(level));
    } else {
        // With 4000 bytes used, 95 are free, so a line of 100 sends the batch off and starts a new
        // one.
        if (g_batch != nullptr && length > kBatchSize - 1 - g_batchUsed) {
            logThreadEnqueue_(nullptr, -1);
        }
        if (g_batch == nullptr) {
            g_batch = static_cast<char*>(calloc(1, kBatchSize));
            if (g_batch == nullptr) {
                pthread_mutex_unlock(&g_mainLock);
                return -1;
            }
        }
        // Batching does not signal the thread; it finds an idle batch when its timed wait runs
        // out.
        memcpy(g_batch + g_batchUsed, bufs->output, static_cast<size_t>(length));
        g_batchUsed += length;
        g_batch[g_batchUsed] = '\0';
        ++g_batchLines;
    }
    pthread_mutex_unlock(&g_mainLock);
    return 0;
}

void* _vy_logthread(void* /*arg*/) {
    int estMode = getEstMode_();
    time_t start = time(nullptr);
    char extra[128] = "";
    if (estMode > 0) {
        struct timeval tv {};
        gettimeofday(&tv, nullptr);
        start = tv.tv_sec;
        if (estMode > 1) {
            char text[80];
            timeTextOf(start, text, sizeof text);
            snprintf(extra, sizeof extra, " <%s>", text);
        }
    }
    sigset_t old;
    // Keeps handlers for the process's signals running in other threads.
    thrBlockSignals_(&old);
    // Nobody can join a detached thread, so closeLogThread waits for g_state instead.
    pthread_detach(pthread_self());
    char path[kPathSize];
    char ident[256];
    logThreadGetPath_(path);
    logThreadGetIdent_(ident);
    // The ident selects which environment setting names the CPUs; other programs stay unbound.
    if (gCPUBindingEnabled == 1) {
        if (strcmp(ident, "vqmaster") == 0 || strcmp(ident, "vqpredd") == 0) {
            (void)bindThreadToEnvCpus_("VQMASTER_OTHER", "_vy_logthread()");
        } else if (strcmp(ident, "vqsched") == 0 || strcmp(ident, "vqpredc") == 0) {
            (void)bindThreadToEnvCpus_("VQSCHED_OTHER", "_vy_logthread()");
        }
    }
    int pid = static_cast<int>(getpid());
    unsigned long tid = kernelTid();
    int dest = getLogDest_();
    if (logMaskHas_(LOG_NOTICE)) {
        FILE* stream = nullptr;
        int myDest = openLogStream_(path, &stream) == 0 ? 1 : 0;
        char text[kLineSize];
        char startText[80];
        timeTextOf(start, startText, sizeof startText);
        snprintf(text, sizeof text, "%s %d:%lu %d %s%s The log thread is started.\n", startText,
                 pid, tid, LOG_NOTICE, getLogVersion_(), extra);
        // The notice goes to the system log if the file is not the chosen destination or cannot be
        // opened.
        writeOut(stream, dest == 1 ? myDest : 0, text, LOG_NOTICE);
        if (stream != nullptr) {
            fclose(stream);
        }
    }
    time_t lastRollCheck = 0;
    for (;;) {
        // The checkpoints in this loop sit where g_mainLock is not held; keep it that way when
        // moving them.
        quiesceCheckpoint_();
        pthread_mutex_lock(&g_mainLock);
        // Leaves the loop with the lock still held; the code after the loop relies on that to
        // change the state, and releases it there.
        if (g_state == kClosing && g_mainCount == 0 && g_secondCount == 0 && g_batch == nullptr) {
            break;
        }
        if (g_mainCount == 0 && g_state != kClosing) {
            // The timeout matters because batched lines give no signal. An early wakeup does no
            // harm, since everything is tested again below.
            thrCondTimedWait_(&g_wake, &g_mainLock, 2);
        }
        vyFifo_* mainTaken = nullptr;
        vyFifo_* secondTaken = nullptr;
        int countTaken = 0;
        int limitTaken = 0;
        // Only pointers and counts change hands under the lock. The next logThreadEnqueue_ finds
        // null and makes a new queue.
        if (g_mainCount >= 1) {
            mainTaken = g_main;
            g_main = nullptr;
            countTaken = g_mainCount;
            limitTaken = g_mainLimit;
            g_mainCount = 0;
        }
        if (g_secondCount > 0) {
            secondTaken = g_second;
            g_second = nullptr;
            g_secondCount = 0;
        }
        // Copied and cleared in one step under the lock, so a drop is reported once and none falls
        // between two reports.
        unsigned dropped = g_dropped;
        time_t firstDrop = g_firstDrop;
        time_t lastDrop = g_lastDrop;
        unsigned levelDrops[kLevelsCounted];
        memcpy(levelDrops, g_levelDrops, sizeof levelDrops);
        if (dropped != 0) {
            g_dropped = 0;
            memset(g_levelDrops, 0, sizeof g_levelDrops);
        }
        time_t handoff = g_lastHandoff;
        char* batchTaken = nullptr;
        // A batch is taken once no line has arrived for more than 2 seconds, or at closing. While
        // lines keep coming it leaves through the queue when full or when a severe line follows.
        if (g_batchLines > 0 && (time(nullptr) - g_lastHandoff > 2 || g_state == kClosing)) {
            batchTaken = g_batch;
            g_batch = nullptr;
            g_batchUsed = 0;
            g_batchLines = 0;
        }
        pthread_mutex_unlock(&g_mainLock);
        if (mainTaken == nullptr && secondTaken == nullptr && batchTaken == nullptr &&
            dropped == 0) {
            continue;
        }
        quiesceCheckpoint_();
        int mask = getLogMask_();
        dest = getLogDest_();
        int megabytes = 0;
        int files = 0;
        // Read afresh each round, so a changed path, ident or roll setting applies from the next
        // write.
        logThreadGetPath_(path);
        logThreadGetIdent_(ident);
        logThreadGetRoll_(&megabytes, &files);
        // Rolling comes before opening, so the stream below belongs to the file that bears the
        // name afterwards.
        if (dest == 1 && path[0] != '\0') {
            const char* host = localHostName_();
            (void)rollLogFile_(path, megabytes, files, ident, host != nullptr ? host : "",
                               &lastRollCheck);
        }
        quiesceCheckpoint_();
        FILE* stream = nullptr;
        int myDest = dest;
        // The file is opened and closed in every round that has something to write. If that fails,
        // lines meant for the file go to the system log for this round.
        if (openLogStream_(path, &stream) < 0) {
            if (myDest == 1) {
                openlog(ident[0] != '\0' ? ident : "vylog", LOG_PID, LOG_DAEMON);
                setlogmask(mask);
                myDest = 0;
            }
        } else if (myDest == 0) {
            closelog();
            myDest = 1;
        }
        // The main queue is written first, then the severe lines that had overflowed it, so an
        // overflowed line can follow lines logged after it.
        for (vyFifo_* queue : {mainTaken, secondTaken}) {
            if (queue == nullptr) {
                continue;
            }
            for (void* entry = fifoGet_(queue); entry != nullptr; entry = fifoGet_(queue)) {
                writeOut(stream, myDest, static_cast<char*>(entry), -1);
                free(entry);
                quiesceCheckpoint_();
            }
            fifoDestroy_(queue);
        }
        quiesceCheckpoint_();
        char handoffText[80];
        timeTextOf(handoff, handoffText, sizeof handoffText);
        if (dropped != 0 && logMaskHas_(LOG_WARNING)) {
            char text[1024];
            char firstText[80];
            char lastText[80];
            timeTextOf(firstDrop, firstText, sizeof firstText);
            timeTextOf(lastDrop, lastText, sizeof lastText);
            int used = snprintf(text, sizeof text,
                                "%s %d:%lu %d %s%s Total %u messages was dropt from [%s] to [%s] "
                                "as the queue is full",
                                handoffText, pid, tid, LOG_WARNING, getLogVersion_(), extra,
                                dropped, firstText, lastText);
            static const char* const kNames[kLevelsCounted] = {" LOG_EMERG:%u ", " LOG_ALERT:%u ",
                                                               " LOG_CRIT:%u ", " LOG_ERR:%u ",
                                                               " LOG_WARNING:%u "};
            // Drops that came only from batches have no levels, and the list is then left out.
            bool any = false;
            for (unsigned count : levelDrops) {
                any = any || count != 0;
            }
            if (any) {
                used += snprintf(text + used, sizeof text - static_cast<size_t>(used), ", include");
                for (int i = 0; i < kLevelsCounted; ++i) {
                    if (levelDrops[i] != 0) {
                        used += snprintf(text + used, sizeof text - static_cast<size_t>(used),
                                         kNames[i], levelDrops[i]);
                    }
                }
            }
            snprintf(text + used, sizeof text - static_cast<size_t>(used), ".\n");
            writeOut(stream, myDest, text, LOG_WARNING);
        } else if (limitTaken > 0 && countTaken == limitTaken && logMaskHas_(LOG_WARNING)) {
            char text[512];
            snprintf(text, sizeof text, "%s %d:%lu %d %s%s The logging queue is full.\n",
                     handoffText, pid, tid, LOG_WARNING, getLogVersion_(), extra);
            writeOut(stream, myDest, text, LOG_WARNING);
        }
        // Written last, because the lines in the batch are newer than the queued entries taken
        // with it.
        if (batchTaken != nullptr) {
            writeOut(stream, myDest, batchTaken, -1);
            free(batchTaken);
        }
        quiesceCheckpoint_();
        if (stream != nullptr) {
            fclose(stream);
        }
    }
    // Still under the lock taken in the last round, so closeLogThread cannot miss the change
    // between its test and its wait.
    g_state = kEnded;
    pthread_cond_broadcast(&g_ended);
    pthread_mutex_unlock(&g_mainLock);
    quiesceLeave_(logThreadWake_);
    return nullptr;
}

void closeLogThread(void) {
    if (!g_on) {
        return;
    }
    pthread_mutex_lock(&g_mainLock);
    // Does nothing if no line ever started the thread or if closing has already begun.
    if (g_state != kRunning) {
        pthread_mutex_unlock(&g_mainLock);
        return;
    }
    g_state = kClosing;
    logThreadEnqueue_(nullptr, -1);
    // Needed even with nothing queued, as the thread may be waiting on an empty queue.
    pthread_cond_broadcast(&g_wake);
    // The wait releases the lock so the thread can finish; the loop guards against wakeups without
    // a change of state.
    while (g_state != kEnded) {
        pthread_cond_wait(&g_ended, &g_mainLock);
    }
    pthread_mutex_unlock(&g_mainLock);
    vy_syslog(LOG_NOTICE, "%s: the log thread is closed.", "closeLogThread");
}

int openLogStream_(const char* path, FILE** stream) {
    if (path == nullptr || path[0] == '\0' || stream == nullptr) {
        return -1;
    }
    // Another process may create or replace the file between two steps; each such race costs one
    // attempt, and the bound keeps the loop finite.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // O_EXCL makes sure that this call created the file, so the ownership change below
            // cannot hit somebody else's. EEXIST means another was faster, and the next attempt
            // opens that file.
            fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                if (errno == EEXIST) {
                    continue;
                }
                return -1;
            }
            uid_t owner = 0;
            gid_t group = 0;
            if (geteuid() == 0 && getLogOwner_(&owner, &group) == 0) {
                // Up to 1000 tries 0.1 seconds apart, so about 100 seconds at worst; the file is
                // used even if the change never succeeds.
                for (int tries = 0; tries < 1000 && fchown(fd, owner, group) < 0; ++tries) {
                    usleep(100000);
                }
            }
            *stream = fdopen(fd, "a");
            if (*stream == nullptr) {
                close(fd);
                return -1;
            }
            return 0;
        }
        if (fd < 0) {
            return -1;
        }
        struct stat byName {};
        struct stat byFd {};
        // Only a regular file with a single name is accepted, so a second hard link makes the open
        // fail.
        if (lstat(path, &byName) != 0 || fstat(fd, &byFd) != 0 || !S_ISREG(byName.st_mode) ||
            byName.st_nlink != 1) {
            close(fd);
            return -1;
        }
        // Equal device and inode numbers show that the name still leads to the file behind the
        // descriptor.
        if (byName.st_dev != byFd.st_dev || byName.st_ino != byFd.st_ino) {
            // Replaced in between: try again.
            close(fd);
            continue;
        }
        *stream = fdopen(fd, "a");
        // Once fdopen succeeds the stream owns the descriptor and fclose closes it; until then it
        // has to be closed here.
        if (*stream == nullptr) {
            close(fd);
            return -1;
        }
        return 0;
    }
    return -1;
}

void syslogLines_(const char* text) {
    if (text == nullptr) {
        return;
    }
    char now[80];
    // Formatted just to learn how long a time prefix is; the lines are expected to begin with one
    // of the same length.
    timeTextOf(time(nullptr), now, sizeof now);
    size_t timeLength = strlen(now);
    const char* line = text;
    while (*line != '\0') {
        const char* end = strchr(line, '\n');
        size_t length = end != nullptr ? static_cast<size_t>(end - line) : strlen(line);
        if (length > 0) {
            int level = LOG_DEBUG;
            if (length > timeLength + 1) {
                // Skips the time and a blank, then finds the blank after the process and thread
                // numbers; the level digit follows it. With a 24-character time and "12:34" from
                // offset 25, the blank is at 30 and the digit at 31.
                const char* blank = static_cast<const char*>(
                    memchr(line + timeLength + 1, ' ', length - timeLength - 1));
                if (blank != nullptr && blank + 1 < line + length && blank[1] >= '0' &&
                    blank[1] <= '7' && (blank + 2 == line + length || blank[2] == ' ')) {
                    // Only a single digit from 0 to 7 standing alone counts; a line without one
                    // keeps LOG_DEBUG.
                    level = blank[1] - '0';
                }
            }
            // The line has no NUL of its own inside the text, so its length is passed.
            syslog(level, "%.*s", static_cast<int>(length), line);
        }
        if (end == nullptr) {
            break;
        }
        line = end + 1;
    }
}

void logThreadSetPath_(const char* path) {
    pthread_mutex_lock(&g_settingsLock);
    // Null is stored as an empty path, which openLogStream_ refuses. A text longer than the array
    // is cut.
    snprintf(g_path, sizeof g_path, "%s", path != nullptr ? path : "");
    pthread_mutex_unlock(&g_settingsLock);
}

void logThreadSetIdent_(const char* ident) {
    pthread_mutex_lock(&g_settingsLock);
    snprintf(g_ident, sizeof g_ident, "%s", ident != nullptr ? ident : "");
    pthread_mutex_unlock(&g_settingsLock);
}

void logThreadSetDir_(const char* dir) {
    pthread_mutex_lock(&g_settingsLock);
    snprintf(g_dir, sizeof g_dir, "%s", dir != nullptr ? dir : "");
    pthread_mutex_unlock(&g_settingsLock);
}

void logThreadSetRoll_(int maxMegabytes, int files) {
    pthread_mutex_lock(&g_settingsLock);
    g_rollMegabytes = maxMegabytes;
    g_rollFiles = files;
    pthread_mutex_unlock(&g_settingsLock);
}

// The caller's buffer must hold kPathSize bytes, as its size is not passed.
void logThreadGetPath_(char* path) {
    pthread_mutex_lock(&g_settingsLock);
    snprintf(path, kPathSize, "%s", g_path);
    pthread_mutex_unlock(&g_settingsLock);
}

void logThreadGetIdent_(char* ident) {
    pthread_mutex_lock(&g_settingsLock);
    // The limit is that of g_ident, so the caller's buffer needs 256 bytes.
    snprintf(ident, sizeof g_ident, "%s", g_ident);
    pthread_mutex_unlock(&g_settingsLock);
}

void logThreadGetDir_(char* dir) {
    pthread_mutex_lock(&g_settingsLock);
    snprintf(dir, kPathSize, "%s", g_dir);
    pthread_mutex_unlock(&g_settingsLock);
}

// Both values are copied under one lock, so they belong to the same logThreadSetRoll_ call.
void logThreadGetRoll_(int* maxMegabytes, int* files) {
    pthread_mutex_lock(&g_settingsLock);
    *maxMegabytes = g_rollMegabytes;
    *files = g_rollFiles;
    pthread_mutex_unlock(&g_settingsLock);
}

// Runs in a forked child, where only the forking thread exists and the log thread is gone.
// Resetting the state makes the child's next line start a thread of its own.
void logThreadChildReset_(void) {
    g_state = kNotStarted;
}

// Given to quiesceJoin_ as the way to get the thread out of its timed wait. A broadcast does not
// require the lock.
void logThreadWake_(void) {
    pthread_cond_broadcast(&g_wake);
}

const char* logThreadExpandFmt_(int savedErrno, const char* format, char* buffer) {
    // Lets one thread at a time into expandErrFmt_. The buffer must hold kLineSize bytes; use the
    // returned pointer, not the buffer, as the format.
    pthread_mutex_lock(&g_formatLock);
    const char* expanded = expandErrFmt_(savedErrno, format, buffer, kLineSize);
    pthread_mutex_unlock(&g_formatLock);
    return expanded;
}

vyFifo_* fifoCreate_(void) {
    auto* queue = static_cast<vyFifo_*>(malloc(sizeof(vyFifo_)));
    if (queue == nullptr) {
        return nullptr;
    }
    // A placeholder node that never carries an entry. The queue is empty when tail points at it,
    // which spares fifoPut_ a special case for the first entry.
    queue->head = static_cast<vyFifoNode_*>(calloc(1, sizeof(vyFifoNode_)));
    if (queue->head == nullptr) {
        free(queue);
        return nullptr;
    }
    queue->tail = queue->head;
    return queue;
}

// Only the pointer is stored. On -1 the entry still belongs to the caller, who must free or drop
// it.
int fifoPut_(vyFifo_* queue, void* entry) {
    if (queue == nullptr || queue->tail == nullptr) {
        return -1;
    }
    auto* node = static_cast<vyFifoNode_*>(malloc(sizeof(vyFifoNode_)));
    if (node == nullptr) {
        return -1;
    }
    node->entry = entry;
    node->next = nullptr;
    queue->tail->next = node;
    queue->tail = node;
    return 0;
}

// Ownership of the entry passes to the caller. Null means empty, so a null entry should not be
// queued: it would look like the end.
void* fifoGet_(vyFifo_* queue) {
    if (queue == nullptr || queue->tail == queue->head) {
        return nullptr;
    }
    vyFifoNode_* node = queue->head->next;
    // The last node is about to be freed, so tail must go back to the placeholder or the next
    // fifoPut_ would write to freed memory.
    if (node == queue->tail) {
        queue->tail = queue->head;
    }
    queue->head->next = node->next;
    void* entry = node->entry;
    free(node);
    return entry;
}

// Relinks the whole chain without copying, whatever its length: 1 when something moved, 0 when the
// other queue was empty.
int fifoAppendAll_(vyFifo_* queue, vyFifo_* other) {
    if (queue == nullptr || other == nullptr) {
        return -1;
    }
    if (other->tail == other->head) {
        return 0;
    }
    queue->tail->next = other->head->next;
    queue->tail = other->tail;
    // Leaves the other queue empty but usable; without this both queues would own the same nodes.
    other->head->next = nullptr;
    other->tail = other->head;
    return 1;
}

int fifoIsEmpty_(vyFifo_* queue) {
    if (queue == nullptr) {
        // A null queue gives -1, which a plain truth test also reads as empty.
        return -1;
    }
    return queue->tail == queue->head ? 1 : 0;
}

void fifoDestroy_(vyFifo_* queue) {
    if (queue == nullptr) {
        return;
    }
    // Frees the nodes and leaves the entries alone, so a caller that owns them must take them out
    // first, as freeQueue does.
    while (fifoGet_(queue) != nullptr) {
    }
    free(queue->head);
    free(queue);
}
