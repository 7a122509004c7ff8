#pragma once

#include <sys/types.h>

#include <string>

// A process of another account listening on a port of every address of this
// host, as any account may once the daemon that had the port is down: it
// takes every connection that comes, keeps what it reads from it and closes
// it once it has been quiet for a while, answering nothing.
class PortHolder {
  public:
    // Every IPv4 address, the IPv4 loopback address alone, both families
    // with one socket, as a daemon of a host with IPv6 listens, or every
    // IPv6 address and no IPv4 one.
    enum class Family { IPv4, Loopback, Both, IPv6Only };
    // How it takes connections: at once; once their first bytes have come
    // (the kernel's deferred accept, as the daemon's listener takes them),
    // so that one that sends nothing stays a request of a connection being
    // made; or never, its connections waiting in its queue.
    enum class Taking { AtOnce, OnFirstBytes, Never };
    // Starts listening as the account; listening() tells whether it does.
    // With a network namespace's name (one that `ip netns` made), it listens
    // there instead, as a process of another host would.
    PortHolder(const std::string& account, int port, Family family = Family::IPv4,
               const std::string& netns = "", Taking taking = Taking::AtOnce);
    ~PortHolder();
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;

    bool listening() const { return m_listening; }

    struct Heard {
        int connections = 0;
        std::string bytes;  // all that every connection sent, in order
    };
    // Ends the listener: what it took until then.
    Heard stop();

  private:
    pid_t m_pid = -1;
    int m_control = -1;  // closed to end the listener
    int m_result = -1;   // what it took, written as it ends
    bool m_listening = false;
};
