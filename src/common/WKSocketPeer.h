#pragma once

// The account on the other end of a TCP connection on this host. The kernel
// gives peer credentials only for local sockets; for a loopback TCP
// connection the owner of the peer's socket is asked of the kernel's socket
// diagnostics, or read from its table of TCP sockets when those do not answer.
class WKSocketPeer {
  public:
    // The user id that owns the socket at the other end of the connection, or
    // -1 when the peer is not on this host or cannot be told.
    static long uidOf(int fd);
};
