#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/describedStruct.h"
#include "batchlib/xdr/xdrConventions.h"

// A batch user's (or user group's) limits and job counters as the master
// daemon reports them, and the reply that carries them. The configuration
// readers have a userInfoEnt of their own; this is the wire record. The
// library only carries the figures: the master gives them their meaning, so
// those the protocol does not name are named by place. -2147483647 marks a
// figure an older sender did not report.
enum { USER_NOT_REPORTED = -2147483647 };
// The user name's room: 512 characters and the terminator.
enum { USER_NAME_SLOT = 513 };
// Bit 0x1 of the header's flag word: the extended form of a version-34 entry.
enum { USER_EXT_FLAG = 0x1 };
// The longest name a short entry has; longer names go last, from version 22.
enum { USER_SHORT_NAME_MAX = 59 };

typedef struct batchUserInfoEnt {
    // The caller's buffer of USER_NAME_SLOT bytes or more; never released.
    char* user;
    float figure;
    int integer1;
    int integer2;
    int integers3to7[5];
    int integer8;
    int integer9;
    int maxPendSlots;
    int numPendJobs;
    int lastInteger;
} batchUserInfoEnt;

// The described extension of an entry's extended form.
typedef struct _userInfoExt_t {
    int maxPendSlots;
    int numPendJobs;
} _userInfoExt_t;

int xdr_userInfoEnt(XDR* xdrs, struct batchUserInfoEnt* user, struct VYRHeader* hdr);
unsigned int xdrsize_userInfoExt(const struct _userInfoExt_t* ext);
void freeUserInfoExt(struct _userInfoExt_t* ext);

typedef struct userInfoReply {
    int replyInt;
    int numUsers;
    struct batchUserInfoEnt* users;
} userInfoReply;

// Encode sends the entries whose names have at most 59 characters first, then
// the others, and leaves the caller's array in that order (vyqerrno 55 when
// the working tables cannot be had). Decode points the reply into a pool of
// entries and name buffers that the next decode reuses, grows or replaces;
// the counts are checked against the bytes left before the pool grows. Free
// releases nothing: the pool stays for the next decode.
int xdr_userInfoReply(XDR* xdrs, struct userInfoReply* reply, struct VYRHeader* hdr);
// The pool's capacity in entries, for the callers' checks.
int userReplyPoolSize_(void);
