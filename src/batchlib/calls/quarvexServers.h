#pragma once

#include "batchlib/base/vyList.h"

// The job-data servers that job queries may read from instead of the event
// log, named by VYR_QUERY_ES_SERVERS ("host:port ...") and used only by the
// query functions VYR_QUERY_ES_FUNCTIONS names.

// The descriptor of the open server connection, -1 when none.
extern int quarvexFd;

struct quarvexInfo {
    vyListEntry entry;  // first, so a list entry is the record
    char host[1025];
    int port;
};

// The servers of the text as a list "quarvexInfo", in their order; words
// without ":" or with a host of over 1024 characters are skipped, a port that
// is not a number is 0. Null for a null text or when memory runs out.
vyList* quarvexServerList_(const char* text);
// Destroys a list of quarvexServerList_.
void quarvexServerListFree_(vyList* list);

// A channel connected to the server's first address (10 ms to connect), or -1.
int connectQuarvexServer_(const char* host, int port);
// The first server of VYR_QUERY_ES_SERVERS that answers: its channel, or -1.
// The host (room for 1025 bytes) and port name the server tried last.
int connectQuarvex_(char* host, int* port);

// 1 when the name is one of VYR_QUERY_ES_FUNCTIONS, in any case; else 0.
int isQuarvexQueryFunction_(const char* name);
