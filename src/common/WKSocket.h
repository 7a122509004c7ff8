#pragma once

#include <sys/socket.h>

#include <string>

// The daemon's server socket: a listening TCP socket on a port, bound to the
// wildcard address of the family this host can serve, that hands out accepted
// connections one at a time with a bounded wait so the caller can look at its
// stop flag between waits. A client form connects to a given server instead.
// Every descriptor it makes is close-on-exec. Used by one thread at a time.
class WKSocket final {
  public:
    // Listening form; throws WKCommonException code 14 when no socket can be made.
    explicit WKSocket(int port);
    // Client form: server is an address text (at most 63 characters are kept).
    WKSocket(const std::string& server, int port);
    ~WKSocket();
    WKSocket(const WKSocket&) = delete;
    WKSocket& operator=(const WKSocket&) = delete;

    // A new connected descriptor owned by the caller, or -1 after the time-out,
    // a signal or a failed accept; throws WKCommonException code 29 when the
    // wait itself fails.
    [[nodiscard]] int accept_connection();
    // Takes a connection that is already waiting, without a wait of its own: a
    // new descriptor owned by the caller, or -1 with errno as accept left it
    // (EAGAIN when none is waiting); the caller decides what a failure is worth
    // logging. The peer's address goes to peer when given.
    [[nodiscard]] int accept_pending(struct sockaddr_storage* peer = nullptr);
    // Client form: the connected descriptor (still owned by this object), or -1.
    [[nodiscard]] int connect();
    int getSocket() const { return m_socket; }
    void setTimeout(int seconds);

    // socketpair with both ends close-on-exec; its result (0, or -1 and errno).
    [[nodiscard]] static int pairsocket(int family, int type, int protocol, int pair[2]);

  private:
    int getAddressFamily();
    int ipv6enabled();
    int createSocket(int family, int port);
    int createClientSocket(int family, int port);

    int m_socket = -1;
    int m_port = 0;
    long m_timeoutSec = 5;
    long m_timeoutUsec = 0;
    int m_family = -1;
    int m_ipv6State = -1;
    char m_server[64] = {};
};
