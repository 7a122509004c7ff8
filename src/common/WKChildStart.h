#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>

// How the daemon starts a program as its child without copying itself.
//
// A fork of a daemon with a few hundred MB resident copies its page tables,
// and afterwards every page the daemon writes takes a copy-on-write fault for
// as long as the child has not exec'd. posix_spawn shares the daemon's memory
// until the exec instead, runs nothing of ours in the child (so nothing that
// another thread's lock or the C library's thread bookkeeping could upset),
// and tells the caller for certain whether the exec worked.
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

  private:
    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    // The signals set to their default in the program.
    sigset_t m_defaults;
    short m_flags = 0;
    // The first error of building the actions, reported by start.
    int m_setupError = 0;
};
