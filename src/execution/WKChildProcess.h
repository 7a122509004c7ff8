#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Starting and waiting for the children that run job scripts and batch
// commands. A child is waited for through a descriptor of the process
// (pidfd), so the wait ends the moment the child does and costs no polling;
// where the kernel has none, a short poll stands in.
//
// Children start through WKChildStart, sharing the daemon's memory until
// their exec, never by a fork of the daemon: a fork of a daemon of tens of MB
// and dozens of threads copied its page tables, took a copy-on-write fault
// for every page the daemon wrote until the exec, and interrupted every other
// thread to flush their TLBs. What such a start does not do in the child
// (take root's identity, another user's, or end with the status a failed
// exec must give) the launcher wklaunch does, started the same way from
// beside the daemon's executable.
class WKChildProcess final {
  public:
    // Answers of wait.
    static constexpr int kEnded = 0;
    static constexpr int kTimedOut = 1;
    static constexpr int kFailed = -1;
    static constexpr int kStopped = 2;
    // The exit status of a child whose exec failed: the code given, or with
    // kExecFailureByCause 102 when the system was short of resources
    // (EAGAIN, EINTR), else 104.
    static constexpr int kExecFailureByCause = -1;
    // The exit status of a child that was to run as root and could not take
    // root's identity (a daemon that is not root).
    static constexpr int kNoRootIdentity = 106;

    // How a child takes root's identity before its exec.
    enum class Root { kNo, kMust, kTry };

    // Starts the argument vector (its first word is the program's path) in
    // the daemon's environment, with signals back at their defaults; asRoot
    // makes the child root for good first (kNoRootIdentity when it cannot),
    // newGroup makes it lead a session and process group of its own. The
    // pid, or -1 when no child could be started.
    static pid_t spawn(const std::vector<std::string>& argv, bool asRoot, bool newGroup,
                       int execFailure);
    // The same, with root's identity taken as asked (kTry goes on as the
    // daemon's user when it cannot become root).
    static pid_t spawn(const std::vector<std::string>& argv, Root root, bool newGroup,
                       int execFailure);
    // The same in the environment given ("NAME=value" entries) in place of
    // the daemon's; none given is the daemon's.
    static pid_t spawn(const std::vector<std::string>& argv, Root root, bool newGroup,
                       int execFailure, const std::vector<std::string>& environment);
    // Makes the missing directories in order as the user (gid its only
    // group): 0, or the error number of the step that failed.
    static int makeDirectoriesAs(uid_t uid, gid_t gid, const std::vector<std::string>& paths);
    // The launcher's path: beside the running executable, else where the
    // build made it; empty when there is none.
    static const std::string& launcherPath();
    // Waits for the child: kEnded with its wait status, kTimedOut when it
    // still runs after the seconds (a negative number waits without limit),
    // kFailed when waiting failed (errno says why). Interruptions by a signal
    // are waited through.
    static int wait(pid_t pid, int seconds, int& status);
    // The same, given up with kStopped once the stop descriptor (an event
    // descriptor, or -1 for none) is readable: the child goes on, neither
    // killed nor reaped.
    static int wait(pid_t pid, int seconds, int& status, int stopFd);
    // Reaps the child, waiting as long as it takes.
    static void reap(pid_t pid);

    WKChildProcess() = delete;
};
