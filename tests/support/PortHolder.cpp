#include "support/PortHolder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "support/Poll.h"

namespace {

// What the listener keeps of what it reads; more is counted as read.
constexpr size_t kKept = 1 << 20;
// A connection quiet this long has sent what it sends: it is closed.
constexpr int kQuietMs = 2000;

bool writeAll(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, at, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The listener's process: only system calls from the fork on, since the
// test's other threads may have held the allocator's lock at the fork.
[[noreturn]] void listenAs(uid_t uid, gid_t gid, int port, PortHolder::Family family,
                           PortHolder::Taking taking, int netns, int readyPipe, int control,
                           int result) {
    static char kept[kKept];
    if (netns >= 0 && setns(netns, CLONE_NEWNET) != 0) {
        _exit(2);
    }
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0) {
        _exit(2);
    }
    const bool both = family == PortHolder::Family::Both || family == PortHolder::Family::IPv6Only;
    const int listener = socket(both ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    const int off = 0;
    (void)setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_storage address{};
    socklen_t length = sizeof(sockaddr_in);
    if (both) {
        (void)setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY,
                         family == PortHolder::Family::IPv6Only ? &on : &off, sizeof off);
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(static_cast<uint16_t>(port));
        in6.sin6_addr = in6addr_any;
        length = sizeof in6;
    } else {
        auto& in = reinterpret_cast<sockaddr_in&>(address);
        in.sin_family = AF_INET;
        in.sin_port = htons(static_cast<uint16_t>(port));
        in.sin_addr.s_addr =
            htonl(family == PortHolder::Family::Loopback ? INADDR_LOOPBACK : INADDR_ANY);
    }
    if (taking == PortHolder::Taking::OnFirstBytes) {
        // Longer than any test: a connection that sends nothing is never
        // taken.
        const int seconds = 600;
        (void)setsockopt(listener, IPPROTO_TCP, TCP_DEFER_ACCEPT, &seconds, sizeof seconds);
    }
    // The daemon that had the port may still be letting it go.
    int bound = -1;
    for (int attempt = 0; attempt < 600 && bound != 0; ++attempt) {
        bound = bind(listener, reinterpret_cast<sockaddr*>(&address), length);
        if (bound != 0) {
            const timespec pause = {0, 50 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
    }
    const char answer = bound == 0 && listen(listener, 16) == 0 ? 'y' : 'n';
    (void)writeAll(readyPipe, &answer, 1);
    if (answer != 'y') {
        _exit(3);
    }
    int connections = 0;
    size_t size = 0;
    int open = -1;
    for (;;) {
        pollfd watched[2] = {{control, POLLIN, 0}, {open >= 0 ? open : listener, POLLIN, 0}};
        const bool takes = taking != PortHolder::Taking::Never;
        const int ready = poll(watched, takes ? 2 : 1, open >= 0 ? kQuietMs : -1);
        if (ready < 0) {
            continue;
        }
        if (watched[0].revents != 0) {
            break;
        }
        if (ready == 0) {
            // What was sent has come: a client that waits for an answer
            // gets none.
            close(open);
            open = -1;
            continue;
        }
        if (open < 0) {
            open = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            connections += open >= 0 ? 1 : 0;
            continue;
        }
        char buffer[65536];
        const ssize_t n = read(open, buffer, sizeof buffer);
        if (n <= 0) {
            close(open);
            open = -1;
            continue;
        }
        for (ssize_t i = 0; i < n && size < kKept; ++i) {
            kept[size++] = buffer[i];
        }
    }
    (void)writeAll(result, &connections, sizeof connections);
    (void)writeAll(result, kept, size);
    _exit(0);
}

}  // namespace

PortHolder::PortHolder(const std::string& account, int port, Family family,
                       const std::string& netns, Taking taking) {
    const passwd* entry = getpwnam(account.c_str());
    int ready[2];
    int control[2];
    int result[2];
    if (entry == nullptr || pipe2(ready, O_CLOEXEC) != 0) {
        return;
    }
    const int space =
        netns.empty() ? -1 : open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
    if (!netns.empty() && space < 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    if (pipe2(control, O_CLOEXEC) != 0 || pipe2(result, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        if (space >= 0) {
            close(space);
        }
        return;
    }
    const uid_t uid = entry->pw_uid;
    const gid_t gid = entry->pw_gid;
    m_pid = fork();
    if (m_pid == 0) {
        close(ready[0]);
        close(control[1]);
        close(result[0]);
        listenAs(uid, gid, port, family, taking, space, ready[1], control[0], result[1]);
    }
    if (space >= 0) {
        close(space);
    }
    close(ready[1]);
    close(control[0]);
    close(result[1]);
    m_control = control[1];
    m_result = result[0];
    char answer = 'n';
    pollfd waiting = {ready[0], POLLIN, 0};
    if (m_pid > 0 && poll(&waiting, 1, 60 * 1000 * deadlineScale()) == 1 &&
        read(ready[0], &answer, 1) == 1) {
        m_listening = answer == 'y';
    }
    close(ready[0]);
}

PortHolder::~PortHolder() {
    (void)stop();
}

PortHolder::Heard PortHolder::stop() {
    Heard heard;
    if (m_pid <= 0) {
        return heard;
    }
    close(m_control);
    m_control = -1;
    std::string all;
    char buffer[65536];
    ssize_t n;
    while ((n = read(m_result, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            break;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
    close(m_result);
    m_result = -1;
    int status = 0;
    (void)waitpid(m_pid, &status, 0);
    m_pid = -1;
    if (all.size() >= sizeof heard.connections) {
        memcpy(&heard.connections, all.data(), sizeof heard.connections);
        heard.bytes = all.substr(sizeof heard.connections);
    }
    return heard;
}
