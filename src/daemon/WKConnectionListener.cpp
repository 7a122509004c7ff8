#include "daemon/WKConnectionListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>

#include "common/WKException.h"
#include "common/WKSettings.h"
#include "common/WKSocket.h"
#include "common/WKUtils.h"
#include "common/logMessage.h"
#include "daemon/WKRequestImpl.h"

namespace {

// The accept loop's lines carry the daemon's source name.
const char* const kSource = "WKGenericDaemon";
const char* const kWhere = "WKConnectionListener::serve";

// Readiness reports taken per wait.
constexpr int kEvents = 256;
// How long accepting rests after a failed accept, so a lasting shortage of
// descriptors does not turn the loop into a spin.
constexpr int kAcceptPauseMs = 100;
// How often a full house looks again whether a connection has closed.
constexpr int kFullPollMs = 10;

void logCallFailure(int line, const char* call, int error) {
    WKI18NMsg msg(26015, 3);
    msg << line << call;
    std::string text = msg.getText();
    errno = error;
    logMessage(kSource, 3, "%s: %s: %m", kWhere, text.c_str());
}

int millisUntil(WKConnectionListener::Clock::time_point when,
                WKConnectionListener::Clock::time_point now) {
    if (when <= now) {
        return 0;
    }
    // Rounded up: waking a moment early would only wait again.
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(when - now).count();
    return static_cast<int>((us + 999) / 1000);
}

}  // namespace

WKConnectionListener::WKConnectionListener(WKSocket& socket, int maxConnections, HandOn handOn)
    : m_socket(socket),
      m_listenFd(socket.getSocket()),
      m_max(maxConnections > 0 ? maxConnections : WKSettings::QN_MAX_CONNECTIONS.defaultValue()),
      m_headerSeconds(WKRequestImpl::headerSeconds()),
      m_bodySeconds(WKRequestImpl::bodySeconds()),
      m_handOn(std::move(handOn)),
      m_budget(static_cast<size_t>(WKSettings::QN_REQUEST_BODY_MEMORY.value()) * 1024 * 1024) {
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    if (m_epoll < 0) {
        logCallFailure(__LINE__, "epoll_create1()", errno);
        throw WKCommonException(29, 3);
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    struct epoll_event wakeEvent {};
    wakeEvent.events = EPOLLIN;
    wakeEvent.data.fd = m_wakeFd;
    if (m_wakeFd < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wakeFd, &wakeEvent) != 0) {
        logCallFailure(__LINE__, m_wakeFd < 0 ? "eventfd()" : "epoll_ctl()", errno);
        if (m_wakeFd >= 0) {
            close(m_wakeFd);
        }
        close(m_epoll);
        throw WKCommonException(29, 3);
    }
    // Readiness may be gone by the time accept runs (a peer that reset); the
    // loop must then go on rather than block in accept.
    WKUtils::setNonBlocking(m_listenFd);
    // A connection is reported once its first bytes are there (or after a
    // second without any): most requests are then read in the same wake-up as
    // their accept, without being watched on their own.
    int deferSeconds = 1;
    (void)setsockopt(m_listenFd, IPPROTO_TCP, TCP_DEFER_ACCEPT, &deferSeconds, sizeof deferSeconds);
    struct epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = m_listenFd;
    if (epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_listenFd, &event) != 0) {
        logCallFailure(__LINE__, "epoll_ctl()", errno);
        close(m_wakeFd);
        close(m_epoll);
        throw WKCommonException(29, 3);
    }
}

WKConnectionListener::~WKConnectionListener() {
    for (auto& entry : m_open) {
        close(entry.first);
    }
    // Readmitted after the last turn at the listener, during the stop.
    for (const Ref<WKRequestReader>& reader : m_readmitted) {
        close(reader->getSocket());
    }
    close(m_wakeFd);
    close(m_epoll);
}

int WKConnectionListener::maxConnectionsSetting() {
    return WKSettings::QN_MAX_CONNECTIONS.value();
}

int WKConnectionListener::openConnections() const {
    return static_cast<int>(m_open.size()) + m_handedOn.load(std::memory_order_relaxed);
}

void WKConnectionListener::serve(int waitMs) {
    Clock::time_point now = Clock::now();
    int wait = waitMs;
    for (const std::list<int>* byAge : {&m_byAge, &m_bodiesByAge, &m_waitingForRoom}) {
        if (!byAge->empty()) {
            int due = millisUntil(m_open.at(byAge->front()).deadline, now);
            wait = due < wait ? due : wait;
        }
    }
    if (!m_watchingListener) {
        int again = now < m_acceptPausedUntil ? millisUntil(m_acceptPausedUntil, now) : kFullPollMs;
        wait = again < wait ? again : wait;
    }
    struct epoll_event events[kEvents];
    int count = epoll_wait(m_epoll, events, kEvents, wait);
    if (count < 0) {
        if (errno != EINTR) {
            logCallFailure(__LINE__, "epoll_wait()", errno);
            throw WKCommonException(29, 3);
        }
        count = 0;
    }
    now = Clock::now();
    bool listenerReady = !m_watchingListener;
    for (int i = 0; i < count; ++i) {
        if (events[i].data.fd == m_listenFd) {
            listenerReady = true;
        } else if (events[i].data.fd == m_wakeFd) {
            uint64_t wakes = 0;
            (void)read(m_wakeFd, &wakes, sizeof wakes);
        } else {
            readable(events[i].data.fd);
        }
    }
    takeReadmitted(now);
    giveRoom(now);
    if (listenerReady) {
        acceptWaiting(now);
    }
    expire(now);
}

void WKConnectionListener::readmit(const Ref<WKRequestReader>& reader) {
    {
        MutexGuard guard(m_readmittedLock);
        m_readmitted.push_back(reader);
    }
    wake();
}

void WKConnectionListener::connectionClosed(const Ref<WKRequestReader>& reader) {
    const size_t room = reader.get() != nullptr ? reader->releaseRoom() : 0;
    m_handedOn.fetch_sub(1, std::memory_order_relaxed);
    if (room > 0) {
        m_held.fetch_sub(room);
        wake();
    }
}

void WKConnectionListener::wake() {
    const uint64_t one = 1;
    // A full counter still wakes the wait.
    (void)write(m_wakeFd, &one, sizeof one);
}

void WKConnectionListener::takeReadmitted(Clock::time_point now) {
    std::vector<Ref<WKRequestReader>> back;
    {
        MutexGuard guard(m_readmittedLock);
        back.swap(m_readmitted);
    }
    for (const Ref<WKRequestReader>& reader : back) {
        m_handedOn.fetch_sub(1, std::memory_order_relaxed);
        const size_t need = reader->bodyToCome();
        if (need > m_budget) {
            logMessage(kSource, 4,
                       "%s: a request body of %zu bytes is larger than QN_REQUEST_BODY_MEMORY "
                       "(%zu MiB) lets all bodies hold: refused",
                       kWhere, need, m_budget / (1024 * 1024));
            reader->refuseBody(WKRequestReader::NoRoom::Never);
            handOn(reader);
            continue;
        }
        const int fd = reader->getSocket();
        Connection& connection = m_open[fd];
        connection.reader = reader;
        connection.phase = Phase::Room;
        // Each waits as long as a body has to arrive: the list stays in the
        // order of its deadlines.
        connection.deadline = now + std::chrono::seconds(m_bodySeconds);
        connection.byAge = m_waitingForRoom.insert(m_waitingForRoom.end(), fd);
        connection.byActivity = m_byActivity.insert(m_byActivity.end(), fd);
    }
}

void WKConnectionListener::giveRoom(Clock::time_point now) {
    while (!m_waitingForRoom.empty()) {
        const int fd = m_waitingForRoom.front();
        Connection& connection = m_open.at(fd);
        const size_t need = connection.reader->bodyToCome();
        // Only this thread adds to what is held; others only give back.
        if (m_held.load() + need > m_budget) {
            return;
        }
        m_held.fetch_add(need);
        connection.reader->holdRoom(need);
        m_waitingForRoom.pop_front();
        connection.phase = Phase::Body;
        // The body's time runs from when it may be read.
        connection.deadline = now + std::chrono::seconds(m_bodySeconds);
        if (!m_bodiesByAge.empty() &&
            m_open.at(m_bodiesByAge.back()).deadline > connection.deadline) {
            connection.deadline = m_open.at(m_bodiesByAge.back()).deadline;
        }
        connection.byAge = m_bodiesByAge.insert(m_bodiesByAge.end(), fd);
        arm(fd, EPOLL_CTL_MOD);
    }
}

void WKConnectionListener::acceptWaiting(Clock::time_point now) {
    if (now < m_acceptPausedUntil) {
        watchListener(false);
        return;
    }
    // Bounded per pass, so the connections already open get their turn.
    for (int i = 0; i < kEvents; ++i) {
        if (openConnections() >= m_max && m_open.empty()) {
            // Every open connection is with a service thread: new ones wait in
            // the backlog until one closes.
            watchListener(false);
            return;
        }
        watchListener(true);
        struct sockaddr_storage peer {};
        int fd = m_socket.accept_pending(&peer);
        if (fd < 0) {
            int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK) {
                return;
            }
            if (error == EINTR || error == ECONNABORTED) {
                continue;
            }
            // Out of descriptors (EMFILE, ENFILE) or another failure: serving
            // goes on, accepting rests a moment.
            acceptFailed(now, error);
            return;
        }
        if (openConnections() >= m_max) {
            closeIdlest();
        }
        added(fd, peer, now);
    }
}

void WKConnectionListener::acceptFailed(Clock::time_point now, int error) {
    m_acceptPausedUntil = now + std::chrono::milliseconds(kAcceptPauseMs);
    watchListener(false);
    if (m_failureLogged && now - m_lastFailureLog < std::chrono::seconds(1)) {
        return;
    }
    m_failureLogged = true;
    m_lastFailureLog = now;
    // A plain line: while descriptors are short, nothing here should need one.
    errno = error;
    logMessage(kSource, 3, "%s: accept() failed, accepting rests a moment: %m", kWhere);
}

void WKConnectionListener::added(int fd, const struct sockaddr_storage& peer,
                                 Clock::time_point now) {
    // The listening socket lingers and its connections take that over: the
    // close of every answered connection would wait until the client has
    // acknowledged the whole answer, one sleep and wake-up of a service
    // thread per request, and up to a minute for a client that stops
    // reading. Closed without lingering, the answer still goes out whole.
    const struct linger noLinger {};
    (void)setsockopt(fd, SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    Ref<WKRequestReader> reader(new WKRequestReader(fd, peer));
    // A request often arrives together with its connection: it goes on at once
    // without ever being watched.
    reader->readAvailable();
    if (reader->isGathered() || reader->needsAdmission()) {
        handOn(reader);
        return;
    }
    Connection& connection = m_open[fd];
    connection.reader = reader;
    connection.deadline = now + std::chrono::seconds(m_headerSeconds);
    connection.byAge = m_byAge.insert(m_byAge.end(), fd);
    connection.byActivity = m_byActivity.insert(m_byActivity.end(), fd);
    if (reader->getState() == WKRequestReader::State::Header) {
        headerArrived(fd, connection);
    }
    arm(fd, EPOLL_CTL_ADD);
}

void WKConnectionListener::headerArrived(int fd, Connection& connection) {
    // A body that trickles in must not hold its connection open for good: it
    // has the body's time, from here, to arrive whole. Never before the last
    // one's, so the list stays in the order of its deadlines.
    m_byAge.erase(connection.byAge);
    connection.phase = Phase::Body;
    connection.deadline = Clock::now() + std::chrono::seconds(m_bodySeconds);
    if (!m_bodiesByAge.empty() && m_open.at(m_bodiesByAge.back()).deadline > connection.deadline) {
        connection.deadline = m_open.at(m_bodiesByAge.back()).deadline;
    }
    connection.byAge = m_bodiesByAge.insert(m_bodiesByAge.end(), fd);
}

void WKConnectionListener::readable(int fd) {
    auto it = m_open.find(fd);
    if (it == m_open.end()) {
        return;
    }
    Connection& connection = it->second;
    bool any = connection.reader->readAvailable();
    // A body larger than a header's worth waits for the check of its caller
    // unread.
    if (connection.reader->isGathered() || connection.reader->needsAdmission()) {
        Ref<WKRequestReader> reader = connection.reader;
        forget(fd);
        handOn(reader);
        return;
    }
    if (connection.phase == Phase::Header &&
        connection.reader->getState() == WKRequestReader::State::Header) {
        headerArrived(fd, connection);
    }
    if (any) {
        m_byActivity.splice(m_byActivity.end(), m_byActivity, connection.byActivity);
    }
    arm(fd, EPOLL_CTL_MOD);
}

void WKConnectionListener::handOn(const Ref<WKRequestReader>& reader) {
    m_handedOn.fetch_add(1, std::memory_order_relaxed);
    try {
        m_handOn(reader);
    } catch (...) {
        // Nobody took the connection: it ends here, unanswered.
        m_handedOn.fetch_sub(1, std::memory_order_relaxed);
        close(reader->getSocket());
    }
}

void WKConnectionListener::expire(Clock::time_point now) {
    expire(m_byAge, now);
    expire(m_bodiesByAge, now);
    while (!m_waitingForRoom.empty()) {
        const int fd = m_waitingForRoom.front();
        Connection& connection = m_open.at(fd);
        if (connection.deadline > now) {
            break;
        }
        Ref<WKRequestReader> reader = connection.reader;
        logMessage(kSource, 4,
                   "%s: a request body of %zu bytes found no room within QN_REQUEST_BODY_MEMORY "
                   "(%zu MiB) in %d seconds: refused",
                   kWhere, reader->bodyToCome(), m_budget / (1024 * 1024), m_bodySeconds);
        reader->refuseBody(WKRequestReader::NoRoom::Waited);
        forget(fd);
        handOn(reader);
    }
}

std::list<int>& WKConnectionListener::listOf(Phase phase) {
    switch (phase) {
        case Phase::Header:
            return m_byAge;
        case Phase::Body:
            return m_bodiesByAge;
        case Phase::Room:
            break;
    }
    return m_waitingForRoom;
}

void WKConnectionListener::expire(std::list<int>& byAge, Clock::time_point now) {
    while (!byAge.empty()) {
        int fd = byAge.front();
        Connection& connection = m_open.at(fd);
        if (connection.deadline > now) {
            return;
        }
        // A service thread answers what the deadline left (status 400: a
        // header cut short rarely parses, and a body cut short is never
        // served) at once and closes the connection.
        Ref<WKRequestReader> reader = connection.reader;
        reader->timeOut();
        forget(fd);
        handOn(reader);
    }
}

bool WKConnectionListener::closeIdlest() {
    if (m_byActivity.empty()) {
        return false;
    }
    int fd = m_byActivity.front();
    logMessage(kSource, 7, "%s: %d connections open: closing the connection idle longest", kWhere,
               openConnections());
    forget(fd);
    close(fd);
    return true;
}

void WKConnectionListener::forget(int fd) {
    auto it = m_open.find(fd);
    if (it == m_open.end()) {
        return;
    }
    listOf(it->second.phase).erase(it->second.byAge);
    m_byActivity.erase(it->second.byActivity);
    m_open.erase(it);
}

void WKConnectionListener::watchListener(bool on) {
    if (m_watchingListener == on) {
        return;
    }
    struct epoll_event event {};
    event.events = on ? static_cast<uint32_t>(EPOLLIN) : 0U;
    event.data.fd = m_listenFd;
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, m_listenFd, &event) == 0) {
        m_watchingListener = on;
    }
}

void WKConnectionListener::arm(int fd, int operation) {
    // One report per arming: a connection that has gone on to a service thread
    // never wakes this loop again, and no removal is needed before it goes.
    struct epoll_event event {};
    event.events = EPOLLIN | EPOLLONESHOT;
    event.data.fd = fd;
    if (epoll_ctl(m_epoll, operation, fd, &event) == 0) {
        return;
    }
    // A connection handed on straight from its accept was never watched.
    if (operation == EPOLL_CTL_MOD && errno == ENOENT &&
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) == 0) {
        return;
    }
    // Unwatched, the connection still ends at its deadline.
    logCallFailure(__LINE__, "epoll_ctl()", errno);
}
