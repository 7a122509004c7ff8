#pragma once

#include <rpc/xdr.h>
#include <stdint.h>
#include <time.h>

#include "batchlib/comm/msgHeader.h"

// Records that address one job: the request to start it at once on named
// hosts, a job id with a number and a short name, and the two records of the
// messages posted to a job. The option words, numbers and data values are
// the master daemon's; the coders carry them unchanged.

// Wire: host count, job number, options, one text per host ("name#slots"
// when the host has a slot count, else the name), from 8 the array index.
// The receiver cuts a host text at its last "#" and reads the slot count
// behind it. Decode allocates both arrays; free releases them.
typedef struct runJobReq {
    int64_t jobId;
    int numHosts;
    char** hostname;
    int options;
    int* slots;
} runJobReq;
int xdr_runJobReq(XDR* xdrs, struct runJobReq* req, struct VYRHeader* hdr);

enum { VY_SHORT_NAME = 64 };
typedef struct jobShortNameReq {
    int64_t jobId;
    unsigned short number;
    char name[VY_SHORT_NAME + 1];
} jobShortNameReq;
int xdr_jobShortNameReq(XDR* xdrs, struct jobShortNameReq* req, struct VYRHeader* hdr);

// A sender before 9 does not send the user name: the receiver looks up the
// batch user of the user id; an unknown id gives the empty name.
typedef struct jobExtMsgReq {
    int options;
    int64_t jobId;
    char* jobName;
    int msgIdx;
    char* desc;
    int userId;
    int64_t dataSize;
    time_t postTime;
    char* userName;
} jobExtMsgReq;
int xdr_jobExtMsgReq(XDR* xdrs, struct jobExtMsgReq* req, struct VYRHeader* hdr);

// As the job message event; here an unknown user id before 9 fails the
// decode.
typedef struct jobExtMsgInfo {
    int64_t jobId;
    int msgIdx;
    char* desc;
    int userId;
    int64_t dataSize;
    time_t postTime;
    int dataStatus;
    char* userName;
} jobExtMsgInfo;
int xdr_jobExtMsgInfo(XDR* xdrs, struct jobExtMsgInfo* info, struct VYRHeader* hdr);
