#pragma once

#include <rpc/xdr.h>

#include "batchlib/comm/msgHeader.h"
#include "batchlib/xdr/groupInfo.h"
#include "batchlib/xdr/hostEntry.h"

// Replies of the master that carry a group reply beside something else.

// The compute-unit form of the group query's reply: the groups and a text
// before them. The reply block is the caller's; the text is owned.
typedef struct groupInfoTextReply {
    struct groupInfoReply* reply;
    char* text;
} groupInfoTextReply;
typedef groupInfoTextReply groupInfoReplyText;
// From version 22: the text (null sent as ""), then the groups as one framed
// element, which a newer sender may lengthen. An older peer's message holds
// neither: nothing is read or written, and a decoded reply has no groups.
// Free releases the text and the groups, not the reply block.
int xdr_groupInfoReplyText(XDR* xdrs, struct groupInfoTextReply* record, struct VYRHeader* hdr);
// 28 + P(text) + the group reply's estimate when there is one, rounded down
// to 4, + 4.
unsigned int xdrsize_groupInfoReplyText(const struct groupInfoTextReply* record);

// The host query's reply with its host groups (the query's summary form).
typedef struct hostInfoAndGroupReply {
    struct hostInfoReply* hosts;
    struct groupInfoReply* groups;
} hostInfoAndGroupReply;
// The host reply, then the group reply, each as its own coder writes it.
// Decode allocates both blocks zero-filled; they stay the caller's (also
// when one allocation failed), and free mode releases only what they hold.
int xdr_hostInfoAndGroupReply(XDR* xdrs, struct hostInfoAndGroupReply* record,
                              struct VYRHeader* hdr);
