#pragma once

#include <rpc/xdr.h>

#include "batchlib/xdr/xdrConventions.h"

// The reply of the user-group and host-group query and its records: the
// group entry with its user shares, and the share-account record. Each
// record's coder, size estimate and free routine stand together.

// A user or group name and its number of shares.
typedef struct userShares {
    char* user;
    int shares;
} userShares;
int xdr_userShares(XDR* xdrs, struct userShares* share, struct VYRHeader* hdr);
unsigned int xdrsize_userShares_(const struct userShares* share);

// The option bit that makes integer B follow (version 34); the bit that tells
// the daemon's administrator list that the member list begins with the
// group's default owner.
enum { GRP_OPT_INTEGER_B = 0x20000, GRP_OPT_DEFAULT_OWNER = 0x8000 };

typedef struct groupInfoEnt {
    char* group;
    // Member names separated by blanks.
    char* memberList;
    // Administrator names separated by blanks; "" from a sender before 21.
    char* adminList;
    int numUserShares;
    struct userShares* userShares;
    int numTexts;
    char** texts;
    int options;
    int integerA;
    int integerB;
} groupInfoEnt;
// Name and members; from version 5 the user shares (framed elements); the
// options; from 21 the administrators (a null text travels as ""); from 22
// integer A; from 27 the texts; from 34, with option bit 0x20000, integer B.
// A sender's version gates both ways; fields it lacks decode as "", 0 and no
// texts. Free releases everything the entry owns, whatever the version.
int xdr_groupInfoEnt(XDR* xdrs, struct groupInfoEnt* ent, struct VYRHeader* hdr);
unsigned int xdrsize_groupInfoEnt_(const struct groupInfoEnt* ent);
void freeGroupInfoEnt_(struct groupInfoEnt* ent);

typedef struct groupInfoReply {
    int numGroups;
    struct groupInfoEnt* groups;
} groupInfoReply;
// From version 15: the count and each entry framed. Before 15 nothing
// travels and the count is 0 in every mode.
int xdr_groupInfoReply(XDR* xdrs, struct groupInfoReply* reply, struct VYRHeader* hdr);
// 20 + for each group 100 + 28 + P(name) + P(members) + P(administrators),
// 28 + P(user) per share and 8 + P(text) per text; P(t) is the length + 1
// rounded down to 4, 0 for null.
unsigned int xdrsize_groupInfoReply(const struct groupInfoReply* reply);
// Releases every entry and the array; the count becomes 0. Null accepted.
void freeGroupInfoReply_(struct groupInfoReply* reply);

// The figures of one share account, which the master daemon fills.
typedef struct shareAcctInfoEnt {
    char* shareAcctPath;
    int integer1;
    float float1;
    int integer2;
    float float2;
    int integer3;
    int integer4;
    float float3;
    int integer5;
    float float4;
    int integer6;
} shareAcctInfoEnt;
// Name, integers 1 and 2, floats 1 and 2, integers 3 to 5, from version 22
// float 3, from 27 float 4 and integer 6 (0 from an older sender).
int xdr_shareAcctInfoEnt(XDR* xdrs, struct shareAcctInfoEnt* ent, struct VYRHeader* hdr);
unsigned int xdrsize_shareAcctInfoEnt_(const struct shareAcctInfoEnt* ent);
void freeShareAcctInfoEnt_(struct shareAcctInfoEnt* ent);
