#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// Host partitions: named sets of hosts shared among users by shares.

// A user's share of a partition. Wire: name, integer 1, integer 2, float 1,
// float 2, then from version 4 integers 3 and 4 (-2147483647 from an older
// sender) and from version 22 float 3 (0).
typedef struct hostPartShareAcct {
    char* shareAcctPath;
    int integer1;
    float float1;
    int integer2;
    float float2;
    int integer3;
    int integer4;
    float float3;
} hostPartShareAcct;
int xdr_hostPartShareAcct(XDR* xdrs, struct hostPartShareAcct* share, struct VYRHeader* hdr);

enum { HOST_PART_NAME_MAX = 60, HOST_PART_NAME_SLOT = 64 };
// Wire: the name (at most 60 characters), the hosts, the share count, the
// framed shares. Free releases the hosts, the shares' names and the array;
// the name is the record's own.
typedef struct hostPartInfoEnt {
    char hostPart[HOST_PART_NAME_SLOT];
    char* hostList;
    int numUsers;
    struct hostPartShareAcct* users;
} hostPartInfoEnt;
int xdr_hostPartInfoEnt(XDR* xdrs, struct hostPartInfoEnt* part, struct VYRHeader* hdr);

// Wire: the partition count, the reply integer, the framed partitions. The
// coder keeps the array of its last decode and releases it at the next
// one, so a caller frees nothing; a count of 0 leaves the reply's pointer
// and the kept array alone. Free releases the reply's array (forgetting it
// when it is the kept one). One thread at a time.
typedef struct hostPartInfoReply {
    int replyInt;
    int numHostParts;
    struct hostPartInfoEnt* hostParts;
} hostPartInfoReply;
int xdr_hostPartInfoReply(XDR* xdrs, struct hostPartInfoReply* reply, struct VYRHeader* hdr);
