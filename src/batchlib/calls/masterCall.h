#pragma once

#include "batchlib/calls/serverCall.h"

// The routing of every request the library sends to a batch daemon: to the
// master daemon (directly, through the job broker or through a proxy host),
// to a host's daemon or to the GPD daemon, with the retries each allows.
// Requests are opaque encoded buffers whose leading bytes are the header.

// The body length (0 for a header-only reply), or -1.
int callmaster(const char* cluster, char* request, int length, char** body, struct VYRHeader* hdr,
               int* connectedChan, int withExtra, struct vyqExtraData* extra);
int callvqm(const char* cluster, char* request, int length, char** body, struct VYRHeader* hdr,
            int* connectedChan, int withExtra, struct vyqExtraData* extra);
int calljb(char* request, int length, char** body, struct VYRHeader* hdr, int* connectedChan,
           int withExtra, struct vyqExtraData* extra);
int callgpd(char* request, int length, char** body, struct VYRHeader* hdr, int* connectedChan,
            int withExtra, struct vyqExtraData* extra);
int cmdCallVQH_(const char* host, char* request, int length, char** body, struct VYRHeader* hdr,
                int* connectedChan);
// A request to the master behind a header of the opcode and the caller's
// record, whose data it frees: the reply body's length as callmaster gives
// it (the body in *body, the reply's header in *hdr), or -1 (vyqerrno 55 or
// 61 when it cannot be made). room is what the request needs beyond the
// caller's record and the header.
int askMasterAs_(struct vyrAuth* auth, int opcode, vyXdrFunc_ coder, void* request, size_t room,
                 char** body, struct VYRHeader* hdr);
// One more reply on a channel a query left open: the header's reserved word,
// or -1 (vyqerrno 47 at the end of the data, which closes the channel).
int readNextPacket(char** body, int timeoutSeconds, struct VYRHeader* hdr, int chan);
void closeReplyChannel_(int chan);
int isQueryOpCode_(int code);
// The job broker's port in network order, 0 when none is configured.
unsigned short getJbPort(void);
// Forgets the kept ports and counts (tests).
void resetMasterCall_(void);
