#include "daemon/WKConnectionListener.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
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
constexpr size_t kMiB = 1024 * 1024;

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
      m_budget(static_cast<size_t>(WKSettings::QN_REQUEST_BODY_MEMORY.value()) * kMiB),
      m_share(static_cast<size_t>(WKSettings::QN_REQUEST_BODY_SHARE.value()) * kMiB) {
    // A share beyond the budget is the whole budget.
    m_share = m_share < m_budget ? m_share : m_budget;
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

size_t WKConnectionListener::roomHeldBy(const std::string& account) const {
    auto it = m_accounts.find(account);
    return it == m_accounts.end() ? 0 : it->second.held;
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
            readable(events[i].data.fd, now);
        }
    }
    takeReturned();
    takeReadmitted(now);
    if (listenerReady) {
        acceptWaiting(now);
    }
    expire(now);
    giveRoom(now);
    giveTurns();
    breakStall();
}

void WKConnectionListener::readmit(const Ref<WKRequestReader>& reader) {
    {
        MutexGuard guard(m_handBackLock);
        m_readmitted.push_back(reader);
    }
    wake();
}

void WKConnectionListener::connectionClosed(const Ref<WKRequestReader>& reader) {
    m_handedOn.fetch_sub(1, std::memory_order_relaxed);
    if (reader.get() == nullptr) {
        return;
    }
    // Taken here, on the thread the reader belongs to now; the listener's
    // thread gives the room back to the budget and the account.
    Returned returned{reader->account(), reader->releaseRoom(), reader->releaseTurn()};
    if (returned.room == 0 && returned.turn == 0) {
        return;
    }
    if (returned.turn > 0) {
        // Parsing a large body freed a multiple of it, which the allocator
        // would keep, in the arena of the thread that served it, for the
        // daemon's life: the next large body, served by another thread,
        // would take as much again.
        WKUtils::giveBackFreedMemory(returned.turn);
    }
    {
        MutexGuard guard(m_handBackLock);
        m_returned.push_back(std::move(returned));
    }
    wake();
}

void WKConnectionListener::takeReturned() {
    std::vector<Returned> back;
    {
        MutexGuard guard(m_handBackLock);
        back.swap(m_returned);
    }
    for (const Returned& returned : back) {
        release(returned, true);
    }
}

void WKConnectionListener::release(const Returned& returned, bool handedOn) {
    if (returned.turn > 0) {
        m_largeServed -= returned.turn;
    }
    if (returned.room == 0) {
        return;
    }
    m_held -= returned.room;
    if (handedOn) {
        m_heldHandedOn -= returned.room;
    }
    auto it = m_accounts.find(returned.account);
    if (it != m_accounts.end()) {
        it->second.held -= returned.room;
        dropIfIdle(returned.account);
    }
    m_roomChanged = true;
}

void WKConnectionListener::dropIfIdle(const std::string& account) {
    auto it = m_accounts.find(account);
    if (it != m_accounts.end() && it->second.held == 0 && it->second.receiving.empty()) {
        m_accounts.erase(it);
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
        MutexGuard guard(m_handBackLock);
        back.swap(m_readmitted);
    }
    for (const Ref<WKRequestReader>& reader : back) {
        m_handedOn.fetch_sub(1, std::memory_order_relaxed);
        const int fd = reader->getSocket();
        Connection& connection = m_open[fd];
        connection.reader = reader;
        connection.admission = ++m_admissions;
        Account& account = m_accounts[reader->account()];
        connection.inAccount = account.receiving.insert(account.receiving.end(), fd);
        connection.receiving = true;
        connection.byActivity = m_byActivity.insert(m_byActivity.end(), fd);
        // It has room for what came with its header once the budget has;
        // until then it waits for room like any body.
        connection.phase = Phase::Room;
        connection.deadline = now + std::chrono::seconds(m_bodySeconds);
        connection.byAge = m_waitingForRoom.insert(m_waitingForRoom.end(), fd);
        arm(fd, EPOLL_CTL_MOD, EPOLLRDHUP);
        m_roomChanged = true;
        if (allowance(fd, connection) == 0) {
            logWait(connection);
        }
    }
}

size_t WKConnectionListener::allowance(int fd, const Connection& connection, bool* byShare) {
    WKRequestReader& reader = *connection.reader;
    const Account& account = m_accounts.at(reader.account());
    // The account's bodies let in before this one are owed the rest of their
    // length: they end first, and a later one never holds what they need.
    size_t owed = 0;
    for (int earlier : account.receiving) {
        if (earlier == fd || account.held + owed >= m_share) {
            break;
        }
        WKRequestReader& other = *m_open.at(earlier).reader;
        const size_t length = static_cast<size_t>(other.announcedLength());
        owed += length > other.roomHeld() ? length - other.roomHeld() : 0;
    }
    const size_t used = account.held + owed;
    const size_t freeShare = used < m_share ? m_share - used : 0;
    const size_t freeBudget = m_budget - m_held;
    if (byShare != nullptr) {
        *byShare = freeShare < freeBudget;
    }
    const size_t room = freeShare < freeBudget ? freeShare : freeBudget;
    // What came before the caller was let in is accounted first.
    const size_t unaccounted = reader.bodyBytes() - reader.roomHeld();
    if (room <= unaccounted) {
        return 0;
    }
    const size_t toCome = reader.bodyToCome();
    return room - unaccounted < toCome ? room - unaccounted : toCome;
}

void WKConnectionListener::charge(Connection& connection) {
    WKRequestReader& reader = *connection.reader;
    const size_t arrived = reader.bodyBytes();
    const size_t more = arrived - reader.roomHeld();
    if (more == 0) {
        return;
    }
    m_held += more;
    m_accounts.at(reader.account()).held += more;
    reader.holdRoom(arrived);
}

void WKConnectionListener::logWait(const Connection& connection) {
    WKRequestReader& reader = *connection.reader;
    logMessage(kSource, 7,
               "%s: a request body of %ld bytes holds %zu bytes and waits for room: %zu bytes of "
               "QN_REQUEST_BODY_MEMORY are held, %zu of them by its caller (%s)",
               kWhere, reader.announcedLength(), reader.roomHeld(), m_held,
               m_accounts.at(reader.account()).held, reader.account().c_str());
}

void WKConnectionListener::waitForRoom(int fd, Connection& connection, Clock::time_point now) {
    logWait(connection);
    listOf(connection.phase).erase(connection.byAge);
    connection.phase = Phase::Room;
    connection.deadline = now + std::chrono::seconds(m_bodySeconds);
    connection.byAge = m_waitingForRoom.insert(m_waitingForRoom.end(), fd);
    // Unread while it waits, but a peer that goes is noticed: what it held
    // comes back then, not at the end of its wait.
    arm(fd, EPOLL_CTL_MOD, EPOLLRDHUP);
    m_roomChanged = true;
}

void WKConnectionListener::giveRoom(Clock::time_point now) {
    if (!m_roomChanged) {
        return;
    }
    m_roomChanged = false;
    for (auto it = m_waitingForRoom.begin(); it != m_waitingForRoom.end();) {
        const int fd = *it;
        Connection& connection = m_open.at(fd);
        if (allowance(fd, connection) == 0) {
            ++it;
            continue;
        }
        it = m_waitingForRoom.erase(it);
        // What came with its header is held from now on.
        charge(connection);
        connection.phase = Phase::Body;
        // The body's time runs from when it may be read. Never before the last
        // one's, so the list stays in the order of its deadlines.
        connection.deadline = now + std::chrono::seconds(m_bodySeconds);
        if (!m_bodiesByAge.empty() &&
            m_open.at(m_bodiesByAge.back()).deadline > connection.deadline) {
            connection.deadline = m_open.at(m_bodiesByAge.back()).deadline;
        }
        connection.byAge = m_bodiesByAge.insert(m_bodiesByAge.end(), fd);
        arm(fd, EPOLL_CTL_MOD);
    }
}

void WKConnectionListener::giveTurns() {
    while (!m_turns.empty()) {
        const int fd = m_turns.front();
        Ref<WKRequestReader> reader = m_open.at(fd).reader;
        const size_t length = static_cast<size_t>(reader->announcedLength());
        if (m_largeServed + length > kMaxLargeServed) {
            return;
        }
        m_largeServed += length;
        reader->takeTurn(length);
        forget(fd);
        handOn(reader);
    }
}

void WKConnectionListener::breakStall() {
    if (m_waitingForRoom.empty() || m_held == 0 || m_heldHandedOn > 0) {
        return;
    }
    // Room held by a body being read, or whole, or being served comes back by
    // itself; only when the bodies waiting for room hold all of it, and none
    // of them has room to go on, must one of them give it up.
    size_t waitingHold = 0;
    for (int fd : m_waitingForRoom) {
        waitingHold += m_open.at(fd).reader->roomHeld();
    }
    if (waitingHold != m_held) {
        return;
    }
    // A body being read that could take a byte more would end it by itself.
    for (int fd : m_bodiesByAge) {
        Connection& connection = m_open.at(fd);
        if (connection.receiving && allowance(fd, connection) > 0) {
            return;
        }
    }
    int last = -1;
    uint64_t lastAdmission = 0;
    for (int fd : m_waitingForRoom) {
        Connection& connection = m_open.at(fd);
        if (allowance(fd, connection) > 0) {
            return;
        }
        if (connection.reader->roomHeld() > 0 && connection.admission > lastAdmission) {
            last = fd;
            lastAdmission = connection.admission;
        }
    }
    if (last < 0) {
        return;
    }
    Ref<WKRequestReader> reader = m_open.at(last).reader;
    logMessage(kSource, 4,
               "%s: the request bodies being received fill QN_REQUEST_BODY_MEMORY (%zu MiB) and "
               "none can end: the one let in last gives up its %zu bytes and is refused",
               kWhere, m_budget / kMiB, reader->roomHeld());
    reader->refuseBody(WKRequestReader::NoRoom::Crowded);
    forget(last);
    handOn(reader);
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
    judgeLength(reader);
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

void WKConnectionListener::judgeLength(const Ref<WKRequestReader>& reader) {
    if (reader->getState() != WKRequestReader::State::Header || reader->isAdmitted() ||
        reader->bodyRefusal() != WKRequestReader::NoRoom::None) {
        return;
    }
    if (reader->lengthBeyondLimit()) {
        // The header's bound leaves room for thousands of digits.
        logMessage(kSource, 4,
                   "%s: a request body of %.24s bytes is larger than any request may carry (%ld "
                   "bytes): refused",
                   kWhere, reader->announcedText().c_str(), WKRequestImpl::kMaxContentLength);
        reader->refuseBody(WKRequestReader::NoRoom::TooLarge);
        return;
    }
    const long length = reader->announcedLength();
    if (length > static_cast<long>(WKRequestReader::kUnknownCallerBody) &&
        static_cast<size_t>(length) > m_share) {
        logMessage(kSource, 4,
                   "%s: a request body of %ld bytes is larger than one caller's share of "
                   "QN_REQUEST_BODY_MEMORY (%zu bytes): refused",
                   kWhere, length, m_share);
        reader->refuseBody(WKRequestReader::NoRoom::BeyondShare);
    }
}

void WKConnectionListener::readable(int fd, Clock::time_point now) {
    auto it = m_open.find(fd);
    if (it == m_open.end()) {
        return;
    }
    Connection& connection = it->second;
    if (connection.phase == Phase::Room) {
        peerEnded(fd, connection);
        return;
    }
    if (connection.phase == Phase::Turn) {
        return;
    }
    bool any = false;
    if (connection.receiving) {
        const size_t room = allowance(fd, connection);
        if (room == 0) {
            waitForRoom(fd, connection, now);
            return;
        }
        any = connection.reader->readAvailable(room);
        charge(connection);
    } else {
        any = connection.reader->readAvailable();
        judgeLength(connection.reader);
    }
    // A body larger than a header's worth waits for the check of its caller
    // unread.
    if (connection.reader->isGathered() || connection.reader->needsAdmission()) {
        gathered(fd);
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

void WKConnectionListener::peerEnded(int fd, Connection& connection) {
    int pending = 0;
    if (ioctl(fd, FIONREAD, &pending) == 0 && pending >= 0 &&
        static_cast<size_t>(pending) >= connection.reader->bodyToCome()) {
        // The peer only stopped sending: the rest of the body is there, and is
        // read once there is room for it.
        return;
    }
    connection.reader->cutBody();
    gathered(fd);
}

void WKConnectionListener::gathered(int fd) {
    Connection& connection = m_open.at(fd);
    Ref<WKRequestReader> reader = connection.reader;
    const bool whole = reader->isAdmitted() && !reader->isBodyCut() &&
                       reader->bodyRefusal() == WKRequestReader::NoRoom::None &&
                       reader->bodyToCome() == 0;
    const size_t length = whole ? static_cast<size_t>(reader->announcedLength()) : 0;
    if (length >= kLargeBody) {
        // Parsing a large body takes a multiple of it beside the budget: as
        // many are served at once as one largest request.
        if (!m_turns.empty() || m_largeServed + length > kMaxLargeServed) {
            stopReceiving(connection);
            listOf(connection.phase).erase(connection.byAge);
            connection.phase = Phase::Turn;
            connection.byAge = m_turns.insert(m_turns.end(), fd);
            return;
        }
        m_largeServed += length;
        reader->takeTurn(length);
    }
    forget(fd);
    handOn(reader);
}

void WKConnectionListener::handOn(const Ref<WKRequestReader>& reader) {
    m_handedOn.fetch_add(1, std::memory_order_relaxed);
    m_heldHandedOn += reader->roomHeld();
    try {
        m_handOn(reader);
    } catch (...) {
        // Nobody took the connection: it ends here, unanswered, and what it
        // held comes back.
        m_handedOn.fetch_sub(1, std::memory_order_relaxed);
        close(reader->getSocket());
        release(Returned{reader->account(), reader->releaseRoom(), reader->releaseTurn()}, true);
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
        bool byShare = false;
        (void)allowance(fd, connection, &byShare);
        logMessage(kSource, 4,
                   "%s: a request body of %ld bytes found no room within %s (%zu MiB) in %d "
                   "seconds: refused",
                   kWhere, reader->announcedLength(),
                   byShare ? "its caller's share, QN_REQUEST_BODY_SHARE" : "QN_REQUEST_BODY_MEMORY",
                   (byShare ? m_share : m_budget) / kMiB, m_bodySeconds);
        reader->refuseBody(byShare ? WKRequestReader::NoRoom::WaitedForShare
                                   : WKRequestReader::NoRoom::Waited);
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
        case Phase::Turn:
            return m_turns;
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
    Ref<WKRequestReader> reader = m_open.at(fd).reader;
    forget(fd);
    close(fd);
    release(Returned{reader->account(), reader->releaseRoom(), reader->releaseTurn()}, false);
    return true;
}

void WKConnectionListener::forget(int fd) {
    auto it = m_open.find(fd);
    if (it == m_open.end()) {
        return;
    }
    listOf(it->second.phase).erase(it->second.byAge);
    m_byActivity.erase(it->second.byActivity);
    stopReceiving(it->second);
    m_open.erase(it);
}

void WKConnectionListener::stopReceiving(Connection& connection) {
    if (!connection.receiving) {
        return;
    }
    connection.receiving = false;
    const std::string& account = connection.reader->account();
    m_accounts.at(account).receiving.erase(connection.inAccount);
    dropIfIdle(account);
    // What it was owed is free for the account's later bodies.
    m_roomChanged = true;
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

void WKConnectionListener::arm(int fd, int operation, uint32_t events) {
    // One report per arming: a connection that has gone on to a service thread
    // never wakes this loop again, and no removal is needed before it goes.
    struct epoll_event event {};
    event.events = events | EPOLLONESHOT;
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
