#include "common/WKChildStart.h"

#include <signal.h>

#include <climits>

namespace {

// The C library keeps the signals from the kernel's first real-time signal up
// to its own SIGRTMIN for itself: sigfillset and sigaddset leave them out, and
// posix_spawn leaves such a signal ignored in the program unless it is among
// the ones to set to their default. A program must start with them at their
// default, as after a fork and exec, so their bits are set directly.
constexpr int kKernelRtMin = 32;

void addLibrarySignals(sigset_t& set) {
    auto* words = reinterpret_cast<unsigned long*>(&set);
    constexpr int kBits = static_cast<int>(sizeof(unsigned long) * CHAR_BIT);
    for (int sig = kKernelRtMin; sig < SIGRTMIN; ++sig) {
        words[(sig - 1) / kBits] |= 1UL << ((sig - 1) % kBits);
    }
}

}  // namespace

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
    sigemptyset(&m_defaults);
    addLibrarySignals(m_defaults);
    posix_spawnattr_setsigdefault(&m_attributes, &m_defaults);
    m_flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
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
    sigfillset(&m_defaults);
    addLibrarySignals(m_defaults);
    posix_spawnattr_setsigdefault(&m_attributes, &m_defaults);
}

void WKChildStart::defaultSignal(int sig) {
    sigaddset(&m_defaults, sig);
    posix_spawnattr_setsigdefault(&m_attributes, &m_defaults);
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
