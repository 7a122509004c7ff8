/*
 * Gives a set-user-id command a forked child that takes on the real user's identity, and collects
 * that child's exit status for the parent.
 */
#include "batchlib/submit/realUser.h"

#include <errno.h>
#include <grp.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "batchlib/base/threadLayer.h"
#include "batchlib/base/vyLog.h"

bool becomeRealUser_(const char* caller) {
    uid_t user = getuid();
    gid_t group = getgid();
    // Root does not take this shortcut, so its supplementary groups are still reduced to the one
    // real group.
    if (geteuid() == user && getegid() == group && user != 0) {
        return true;
    }
    const char* failed = nullptr;
    // The user id goes last: once setuid() has given up root, setgroups() and setgid() would no
    // longer be permitted.
    if (setgroups(1, &group) != 0) {
        failed = "setgroups";
    } else if (setgid(group) != 0) {
        failed = "setgid";
    } else if (setuid(user) != 0) {
        failed = "setuid";
    } else if (geteuid() != user || getegid() != group) {
        failed = "geteuid";
    }
    if (failed != nullptr) {
        vy_syslog(LOG_ERR, "%s: %s() failed, %m.", caller, failed);
        return false;
    }
    return true;
}

pid_t forkWithEnds_(int ends[2]) {
    pid_t pid = forkSafe_();
    if (pid < 0) {
        int saved = errno;
        close(ends[0]);
        close(ends[1]);
        errno = saved;
        return -1;
    }
    close(ends[pid == 0 ? 0 : 1]);
    return pid;
}

int waitChildExit_(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}
