#pragma once

// The process-wide channel table of the batch library: every network
// conversation goes through a channel, an index into this table. Only the
// set-up is here so far; the channel operations come with the load-daemon calls.

enum { CH_FREE = 0, CH_UNCONNECTED, CH_CONNECTING, CH_CONNECTED, CH_SERVING, CH_SUSPENDED };
enum { CH_TYPE_DGRAM = 0, CH_TYPE_STREAM = 1, CH_TYPE_LISTEN = 3 };

typedef struct chanBuf {
    struct chanBuf* forw;
    struct chanBuf* back;
    char* data;
    int pos;
    int len;
    int stashed;
} chanBuf;

typedef struct chanEntry {
    int handle;  // -1: the slot is free
    int type;
    int state;
    int prestate;
    int chanerr;
    chanBuf* send;
    chanBuf* recv;
    int revents2;
    int flag;
} chanEntry;

extern int clockticks;
extern int chanIndex;
extern int cherrno;

// Once per process: the clock-tick rate, then the table; 0, or -1 with vyerrno 23.
int chanLibInit_(void);
// Builds the table once (one slot per allowed open descriptor, at most 65535).
int chanTableInit_(void);
int chanTableSize_(void);
