#pragma once

#include <sys/epoll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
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
// (needsAdmission), and comes back through readmit, naming the account whose
// share it takes. The bodies then being received share one budget
// (QN_REQUEST_BODY_MEMORY), and the bodies of one account at most a share of
// it (QN_REQUEST_BODY_SHARE): a body holds room for the bytes of it that have
// come, from its caller's admission until its request has been answered, and
// is read only while there is room for more. Within an account the bodies that
// came first are owed the rest of their length, so its later bodies wait
// while they arrive; bodies of different accounts share what is left, and
// when nothing but bodies waiting for room holds the budget, the one admitted
// last gives its room up (503), so those before it can end. A body waits for
// room at most as long as a body has to arrive, and is refused after that;
// one larger than a share is refused at once (413), as one larger than any
// request may be. Large bodies whole are served only as many at a time as
// one largest request: their parsing is what the daemon takes beyond the
// budget. Room comes back on every end of a connection: answered, closed as
// the idlest, timed out, cut by its peer, refused.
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
    // The room of the bodies' budget held in all, and by one account.
    size_t roomHeld() const { return m_held; }
    size_t roomHeldBy(const std::string& account) const;
    size_t budget() const { return m_budget; }
    size_t share() const { return m_share; }
    // A whole body at least this large is served only beside other large
    // ones of at most kMaxLargeServed bytes in all.
    static constexpr size_t kLargeBody = 1024 * 1024;
    static constexpr size_t kMaxLargeServed = 64 * 1024 * 1024;

    // QN_MAX_CONNECTIONS, or its default when it is missing, not a number or 0.
    static int maxConnectionsSetting();

  private:
    enum class Phase {
        // The header is awaited: in m_byAge.
        Header,
        // The body is being read: in m_bodiesByAge.
        Body,
        // The body waits for room in the budget: in m_waitingForRoom, watched
        // only for its peer's end.
        Room,
        // The body is whole and waits for its turn to be served: in m_turns,
        // unwatched.
        Turn,
    };
    struct Connection {
        Ref<WKRequestReader> reader;
        Clock::time_point deadline;
        Phase phase = Phase::Header;
        std::list<int>::iterator byAge;
        std::list<int>::iterator byActivity;
        // Among its account's bodies being received, once its caller is let in.
        bool receiving = false;
        std::list<int>::iterator inAccount;
        // The order its caller was let in.
        uint64_t admission = 0;
    };
    // The room a connection handed on held, given back once it has closed.
    struct Returned {
        std::string account;
        size_t room = 0;
        size_t turn = 0;
    };
    // What the bodies of one account hold, and those of them being received,
    // in the order their callers were let in.
    struct Account {
        size_t held = 0;
        std::list<int> receiving;
    };

    void acceptWaiting(Clock::time_point now);
    void added(int fd, const struct sockaddr_storage& peer, Clock::time_point now);
    void readable(int fd, Clock::time_point now);
    // A body's peer ended while the body waited for room.
    void peerEnded(int fd, Connection& connection);
    void handOn(const Ref<WKRequestReader>& reader);
    // A gathered request goes on: at once, or once large bodies being served
    // leave it room.
    void gathered(int fd);
    // Refuses at once a body announced larger than the daemon takes.
    void judgeLength(const Ref<WKRequestReader>& reader);
    void expire(Clock::time_point now);
    void expire(std::list<int>& byAge, Clock::time_point now);
    // The header has arrived and the body has not: the body's deadline runs.
    void headerArrived(int fd, Connection& connection);
    // The connections readmitted by the service threads.
    void takeReadmitted(Clock::time_point now);
    // The connections handed on and closed since, whose room comes back.
    void takeReturned();
    // Gives back the room (and the turn) a request held; handedOn: it had
    // gone on to a service thread.
    void release(const Returned& returned, bool handedOn);
    // Gives room to the bodies waiting for it, first come first.
    void giveRoom(Clock::time_point now);
    // Serves the whole large bodies waiting for their turn, first come first.
    void giveTurns();
    // When nothing but bodies waiting for room holds the budget, none of them
    // can end: the last admitted of those holding room gives it up.
    void breakStall();
    // The body bytes the connection may read now: what its account's share
    // and the budget have room for beyond what it already holds.
    size_t allowance(int fd, const Connection& connection, bool* byShare = nullptr);
    // Accounts the bytes of the body that have come.
    void charge(Connection& connection);
    // The body waits for room, unread.
    void waitForRoom(int fd, Connection& connection, Clock::time_point now);
    void logWait(const Connection& connection);
    void stopReceiving(Connection& connection);
    void dropIfIdle(const std::string& account);
    std::list<int>& listOf(Phase phase);
    void wake();
    // Closes the connection idle longest; false when none is being gathered.
    bool closeIdlest();
    void forget(int fd);
    void watchListener(bool on);
    void arm(int fd, int operation, uint32_t events = EPOLLIN);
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
    // The bodies' budget in bytes, one account's share of it, and what the
    // bodies being read or served hold of it, in all, by account, and (of
    // that) by the requests handed on.
    size_t m_budget;
    size_t m_share;
    size_t m_held = 0;
    std::unordered_map<std::string, Account> m_accounts;
    size_t m_heldHandedOn = 0;
    // The bytes of the large bodies being served, and the whole ones waiting
    // for their turn, first come first.
    size_t m_largeServed = 0;
    std::list<int> m_turns;
    // Wakes the wait when a connection is readmitted or room is freed.
    int m_wakeFd = -1;
    Mutex m_handBackLock;
    std::vector<Ref<WKRequestReader>> m_readmitted;
    std::vector<Returned> m_returned;
    uint64_t m_admissions = 0;
    // Room was given back or a body came to wait for it since the last
    // giving of room.
    bool m_roomChanged = false;
    // Accepting rests until then after a failed accept.
    Clock::time_point m_acceptPausedUntil{};
    Clock::time_point m_lastFailureLog{};
    bool m_failureLogged = false;
};
