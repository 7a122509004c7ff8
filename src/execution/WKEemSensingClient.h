#pragma once

#include <string>
#include <vector>

// A monitor program's connection to the daemon's sensing port (127.0.0.1,
// QN_PORT + 1). The daemon asks the kernel who made each connection it
// takes and hears only its own account and root; a connection its sender
// has closed is no one's. So a report goes only to a port held by root, by
// this monitor's own account or by the daemon's, and the connection is
// ended by ending the sending and waiting for the daemon to close its end,
// which it does once it has read all that was sent.
class WKEemSensingClient final {
  public:
    // The sensing port (the daemon's port + 1), and the daemon's account
    // (-1: none besides root and this monitor's own).
    explicit WKEemSensingClient(int port, long daemonAccount = -1)
        : m_port(port), m_daemonAccount(daemonAccount) {}
    // Ends the connection as end() does.
    ~WKEemSensingClient();
    WKEemSensingClient(const WKEemSensingClient&) = delete;
    WKEemSensingClient& operator=(const WKEemSensingClient&) = delete;

    // Writes the packet, on a new connection when there is none or the
    // daemon closed the last one: whether it was written whole. Nothing is
    // sent to a port that another account holds (refusal() says why).
    [[nodiscard]] bool send(const std::vector<char>& packet);
    // Ends the connection: the sending ends, and it waits, up to the
    // seconds, for the daemon to close its end. Whether the daemon did (or
    // there was no connection): then it has read all that was sent.
    bool end(int seconds = kEndSeconds);
    // Why the last connection was refused, empty when none was.
    const std::string& refusal() const { return m_refusal; }

    // A daemon busy with many connections takes a monitor's within seconds;
    // one that takes none for this long is stopped or gone.
    static constexpr int kEndSeconds = 60;

    // The effective user id of the process that started this one, which for
    // a monitor is the daemon: a daemon that root starts with another first
    // administrator acts, and listens, as that account, while it starts its
    // monitors as root. Read once as the program begins, while that process
    // is there to be read; -1 when it cannot be.
    static long starterAccount();

  private:
    int connectToDaemon();

    int m_port;
    long m_daemonAccount;
    int m_fd = -1;
    std::string m_refusal;
};
