#pragma once

#include <sys/socket.h>
#include <sys/time.h>

// The lowest I/O layer of the batch library: exact-length reads and writes,
// blocking with a bounded number of calls or non-blocking with a time limit,
// waits for one descriptor, and connects with a time limit. Waits use poll,
// so any descriptor number works.

// n, or -1 (errno ECONNRESET at end of file).
int b_read_fix(int fd, char* buffer, int n);
// n, or -1 with vyerrno 7.
int b_write_fix(int fd, char* buffer, int n);
// Non-blocking: n, or -1 (errno ETIMEDOUT past the limit; ECONNRESET at end
// of file). The plain forms use the I/O time limit (VYR_IO_TIMEOUT seconds,
// else 2 s), the timed forms the given milliseconds.
int nb_read_fix(int fd, char* buffer, int n);
int nb_read_timed(int fd, char* buffer, int n, int limitMs);
// As above for writing; a broken pipe gives vyerrno 42.
int nb_write_all(int fd, char* buffer, int n);
int nb_write_timed(int fd, char* buffer, int n, int limitMs);
// The I/O time limit in milliseconds.
int ioTimeoutMs_(void);
// Reads n bytes, waiting at most limit seconds each time for more: n, or -1
// (vyerrno 71 failed wait, 12 nothing in time).
int readNonBlockFix_(int sock, char* buffer, int n, int limitSeconds);

// Readiness bits of fd_select, asked for and answered.
enum { VY_SELECT_READ = 1, VY_SELECT_WRITE = 2, VY_SELECT_EXCEPT = 4 };
// Waits for the descriptor (null time value: no limit); the count of ready
// descriptors (0 or 1), or -1 (vyerrno 3 for bad arguments).
int fd_select(int fd, int* bits, struct timeval* limit);
int rd_select(int fd, struct timeval* limit);
// 0 when readable within the seconds (0: no limit); -1 with vyerrno 12 or 71.
int waitReadable_(int fd, int seconds);
// Waits for the readiness bits within the milliseconds (negative: no limit):
// 0 with the answer in *bits, or -1 with vyerrno 12 (nothing in time) or 71.
int waitReadyMs_(int fd, int* bits, int ms);
// Connects a non-blocking socket, waiting at most the seconds (negative: no
// limit): 0, or -1 (vyerrno 3, 12 or 71, or errno of the connect).
int connectWait_(int sock, const struct sockaddr* addr, socklen_t length, int seconds);
// Connects within the seconds (0: no limit) without touching the process's
// signals or alarm: the connect runs non-blocking and is polled. 0, or -1
// (errno ETIMEDOUT when the limit passed). The socket's flags are restored.
int connectTimed_(int sock, const struct sockaddr* addr, socklen_t length, int seconds);
// accept with the library's signals blocked; accept's result.
int acceptNoSigs_(int sock, struct sockaddr* addr, socklen_t* length);

// Forgets the cached I/O time limit (tests).
void resetIoTimeout_(void);
