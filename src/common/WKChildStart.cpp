#include "common/WKChildStart.h"

#include <signal.h>

WKChildStart::WKChildStart() {
    int rc = posix_spawn_file_actions_init(&m_actions);
    if (rc == 0) {
        rc = posix_spawnattr_init(&m_attributes);
    }
    m_setupError = rc;
    // Blocked signals are not something a program expects to inherit.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&m_attributes, &none);
    m_flags = POSIX_SPAWN_SETSIGMASK;
}

WKChildStart::~WKChildStart() {
    posix_spawnattr_destroy(&m_attributes);
    posix_spawn_file_actions_destroy(&m_actions);
}

void WKChildStart::placeDescriptor(int fd, int target) {
    // The same descriptor on both sides clears its close-on-exec flag.
    int rc = posix_spawn_file_actions_adddup2(&m_actions, fd, target);
    if (m_setupError == 0) {
        m_setupError = rc;
    }
}

void WKChildStart::closeDescriptor(int fd) {
    int rc = posix_spawn_file_actions_addclose(&m_actions, fd);
    if (m_setupError == 0) {
        m_setupError = rc;
    }
}

void WKChildStart::closeFrom(int lowest) {
    int rc = posix_spawn_file_actions_addclosefrom_np(&m_actions, lowest);
    if (m_setupError == 0) {
        m_setupError = rc;
    }
}

void WKChildStart::newSession() {
    m_flags |= POSIX_SPAWN_SETSID;
}

void WKChildStart::realIds() {
    m_flags |= POSIX_SPAWN_RESETIDS;
}

void WKChildStart::defaultSignals() {
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&m_attributes, &all);
    m_flags |= POSIX_SPAWN_SETSIGDEF;
}

int WKChildStart::start(pid_t& pid, const char* path, char* const argv[], char* const envp[]) {
    pid = -1;
    if (m_setupError != 0) {
        return m_setupError;
    }
    int rc = posix_spawnattr_setflags(&m_attributes, m_flags);
    if (rc != 0) {
        return rc;
    }
    pid_t child = -1;
    rc = posix_spawn(&child, path, &m_actions, &m_attributes, argv, envp);
    if (rc == 0) {
        pid = child;
    }
    return rc;
}
