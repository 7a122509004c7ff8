#pragma once

#include <string>
#include <vector>

// The account on the other end of a TCP connection on this host. The kernel
// gives peer credentials only for local sockets; for a loopback TCP
// connection the owner of the peer's socket is asked of the kernel's socket
// diagnostics, or read from its tables of TCP sockets when those do not
// answer. A server's connection names its client's account; a client's names
// the account that holds the port it reached, so a client tells who holds
// the port before it sends anything there.
class WKSocketPeer {
  public:
    // The user id that owns the socket at the other end of the connection, or
    // -1 when the peer is not on this host or cannot be told: a socket that
    // no process holds any more, as a client's that was closed before its
    // connection was taken, is no one's. IPv4 and IPv6 connections are told
    // alike, an IPv4 client of a listener on both families among them.
    static long uidOf(int fd);

    // For a client: the account holding the port the connection reached, at
    // once, whether or not the listener has taken the connection yet: the
    // account of the process that took it, and until one has, the owner of
    // the listening socket the kernel hands the port's connections to. -1
    // when the port is not on this host or its holder cannot be told.
    static long holderOf(int fd);

    // The owner of a socket as the kernel reports it (its uid, TCP state
    // and inode), or -1 when that names no one: a request or a connection
    // in TIME_WAIT has no owner, and a socket without an inode that the
    // kernel calls root's is one no process holds, whatever its state.
    static long toldOwner(long uid, unsigned state, unsigned long inode);

    // Whether a secret of this process may go to a peer of the account: root
    // (who reads it anyway), this process's own account, or one of the
    // accounts named. A peer that cannot be told (-1) may not.
    [[nodiscard]] static bool mayReceive(long uid, const std::vector<long>& named);

    // The name of the account of a user id, for messages that name who holds
    // a port; "user id N" when the id has no account.
    static std::string accountName(long uid);
};
