#pragma once

#include <sys/socket.h>
#include <sys/time.h>

// The socket layer of the batch library: sockets with the library's common
// options, privileged source ports for root callers, listening sockets on a
// port or the first free one of a range, the listening-socket record, a timed
// connect to a host name and the reading of one headed message. Every socket
// is close-on-exec from its creation.

// A socket of the family (IPv4 only while IPv6 support is off), keep-alive on
// streams unless VYR_PYD_TCP_KEEPALIVE is "n", never on 0, 1 or 2; or -1.
int Socket_(int family, int type, int protocol);
int SocketDefault_(int family, int type, int protocol);
int socketHigh_(int family, int type, int protocol);
// The same open file on a descriptor above 2 (the low one closed), or -1.
int fdAboveStdio_(int fd);
// Status flags exactly non-blocking / without the non-blocking flag.
int io_nonblock_(int fd);
int io_block_(int fd);

// Binds to the next free port from 1023 down to 512 (under a lock): 0, or
// -1 with vyerrno 3 or 7.
int bindPrivPort(int sock, struct sockaddr* addr, socklen_t length);
// A bound socket of family 2 or 10: privileged for root when VYR_AUTH is
// unset or options has bit value 2; -1 otherwise.
enum { VY_SOCK_PRIV_ANYWAY = 2 };
int CreateSock_(int family, int type, int options);
int CreateSockDefault_(int family, int type);
int CreateSockEauth_(int family, int type, int options);
int CreateSockEauthDefault_(int family, int type);
// server set: a listening TCP socket on the port (family 0 lets the look-up
// choose); clear: an unbound TCP socket. -1, -2 (no bind) or -3 (no listen).
int TcpCreate_(int family, int server, int port);
// A listening socket on the first usable port of the range, or a
// system-chosen one when the range is empty; -1 or -3.
int createSock2PortRange(int family, int first, int last);

// A listening server socket.
typedef struct svrsock {
    int sock;
    int port;               // host order: the given one, or the one the system chose
    struct sockaddr* addr;  // 128 bytes, owned
    int backlog;
    int value;  // the caller's, unchanged
} svrsock;
svrsock* svrsockCreate_(int port, int backlog, const struct sockaddr* addr, int value);
// The accepted descriptor (close-on-exec), or -1 with vyerrno 8.
int svrsockAccept_(svrsock* server);
// "host:port" in new memory, or null.
char* svrsockHostPort_(svrsock* server);
void svrsockDestroy_(svrsock* server);

// A connected non-blocking socket to the host's first address, or -1 (vyerrno
// 46, 7, 86, 70, 71 or 12). A null limit waits without one.
int tcpConnectHost_(const char* host, int port, struct timeval* limit);
// The body of the next message in new memory, or null; *length gets the
// header's length (-1 when no header was read). A length of 2^31 or more is
// refused (vyerrno 84); 0 gives null with vyerrno 0.
char* readMsgBody_(int fd, int* length);
// Raises the kernel's listen-queue limit to the backlog when it is lower.
void adjust_osmaxbacklog(int backlog);
// The file adjust_osmaxbacklog works on (tests point it elsewhere).
void setSomaxconnPath_(const char* path);
