#pragma once

#include <signal.h>
#include <sys/types.h>

#include <vector>

// How the daemon starts a program as its child without copying itself.
//
// A fork of a daemon with a few hundred MB resident copies its page tables,
// and afterwards every page the daemon writes takes a copy-on-write fault for
// as long as the child has not exec'd. The child here shares the daemon's
// memory until the exec instead (the calling thread waits meanwhile), runs
// only system calls of ours (nothing that another thread's lock or the C
// library's thread bookkeeping could upset), and tells the caller for
// certain whether the exec worked. posix_spawn does the same, but maps and
// unmaps a stack for every child, and the unmapping interrupts every core
// that runs one of the daemon's threads; here each thread keeps one stack
// for the children it starts.
//
// The child's signal mask is always empty: the daemon blocks signals in its
// threads, and a program must not start that way. A signal the daemon catches
// is back to its default in the program, as after any exec; one it ignores
// stays ignored unless defaultSignals() is asked for.
class WKChildStart final {
  public:
    WKChildStart();
    ~WKChildStart();
    WKChildStart(const WKChildStart&) = delete;
    WKChildStart& operator=(const WKChildStart&) = delete;

    // The program's descriptor target is the daemon's fd; when fd already is
    // target it only loses its close-on-exec flag. Actions run in the order
    // they are asked for.
    void placeDescriptor(int fd, int target);
    // The program does not get fd (one the daemon has closed is no fault).
    void closeDescriptor(int fd);
    // Every descriptor from lowest up is closed in the program.
    void closeFrom(int lowest);
    // The program leads a session (and a process group) of its own.
    void newSession();
    // The program runs with the daemon's real ids as its effective ones: root
    // when the daemon's real user is root, whatever user another thread has
    // switched the process's effective ids to.
    void realIds();
    // Every signal's disposition is the default in the program, ignored
    // ones included.
    void defaultSignals();
    // The signal's disposition is the default in the program, also when the
    // daemon ignores it.
    void defaultSignal(int sig);

    // Starts the program at path (no search of PATH) with the arguments and
    // environment given. 0 and the child's pid, or the error number of the
    // failure: of the start, of an action above, or of the exec itself. No
    // child is left to reap after a failure.
    [[nodiscard]] int start(pid_t& pid, const char* path, char* const argv[], char* const envp[]);

    // One descriptor action, in the order asked for.
    struct Action {
        enum Kind { kPlace, kClose, kCloseFrom } kind;
        int fd;
        int target;
    };

  private:
    std::vector<Action> m_actions;
    // The signals set to their default in the program.
    sigset_t m_defaults;
    bool m_newSession = false;
    bool m_realIds = false;
};
