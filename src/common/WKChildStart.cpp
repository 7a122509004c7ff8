#include "common/WKChildStart.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

// The C library keeps the signals from the kernel's first real-time signal up
// to its own SIGRTMIN for itself: sigfillset and sigaddset leave them out. A
// program must start with them at their default, as after a fork and exec,
// so their bits are set directly.
constexpr int kKernelRtMin = 32;
// The kernel's signals, 1 to 64, one bit each from bit 0 of the set's first
// word: the form the kernel's own calls take.
constexpr int kKernelSignals = 64;

void addLibrarySignals(sigset_t& set) {
    auto* words = reinterpret_cast<unsigned long*>(&set);
    constexpr int kBits = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
    for (int sig = kKernelRtMin; sig < SIGRTMIN; ++sig) {
        words[(sig - 1) / kBits] |= 1UL << ((sig - 1) % kBits);
    }
}

// A signal disposition as the kernel's call takes it (the C library's own
// call refuses the library's signals).
struct KernelAction {
    void* handler = nullptr;
    unsigned long flags = 0;
    void* restorer = nullptr;
    unsigned long mask = 0;
};

// What the child needs, in the calling thread's memory, which the child
// shares until it execs.
struct ChildArgs {
    const char* path = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const WKChildStart::Action* actions = nullptr;
    size_t actionCount = 0;
    unsigned long defaults = 0;
    bool newSession = false;
    bool realIds = false;
    // The end of the descriptors closeFrom closes where the kernel cannot
    // close a range.
    long descriptorLimit = 0;
    // Why the program was not executed, 0 when it was.
    int error = 0;
    // Where a child that does not share the memory writes that reason; -1
    // for one that does.
    int errorFd = -1;
};

// What the child runs is left uninstrumented: it shares the memory, and with it
// the sanitizers' record of the thread, with the thread that waits for it, and
// an instrumented call that ends in the exec would leave that record with a
// call that never returned, so that the thread's later synchronisation went
// unseen and its reports named the wrong callers.
#define WK_CHILD_CODE __attribute__((no_sanitize("address", "thread")))

WK_CHILD_CODE bool placeDescriptor(int fd, int target) {
    if (fd != target) {
        return syscall(SYS_dup2, fd, target) >= 0;
    }
    const long flags = syscall(SYS_fcntl, fd, F_GETFD);
    return flags >= 0 && syscall(SYS_fcntl, fd, F_SETFD, flags & ~FD_CLOEXEC) >= 0;
}

WK_CHILD_CODE bool closeRange(unsigned int first, unsigned int last, long limit) {
    if (first > last || syscall(SYS_close_range, first, last, 0) == 0) {
        return true;
    }
    if (errno != ENOSYS) {
        return false;
    }
    for (long fd = first; fd < limit && fd <= static_cast<long>(last); ++fd) {
        (void)syscall(SYS_close, fd);
    }
    return true;
}

// Closes every descriptor from lowest up, but the one that carries the
// child's reason back (keep, when there is one).
WK_CHILD_CODE bool closeFrom(int lowest, long limit, int keep) {
    if (keep < lowest) {
        return closeRange(lowest, ~0U, limit);
    }
    return closeRange(lowest, keep - 1, limit) && closeRange(keep + 1, ~0U, limit);
}

// The child, on a stack of its own in the daemon's memory, with every signal
// blocked, while the thread that started it waits: only system calls, no
// lock, nothing allocated. It ends by the exec, or with the reason in args.
WK_CHILD_CODE int childMain(void* data) {
    auto* args = static_cast<ChildArgs*>(data);
    // A handler of the daemon must not run here; the signals asked for go
    // back to their default, ignored ones too. Blocked, none arrives
    // meanwhile.
    for (int sig = 1; sig <= kKernelSignals; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) {
            continue;
        }
        if (((args->defaults >> (sig - 1)) & 1UL) == 0) {
            KernelAction current;
            if (syscall(SYS_rt_sigaction, sig, nullptr, &current, sizeof(unsigned long)) != 0 ||
                current.handler == reinterpret_cast<void*>(SIG_DFL) ||
                current.handler == reinterpret_cast<void*>(SIG_IGN)) {
                continue;
            }
        }
        KernelAction fallback;
        fallback.handler = reinterpret_cast<void*>(SIG_DFL);
        (void)syscall(SYS_rt_sigaction, sig, &fallback, nullptr, sizeof(unsigned long));
    }
    bool ok = !args->newSession || syscall(SYS_setsid) >= 0;
    if (ok && args->realIds) {
        ok = syscall(SYS_setresuid, -1, syscall(SYS_getuid), -1) == 0 &&
             syscall(SYS_setresgid, -1, syscall(SYS_getgid), -1) == 0;
    }
    for (size_t i = 0; ok && i < args->actionCount; ++i) {
        const WKChildStart::Action& action = args->actions[i];
        switch (action.kind) {
            case WKChildStart::Action::kPlace:
                ok = placeDescriptor(action.fd, action.target);
                break;
            case WKChildStart::Action::kClose:
                // One already closed is no fault.
                (void)syscall(SYS_close, action.fd);
                break;
            case WKChildStart::Action::kCloseFrom:
                ok = closeFrom(action.fd, args->descriptorLimit, args->errorFd);
                break;
        }
    }
    if (ok) {
        // Blocked signals are not something a program expects to inherit.
        const unsigned long none = 0;
        ok = syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none) == 0;
    }
    if (ok) {
        (void)syscall(SYS_execve, args->path, args->argv, args->envp);
    }
    args->error = errno != 0 ? errno : ECHILD;
    if (args->errorFd >= 0) {
        (void)syscall(SYS_write, args->errorFd, &args->error, sizeof args->error);
    }
    syscall(SYS_exit, 127);
    return 127;
}

// The stack the calling thread's children run on until their exec: made at
// the thread's first start, unmapped when the thread ends. A thread starts
// one child at a time (it waits for the exec), so one stack serves them all.
class ChildStack final {
  public:
    ~ChildStack() {
        if (m_base != nullptr) {
            (void)munmap(m_base, m_size);
        }
    }
    // Its top, or null when no memory could be had.
    void* top() {
        if (m_base == nullptr) {
            const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
            const size_t size = kBytes + page;
            void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
            if (base == MAP_FAILED) {
                return nullptr;
            }
            // A guard page below: a child that ran past its stack faults
            // instead of writing over the daemon's memory.
            (void)mprotect(base, page, PROT_NONE);
            m_base = base;
            m_size = size;
        }
        return static_cast<char*>(m_base) + m_size;
    }

  private:
    static constexpr size_t kBytes = 64 * 1024;
    void* m_base = nullptr;
    size_t m_size = 0;
};

thread_local ChildStack tChildStack;

#if defined(__SANITIZE_THREAD__)
// The thread sanitizer keeps its record of a thread in the thread's memory,
// which a child that shares it would write into until its exec: every later
// report of the thread would then be wrong. Under it the child is a copy of
// the process, as after a fork, though made by the system call itself so
// that neither the tool's fork handling nor the program's fork handlers run
// in a child that only execs. Its reason comes back through a pipe that
// the exec closes.
int startCopy(pid_t& pid, ChildArgs& args) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return errno;
    }
    // Far above the descriptors a child is given.
    const int high = fcntl(fds[1], F_DUPFD_CLOEXEC, 256);
    if (high >= 0) {
        (void)close(fds[1]);
        fds[1] = high;
    }
    args.errorFd = fds[1];
    int cancelState = 0;
    (void)pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    const unsigned long all = ~0UL;
    unsigned long saved = 0;
    (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &saved, sizeof all);
    const long child = syscall(SYS_clone, SIGCHLD, nullptr, nullptr, nullptr, 0);
    if (child == 0) {
        childMain(&args);
    }
    const int cloneError = errno;
    (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved, nullptr, sizeof saved);
    (void)pthread_setcancelstate(cancelState, nullptr);
    (void)close(fds[1]);
    if (child < 0) {
        (void)close(fds[0]);
        return cloneError;
    }
    int error = 0;
    ssize_t got = 0;
    while ((got = read(fds[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    (void)close(fds[0]);
    if (got == static_cast<ssize_t>(sizeof error) && error != 0) {
        while (waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {
        }
        return error;
    }
    pid = static_cast<pid_t>(child);
    return 0;
}
#endif

}  // namespace

WKChildStart::WKChildStart() {
    sigemptyset(&m_defaults);
    addLibrarySignals(m_defaults);
}

WKChildStart::~WKChildStart() = default;

void WKChildStart::placeDescriptor(int fd, int target) {
    m_actions.push_back({Action::kPlace, fd, target});
}

void WKChildStart::closeDescriptor(int fd) {
    m_actions.push_back({Action::kClose, fd, -1});
}

void WKChildStart::closeFrom(int lowest) {
    m_actions.push_back({Action::kCloseFrom, lowest, -1});
}

void WKChildStart::newSession() {
    m_newSession = true;
}

void WKChildStart::realIds() {
    m_realIds = true;
}

void WKChildStart::defaultSignals() {
    sigfillset(&m_defaults);
    addLibrarySignals(m_defaults);
}

void WKChildStart::defaultSignal(int sig) {
    sigaddset(&m_defaults, sig);
}

int WKChildStart::start(pid_t& pid, const char* path, char* const argv[], char* const envp[]) {
    pid = -1;
    for (const Action& action : m_actions) {
        if (action.fd < 0 || (action.kind == Action::kPlace && action.target < 0)) {
            return EBADF;
        }
    }
    ChildArgs args;
    args.path = path;
    args.argv = argv;
    args.envp = envp;
    args.actions = m_actions.data();
    args.actionCount = m_actions.size();
    args.defaults = *reinterpret_cast<const unsigned long*>(&m_defaults);
    args.newSession = m_newSession;
    args.realIds = m_realIds;
    struct rlimit files {};
    args.descriptorLimit = getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY
                               ? static_cast<long>(files.rlim_cur)
                               : 65536;
#if defined(__SANITIZE_THREAD__)
    return startCopy(pid, args);
#else
    void* stack = tChildStack.top();
    if (stack == nullptr) {
        return ENOMEM;
    }
    // Every signal stays blocked until the child has set its dispositions:
    // none may run a handler of the daemon in the child. A cancellation
    // while the child shares the thread's stack would leave it on a stack
    // that is gone.
    int cancelState = 0;
    (void)pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &cancelState);
    const unsigned long all = ~0UL;
    unsigned long saved = 0;
    (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &saved, sizeof all);
    // The thread goes on once the child has exec'd or ended.
    const pid_t child = clone(childMain, stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &args);
    const int cloneError = errno;
    (void)syscall(SYS_rt_sigprocmask, SIG_SETMASK, &saved, nullptr, sizeof saved);
    (void)pthread_setcancelstate(cancelState, nullptr);
    if (child < 0) {
        return cloneError;
    }
    if (args.error != 0) {
        // No child is left to reap after a failure.
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return args.error;
    }
    pid = child;
    return 0;
#endif
}
