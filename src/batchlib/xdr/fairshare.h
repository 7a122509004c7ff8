#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// Global fairshare: the configuration entries of its policies and the share
// load reply, a tree of policies, share accounts and members. Free mode
// releases the texts and leaves the arrays to the owner, whose free
// routines below release the rest; a failed decode leaves nothing behind.

typedef struct globalFairshareConfEnt {
    char* name;
    int numMembers;
    char** members;
    int integer1;
    int integer2;
    char* text;
} globalFairshareConfEnt;
int xdr_globalFairshareConfEnt(XDR* xdrs, struct globalFairshareConfEnt* ent,
                               struct VYRHeader* hdr);

typedef struct globalFairshareConfReply {
    int leading;
    int numEntries;
    struct globalFairshareConfEnt* entries;
} globalFairshareConfReply;
int xdr_globalFairshareConfReply(XDR* xdrs, struct globalFairshareConfReply* reply,
                                 struct VYRHeader* hdr);
// 20 + 40 x entries + per entry s(name) + s of the members + s(text) + 4.
unsigned int xdrsize_globalFairshareConfReply(const struct globalFairshareConfReply* reply);
void freeGlobalFairshareConfReply_(struct globalFairshareConfReply* reply);

// The load figures of an account or member.
typedef struct shareLoad {
    int values[4];
    float loads[2];
} shareLoad;
int xdr_shareLoad(XDR* xdrs, struct shareLoad* load);

typedef struct shareLoadMember {
    char* name;
    struct shareLoad load;
} shareLoadMember;
// The name, then the load framed.
int xdr_shareLoadMember(XDR* xdrs, struct shareLoadMember* member, struct VYRHeader* hdr);

typedef struct shareLoadAcct {
    char* name;
    struct shareLoad load;
    int numMembers;
    struct shareLoadMember* members;
} shareLoadAcct;
// The name, the load framed, the members framed.
int xdr_shareLoadAcct(XDR* xdrs, struct shareLoadAcct* acct, struct VYRHeader* hdr);

typedef struct shareLoadPolicy {
    char* name;
    int kind;
    int numAccts;
    struct shareLoadAcct* accts;
} shareLoadPolicy;
// The name, the account count, then the kind, then the accounts framed.
int xdr_shareLoadPolicy(XDR* xdrs, struct shareLoadPolicy* policy, struct VYRHeader* hdr);

typedef struct shareLoadReply {
    int leading;
    int numPolicies;
    struct shareLoadPolicy* policies;
} shareLoadReply;
int xdr_shareLoadReply(XDR* xdrs, struct shareLoadReply* reply, struct VYRHeader* hdr);
unsigned int xdrsize_shareLoadReply(const struct shareLoadReply* reply);
void freeShareLoadReply_(struct shareLoadReply* reply);
