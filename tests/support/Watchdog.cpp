/*
 * Runs a thread that waits for the guarded stretch to end and, past the deadline, signals the
 * other threads one by one so that each prints its own stack, then aborts. The destructor and the
 * waiting thread meet through m_finished under m_lock.
 */
#include "support/Watchdog.h"

#include <dirent.h>
#include <execinfo.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "support/Poll.h"

// Weak, so the address is null when no sanitizer runtime is linked, and backtrace is used instead.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

std::atomic<bool> g_printed{false};

void printOwnStack() {
    if (__sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
        return;
    }
    void* frames[64];
    int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
}

// Runs on the thread that was signalled; the process is about to abort, so
// what is not safe inside a signal handler is accepted here.
void printStackHandler(int) {
    fprintf(stderr, "--- thread %ld\n", static_cast<long>(syscall(SYS_gettid)));
    printOwnStack();
    g_printed.store(true);
}

std::vector<long> threadIds() {
    std::vector<long> ids;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (struct dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                ids.push_back(atol(entry->d_name));
            }
        }
        closedir(dir);
    }
    return ids;
}

}  // namespace

// m_thread is the last member, so the lock and the flag exist before the thread uses them.
Watchdog::Watchdog(std::string what, int seconds)
    : m_what(std::move(what)), m_thread([this, seconds] { watch(seconds * deadlineScale()); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void Watchdog::watch(int seconds) {
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate covers a finish before the wait began, and spurious wake-ups.
        if (m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; })) {
            return;
        }
    }
    fprintf(stderr, "Watchdog: %s did not finish within %d seconds; the threads' stacks:\n",
            m_what.c_str(), seconds);
    const int signal = SIGRTMIN + 4;
    struct sigaction action {};
    action.sa_handler = printStackHandler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    long self = static_cast<long>(syscall(SYS_gettid));
    for (long id : threadIds()) {
        if (id == self) {
            continue;
        }
        // Cleared before the signal, so that the wait below sees this thread's report. It lasts at
        // most 200 times 10 ms, about 2 seconds, for a thread that blocks the signal.
        g_printed.store(false);
        // Fails when the thread has ended since it was listed.
        if (syscall(SYS_tgkill, getpid(), id, signal) != 0) {
            continue;
        }
        // One thread at a time, so that the stacks do not interleave.
        for (int i = 0; i < 200 && !g_printed.load(); ++i) {
            usleep(10000);
        }
    }
    fflush(stderr);
    abort();
}
