#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "batchlib/comm/msgHeader.h"

// The process-wide channel table of the batch library: every network
// conversation goes through a channel, an index into this table. A channel
// wraps one socket with a type and a state and, when buffered, a send queue
// and a receive queue of whole messages. Nothing here locks: callers use the
// channel layer from one thread at a time.

enum { CH_FREE = 0, CH_UNCONNECTED, CH_CONNECTING, CH_CONNECTED, CH_SERVING, CH_SUSPENDED };
enum { CH_TYPE_DGRAM = 0, CH_TYPE_STREAM = 1, CH_TYPE_LISTEN = 3 };
// Bits of revents2: a message (or readability), writable or serviced, error.
enum { CH_READY_READ = 1, CH_READY_WRITE = 4, CH_READY_ERROR = 8 };
// Bits of flag: a datagram server on IPv6; a handle the channel does not own.
enum { CH_FLAG_IPV6 = 1, CH_FLAG_FOREIGN = 2 };
// Options of the opening operations.
enum {
    CH_OPT_PRIVILEGED = 1,
    CH_OPT_BLOCKING = 4,
    CH_OPT_NONBLOCK = 0x10,
    CH_OPT_REUSEADDR = 0x40,
};
// Modes of chanSetMode.
enum { CH_MODE_BLOCK = 1, CH_MODE_NONBLOCK = 2, CH_MODE_NODELAY = 4 };

typedef struct chanBuf {
    struct chanBuf* forw;
    struct chanBuf* back;
    char* data;
    int pos;
    int len;
    int stashed;  // another owner keeps the buffer; release leaves it alone
} chanBuf;

typedef struct chanEntry {
    int handle;  // -1: the slot is free
    int type;
    int state;
    int prestate;
    int chanerr;  // 23 memory, 7 bad header, 11 end of file or read error, 2 write error
    chanBuf* send;
    chanBuf* recv;
    int revents2;
    int flag;
} chanEntry;

extern int clockticks;
extern int chanIndex;
extern int cherrno;
// The load-daemon channels; chanCloseAllReset_ sets them to -1.
extern int limchans_[4];

// Once per process: the clock-tick rate, then the table; 0, or -1 with vyerrno 23.
int chanLibInit_(void);
// Builds the table once: one slot per allowed open descriptor, at most 65535,
// allocated as channels come to use them.
int chanTableInit_(void);
// Grows the table to a raised descriptor limit; 0 or -1.
int chanTableGrow_(void);
int chanTableSize_(void);
int chanHighWater_(void);
int chanTablePtr_(chanEntry** table);
int chanSocketOf_(int chfd);
void chanSetUdpPortRange_(int on);
int chanUseUdpPortRange_(void);

// Opening. The port of chanOpen and chanOpenExt_ is in network order.
int chanOpen(in_addr_t address, unsigned short port, int options);
int chanOpenExt_(const struct sockaddr* address, unsigned short port, int options);
int chanClientSocketExt_(int family, int type, int protocol, int options);
int chanClientSocketV4_(int family, int type, int privileged);
// Time limits in milliseconds; a negative one on a stream channel only marks
// it connected.
int chanConnect_(int chfd, const struct sockaddr_in* peer, int timeoutMs);
int chanConnectExt_(int chfd, const struct sockaddr* peer, int timeoutMs);
// The channel number when connected at once, 0 while connecting, -1.
int chanOpen2Ext_(int chfd, const struct sockaddr* peer);
// Port in host order; -1, -2 (no bind, V4 form) or -3 (no listen).
int chanServSocketExt_(int type, int port, int backlog, int options);
int chanServSocketV4_(int type, int port, int backlog, int options);
int chanAdoptServer_(int fd, int type, int flagValue);
int chanAdoptSocket_(int fd, int options);
int chanAdoptSocketPolled_(int fd, int options, int events);
// A new buffered channel for the next connection (128-byte address buffer).
int chanAcceptConn_(int chfd, struct sockaddr* from);
int chanAcceptConnExt_(int chfd, struct sockaddr* from);
int chanAcceptPolled_(int chfd, struct sockaddr* from);
int chanAcceptPolledExt_(int chfd, struct sockaddr* from);

// Blocking I/O on a channel.
int chanRead_(int chfd, char* buffer, int n);
int chanWriteFix_(int chfd, char* buffer, int n);
int chanReadNonBlock_(int chfd, char* buffer, int n, int timeoutSeconds);
int chanSendDgram_(int chfd, char* data, int length, const struct sockaddr_in* peer);
int chanSendDgramExt_(int chfd, char* data, int length, const struct sockaddr* peer);
// Receives one datagram: the number of bytes received, or -1 (vyerrno 83, 2,
// 5, 12 or 71). The rest of the buffer is cleared, so a decoder can never
// read an older datagram's bytes. A limit of 0 waits without limit, a
// negative one reads at once.
int chanRcvDgram_(int chfd, char* buffer, int size, struct sockaddr_in* from, int timeoutMs);
int chanRcvDgramExt_(int chfd, char* buffer, int size, struct sockaddr* from, int timeoutMs);
// Sends the request (and its forw buffer with a length word), then reads one
// headed reply into new memory (the caller frees reply->data). 0 or -1. A
// reply length of 2^31 or more is refused with vyerrno 84 and the channel is
// closed; on a channel that is not a stream, already above 512 MiB.
int chanRpc_(int chfd, chanBuf* request, chanBuf* reply, struct VYRHeader* hdr, int timeoutMs);
int chanSetMode(int chfd, int mode);
int chanClose_(int chfd);
int chanCloseVar_(int* chfd);
void chanCloseAllExcept_(int keep);
void chanCloseAllReset_(void);
void clean_illchannels(const int* fds, int count, const char* caller);
int checkChan_(int chfd);

// Buffers.
chanBuf* bufNew_(void);
int chanAllocBuf_(chanBuf** buffer, int size);
int chanReleaseBuf_(chanBuf* buffer);
int chanReleaseStashed_(chanBuf* buffer);
void bufListAppend_(chanBuf* buffer, chanBuf* head);
void bufUnlink_(chanBuf* buffer);

// Diagnostics.
void dump_channel(int chfd, int level, const char* caller);
void dump_buffer(chanBuf* buffer, int level);
void chanStats_(const char* caller, int level, int chfd);

// Waits on many channels and the buffered I/O.

// Three sets of 1024 bits: read, write, exception. As input the bits are
// descriptors (the caller's own may be set in the read set); as output they
// are channel numbers.
enum { CH_SET_BITS = 1024 };
typedef struct channelSet {
    unsigned long rset[CH_SET_BITS / (8 * sizeof(unsigned long))];
    unsigned long wset[CH_SET_BITS / (8 * sizeof(unsigned long))];
    unsigned long eset[CH_SET_BITS / (8 * sizeof(unsigned long))];
} channelSet;
void chanSetZero_(unsigned long* set);
// Numbers of 1024 or above are never entered.
void chanSetAdd_(unsigned long* set, int n);
void chanSetDel_(unsigned long* set, int n);
int chanSetHas_(const unsigned long* set, int n);

void setUseEPoll(int on);
void closeEPoll_(void);
int epoll_del(int fd);
// Number of ready items, 0 on time-out, -1 when the wait fails.
int chanSelect_(int nfdsFlag, channelSet* sets, channelSet* result, unsigned long* readAll,
                struct timeval* limit);
int chanSelectAll_(channelSet* sets, channelSet* result, unsigned long* readAll,
                   struct timeval* limit);
int chanSelectStd_(channelSet* sets, channelSet* result, struct timeval* limit);
int chanSelectMax_(channelSet* sets, channelSet* result, struct timeval* limit);
// A null time value waits without limit.
int chanPoll2_(struct pollfd* extras, int count, chanEntry** table, int* readyCount, int* readyList,
               struct timeval* limit);
int chanPollSimple_(struct pollfd* extras, int count, chanEntry** table, struct timeval* limit);
// The ready list chanPollSimple_ filled.
const int* chanPollSimpleList_(void);
int chanCheckUsable_(int chfd);
int chanEnqueue_(int chfd, chanBuf* buffer);
int chanEnqueueMerge_(int chfd, chanBuf* buffer);
int chanDequeueMsg_(int chfd, chanBuf** buffer);
int chanRecvEmpty_(int chfd);
int chanFlushSend_(int chfd);
int chanSuspend_(int chfd);
int chanResume_(int chfd);

// Shared by the table and the waits.
chanEntry* chanEntryAt_(int chfd);
int chanUseEpoll_(void);
// Epoll registration forms (log tags epoll_add, epoll_mod, epoll_add_).
void chanEpollRegister_(int chfd);
void chanEpollChange_(int chfd, int events);
void chanEpollAdd_(int chfd, int events);
