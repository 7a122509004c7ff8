#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <unordered_map>
#include <vector>

#include "common/Mutex.h"
#include "common/Ref.h"
#include "daemon/WKRequestReader.h"

class WKSocket;

// The daemon's side of its listening socket. It accepts connections and gathers
// each request (its header, and then its whole body) while it arrives, waiting
// for readiness on all open connections at once, and hands only requests that
// have arrived whole, or whose time is up, on to the service threads. A silent
// or slow peer costs a descriptor and what it has sent, never a thread: the
// header's deadline from the accept, the body's from the header's end, and the
// header bound apply here, per connection. The number of open connections is
// bounded; beyond it the connection idle longest is closed.
// A body larger than a header's worth is not read before its caller is known:
// the request goes to a service thread for the check of its caller first
// (needsAdmission), and comes back through readmit. The bodies then being
// received share one budget (QN_REQUEST_BODY_MEMORY): a body is read only once
// the budget has room for all of it, which it holds until its request has
// been answered; until then it waits, in the order the bodies came, for as long
// as a body has to arrive, and is refused after that.
// Run by one thread at a time (the service thread whose turn it is); only
// readmit and connectionClosed are called by others.
class WKConnectionListener final {
  public:
    using Clock = std::chrono::steady_clock;
    using HandOn = std::function<void(const Ref<WKRequestReader>&)>;

    // The socket must outlive the listener. handOn receives every gathered
    // request; from then on its connection belongs to the receiver, which calls
    // connectionClosed once it has closed it.
    WKConnectionListener(WKSocket& socket, int maxConnections, HandOn handOn);
    // Closes the connections still being gathered.
    ~WKConnectionListener();
    WKConnectionListener(const WKConnectionListener&) = delete;
    WKConnectionListener& operator=(const WKConnectionListener&) = delete;

    // Waits at most waitMs for something to happen and deals with it: accepts,
    // reads, hands on, times out. Throws WKCommonException code 29 when the wait
    // itself fails.
    void serve(int waitMs);
    // A connection handed on has been closed, its request answered: the room
    // its body held is free again.
    void connectionClosed(const Ref<WKRequestReader>& reader);
    // A connection handed on for the check of its caller comes back, its caller
    // let in, for its body.
    void readmit(const Ref<WKRequestReader>& reader);
    // Open connections: those being gathered and those handed on.
    int openConnections() const;

    // QN_MAX_CONNECTIONS, or its default when it is missing, not a number or 0.
    static int maxConnectionsSetting();

  private:
    enum class Phase {
        // The header is awaited: in m_byAge.
        Header,
        // The body is being read: in m_bodiesByAge.
        Body,
        // The body waits for room in the budget: in m_waitingForRoom, unwatched.
        Room,
    };
    struct Connection {
        Ref<WKRequestReader> reader;
        Clock::time_point deadline;
        Phase phase = Phase::Header;
        std::list<int>::iterator byAge;
        std::list<int>::iterator byActivity;
    };

    void acceptWaiting(Clock::time_point now);
    void added(int fd, const struct sockaddr_storage& peer, Clock::time_point now);
    void readable(int fd);
    void handOn(const Ref<WKRequestReader>& reader);
    void expire(Clock::time_point now);
    void expire(std::list<int>& byAge, Clock::time_point now);
    // The header has arrived and the body has not: the body's deadline runs.
    void headerArrived(int fd, Connection& connection);
    // The connections readmitted by the service threads.
    void takeReadmitted(Clock::time_point now);
    // Gives room to the bodies waiting for it, first come first.
    void giveRoom(Clock::time_point now);
    std::list<int>& listOf(Phase phase);
    void wake();
    // Closes the connection idle longest; false when none is being gathered.
    bool closeIdlest();
    void forget(int fd);
    void watchListener(bool on);
    void arm(int fd, int operation);
    // A failed accept (out of descriptors, say): logged at most once a second,
    // and accepting rests a moment while serving goes on.
    void acceptFailed(Clock::time_point now, int error);

    WKSocket& m_socket;
    int m_listenFd;
    int m_epoll = -1;
    int m_max;
    // Read once: every connection accepted meanwhile gets the same deadlines.
    int m_headerSeconds;
    int m_bodySeconds;
    HandOn m_handOn;
    std::unordered_map<int, Connection> m_open;
    // Oldest accepted first: their deadlines come in this order.
    std::list<int> m_byAge;
    // The connections whose body is awaited, oldest header first: their
    // deadlines come in this order too.
    std::list<int> m_bodiesByAge;
    // The connections whose body waits for room, first come first.
    std::list<int> m_waitingForRoom;
    // Idle longest first.
    std::list<int> m_byActivity;
    std::atomic<int> m_handedOn{0};
    bool m_watchingListener = true;
    // The bodies' budget in bytes, and what the bodies being read or served
    // hold of it.
    size_t m_budget;
    std::atomic<size_t> m_held{0};
    // Wakes the wait when a connection is readmitted or room is freed.
    int m_wakeFd = -1;
    Mutex m_readmittedLock;
    std::vector<Ref<WKRequestReader>> m_readmitted;
    // Accepting rests until then after a failed accept.
    Clock::time_point m_acceptPausedUntil{};
    Clock::time_point m_lastFailureLog{};
    bool m_failureLogged = false;
};
