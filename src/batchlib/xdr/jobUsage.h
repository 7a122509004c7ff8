#pragma once

#include <rpc/xdr.h>
#include <stdint.h>

#include "batchlib/comm/commonRecords.h"
#include "batchlib/comm/describedStruct.h"
#include "batchlib/comm/msgHeader.h"

// A job's resource usage between the daemons and to the query clients: one
// host's usage, the usage pack of a job and the job message that shares the
// pack's job header. The header integers and texts, the pack integer and the
// two integers of a host usage are carried unchanged.

// One host's usage. Wire: host name, mem, swap, the low halves of the two
// times, from 24 the parameters, from 34 the high halves.
int xdr_hRusage(XDR* xdrs, struct hRusage* usage, struct VYRHeader* hdr);
unsigned xdrsize_hRusage(const struct hRusage* usage);
// Whether the pack and the job record send a host usage: a named host other
// than "NULL" with a first integer that is not negative.
int hRusageIsSent_(const struct hRusage* usage);
// The host usages of a list that are sent, counted, then each framed; decode
// reads count framed elements into a new zero-filled array. A failed decode
// releases what it made (count 0).
int xdr_hRusageList_(XDR* xdrs, int* count, struct hRusage** usages, struct VYRHeader* hdr);

// The job header of a pack and a message. The texts are owned, of at most 128
// characters.
enum { VY_JOB_MSG_TEXT = 128 };
typedef struct jobMsgHead {
    int i1;
    int64_t jobId;
    int i2;
    int i3;
    char* text1;
    char* text2;
} jobMsgHead;

// The usage block of a pack. The summary carries only its numbers (memory,
// swap, the two times, the two counts and the thread count), never its
// lists. The job usage's extension and key-value pairs travel beside it.
typedef struct jRusageBlock {
    struct jRusage* usage;
    struct jRusage* summary;
    int numHostRusage;
    struct hRusage* hostRusage;
    int packInt;
    struct jRusageExtension ext;
    struct KVPairList kvp;
} jRusageBlock;

// Decode allocates the block and both usages, zero-filled, into a pack that
// has a head; free releases all of it and the block.
typedef struct jRusagePack {
    struct jobMsgHead* head;
    struct jRusageBlock* block;
} jRusagePack;
int xdr_jRusagePack(XDR* xdrs, struct jRusagePack* pack, struct VYRHeader* hdr);

// A message to a job: the job header and an owned text.
typedef struct jobMsgReq {
    struct jobMsgHead* head;
    char* msg;
} jobMsgReq;
int xdr_jobMsgReq(XDR* xdrs, struct jobMsgReq* req, struct VYRHeader* hdr);
